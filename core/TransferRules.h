#pragma once

#include "core/RemoteEntryModel.h"

#include <QList>
#include <QString>
#include <QUrl>

// Where a remote file entry is fetched from and where it is stored.
namespace TransferRules {

// The URL a key (a link as found on a page, already decoded) names: the key resolved
// against the URL of the page it was found on, as a browser would (RFC 3986). The key's
// characters are taken literally, so spaces, "%", "#", "?" and non-ASCII characters reach
// the file the page linked to.
QUrl requestUrl(const QString &key, const QUrl &pageUrl);

// The local path for an entry's display text in `directory`: the text's last path segment.
// Raises 52 (Bad file name or number) for a name that is empty, "." or ".." or that would
// leave the directory.
QString localPath(const QString &directory, const QString &displayText);

enum class Policy { Skip, Overwrite, Rename };
// SkipFile wins over Overwrite; neither means rename.
Policy policy(bool skipFile, bool overwrite);
// The rename rule: the path's last character replaced with "_" (a.txt -> a.tx_).
QString renamedPath(const QString &path);

// The entries a batch transfers: selected, and of the kind "ICON_FILE" exactly.
bool isTransferable(const RemoteEntry &entry);
qsizetype transferableCount(const QList<RemoteEntry> &entries);

} // namespace TransferRules
