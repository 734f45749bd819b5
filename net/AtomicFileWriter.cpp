#include "net/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString &target) : m_target(target) {}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::open()
{
    discard();
    m_error.clear();
    const QByteArray target = encoded(m_target);
    struct stat existing;
    const bool present = ::lstat(target.constData(), &existing) == 0;
    // A symbolic link is never written through: the new file replaces the link itself, and
    // whatever it points to (perhaps outside the chosen directory) is not touched.
    const bool link = present && S_ISLNK(existing.st_mode);
    if (present && S_ISDIR(existing.st_mode)) {
        m_error = QStringLiteral("It is a directory");
        return false;
    }
    // A file that may not be written is left alone, even where its directory would let
    // it be replaced (the system's own words say why: no permission, a read-only disk).
    if (present && !link && ::access(target.constData(), W_OK) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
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
    // A replaced file keeps its permissions; a new one (also one that replaces a link)
    // gets the usual ones (the umask's).
    if (present && !link)
        ::fchmod(m_fd, existing.st_mode & 07777);
    return true;
}

bool AtomicFileWriter::write(QByteArrayView data)
{
    if (m_fd < 0) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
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
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    auto failed = [this](int error) {
        m_error = qt_error_string(error);
        discard();
        return false;
    };
    if (m_sync && ::fdatasync(m_fd) != 0)
        return failed(errno);
    if (m_temporary.isEmpty()) {
        // The unnamed file gets the target's name when there is nothing of that name yet
        // (linkat never replaces an entry, nor follows a link there); otherwise a
        // temporary name, which then replaces the target.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(m_target).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            ::close(m_fd);
            m_fd = -1;
            return true;
        }
        if (errno != EEXIST)
            return failed(errno);
        const QString directory = QFileInfo(m_target).absolutePath();
        for (int attempt = 0; m_temporary.isEmpty() && attempt < 8; ++attempt) {
            const QString name = QDir(directory).filePath(temporaryName(m_target));
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(name).constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                m_temporary = name;
            else if (errno != EEXIST)
                return failed(errno);
        }
        if (m_temporary.isEmpty())
            return failed(EEXIST);
    }
    // Closed before it takes the target's place: a late write error (some network file
    // systems report one only here) leaves the target as it was.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return failed(errno);
    // rename(2) replaces the target in one step (a link as the link, not what it points
    // to): a reader sees the old file or the new one.
    if (::rename(encoded(m_temporary).constData(), encoded(m_target).constData()) != 0)
        return failed(errno);
    m_temporary.clear();
    return true;
}

void AtomicFileWriter::cancel()
{
    discard();
}

void AtomicFileWriter::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(encoded(m_temporary).constData());
    m_temporary.clear();
}

bool AtomicFileWriter::syncFileSystem(const QString &path, QString *error)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    const bool ok = ::syncfs(fd) == 0;
    if (!ok && error)
        *error = qt_error_string(errno);
    ::close(fd);
    return ok;
}
