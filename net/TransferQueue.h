#pragma once

#include "core/FileDigest.h"
#include "core/Origin.h"
#include "core/TransferRules.h"
#include "net/DirectoryNames.h"
#include "net/RetryPolicy.h"
#include "net/ServerTable.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class FileCommitter;
class QTimer;

#include <functional>
#include <map>
#include <memory>

// Files fetched into local paths, several at once, on one transfer engine. Knows nothing of
// windows: a caller hands it jobs and hears of them through signals.
//
//     TransferQueue queue;
//     queue.setMaxTransfers(4);
//     TransferQueue::Job job;
//     job.url = url; job.target = "/home/me/x.zip"; job.retries = 3;
//     const auto id = queue.enqueue(job);
//     connect(&queue, &TransferQueue::finished, ...);  // once per job, with its outcome
//
// Jobs start in the order they were given, on at most maxTransfers() connections at once
// and at most hostLimit() requests in flight to one server (scheme, host and port); a job
// whose server is busy waits without holding up the jobs of other servers. A server's first
// answer tells its protocol: one that speaks HTTP/2 gets one connection carrying up to
// MaxStreams requests at once (fewer where the server allows fewer); any other gets up to
// maxPerHost() connections, one request on each at a time. Until the first answer a server
// is taken for HTTP/1.1. Two jobs for the same target never run at
// once: the later one waits for the earlier to end, then meets the file it left.
//
// When its turn comes a job meets its existing-file policy: a file (or link, or anything)
// at the target skips the job, is overwritten, or makes the job write to the renamed path.
// The file appears complete or not at all (AtomicFileWriter); an existing file of the name
// is untouched until then.
//
// A failure that may pass (a refused, reset or dropped connection, the time-out, HTTP 408,
// 429, 500, 502, 503 or 504) is tried again, up to the job's retries, after 1 s, 2 s, 4 s
// ... (at most 30 s), or after what the server's Retry-After asks (at most 120 s)
// (RetryPolicy). A 429 or 503 also holds every new request to that server until that wait
// has passed, and lowers its limit a step (HTTP/2: half the streams; else one connection
// less; not below 1) until the queue is next idle.
// Anything else fails at once: other statuses, a name refused, a file that cannot be
// written. A job waiting to try again holds no place among the running ones.
//
// Resuming: a job that fails after data arrived keeps the data in a hidden file beside its
// target (PartialDownload) when the server named a validator for it. A later try, in this
// queue or another, for the same URL into the same target asks only for the rest (Range
// and If-Range). A 206 that starts exactly at the bytes kept is appended; a 200 (the
// server ignores ranges, or the file changed) replaces them; a 416 or a 206 that starts
// elsewhere starts the file over. Cancelling a job deletes what it kept.
class TransferQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferQueue)

