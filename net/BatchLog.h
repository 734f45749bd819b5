#pragma once

#include "core/TransferLog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The transfer log of one batch run: each file's lines together, written when the file ends,
// and the closing lines. A log that cannot be written any more is closed: the run goes on
// without it, and error() tells why (once), so the window says it once rather than at every
// later line.
class BatchLog final
{
public:
    BatchLog() = default;
    BatchLog(const BatchLog &) = delete;
    BatchLog &operator=(const BatchLog &) = delete;

    // The lines of a file that ended.
    struct FileLines {
        QString logged;         // the name the log gives the file
        QDateTime turn;         // when its turn came
        QStringList retryLines; // its retries, made as they happened
        enum class End { Started, Completed, Skipped, Failed } end = End::Completed;
        QString storedAs; // Completed under another name than its listed one
        QString note;     // Completed: a remark (a server's name that was refused)
        QString reason;   // Failed: why
    };

    // Creates or empties the file and writes the header. Raises (TrapError) as
    // TransferLog::open() does; the log is then not open.
    void open(const QString &path, qint64 entries);
    bool isOpen() const { return m_log.isOpen(); }
    void setClock(std::function<QDateTime()> clock) { m_log.setClock(std::move(clock)); }

    void writeFile(const FileLines &lines);
    void writeDirectoryFailed(const QString &name, const QString &reason);
    void writeDirectoryLimit(qint64 limit);
    void writeCancelled();
    // The one-space line and the closing line; the file is closed.
    void writeClosing(qint64 notCopied);
    void close() { m_log.close(); }

    // Why the log stopped: empty while it is written (or was never opened). Taken once.
    QString takeError();

private:
    template <typename F> void write(F &&body);

    TransferLog m_log;
    QString m_error;
};
