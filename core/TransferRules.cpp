#include "core/TransferRules.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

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
    url.setPath(path, QUrl::DecodedMode);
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
    relative.setPath(path, QUrl::DecodedMode);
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
