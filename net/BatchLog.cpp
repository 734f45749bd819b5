/*
 * Passes a batch's events on to a TransferLog. The line-writing methods hand their work as a
 * lambda to write(), which turns a TrapError into text in m_error for takeError() to collect;
 * open() lets its errors reach the caller instead.
 */
#include "net/BatchLog.h"

#include "core/ErrorTrap.h"

template <typename F> void BatchLog::write(F &&body)
{
    // Once a failure has closed the log, later calls stop here, so the first reason in m_error is
    // not overwritten.
    if (!m_log.isOpen())
        return;
    try {
        body();
    } catch (const TrapError &e) {
        // A full disk or a removed file: the rest of the batch runs without a log.
        m_error = e.description();
        m_log.close();
    }
}

void BatchLog::open(const QString &path, qint64 entries)
{
    // Otherwise takeError() could report an earlier log's failure against this one.
    m_error.clear();
    try {
        m_log.open(path, entries);
    } catch (...) {
        // m_error stays empty here: the rethrown exception already carries the reason.
        m_log.close();
        throw;
    }
}

void BatchLog::writeFile(const FileLines &lines)
{
    write([&] {
        m_log.writeText(TransferLog::startedLine(lines.logged, lines.turn.toLocalTime()));
        for (const QString &retry : lines.retryLines)
            m_log.writeText(retry);
        switch (lines.end) {
        // The start line and retries are already written; this end adds nothing.
        case FileLines::End::Started:
            break;
        case FileLines::End::Skipped:
            // A file no newer on the server says so; other skips have always stood alone.
            if (!lines.note.isEmpty())
                m_log.writeSkipped(lines.logged, lines.note);
            break;
        case FileLines::End::Completed:
            m_log.writeCompleted(lines.logged, lines.storedAs, lines.note);
            break;
        case FileLines::End::Failed:
            m_log.writeFailed(lines.logged, lines.reason);
            break;
        }
    });
}

void BatchLog::writeDirectoryFailed(const QString &name, const QString &reason)
{
    write([&] {
        m_log.writeText(
            TransferLog::directoryFailedLine(name, QDateTime::currentDateTime(), reason));
        m_log.writeText(QStringLiteral(" "));
    });
}

void BatchLog::writeDirectoryLimit(qint64 limit)
{
    write([&] {
        m_log.writeText(TransferLog::directoryLimitLine(limit, QDateTime::currentDateTime()));
        m_log.writeText(QStringLiteral(" "));
    });
}

void BatchLog::writeCancelled()
{
    write([&] { m_log.writeCancelled(); });
}

void BatchLog::writeClosing(qint64 notCopied)
{
    write([&] { m_log.writeClosing(notCopied); });
    // Outside write(), so it also runs when the log was already closed.
    m_log.close();
}

QString BatchLog::takeError()
{
    QString error;
    // The swap leaves m_error empty, so a second call returns nothing.
    error.swap(m_error);
    return error;
}
