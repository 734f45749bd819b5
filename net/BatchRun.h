#pragma once

#include "core/RequestUrl.h"
#include "core/TransferRules.h"
#include "core/TransferStats.h"
#include "net/BatchLog.h"
#include "net/CredentialStore.h"
#include "net/DirectorySums.h"
#include "net/TransferQueue.h"
#include "net/TreeWalk.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

// One batch download from its start to its report, with no window: the files given (and
// those a tree walk finds below the directories given), handed to the transfer queue in
// their order, the transfer log, the statistics and the report's text, Cancel of the files
// running, of one file or of all, and the one flush of the file system before the report.
//
//     BatchRun run(queue, settings);
//     run.openLog(path, items.size());          // optional; raises when it cannot be opened
//     connect(&run, &BatchRun::finished, ...);  // once, with the summary
//     run.start(items, pageUrl);
//
// progressed() comes at most once per FrameMs with a snapshot of the run; fileStarted() and
// fileEnded() for every file of the run, in the order they happen.
class BatchRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchRun)

public:
    static constexpr int FrameMs = 50;

    // A listed entry to copy: a file, or (for a tree copy) a directory.
    struct Item {
        QString key;  // the cleaned link: what the log names
        QString link; // what is requested, resolved against the page's URL
        QString text; // the listed name: the local name of a file
        bool directory = false;
        RequestUrl url; // `link` resolved already (a list of URLs); empty: resolved here
    };

    struct Settings {
        QString directory; // the chosen local directory
        TransferRules::Policy existing = TransferRules::Policy::Overwrite;
        int retries = 0;
        int atOnce = 1;
        TreeWalk::Settings tree; // also the page requests' proxy and time-out
        // The files the page lists (their request URLs), whichever are copied: the
        // directories' checksum lists and sum files are found among them. A tree's pages
        // tell their own.
        QList<QUrl> listed;
        // Where no page lists a file's directory, ask it for the common checksum lists.
        bool probeSums = false;
        // A file that does not match its sum is kept as "name.corrupt" (else dropped).
        bool keepCorrupt = true;
        // Files take the server's Last-Modified as their modification time.
        bool keepServerTime = true;
    };

    // A running file as a window shows it.
    struct FileState {
        TransferQueue::JobId id = 0;
        QString name;
        qint64 received = 0;
        qint64 total = -1;
        qint64 rate = 0;
        bool waiting = false;
        qint64 retryInMs = 0;
        int retry = 0;
        int retries = 0;
    };

    struct Snapshot {
        qint64 done = 0;   // files ended
        qint64 failed = 0; // of them, not copied
        qint64 total = 0;  // files known so far (given, and found by the walk)
        qint64 received = 0;
        qint64 expected = 0; // the running files' sizes, where known
        qint64 rate = 0;
        qint64 lastArrived = -1; // the size of the file that completed last
        qint64 verified = 0;     // files whose sums matched
        qint64 mismatches = 0;   // files whose sums did not
        bool tree = false;
        qint64 directoriesRead = 0;
        qint64 directoriesKnown = 0;
        QList<FileState> running; // in the order they began
    };

    struct Summary {
        TransferStatistics stats;
        qint64 files = 0;     // files known
        qint64 notCopied = 0; // of them
        bool cancelled = false;
        bool tree = false;
        qint64 directoriesRead = 0;
        bool directoryLimitReached = false;
        QString syncError; // the flush before the report failed
        QString report;
    };

    BatchRun(TransferQueue *queue, const Settings &settings, QObject *parent = nullptr);
    ~BatchRun() override;

    // The transfer log; raises (TrapError) as TransferLog::open() does. Before start().
    void openLog(const QString &path, qint64 entries);
    bool isLogging() const { return m_log.isOpen(); }
    void setLogClock(std::function<QDateTime()> clock) { m_log.setClock(std::move(clock)); }

    // The files and directories in the order they are copied; links are resolved against
    // `pageUrl`. A run with nothing to copy finishes at once.
    void start(const QList<Item> &items, const QUrl &pageUrl);

    // Cancel: the files running now (and those waiting to be tried again); the run goes on.
    void cancelRunning();
    // Cancel All: the walk and every file; the run ends. `keepParts`: what the running files
    // received is kept to be resumed by a later run (an interrupted program), not deleted.
    void cancelAll(bool keepParts = false);
    void cancelFile(TransferQueue::JobId id);
    // No file begins meanwhile (a question about cancelling is up).
    void pause() { m_queue->pause(); }
    void resume() { m_queue->resume(); }

    // The transfer options a change applies to while the run goes on.
    void setRetries(int retries) { m_settings.retries = retries; }
    void setAtOnce(int atOnce);

    bool isTree() const { return m_walk != nullptr; }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelAll; }
    Snapshot snapshot() const;

