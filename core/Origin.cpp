/*
 * Reduces an address to lower-case scheme, host and explicit port, and writes these back as text
 * or as a QUrl. A rejected address leaves the host empty, which is what isEmpty tests and the text
 * forms check first.
 */
#include "core/Origin.h"

Origin::Origin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return;
    m_scheme = scheme;
    m_host = url.host().toLower();
    m_port = url.port(defaultPort(scheme));
}

int Origin::defaultPort(const QString &scheme)
{
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QString Origin::hostAndPort(const QString &host, int port)
{
    // A colon in the host marks an IPv6 address: "::1" with 443 becomes "[::1]:443". A host
    // already in brackets is not wrapped twice.
    const QString h = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                          ? QLatin1Char('[') + host + QLatin1Char(']')
                          : host;
    return QStringLiteral("%1:%2").arg(h).arg(port);
}

QString Origin::toString() const
{
    if (isEmpty())
        return {};
    return m_scheme + QStringLiteral("://") + site();
}

QString Origin::displayed() const
{
    if (isEmpty())
        return {};
    QString h = m_host;
    if (h.contains(QLatin1Char(':')))
        h = QLatin1Char('[') + h + QLatin1Char(']');
    if (m_port == defaultPort(m_scheme))
        return m_scheme + QStringLiteral("://") + h;
    return m_scheme + QStringLiteral("://") + h + QLatin1Char(':') + QString::number(m_port);
}

QUrl Origin::toUrl() const
{
    return isEmpty() ? QUrl() : QUrl(toString());
}
