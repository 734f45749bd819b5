#include "net/AtomicFileWriter.h"

#include "net/WriteBack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Enough of the target's name to tell whose temporary file it is, short enough that the
// whole name stays far below the file systems' 255-byte limit.
QString temporaryName(const QString &target)
{
    QString stem = QFileInfo(target).fileName().left(60);
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    return QLatin1Char('.') + stem + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".part");
}

// An unnamed file gets its name through /proc; without it only named ones will do.
bool canNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the open unnamed file `fd` the name `name` (never replacing an entry, nor following
// a link there): 0 or the errno of the failure. Straight from the descriptor where the
// kernel lets any process do it (Linux 6.10 on), which spares a walk through /proc per
// file; where it refuses, through /proc from then on.
int linkUnnamed(int fd, const QByteArray &name)
{
    static std::atomic<bool> direct{true};
    if (direct.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return errno;
        direct.store(false, std::memory_order_relaxed);
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString &target) : m_target(target) {}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

namespace {

// What is at the target: whether a file may take its place. Fills `existing` when
// something is there.
bool checkTarget(const QString &target, struct stat &existing, bool &present, bool &link,
                 QString &error)
{
    const QByteArray path = encoded(target);
    present = ::lstat(path.constData(), &existing) == 0;
    // A symbolic link is never written through: the new file replaces the link itself, and
    // whatever it points to (perhaps outside the chosen directory) is not touched.
    link = present && S_ISLNK(existing.st_mode);
    if (present && S_ISDIR(existing.st_mode)) {
        error = QStringLiteral("It is a directory");
        return false;
    }
    // A file that may not be written is left alone, even where its directory would let
    // it be replaced (the system's own words say why: no permission, a read-only disk).
    if (present && !link && ::access(path.constData(), W_OK) != 0) {
        error = qt_error_string(errno);
        return false;
    }
    return true;
}

} // namespace

bool AtomicFileWriter::open()
{
    return openChecked(false);
}

bool AtomicFileWriter::openLater()
{
    return openChecked(true);
}

bool AtomicFileWriter::openChecked(bool later)
{
    discard();
    m_error.clear();
    m_size = 0;
    struct stat existing;
    bool present = false;
    bool link = false;
    if (!std::exchange(m_assumeAbsent, false) &&
        !checkTarget(m_target, existing, present, link, m_error))
        return false;
    // A replaced file keeps its permissions; a new one (also one that replaces a link)
    // gets the usual ones (the umask's).
    m_mode = present && !link ? int(existing.st_mode & 07777) : -1;
    m_deferred = later;
    return later || create();
}

bool AtomicFileWriter::ensureCreated()
{
    if (m_fd >= 0)
        return true;
    if (!m_deferred) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    return create();
}

bool AtomicFileWriter::create()
{
    m_deferred = false;
    const QString directoryPath = QFileInfo(m_target).absolutePath();
    const QByteArray directory = encoded(directoryPath);
#ifdef O_TMPFILE
    if (canNameUnnamedFiles()) {
        m_fd = ::open(directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Some file systems (and old kernels) have no unnamed files: a named one then.
        if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            m_error = qt_error_string(errno);
            return false;
        }
    }
#endif
    // A clash with another temporary name is all but impossible; try a few before giving up.
    for (int attempt = 0; m_fd < 0 && attempt < 8; ++attempt) {
        const QString name = QDir(directoryPath).filePath(temporaryName(m_target));
        m_fd = ::open(encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST) {
            m_error = qt_error_string(errno);
            return false;
        }
    }
    if (m_fd < 0) {
        m_error = QStringLiteral("No temporary file could be created");
        return false;
    }
    if (m_mode >= 0)
        ::fchmod(m_fd, mode_t(m_mode));
    return true;
}

bool AtomicFileWriter::openFrom(const QString &kept, qint64 length)
{
    discard();
    m_error.clear();
    m_size = 0;
    m_assumeAbsent = false; // this open looks for itself
    struct stat existing;
    bool present = false;
    bool link = false;
    if (!checkTarget(m_target, existing, present, link, m_error))
        return false;
    // O_NOFOLLOW: a link put where the kept file was is not followed anywhere.
    const int fd = ::open(encoded(kept).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    struct stat own;
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_size < length || length < 0) {
        m_error = QStringLiteral("The kept part is not usable");
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, length) != 0 || ::lseek(fd, length, SEEK_SET) != length) {
        m_error = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_temporary = kept;
    m_size = length;
    if (present && !link)
        ::fchmod(m_fd, existing.st_mode & 07777);
    return true;
}

bool AtomicFileWriter::setFileName(const QString &target)
{
    struct stat existing;
    bool present = false;
    bool link = false;
    if (!checkTarget(target, existing, present, link, m_error))
        return false;
    m_target = target;
    m_mode = present && !link ? int(existing.st_mode & 07777) : -1;
    if (m_fd >= 0 && m_mode >= 0)
        ::fchmod(m_fd, mode_t(m_mode));
    return true;
}

bool AtomicFileWriter::restart()
{
    if (m_fd < 0 && m_deferred)
        return true; // nothing written yet
    if (m_fd < 0) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    if (::ftruncate(m_fd, 0) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    m_size = 0; // whatever follows: the file holds nothing now
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    return true;
}

bool AtomicFileWriter::write(QByteArrayView data)
{
    if (!ensureCreated())
        return false;
    const char *at = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? qt_error_string(errno) : QStringLiteral("Nothing could be written");
            return false;
        }
        at += n;
        left -= n;
        m_size += n;
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (!ensureCreated())
        return false;
    m_nameTaken = false;
    stamp();
    if (m_sync && ::fdatasync(m_fd) != 0)
        return failWith(errno);
    if (!m_replace)
        return commitBesideAnything();
    if (m_temporary.isEmpty()) {
        // The unnamed file gets the target's name when there is nothing of that name yet
        // (linkat never replaces an entry, nor follows a link there); otherwise a
        // temporary name, which then replaces the target.
        const int linked = linkUnnamed(m_fd, encoded(m_target));
        if (linked == 0) {
            closeCommitted();
            return true;
        }
        if (linked != EEXIST)
            return failWith(linked);
        if (const int error = linkUnderTemporaryName())
            return failWith(error);
    }
    // Closed before it takes the target's place: a late write error (some network file
    // systems report one only here) leaves the target as it was.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return failWith(errno);
    // rename(2) replaces the target in one step (a link as the link, not what it points
    // to): a reader sees the old file or the new one.
    if (::rename(encoded(m_temporary).constData(), encoded(m_target).constData()) != 0)
        return failWith(errno);
    m_temporary.clear();
    return true;
}

bool AtomicFileWriter::commitBesideAnything()
{
    const QByteArray target = encoded(m_target);
    auto taken = [this] {
        // The file stays, open, for another name.
        m_nameTaken = true;
        m_error = QStringLiteral("A file named %1 appeared while this one was copied")
                      .arg(QFileInfo(m_target).fileName());
        return false;
    };
    if (m_temporary.isEmpty()) {
        const int error = linkUnnamed(m_fd, target);
        if (error == EEXIST)
            return taken();
        if (error != 0)
            return failWith(error);
        closeCommitted();
        return true;
    }
    // Closed before it takes the name, as commit() does; opened again if the name is taken.
    if (::close(std::exchange(m_fd, -1)) != 0)
        return failWith(errno);
    const QByteArray temporary = encoded(m_temporary);
    // Renamed only onto no entry at all. Where the file system cannot say so in one step, a
    // second link does (a link never replaces); where it has no links either, a look just
    // before the rename.
    int error = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                            RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
    if (error == EINVAL || error == ENOSYS) {
        error = ::link(temporary.constData(), target.constData()) == 0 ? 0 : errno;
        if (error == 0) {
            ::unlink(temporary.constData());
        } else if (error == EPERM || error == EOPNOTSUPP) {
            struct stat there {
            };
            if (::lstat(target.constData(), &there) == 0)
                error = EEXIST;
            else
                error = ::rename(temporary.constData(), target.constData()) == 0 ? 0 : errno;
        }
    }
    if (error == EEXIST) {
        m_fd = ::open(temporary.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_END) != m_size)
            return failWith(m_fd < 0 ? errno : EIO);
        return taken();
    }
    if (error != 0)
        return failWith(error);
    m_temporary.clear();
    return true;
}

void AtomicFileWriter::closeCommitted()
{
    const int fd = std::exchange(m_fd, -1);
    if (m_writeBack && !m_sync)
        m_writeBack->add(fd);
    else
        ::close(fd);
}

void AtomicFileWriter::setAttribute(const QByteArray &name, const QByteArray &value)
{
    m_attributeName = name;
    m_attributeValue = value;
}

void AtomicFileWriter::stamp()
{
    if (m_mtime >= 0) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {time_t(m_mtime), 0}};
        ::futimens(m_fd, times);
    }
    // Best effort: the file is whole without it.
    if (!m_attributeName.isEmpty() && !m_attributeValue.isEmpty())
        ::fsetxattr(m_fd, m_attributeName.constData(), m_attributeValue.constData(),
                    size_t(m_attributeValue.size()), 0);
}

