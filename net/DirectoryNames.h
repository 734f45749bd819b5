#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// What a batch knows of the names in the directories it writes into: read once, when a
// directory has been asked about often enough, instead of two looks at the disk per file
// (its name, and a part kept under the kept name) that almost always find nothing.
//
// It answers only "nothing is there" with certainty: a name the reading saw, a name this
// batch has had since (written, kept, given up), and every name of a directory not read
// are asked of the file system, as before. A file another program puts there after the
// reading is met at the commit, as one put there during the download always was: it stays,
// unless the policy is to overwrite. On a network share each look saved is a round trip.
class DirectoryNames final
{
public:
    explicit DirectoryNames(qsizetype maxNames = 65536) : m_maxNames(maxNames) {}

    // Whether something is at `path` (a full path), as TransferRules::exists() says, with
    // no look at the disk where the reading already tells.
    bool exists(const QString &path);
    // True only when the reading tells that nothing is at `path`; false means "ask".
    bool knownAbsent(const QString &path);
    // A name this batch has written, kept or left since the reading.
    void touched(const QString &path);
    // A new file took the name `path`: its directory takes new files (takesFiles), as
    // far as anything here can tell before the next one is made.
    void tookFile(const QString &path);
    bool takesFiles(const QString &path) const;

    // A directory is read at its ReadAfter-th question; one holding more than `maxNames`
    // names is not kept (every question about it goes to the file system).
    static constexpr int ReadAfter = 8;

private:
    struct Directory {
        int asked = 0;
        bool read = false; // `names` is what it held
        QSet<QString> names;
    };
    bool readNames(const QString &directory, QSet<QString> &names) const;

    qsizetype m_maxNames;
    QHash<QString, Directory> m_directories;
    QSet<QString> m_takingFiles; // directories a new file was made in
};
