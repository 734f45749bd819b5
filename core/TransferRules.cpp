#include "core/TransferRules.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/RemoteName.h"
#include "core/WebUrl.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace TransferRules {

RequestUrl requestUrl(const QString &link, const QUrl &pageUrl)
{
    // A list or a batch resolves link after link against one page: the page is read once.
    thread_local QUrl lastPage;
    thread_local std::optional<WebUrl> lastBase;
    if (lastPage.isEmpty() || pageUrl != lastPage) {
        lastBase = WebUrl::parse(pageUrl.toString(QUrl::FullyEncoded));
        lastPage = pageUrl;
    }
    const std::optional<WebUrl> &base = lastBase;
    const std::optional<WebUrl> url = WebUrl::parse(link, base ? &*base : nullptr);
    if (!url)
        return {};
    return RequestUrl(*url);
}

QString localName(const QString &displayText)
{
    const QString &name = displayText;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || RemoteName::hasControl(name) ||
        RemoteName::hasLoneSurrogate(name))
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
    // One look at the name itself, not at what a link points to: it answers for a link
    // that points nowhere as well, and costs one call where a batch asks once per file.
    struct stat there;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &there) == 0;
}

Policy policy(bool skipFile, bool overwrite)
{
    if (skipFile)
        return Policy::Skip;
    return overwrite ? Policy::Overwrite : Policy::Rename;
}

Policy policy(bool skipFile, bool overwrite, bool newer)
{
    if (newer && !skipFile)
        return Policy::Newer;
    return policy(skipFile, overwrite);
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
