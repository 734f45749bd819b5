#pragma once

#include "core/RemoteEntryModel.h"
#include "core/RequestUrl.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Where a remote file entry is fetched from and where it is stored.
namespace TransferRules {

// The URL a link (as a page wrote it) is requested from: the link read against the URL of
// the page it was found on, as a browser reads it (WebUrl): outer blanks dropped, "\" as
// "/", "." and ".." resolved, the host in its ASCII form, characters that cannot stand in
// a URL escaped, the link's own %XX escapes kept; the fragment is not part of a request.
// Empty when a browser would refuse the link or it is no http or https URL. The list's URL
// column, a batch, a followed link and a tree walk all take it from here, and its text is
// what the server is asked for.
RequestUrl requestUrl(const QString &link, const QUrl &pageUrl);

// The name a file from a link is stored under: its display name, with a leading "."
// written as "_" (".bashrc" becomes "_bashrc"), so no page creates a hidden file. Raises
// 52 (Bad file name or number) for a name that is empty, "." or "..", that holds a "/"
// (an escaped one, decoded), a control character (U+0000 to U+001F, U+007F to U+009F) or
// half of a surrogate pair.
QString localName(const QString &displayText);
// The local path for an entry's display name in `directory`: the directory joined with
// localName(). Raises as localName() does.
QString localPath(const QString &directory, const QString &displayText);

// Whether something of that name is there for the existing-file policy: a file, a
// directory or a symbolic link, also one that points nowhere.
bool exists(const QString &path);

// Newer: the file is fetched only where the server's is newer than the one there (its
// Last-Modified, else its size), and then replaces it.
enum class Policy { Skip, Overwrite, Rename, Newer };
// SkipFile wins over Overwrite; neither means rename.
Policy policy(bool skipFile, bool overwrite);
// As above, with "Replace if newer on the server" between SkipFile and Overwrite.
Policy policy(bool skipFile, bool overwrite, bool newer);
// The rename rule: the path's last character replaced with "_" (a.txt -> a.tx_).
QString renamedPath(const QString &path);
// The rename rule that never takes a name in use: renamedPath(), and when `taken` says that
// name is in use too, the first free one of "a (2).tx_", "a (3).tx_", ... (the number goes
// before the last extension, or at the end of a name without one).
QString freeRenamedPath(const QString &path, const std::function<bool(const QString &)> &taken);

// The entries a batch transfers: selected, and of the kind "ICON_FILE" exactly.
bool isTransferable(const RemoteEntry &entry);
qsizetype transferableCount(const QList<RemoteEntry> &entries);

} // namespace TransferRules
