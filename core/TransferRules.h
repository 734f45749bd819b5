#pragma once

#include <QString>
#include <QUrl>

// Where a remote file entry is fetched from and where it is stored.
namespace TransferRules {

// The URL a key (a link as found on a page) names: the key resolved against the URL of
// the page it was found on, as a browser would. Characters that cannot stand in a URL
// path (spaces, "%", "#", non-ASCII) are encoded so the request reaches the linked file.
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

} // namespace TransferRules