void AtomicFileWriter::cancel()
{
    discard();
}

bool AtomicFileWriter::keep(const QString &kept, QByteArrayView trailer)
{
    if (!ensureCreated())
        return false;
    // Only the bytes a write took: a failed write (a full disk) may have left a piece of
    // itself after them.
    if (::ftruncate(m_fd, m_size) != 0 || ::lseek(m_fd, m_size, SEEK_SET) != m_size)
        return failWith(errno);
    if (!write(trailer)) {
        discard();
        return false;
    }
    // On the disk before it has a name: a kept file is whole or not there.
    if (::fdatasync(m_fd) != 0)
        return failWith(errno);
    const QByteArray name = encoded(kept);
    if (m_temporary.isEmpty()) {
        if (const int linked = linkUnnamed(m_fd, name)) {
            if (linked != EEXIST)
                return failWith(linked);
            // An older kept file of that name: replaced in one step through a temporary name.
            if (const int error = linkUnderTemporaryName())
                return failWith(error);
        } else {
            ::close(std::exchange(m_fd, -1));
            return true;
        }
    }
    if (m_temporary != kept && ::rename(encoded(m_temporary).constData(), name.constData()) != 0)
        return failWith(errno);
    m_temporary.clear();
    ::close(std::exchange(m_fd, -1));
    return true;
}

