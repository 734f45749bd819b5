#include "net/AtomicFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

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

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString &target) : m_target(target), m_final(target) {}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::open()
{
    discard();
    m_error.clear();
    m_final = m_target;
    QFileInfo target(m_target);
    if (target.isSymLink()) {
        // Replacing the link would cut it; its file is the one the user means.
        const QString linked = target.symLinkTarget();
        if (!linked.isEmpty()) {
            m_final = linked;
            target = QFileInfo(linked);
        }
    }
    if (target.isDir()) {
        m_error = QStringLiteral("It is a directory");
        return false;
    }
    // A file that may not be written is left alone, even where its directory would let
    // it be replaced (the system's own words say why: no permission, a read-only disk).
    if (target.exists() && ::access(QFile::encodeName(m_final).constData(), W_OK) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    const QString directory = target.absolutePath();
    // A clash with another temporary name is all but impossible; try a few before giving up.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_file.setFileName(QDir(directory).filePath(temporaryName(m_final)));
        // Unbuffered: the QFile holds nothing back (write() uses its descriptor directly).
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!QFileInfo::exists(m_file.fileName())) {
            m_error = m_file.errorString();
            return false;
        }
    }
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("No temporary file could be created");
        return false;
    }
    // A replaced file keeps its permissions; a new one gets the usual ones (the umask's).
    if (target.exists())
        m_file.setPermissions(target.permissions());
    return true;
}

bool AtomicFileWriter::write(QByteArrayView data)
{
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    if (data.isEmpty())
        return true;
    // Straight to the descriptor, so that a write cut short (a disk that fills up) still
    // says why.
    const int fd = m_file.handle();
    const char *at = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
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
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    if (m_sync && ::fdatasync(m_file.handle()) != 0) {
        m_error = qt_error_string(errno);
        discard();
        return false;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) { // a late write error reported by close
        m_error = m_file.errorString();
        discard();
        return false;
    }
    // rename(2) replaces the target in one step: a reader sees the old file or the new one.
    if (::rename(QFile::encodeName(m_file.fileName()).constData(),
                 QFile::encodeName(m_final).constData()) != 0) {
        m_error = qt_error_string(errno);
        discard();
        return false;
    }
    m_file.setFileName(QString());
    return true;
}

void AtomicFileWriter::cancel()
{
    discard();
}

void AtomicFileWriter::discard()
{
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

bool AtomicFileWriter::syncFileSystem(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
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