signals:
    void fileStarted(TransferQueue::JobId id, const QString &name);
    void fileEnded(TransferQueue::JobId id, const TransferQueue::Result &result);
    // A directory of a tree could not be read (`logged`: as the log names it); its files
    // are missing from the run.
    void directoryFailed(const QString &logged, const QString &reason);
    void progressed(const BatchRun::Snapshot &snapshot);
    // The log could not be written any more; the run goes on without it.
    void logFailed(const QString &reason);
    void finished(const BatchRun::Summary &summary);

private:
    // A file waiting to be handed to the queue.
    struct Pending {
        RequestUrl url;
        QString directory;
        QString relative; // to be made below the chosen directory first (tree files)
        QString name;     // listed name
        QString logged;
        QString shown; // as a window names it
        QString refusal;
    };
    // A file handed to the queue.
    struct Handed {
        QString name;   // as a window shows it
        QString listed; // its listed name
        QString logged;
        bool begun = false;
        QStringList retryLines;
    };
    struct Event {
        enum Kind { Started, Received, Retrying, Finished } kind;
        TransferQueue::JobId id;
        TransferQueue::Result result;
        TransferQueue::Retry retry;
    };

    void connectQueue();
    void connectWalk();
    void post(Event event);
    void process();
    void handle(const Event &event);
    // Its lines and figures; true when it was stopped by Cancel All.
    bool fileEndedEvent(const Handed &file, const TransferQueue::Result &result);
    void afterFileEnded(const TransferQueue::Result &result, bool stopped);
    void logFile(const Handed &file, const TransferQueue::Result &result, bool whole);
    void count(const TransferQueue::Result &result);
    void handOver();
    void enqueue(Pending file);
    void noteCancelled();
    void checkLog();
    void kickFrame();
    void finishIfDone();
    // Ends every job of the queue as Cancel All asks (cancelled, or stopped with its part).
    void endQueue();
    bool canFinish() const;
    void finish();

    QPointer<TransferQueue> m_queue;
    Settings m_settings;
    BatchLog m_log;
    TreeWalk *m_walk = nullptr;
    DirectorySums *m_sums = nullptr;
    std::optional<CredentialStore::DeclineHold> m_declineHold;
    QList<Pending> m_pending;
    std::map<TransferQueue::JobId, Handed> m_handed;
    QList<Event> m_events;
    QTimer m_frame;
    QSet<QString> m_wroteInto;
    TransferStatistics m_stats;
    qint64 m_files = 0;
    qint64 m_done = 0;
    qint64 m_copied = 0;
    qint64 m_unchanged = 0; // skipped: the server's file is the one already here
    qint64 m_lastArrived = -1;
    bool m_started = false;
    bool m_processQueued = false;
    bool m_processing = false;
    bool m_inFileEnd = false;
    bool m_cancelAll = false;
    bool m_keepParts = false;
    bool m_cancelNoted = false;
    bool m_leaving = false;
    bool m_limitReached = false;
    bool m_finished = false;
};