bool AtomicFileWriter::nameAs(const QString &kept)
{
    if (!ensureCreated())
        return false;
    if (m_temporary == kept)
        return true;
    const QByteArray name = encoded(kept);
    if (m_temporary.isEmpty()) {
        int error = linkUnnamed(m_fd, name);
        if (error == 0) {
            m_temporary = kept;
            return true;
        }
        if (error == EEXIST)
            error = linkUnderTemporaryName();
        if (error != 0) {
            m_error = qt_error_string(error);
            return false;
        }
    }
    if (::rename(encoded(m_temporary).constData(), name.constData()) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    m_temporary = kept;
    return true;
}

int AtomicFileWriter::linkUnderTemporaryName()
{
    const QString directory = QFileInfo(m_target).absolutePath();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QDir(directory).filePath(temporaryName(m_target));
        const int error = linkUnnamed(m_fd, encoded(name));
        if (error == 0) {
            m_temporary = name;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

bool AtomicFileWriter::failWith(int error)
{
    m_error = qt_error_string(error);
    discard();
    return false;
}

void AtomicFileWriter::discard()
{
    m_size = 0;
    m_deferred = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(encoded(m_temporary).constData());
    m_temporary.clear();
}

bool AtomicFileWriter::syncFileSystem(const QString &path, QString *error)
{
    return syncFileSystems({path}, error);
}

bool AtomicFileWriter::syncFileSystems(const QStringList &paths, QString *error)
{
    // Known by their device numbers: a tree writes into many directories of one disk.
    QList<dev_t> flushed;
    for (const QString &path : paths) {
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        int failure = fd < 0 || ::fstat(fd, &st) != 0 ? errno : 0;
        if (failure == 0 && !flushed.contains(st.st_dev)) {
            flushed.append(st.st_dev);
            failure = ::syncfs(fd) == 0 ? 0 : errno;
        }
        if (fd >= 0)
            ::close(fd);
        if (failure != 0) {
            if (error)
                *error = qt_error_string(failure);
            return false;
        }
    }
    return true;
}
