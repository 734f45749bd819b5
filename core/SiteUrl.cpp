#include "core/SiteUrl.h"

#include "core/Convert.h"
#include "core/ErrorTrap.h"

#include <QRegularExpression>
#include <QUrl>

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

// Where the login of a text lies: from the start of its authority (after "://", or the
// first character that is not a blank) to the "@" before the host; empty when none. The
// authority ends at the first "/", "?", "#" or "\".
struct LoginPlace {
    qsizetype start = 0;
    qsizetype at = -1; // the "@"
};

LoginPlace loginPlace(const QString &text)
{
    LoginPlace place;
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    qsizetype end = start;
    while (end < text.size() && !QStringLiteral("/?#\\").contains(text.at(end)))
        ++end;
    // "scheme://": the authority begins after the two slashes.
    const qsizetype scheme = text.indexOf(QLatin1String("://"), start);
    if (scheme >= 0 && scheme <= end) {
        start = scheme + 3;
        end = start;
        while (end < text.size() && !QStringLiteral("/?#\\").contains(text.at(end)))
            ++end;
    }
    place.start = start;
    place.at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (place.at < start)
        place.at = -1;
    return place;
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

std::optional<Prompt::Login> loginOf(const QString &text)
{
    const LoginPlace place = loginPlace(text);
    if (place.at < 0)
        return std::nullopt;
    const QString info = text.mid(place.start, place.at - place.start);
    const qsizetype colon = info.indexOf(QLatin1Char(':'));
    const auto decode = [](const QString &part) {
        return QUrl::fromPercentEncoding(part.toUtf8());
    };
    if (colon < 0)
        return Prompt::Login{decode(info), QString()};
    return Prompt::Login{decode(info.left(colon)), decode(info.mid(colon + 1))};
}

QString withoutPasswords(const QString &text)
{
    if (!text.contains(u'@'))
        return text; // most text: no login to look for
    // The user info runs to the last "@" before the path; the password from its first ":".
    static const QRegularExpression login(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/?#\\s:@]*):[^/?#\\s]*@"));
    QString out = text;
    return out.replace(login, QStringLiteral("\\1@"));
}

QString withoutLogin(const QString &text)
{
    const LoginPlace place = loginPlace(text);
    if (place.at < 0)
        return text;
    return text.left(place.start) + text.mid(place.at + 1);
}

} // namespace SiteUrl
