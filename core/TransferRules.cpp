#include "core/TransferRules.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/RemoteName.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A link's path in URL form: a "%" with two hex digits is passed on as it stands (the
// page's own escapes, in their own letter case), every other character that cannot stand
// in a path is escaped.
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

QUrl requestUrl(const QString &link, const QUrl &pageUrl)
{
    static const QRegularExpression schemePrefix(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch m = schemePrefix.match(link);
    if (m.hasMatch()) {
        const QString rest = link.mid(m.capturedLength());
        if (rest.startsWith(QLatin1String("//")) || rest.startsWith(QLatin1String("\\\\")))
            return hierarchicalUrl(m.captured(1).toLower(), rest.mid(2));
        return QUrl(link, QUrl::TolerantMode); // mailto: and the like: not fetched here
    }
    if (link.startsWith(QLatin1String("//")) || link.startsWith(QLatin1String("\\\\")))
        return hierarchicalUrl(pageUrl.scheme(), link.mid(2));

    QString path = link;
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

QString localName(const QString &displayText)
{
    const QString &name = displayText;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || RemoteName::hasControl(name))
        raiseError(ErrNo::BadFileName,
                   QStringLiteral("Bad file name or number: \"%1\" is not a file name")
                       .arg(RemoteName::visible(displayText)));
    if (name.startsWith(QLatin1Char('.')))
        return QLatin1Char('_') + name.mid(1);
    return name;
}

QString localPath(const QString &directory, const QString &displayText)
{
    // A backslash is an ordinary character of a name here.
    return AppInfo::joinPath(directory, localName(displayText));
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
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

QString freeRenamedPath(const QString &path, const std::function<bool(const QString &)> &taken)
{
    const QString renamed = renamedPath(path);
    if (renamed.isEmpty() || !taken(renamed))
        return renamed;
    // The number goes into the last part of the path only: a "." in a directory's name is
    // not an extension.
    const qsizetype slash = renamed.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = renamed.lastIndexOf(QLatin1Char('.'));
    const qsizetype at = dot > slash + 1 ? dot : renamed.size();
    const QString stem = renamed.left(at);
    const QString extension = renamed.mid(at);
    for (qint64 n = 2;; ++n) {
        const QString candidate =
            stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension;
        if (!taken(candidate))
            return candidate;
    }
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
