#pragma once

#include "cli/CommandOptions.h"
#include "net/BatchRun.h"
#include "net/TransferSettings.h"

#include <QEventLoop>
#include <QPointer>

#include <QObject>
#include <QUrl>

class ConsoleOutput;
class clsOptions;
class TransferQueue;

// The command `get`: the URLs given (or every file the pages at them list, or the trees
// below them) copied by one BatchRun, the same run the window starts, with the settings
// file's values where no option says otherwise. run() returns the exit status.
class GetCommand final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GetCommand)

public:
    static constexpr int ExitOk = 0;
    static constexpr int ExitFailed = 1;
    static constexpr int ExitUsage = 2;
    // 128 + the signal's number, as the shell reports a program it ended: 130 after Ctrl+C.
    static constexpr int ExitInterrupted = 128 + 2;

    GetCommand(const CommandOptions &options, ConsoleOutput &out, QObject *parent = nullptr);
    ~GetCommand() override;

    int run();
    // Ctrl+C or SIGTERM: Cancel All, as the window's button does, keeping the parts.
    void interrupt(int signalNumber);
    // Where a stop signal is told while the command waits outside an event loop (reading
    // its URL list): StopSignals::wakeDescriptor().
    void setStopDescriptor(int fd) { m_stopFd = fd; }

private:
    // The URLs of the arguments and of --input, ranges expanded; false after a usage error.
    bool gatherUrls(QStringList &urls);
    bool readUrlList(QStringList &urls);
    bool readInput(QString &text);
    // Everything until the end of `fd`, unless a stop signal comes first (then false, with
    // the command interrupted) or reading fails (false, `error` set).
    bool readUntilStopped(int fd, QByteArray &bytes, QString &error);
    bool takeLogin(const QStringList &urls);
    QList<BatchRun::Item> itemsOf(const QStringList &urls);
    QList<BatchRun::Item> itemsOfPages(const QStringList &urls);
    // The page at `url`, as text with the URL it came from after redirects; empty on failure.
    QString readPage(const QUrl &url, QUrl &pageUrl);
    bool accepted(const QString &key) const;
    // run() by phase: the settings file with this command's options over it, the queue and
    // batch (false when the log asked for cannot be opened), the batch until it ends, and
    // its report with the exit status.
    void takeSettings(const clsOptions &options);
    bool prepareRun(const clsOptions &options, const QString &directory, qsizetype itemCount);
    BatchRun::Summary runBatch(const QList<BatchRun::Item> &items, const QString &directory,
                               qint64 &skipped);
    int report(const BatchRun::Summary &summary, qint64 skipped);

    CommandOptions m_options;
    TransferSettings m_settings;
    QList<QUrl> m_pageFiles; // every file the pages list (--from-page), for their checksum lists
    qint16 m_accuracy = 2;
    QPointer<QEventLoop> m_pageLoop;
    ConsoleOutput &m_out;
    TransferQueue *m_queue = nullptr;
    BatchRun *m_run = nullptr;
    int m_inputErrors = 0;
    bool m_interrupted = false;
    int m_signal = 2;
    int m_stopFd = -1;
};
