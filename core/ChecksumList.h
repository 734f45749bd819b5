#pragma once

#include "core/FileDigest.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

// The sums a directory publishes for its files: a checksum list (SHA256SUMS, MD5SUMS, ...)
// or a file's own sum beside it (x.iso.sha256). Lines in the forms these lists are written
// in: "HASH  name", "HASH *name" (binary mode), "HASH name", the BSD form
// "SHA256 (name) = HASH", and names escaped with a leading "\" ("\n" and "\\" in the name).
// The algorithm follows from the length of the hash (or the BSD tag, which must agree).
//
// A list names files of its own directory only: "./name" is "name", and a name with any
// other path (a "/", "..", an absolute path) covers nothing. A list is only ever read to
// compare: no name in it becomes a path.
class ChecksumList final
{
public:
    // The algorithm a checksum list of this file name holds, Algorithm::None where the
    // length of each hash tells (CHECKSUMS); false when the name is no checksum list.
    static bool isListName(const QString &fileName, FileDigest::Algorithm *algorithm = nullptr);
    // The file a sum file is for ("x.iso.sha256" -> "x.iso"), empty when it is none.
    static QString sidecarTarget(const QString &fileName);
    // The lists asked for in a directory whose listing is not known.
    static QStringList commonListNames();

    // Reads a list. With `sidecarFor`, the text is the sum file of that name: its first
    // sum is that file's, whatever name the line gives.
    static ChecksumList parse(QByteArrayView text, const QString &source,
                              const QString &sidecarFor = {});

    // The sum published for a file of the directory; invalid when none is.
    FileDigest find(const QString &name) const { return m_entries.value(name); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Adds the other list's sums; for a name both cover, the one hashed with the stronger
    // preference wins (SHA-256, which every file gets anyway, then SHA-512, SHA-1, MD5).
    void merge(const ChecksumList &other);
    void add(const QString &name, const FileDigest &digest);

    // The name a line gives, as it reads once "./" and escapes are taken off; empty for a
    // name that is not one of this directory's files.
    static QString ownName(QByteArrayView written, bool escaped);

private:
    QHash<QString, FileDigest> m_entries;
};
