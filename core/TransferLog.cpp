/*
 * Formats the lines of a batch's log and writes them to one file. The static line builders depend
 * on nothing but their arguments; the write methods stamp them with now() and hand them to
 * writeLine(), the single place where bytes reach the file. open() has to come first, since
 * writing to a closed log raises; writeClosing() or close() ends the log, and the same object can
 * then be opened again.
 */
#include "core/TransferLog.h"

#include "core/ErrorTrap.h"
#include "core/RemoteName.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString space = QStringLiteral(" ");

QString timeText(const QDateTime &time, const QString &format)
{
    return QLocale::c().toString(time, format);
}

} // namespace

// The default clock is asked anew for each line. now() calls it unchecked, so setClock() must not
// be given an empty function.
TransferLog::TransferLog() : m_clock([] { return QDateTime::currentDateTime(); }) {}

TransferLog::~TransferLog()
{
    m_file.close();
}

QString TransferLog::longTime(const QDateTime &time)
{
    return timeText(time, QStringLiteral("HH:mm:ss ddd/MMM/yyyy"));
}

QString TransferLog::shortTime(const QDateTime &time)
{
    return timeText(time, QStringLiteral("HH:mm ddd/MMM/yyyy"));
}

QString TransferLog::headerLine(qint64 files, const QDateTime &time)
{
    return QStringLiteral("File transfer of ") + QString::number(files) +
           QStringLiteral(" started on ") + longTime(time);
}

QString TransferLog::startedLine(const QString &key, const QDateTime &time)
{
    return QStringLiteral("Copying file ") + key + QStringLiteral(" started at ") + longTime(time);
}

QString TransferLog::completedLine(const QString &key, const QDateTime &time,
                                   const QString &storedAs, const QString &note)
{
    // The two remarks are independent and keep this order when both are given: "... COMPLETED at T
    // (stored as b.txt) (note)".
    QString line =
        QStringLiteral("Copying file ") + key + QStringLiteral(" COMPLETED at ") + longTime(time);
    if (!storedAs.isEmpty())
        line += QStringLiteral(" (stored as ") + storedAs + QLatin1Char(')');
    if (!note.isEmpty())
        line += QStringLiteral(" (") + note + QLatin1Char(')');
    return line;
}

QString TransferLog::skippedLine(const QString &key, const QDateTime &time, const QString &note)
{
    return QStringLiteral("Copying file ") + key + QStringLiteral(" SKIPPED at ") + longTime(time) +
           QStringLiteral(" (") + note + QLatin1Char(')');
}

QString TransferLog::failedLine(const QString &key, const QDateTime &time,
                                const QString &description)
{
    return QStringLiteral("Copying file ") + key + QStringLiteral(" FAILED at ") + longTime(time) +
           QStringLiteral(" (") + description + QLatin1Char(')');
}

QString TransferLog::retryLine(const QString &key, const QDateTime &time, int number, int of,
                               const QString &description, int delayMs)
{
    // The wait is shown in seconds with at most four significant digits: 2000 ms gives "2", 250 ms
    // "0.25", 12346 ms "12.35".
    return QStringLiteral("Copying file ") + key + QStringLiteral(" RETRY ") +
           QString::number(number) + QStringLiteral(" of ") + QString::number(of) +
           QStringLiteral(" at ") + longTime(time) + QStringLiteral(" (") + description +
           QStringLiteral("; next try in ") + QString::number(delayMs / 1000.0, 'g', 4) +
           QStringLiteral(" s)");
}

QString TransferLog::cancelledLine(const QDateTime &time)
{
    return QStringLiteral("Transfer cancelled on ") + shortTime(time);
}

QString TransferLog::closingLine(qint64 notCopied)
{
    // A negative count reads as none left over.
    if (notCopied <= 0)
        return QStringLiteral("All files copied");
    return QString::number(notCopied) + (notCopied == 1 ? QStringLiteral(" file not copied")
                                                        : QStringLiteral(" files not copied"));
}

