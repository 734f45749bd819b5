#include "core/SiteUrl.h"

#include "core/Convert.h"
#include "core/ErrorTrap.h"

namespace {

struct PortParts {
    QString digits;
    QString rest; // what follows the number: empty, or a path, query or fragment
};

// Splits the part after the first colon; raises 13 when it is not a port.
PortParts splitPort(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString after = text.mid(colon + 1);
    qsizetype i = 0;
    while (i < after.size() && after.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    while (i < after.size() && after.at(i) >= QLatin1Char('0') && after.at(i) <= QLatin1Char('9'))
        ++i;
    PortParts parts{after.mid(start, i - start), after.mid(i)};
    const QString rest = parts.rest.trimmed();
    const bool restIsPath = rest.isEmpty() || parts.rest.startsWith(QLatin1Char('/')) ||
                            parts.rest.startsWith(QLatin1Char('?')) ||
                            parts.rest.startsWith(QLatin1Char('#'));
    if (parts.digits.isEmpty() || !restIsPath)
        raiseError(ErrNo::TypeMismatch, QStringLiteral("Type mismatch"));
    parts.rest = rest.isEmpty() ? QString() : parts.rest.trimmed();
    return parts;
}

} // namespace

namespace SiteUrl {

bool isHostPort(const QString &text)
{
    // Blanks before a pasted URL do not make it host:port.
    const QString trimmed = text.trimmed();
    return !trimmed.startsWith(QLatin1String("HTTP"), Qt::CaseInsensitive) &&
           trimmed.contains(QLatin1Char(':'));
}

qint32 portOf(const QString &text)
{
    return Convert::toInt32(splitPort(text).digits);
}

QString addressOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!isHostPort(text))
        return trimmed;
    try {
        const PortParts parts = splitPort(trimmed);
        const qint32 port = Convert::toInt32(parts.digits);
        return trimmed.left(trimmed.indexOf(QLatin1Char(':')) + 1) + QString::number(port) +
               parts.rest;
    } catch (const TrapError &) {
        return trimmed; // not a port: the request reports the address as it stands
    }
}

bool needsScheme(const QString &address)
{
    return !address.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
           !address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

QString withScheme(const QString &address)
{
    return needsScheme(address) ? QStringLiteral("http://") + address : address;
}

} // namespace SiteUrl
