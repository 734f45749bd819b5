#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The rules of copying a directory as a tree: which URLs lie below the start, and where
// below the chosen local directory a file of the tree is stored.
namespace TreeLayout {

// One text per URL for "the same directory": scheme and host in lower case, the port
// always written, no user, query or fragment, dot segments resolved, %XX escapes in upper
// case. Not an address to request, only to compare.
QString canonical(const QUrl &url);
// The canonical text of the directory a URL lies in: up to and including its path's last
// "/" ("http://h:80/a/b/" for http://h/a/b/ and for http://h/a/b/c.txt).
QString directoryOf(const QUrl &url);
// Whether the URL lies below (or at) the directory whose canonical text is `prefix`: the
// same scheme, host and port, and a path that begins with the directory's.
bool isBelow(const QUrl &url, const QString &prefix);
// The path segments of a URL below the directory `prefix`, each decoded ({"sub", "a b.txt"};
// a directory's URL ends with an empty one); empty when it is not below it.
QStringList segmentsBelow(const QUrl &url, const QString &prefix);
// The local name of a directory from its URL's last segment, decoded, by the local-name
// rules of files. Raises 52 (TrapError) for a name those rules refuse.
QString directoryName(const QUrl &url);
// Makes the directories of `relative` ("a/b", segments already local names) below `root`,
// one by one. False, with the reason, when a segment is a symbolic link, or something
// that is not a directory, or cannot be made: nothing is ever written through a link.
bool makeDirectories(const QString &root, const QString &relative, QString *reason);

} // namespace TreeLayout