public:
    using JobId = quint64;
    enum class Outcome { Completed, Skipped, Failed, Cancelled };

    // Once the headers of the response that brings a job's file are known, the job may be
    // given another target (a name the server suggests): a path, or an empty text to keep
    // the target. Setting `refusal` fails the job with that reason (a name that may not be
    // used); setting `note` leaves a remark for the log in the job's result (a name that was
    // not used). The existing-file policy applies to the new path as to the first one.
    using TargetResolver =
        std::function<QString(const Transfer &response, QString *refusal, QString *note)>;
    // A resolver that stores a file in `directory` under the name its response's
    // Content-Disposition gives, by the rules of every name from outside: a leading "."
    // written as "_". Without a name there, or with one those rules refuse, the target
    // (the link's name) stays; a refused name is noted.
    static TargetResolver nameFromResponse(const QString &directory);

    struct Job {
        RequestUrl url;
        QString target;
        TransferRules::Policy existing = TransferRules::Policy::Overwrite;
        int retries = 0;
        // Flush each file to the disk before it takes its name; a caller that flushes the
        // file system once at the end turns it off.
        bool syncOnCommit = true;
        // Not empty: the job fails with this reason when its turn comes, asking nothing.
        QString refusal;
        TargetResolver resolveTarget;
        // The sum published for the file; without one, a sum the response states is
        // checked. A file that does not match is tried once more from its first byte (when
        // retries are allowed), then kept beside its target as "name.corrupt" or, without
        // keepCorrupt, dropped; either way it fails and never takes its name.
        FileDigest expected;
        bool keepCorrupt = true;
        // The file takes the server's Last-Modified as its modification time.
        bool keepServerTime = true;
    };

    struct Progress {
        qint64 received = 0; // bytes of the file so far, a resumed part included
        qint64 total = -1;   // -1 while unknown
        qint64 rate = 0;     // bytes per second over the last seconds
        qint64 resumedFrom = 0;
        bool running = false;
        bool waiting = false; // for its next try
        qint64 retryInMs = 0; // while waiting
        int retries = 0;      // tries after the first so far
    };

    struct Retry {
        int number = 0;  // 1 for the first retry
        int of = 0;      // the job's retries
        int delayMs = 0; // the wait before it
        QString reason;  // what failed
        QDateTime at;    // when it failed
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        QString reason; // why it failed ("HTTP 404 Not Found", "Cancelled"); empty otherwise
        QString target; // the path it has (or would have had), after policy and resolver
        bool targetResolved = false; // the resolver named another target
        QString note;                // the resolver's remark for the log, if any
        qint64 bytes = 0;            // the completed file's size
        qint64 resumedFrom = 0;      // bytes taken from a kept part
        int retries = 0;
        bool reachedTurn = false; // false: cancelled while it was still waiting to begin
        QDateTime turn;           // when its turn came (in UTC)
        QString verified;         // the algorithm its sum was checked with ("SHA-256")
        bool mismatch = false;    // Failed: its bytes did not match the sum (else they did)
        bool unchanged = false;   // Skipped: the server's file is the one already here
    };

    static constexpr int DefaultFirstRetryMs = RetryPolicy::DefaultFirstMs;
    static constexpr int DefaultRetryCapMs = RetryPolicy::DefaultCapMs;
    static constexpr int DefaultRetryAfterCapMs = RetryPolicy::DefaultRetryAfterCapMs;
    // Requests at once on one HTTP/2 connection, whatever more a server allows.
    static constexpr int MaxStreams = TransferEngine::MaxStreams;

    // On TransferEngine::shared() unless an engine is given.
    explicit TransferQueue(TransferEngine *engine = nullptr, QObject *parent = nullptr);
    // Jobs still there end quietly; what they received is kept where it may be.
    ~TransferQueue() override;

    TransferEngine *engine() const { return m_engine; }
    // Connections at once, to all servers together (an HTTP/2 server's one counts once).
    int maxTransfers() const { return m_maxTransfers; }
    void setMaxTransfers(int transfers);
    // Connections to one server at once unless it asked for fewer (0: as many as
    // maxTransfers()). Both settings also bound the connections its engine opens to one
    // server.
    int maxPerHost() const { return m_maxPerHost; }
    void setMaxPerHost(int transfers);
    // Requests in flight to the server of `url` at most, now.
    int hostLimit(const QUrl &url) const;
    // Whether the server of `url` answered over HTTP/2 (false while it is not known).
    bool speaksHttp2(const QUrl &url) const;
    // Milliseconds until a new request may go to the server of `url` (0: now).
    qint64 heldFor(const QUrl &url) const;

    // For every request from now on: an HTTP proxy (empty host: none), the time-out
    // (Transfer::setStallTimeout), header fields beside the queue's own.
    void setProxy(const QString &host, int port);
    void setStallTimeout(int milliseconds);
    void setRequestHeaders(const Transfer::HeaderList &headers);
    // The waits between tries: the first, the most it doubles to, and the most a server's
    // Retry-After is followed.
    void setRetryDelays(int firstMs, int capMs, int retryAfterCapMs = DefaultRetryAfterCapMs);

    // Queues a job; nothing of it is reported before the caller has the id.
    JobId enqueue(const Job &job);
    // Ends a job as Cancelled: its request stops, its wait ends, what it kept is deleted.
    void cancel(JobId id);
    // Every job that has begun (running or waiting to try again).
    void cancelStarted();
    // Every job, also those not begun yet.
    void cancelAll();
    // While paused (as often as resumed, fewer times) no job begins or tries again; the
    // running ones go on. A caller pauses while it asks whether to cancel what runs.
    void pause();
    void resume();
    bool isPaused() const { return m_paused > 0; }
    // Ends every job as failed ("Stopped"), keeping what the running ones received where
    // it may be resumed (the program ends).
    void stopAll();

    bool isIdle() const { return m_entries.empty(); }
    // Jobs not ended: waiting for their turn, running, waiting to try again.
    int jobCount() const { return int(m_entries.size()); }
    int runningCount() const { return m_running; }
    // Running, or waiting to try again.
    int startedCount() const;
    // Waiting to try again (holding no connection).
    int waitingCount() const;
    // Received whole and taking their names (holding no connection).
    int receivedCount() const { return m_received; }
    bool contains(JobId id) const { return m_entries.count(id) > 0; }
    Progress progress(JobId id) const;
    // Bytes per second of all running jobs.
    qint64 rate() const;

signals:
    // The job's first request goes out.
    void started(TransferQueue::JobId id);
    // Bytes arrived (or the job's state changed: a wait began or ended).
    void progressed(TransferQueue::JobId id);
    // The job's file arrived whole and takes its name now: it holds no connection.
    void received(TransferQueue::JobId id);
    // The job failed and is tried again after retry.delayMs.
    void retrying(TransferQueue::JobId id, const TransferQueue::Retry &retry);
    void finished(TransferQueue::JobId id, const TransferQueue::Result &result);
    // The last job ended.
    void idle();

