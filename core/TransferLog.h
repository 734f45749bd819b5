#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

// The transfer log of one batch download: a text file of CR LF lines, created or
// emptied when the batch starts and closed when it ends. A control character in a line
// is written as %XX. Every failure raises through the caller's error trap.
class TransferLog final
{
public:
    TransferLog();
    ~TransferLog();
    TransferLog(const TransferLog &) = delete;
    TransferLog &operator=(const TransferLog &) = delete;

    // "14:07:05 Tue/Mar/1998" and "14:07 Tue/Mar/1998": English names whatever the locale,
    // so a log reads the same on every machine.
    static QString longTime(const QDateTime &time);
    static QString shortTime(const QDateTime &time);

    static QString headerLine(qint64 files, const QDateTime &time);
    static QString startedLine(const QString &key, const QDateTime &time);
    // With the name the file was stored under when it is not the listed one, and a remark
    // (a server's name that was refused) when there is one.
    static QString completedLine(const QString &key, const QDateTime &time,
                                 const QString &storedAs = QString(),
                                 const QString &note = QString());
    static QString failedLine(const QString &key, const QDateTime &time,
                              const QString &description);
    // A file skipped for a reason worth a line: "Copying file KEY SKIPPED at T1 (unchanged)".
    static QString skippedLine(const QString &key, const QDateTime &time, const QString &note);
    static QString cancelledLine(const QDateTime &time);
    // The last line of a log: "All files copied" only when every file was; otherwise how
    // many were not ("1 file not copied", "3 files not copied").
    static QString closingLine(qint64 notCopied);
    // A directory of a tree copy whose page could not be read or whose files cannot be
    // stored: "Reading directory NAME FAILED at T1 (REASON)".
    static QString directoryFailedLine(const QString &name, const QDateTime &time,
                                       const QString &description);
    // The walk of a tree copy stopped at its directory limit.
    static QString directoryLimitLine(qint64 limit, const QDateTime &time);
    // A failure that is tried again: "Copying file KEY RETRY 1 of 3 at T1 (REASON; next try
    // in 2 s)".
    static QString retryLine(const QString &key, const QDateTime &time, int number, int of,
                             const QString &description, int delayMs);

    // Where line times come from; tests fix the clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Creates or empties the file, then writes the header and the empty line.
    // Raises 52 for an empty path, 76 when the directory is missing, 70 when access is
    // refused, 75 otherwise.
    void open(const QString &path, qint64 files);
    bool isOpen() const { return m_file.isOpen(); }
    void writeStarted(const QString &key);
    // With the one-space line after it.
    void writeCompleted(const QString &key, const QString &storedAs = QString(),
                        const QString &note = QString());
    void writeFailed(const QString &key, const QString &description); // likewise
    void writeSkipped(const QString &key, const QString &note);       // likewise
    void writeCancelled();
    // One line as it is given (a file's lines are made when it ends, with their own times).
    void writeText(const QString &line) { writeLine(line); }
    // The one-space line and closingLine(), then the file is closed.
    void writeClosing(qint64 notCopied = 0);
    // Closes the file with what was written so far (an aborted batch).
    void close();

private:
    void writeLine(const QString &line);
    QDateTime now() const { return m_clock(); }

    QFile m_file;
    std::function<QDateTime()> m_clock;
};
