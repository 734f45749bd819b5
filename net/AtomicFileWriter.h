#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class WriteBack;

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
//
// A download that breaks may be kept to be finished later: keep() gives what was written a
// hidden name of the caller's choosing (with the caller's description of it at its end),
// and openFrom() takes such a file up again as the temporary file of a new writer. Until
// its commit the target is untouched either way.
class AtomicFileWriter final
{
    Q_DISABLE_COPY_MOVE(AtomicFileWriter)

public:
    explicit AtomicFileWriter(const QString &target);
    ~AtomicFileWriter();

    // The target as given.
    QString fileName() const { return m_target; }
    // Another target for what is being written (a name known only once the server has
    // answered), checked as open() checks one; the old target is left as it was.
    bool setFileName(const QString &target);
    bool syncOnCommit() const { return m_sync; }
    void setSyncOnCommit(bool sync) { m_sync = sync; }
    // Without the flush at the commit: a file that took its name goes to `writeBack`, which
    // starts its writing to the disk and closes it (null: closed here).
    void setWriteBack(WriteBack *writeBack) { m_writeBack = writeBack; }
    // Given to the file at its commit, before it takes its name: a modification time
    // (seconds since the epoch; negative: none) and an extended attribute (an empty value:
    // none; a file system without them goes without).
    void setModificationTime(qint64 seconds) { m_mtime = seconds; }
    void setAttribute(const QByteArray &name, const QByteArray &value);

    // Creates the temporary file. Fails for a target that is a directory or a file that
    // may not be written (a link is neither: it is replaced), and where the directory
    // takes no new file.
    bool open();
    // As open(), but the temporary file is made only when the first byte is written or the
    // file is committed (on whichever thread does that): the target is checked now. For a
    // directory already known to take new files.
    bool openLater();
    // The caller has just seen nothing at the target (no file, no link): the next open()
    // spares a second look. Most targets are new; a file that appears meanwhile is replaced
    // at the commit, as one that appears while the body is written is.
    void assumeTargetAbsent() { m_assumeAbsent = true; }
    // Takes the file `kept` (left by keep()) as the temporary file: its first `length`
    // bytes stay, anything after them goes, and writing continues from there. Fails as
    // open() does, and for a kept file that is not a plain file of at least `length` bytes.
    bool openFrom(const QString &kept, qint64 length);
    bool isOpen() const { return m_fd >= 0 || m_deferred; }
    // Bytes in the temporary file.
    qint64 size() const { return m_size; }
    // Drops everything written so far: the file starts again from its first byte.
    bool restart();
    // Everything or false (a full disk, an I/O error); nothing is buffered here.
    bool write(QByteArrayView data);
    // Puts the written file in the target's place. On failure nothing is left and an
    // existing target is untouched; but for a name taken (below) the file stays open, to be
    // committed under another name or cancelled.
    bool commit();
    // Whether commit() may replace an entry at the target (it may by default). Without it,
    // a file that took the name after the caller looked (another program's, or on a file
    // system that ignores letter case, one whose name differs only in case) stays, and
    // commit() fails with nameTaken().
    void setReplaceExisting(bool replace) { m_replace = replace; }
    bool nameTaken() const { return m_nameTaken; }
    // Drops what was written; an existing target is untouched.
    void cancel();
    // Appends `trailer`, flushes the file to the disk and gives it the name `kept` (in the
    // target's directory; a file of that name is replaced). The writer is closed after it,
    // whatever the result; on failure nothing is left under either name.
    bool keep(const QString &kept, QByteArrayView trailer);
    // Gives the file being written the name `kept` now (a file of that name is replaced):
    // what it holds outlives the program from here on, and commit() moves it to the target.
    bool nameAs(const QString &kept);
    // The name the file being written has now; empty while it has none.
    QString currentName() const { return m_temporary; }
    QString errorString() const { return m_error; }

    // Flushes all data written to the file system that holds `path` to its disk.
    static bool syncFileSystem(const QString &path, QString *error = nullptr);
    // The same for each file system that holds one of `paths`, once each; stops at the first
    // that fails.
    static bool syncFileSystems(const QStringList &paths, QString *error = nullptr);

private:
    bool openChecked(bool later);
    // Makes the temporary file (open(), or the first need after openLater()).
    bool create();
    bool ensureCreated();
    void discard();
    // Says why (an errno), drops everything written and returns false.
    bool failWith(int error);
    void stamp();
    // Names the open unnamed file with a fresh temporary name beside the target; 0 or the
    // errno of the failure.
    int linkUnderTemporaryName();
    // The committed file's descriptor is done with.
    void closeCommitted();
    // commit() where no entry at the target may be replaced.
    bool commitBesideAnything();

    QString m_target;
    int m_fd = -1;           // the temporary file
    bool m_deferred = false; // openLater(): made at the first need
    int m_mode = -1;         // of the file it replaces, kept (-1: the umask's)
    QString m_temporary;     // its name, empty while it has none
    QString m_error;
    qint64 m_size = 0;
    bool m_sync = true;
    WriteBack *m_writeBack = nullptr;
    qint64 m_mtime = -1;
    QByteArray m_attributeName;
    QByteArray m_attributeValue;
    bool m_assumeAbsent = false;
    bool m_replace = true;
    bool m_nameTaken = false;
};