QString TransferLog::directoryFailedLine(const QString &name, const QDateTime &time,
                                         const QString &description)
{
    return QStringLiteral("Reading directory ") + name + QStringLiteral(" FAILED at ") +
           longTime(time) + QStringLiteral(" (") + description + QLatin1Char(')');
}

QString TransferLog::directoryLimitLine(qint64 limit, const QDateTime &time)
{
    return QStringLiteral("Directory limit of ") + QString::number(limit) +
           QStringLiteral(" reached at ") + longTime(time) +
           QStringLiteral(": no further directory was read");
}

void TransferLog::open(const QString &path, qint64 files)
{
    // An earlier log is closed before anything else, because a QFile must not be renamed or opened
    // while it is open. When the new path is then refused, isOpen() is false.
    m_file.close();
    // Blanks are trimmed for this test only; the path is used as it was given.
    if (path.trimmed().isEmpty())
        raiseError(ErrNo::BadFileName, QStringLiteral("Bad file name or number"));
    m_file.setFileName(path);
    // Opened without the Text flag, so the CR LF from writeLine() reaches the file unchanged on
    // every platform.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason = m_file.errorString();
        const QFileInfo info(path);
        // The causes are tried from the particular to the general, and each raise has to leave the
        // function, or the next would be tried as well.
        if (!info.absoluteDir().exists())
            raiseError(ErrNo::PathNotFound, QStringLiteral("Path not found: ") + path);
        if (m_file.error() == QFileDevice::PermissionsError)
            raiseError(ErrNo::PermissionDenied, QStringLiteral("Permission denied: ") + path);
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error: ") + path +
                                              QStringLiteral(" (") + reason + QLatin1Char(')'));
    }
    // These writes can raise too, on a full disk for example; the file then stays open until
    // close(), the next open() or the destructor.
    writeLine(headerLine(files, now()));
    writeLine(QString());
}

void TransferLog::writeStarted(const QString &key)
{
    // No spacer follows, so the line on the file's outcome can stand directly below.
    writeLine(startedLine(key, now()));
}

void TransferLog::writeCompleted(const QString &key, const QString &storedAs,
                                 const QString &note)
{
    writeLine(completedLine(key, now(), storedAs, note));
    writeLine(space);
}

void TransferLog::writeSkipped(const QString &key, const QString &note)
{
    writeLine(skippedLine(key, now(), note));
    writeLine(space);
}

void TransferLog::writeFailed(const QString &key, const QString &description)
{
    writeLine(failedLine(key, now(), description));
    writeLine(space);
}

void TransferLog::writeCancelled()
{
    // Leaves the log open, so closing lines can still follow.
    writeLine(cancelledLine(now()));
}

void TransferLog::writeClosing(qint64 notCopied)
{
    // After a finished file this is the second spacer in a row, which sets the closing line apart.
    writeLine(space);
    writeLine(closingLine(notCopied));
    close();
}

void TransferLog::close()
{
    // Closing a closed file does nothing, so this may follow writeClosing().
    m_file.close();
}

// The line break is added after visible() has run, which would otherwise escape it; a break inside
// the given text comes out as %0D%0A within one line.
void TransferLog::writeLine(const QString &line)
{
    if (!m_file.isOpen())
        raiseError(ErrNo::BadFileName,
                   QStringLiteral("Bad file name or number: the log is not open"));
    // Flushed line by line: a full disk is reported at the line that did not fit, and a
    // crash mid-batch still leaves the lines written so far.
    // Names and descriptions come from pages and servers: a control character in them
    // (a line break above all) is written as %XX, so no line can be forged.
    const QByteArray bytes = RemoteName::visible(line).toUtf8() + QByteArrayLiteral("\r\n");
    // Sizes are compared in UTF-8 bytes, not characters. QFile buffers, so write() may succeed and
    // the full disk show only in flush(); both are checked.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush())
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error: ") +
                                              m_file.fileName() + QStringLiteral(" (") +
                                              m_file.errorString() + QLatin1Char(')'));
}