private:
    struct Entry;

    void scheduleSoon();
    void schedule();
    void applyConnectionLimit();
    // The schedule runs again at `until` (steady ms).
    void wakeAt(qint64 until);
    bool targetBusy(const Entry &entry) const;
    bool takenByOther(const Entry &entry, const QString &path) const;
    // The renamed name for `path` that is neither on the disk nor held by another job.
    QString freeNameFor(const Entry &entry, const QString &path) const;
    // Whether a job's file may replace one at its target: only under Overwrite, or under
    // Newer the file it weighed (`wasThere`); never a file that appeared meanwhile.
    static bool mayReplace(TransferRules::Policy policy, bool wasThere);
    void reserve(Entry &entry, const QString &path);
    void releaseReserved(Entry &entry);
    // Its turn: the refusal and the existing-file policy. False when it ended there.
    bool beginTurn(Entry &entry);
    void startAttempt(Entry &entry, bool resume);
    void onConnecting(JobId id);
    void onHeaders(JobId id);
    bool resolveTarget(Entry &entry);
    void onData(JobId id);
    void onFinished(JobId id);
    // FileAttempt::decide() acted on; false when the try ended there.
    bool bodyFits(Entry &entry);
    // The phases of onFinished(), each true when it ended the try: what the attempt already
    // knows (a misfit, the file unchanged, a write failed), a transfer error or a status that
    // brings no file, a body short of its length; then the file is checked and committed.
    bool endedByAttempt(Entry &entry);
    bool endedByResponse(Entry &entry);
    bool endedShort(Entry &entry);
    void completeFile(Entry &entry);
    void queueNextPass();
    void nextPass();
    // A job received whole and waiting for its name takes it now (a cancel or a stop would
    // otherwise throw a finished file away); false for any other job.
    bool commitIfReceived(Entry &entry);
    void commitFile(Entry &entry);
    // The file goes to the committer's thread to take its name; its job ends when the
    // result is back (takeCommits).
    void handOver(Entry &entry);
    void takeCommits();
    void committed(Entry &entry, bool done);
    // The file's name was taken while it was on its way: the policy again, never replacing.
    void nameTakenAtCommit(Entry &entry, qint64 size);
    void completed(Entry &entry, qint64 size);
    void startOver(Entry &entry);
    // A response that holds no file (FileAttempt::Body::Refused) fails the try.
    void refuseBody(Entry &entry);
    // The file the server sent is the one already there: skipped without a transfer.
    void endUnchanged(Entry &entry);
    // Its bytes did not match their sum: once more from zero, or kept aside and failed.
    void mismatched(Entry &entry);
    void failAttempt(Entry &entry, const QString &reason, const RetryPolicy::Failure &failure);
    void retryNow(JobId id);
    // The one way a file fails for good once its turn came: the request stops, what was
    // written goes, and the job ends with `reason`.
    void failFile(Entry &entry, const QString &reason);
    void dropTransfer(Entry &entry);
    void end(JobId id, Outcome outcome, const QString &reason);

    TransferEngine *m_engine = nullptr;
    std::map<JobId, std::unique_ptr<Entry>> m_entries; // in the order given
    JobId m_nextId = 1;
    int m_running = 0;
    int m_waiting = 0;
    ServerTable m_servers;
    // Each origin of the jobs given since the queue was last idle, numbered: a pass of the
    // scheduler passes over the jobs of a server that can take no more by number.
    QHash<Origin, int> m_originKeys;
    QHash<QString, int> m_reserved; // paths held by jobs that have begun
    // The target directories' names, read once while the queue is busy (a question of
    // whether a name is free changes nothing that a caller sees).
    mutable DirectoryNames m_names;
    QList<Transfer *> m_spare; // transfers of ended jobs, for the next ones
    // Left for the next pass of the event loop (nextPass), once the handler that ended a
    // file has returned and the requests its place let go out have left.
    QList<QPointer<Transfer>> m_retired; // ended in this pass, spare from the next
    QList<JobId> m_committing;           // received whole, to take their names
    std::unique_ptr<FileCommitter> m_committer;
    // Jobs received whole and not named yet (Committing or Naming). At MostReceived no job
    // starts: a disk slower than the network holds back new requests instead of piling
    // files up in memory.
    int m_received = 0;
    static constexpr int MostReceived = 64;
    bool m_nextPassQueued = false;
    int m_maxTransfers = 4;
    int m_maxPerHost = 0;
    QString m_proxyHost;
    int m_proxyPort = 0;
    int m_stallTimeout = 0;
    Transfer::HeaderList m_headers;
    RetryPolicy m_policy;
    QTimer *m_holdTimer = nullptr; // wakes the schedule when the first hold ends
    bool m_scheduleQueued = false;
    bool m_scheduling = false;
    bool m_scheduleAgain = false;
    bool m_ending = false; // cancelAll() or stopAll() at work
    int m_paused = 0;
};
