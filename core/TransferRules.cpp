#include "core/TransferRules.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A key's path in URL form. The key holds decoded text, except for the escapes the link
// scan leaves undecoded on purpose (an escaped "%", "/", "?", "#" or bytes that are no
// UTF-8, such as a Latin-1 name on the server): a "%" with two hex digits is passed on as
// it stands, every other character that cannot stand in a path is escaped.
QString encodedPath(const QString &path)
{
    static const QByteArray allowed = QByteArrayLiteral("/:@!$&'()*+,;=-._~");
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('%') && i + 2 < path.size() && isHex(path.at(i + 1)) &&
            isHex(path.at(i + 2))) {
            out += path.mid(i, 3);
            i += 2;
        } else if (c.unicode() < 0x80 &&
                   (c.isLetterOrNumber() || allowed.contains(char(c.unicode())))) {
            out += c;
        } else {
            // A character outside the BMP is a surrogate pair: encode both halves together.
            const qsizetype n =
                c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate() ? 2
                                                                                              : 1;
            out += QString::fromLatin1(path.mid(i, n).toUtf8().toPercentEncoding());
            i += n - 1;
        }
    }
    return out;
}

// Splits "scheme://authority/path" so the path can be taken literally; the authority
// ends at the first "/" (a backslash counts as one, as in a browser).
QUrl hierarchicalUrl(const QString &scheme, const QString &rest)
{
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/\\\\]")));
    QUrl url;
    url.setScheme(scheme);
    url.setAuthority(end < 0 ? rest : rest.left(end), QUrl::TolerantMode);
    QString path = end < 0 ? QStringLiteral("/") : rest.mid(end);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    url.setPath(encodedPath(path), QUrl::TolerantMode);
    return url;
}

} // namespace

namespace TransferRules {

QUrl requestUrl(const QString &key, const QUrl &pageUrl)
{
    static const QRegularExpression schemePrefix(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch m = schemePrefix.match(key);
    if (m.hasMatch()) {
        const QString rest = key.mid(m.capturedLength());
        if (rest.startsWith(QLatin1String("//")) || rest.startsWith(QLatin1String("\\\\")))
            return hierarchicalUrl(m.captured(1).toLower(), rest.mid(2));
        return QUrl(key, QUrl::TolerantMode); // mailto: and the like: not fetched here
    }
    if (key.startsWith(QLatin1String("//")) || key.startsWith(QLatin1String("\\\\")))
        return hierarchicalUrl(pageUrl.scheme(), key.mid(2));

    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QUrl relative;
    // A first segment holding ":" would read as a scheme; "./" keeps it a path.
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (colon >= 0 && (slash < 0 || colon < slash))
        path.prepend(QStringLiteral("./"));
    relative.setPath(encodedPath(path), QUrl::TolerantMode);
    return pageUrl.resolved(relative);
}

QString localPath(const QString &directory, const QString &displayText)
{
    // The name is what follows the last "/", as the list shows it; a backslash is an
    // ordinary character of a name here.
    const QString name = displayText.mid(displayText.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        raiseError(
            ErrNo::BadFileName,
            QStringLiteral("Bad file name or number: \"%1\" is not a file name").arg(displayText));
    // With no "/" in it, the name cannot leave the directory.
    return AppInfo::joinPath(directory, name);
}

Policy policy(bool skipFile, bool overwrite)
{
    if (skipFile)
        return Policy::Skip;
    return overwrite ? Policy::Overwrite : Policy::Rename;
}

QString renamedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    // A name ending in a surrogate pair loses the whole character, not half of it.
    qsizetype cut = path.size() - 1;
    if (cut > 0 && path.at(cut).isLowSurrogate() && path.at(cut - 1).isHighSurrogate())
        --cut;
    return path.left(cut) + QLatin1Char('_');
}

bool isTransferable(const RemoteEntry &entry)
{
    return entry.selected && entry.icon == IconKind::File;
}

qsizetype transferableCount(const QList<RemoteEntry> &entries)
{
    return std::count_if(entries.cbegin(), entries.cend(), isTransferable);
}

} // namespace TransferRules
