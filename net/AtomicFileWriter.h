#pragma once

#include <QByteArrayView>
#include <QString>

// Writes a file that appears complete or not at all. The bytes go to a temporary file in
// the target's directory, which replaces the target only on commit(); until then a file
// already there is untouched, and a writer cancelled or destroyed before its commit leaves
// nothing behind. Where the file system can, the temporary file has no name at all until
// the commit, so not even a crash leaves a piece of it; elsewhere it is a hidden file. A
// symbolic link as the target is replaced itself, never written through: the file it
// points to, wherever it is, stays as it was.
//
// By default commit() flushes the file to the disk before it takes the target's place.
// A caller that writes many files turns that off and flushes their file system once at
// the end (syncFileSystem): one flush instead of one per file.
class AtomicFileWriter final
{
    Q_DISABLE_COPY_MOVE(AtomicFileWriter)

public:
    explicit AtomicFileWriter(const QString &target);
    ~AtomicFileWriter();

    // The target as given.
    QString fileName() const { return m_target; }
    bool syncOnCommit() const { return m_sync; }
    void setSyncOnCommit(bool sync) { m_sync = sync; }

    // Creates the temporary file. Fails for a target that is a directory or a file that
    // may not be written (a link is neither: it is replaced), and where the directory
    // takes no new file.
    bool open();
    bool isOpen() const { return m_fd >= 0; }
    // Everything or false (a full disk, an I/O error); nothing is buffered here.
    bool write(QByteArrayView data);
    // Puts the written file in the target's place. On failure nothing is left and an
    // existing target is untouched.
    bool commit();
    // Drops what was written; an existing target is untouched.
    void cancel();
    QString errorString() const { return m_error; }

    // Flushes all data written to the file system that holds `path` to its disk.
    static bool syncFileSystem(const QString &path, QString *error = nullptr);

private:
    void discard();

    QString m_target;
    int m_fd = -1;       // the temporary file
    QString m_temporary; // its name, empty while it has none
    QString m_error;
    bool m_sync = true;
};
