#include "net/BatchRun.h"

#include "core/ErrorTrap.h"
#include "core/RemoteName.h"
#include "core/TransferLog.h"
#include "core/TransferReport.h"
#include "core/TreeLayout.h"
#include "net/AtomicFileWriter.h"
#include "net/TransferEngine.h"

#include <QFileInfo>

#include <limits>

namespace {

// The statistics' counters are 32-bit; they stop at their limit rather than wrap.
void addOne(qint32 &counter)
{
    if (counter < std::numeric_limits<qint32>::max())
        ++counter;
}

// The text after the key's last "/", decoded, as it is shown.
QString fileOfKey(const QString &key)
{
    return RemoteName::visible(RemoteName::decoded(key.mid(key.lastIndexOf(QLatin1Char('/')) + 1)));
}

bool failedOutcome(TransferQueue::Outcome outcome)
{
    return outcome == TransferQueue::Outcome::Failed ||
           outcome == TransferQueue::Outcome::Cancelled;
}

} // namespace

BatchRun::BatchRun(TransferQueue *queue, const Settings &settings, QObject *parent)
    : QObject(parent), m_queue(queue), m_settings(settings)
{
    m_settings.atOnce = qMax(1, m_settings.atOnce);
    m_frame.setSingleShot(true);
    m_frame.setInterval(FrameMs);
    connect(&m_frame, &QTimer::timeout, this, [this] { emit progressed(snapshot()); });
}

BatchRun::~BatchRun()
{
    if (m_queue) {
        QObject::disconnect(m_queue, nullptr, this, nullptr);
        if (!m_finished)
            for (const auto &[id, file] : m_handed)
                m_queue->cancel(id);
    }
    m_log.close();
}

void BatchRun::openLog(const QString &path, qint64 entries)
{
    m_log.open(path, entries);
}

void BatchRun::start(const QList<Item> &items, const QUrl &pageUrl)
{
    m_started = true;
    m_stats.StartTime = QDateTime::currentDateTime();
    // A login box cancelled during the run is not shown again for its other files.
    m_declineHold.emplace(m_queue->engine()->credentials());
    connectQueue();
    DirectorySums::Settings sums;
    sums.proxyHost = m_settings.tree.proxyHost;
    sums.proxyPort = m_settings.tree.proxyPort;
    sums.timeoutMs = m_settings.tree.timeoutMs;
    sums.probeUnlisted = m_settings.probeSums;
    m_sums = new DirectorySums(m_queue->engine(), sums, this);
    m_sums->addListing(m_settings.listed);
    // Files wait for their directory's sums; each arrival may let some go.
    connect(m_sums, &DirectorySums::arrived, this, &BatchRun::handOver);
    for (const Item &item : items) {
        if (item.directory) {
            if (!m_walk) {
                TreeWalk::Settings walk = m_settings.tree;
                walk.pagesAtOnce = m_settings.atOnce;
                walk.retries = m_settings.retries;
                m_walk = new TreeWalk(m_queue->engine(), walk, m_settings.directory, this);
                connectWalk();
            }
            m_walk->addStart(TransferRules::requestUrl(item.link, pageUrl));
            continue;
        }
        Pending file;
        file.url = item.url.isEmpty() ? TransferRules::requestUrl(item.link, pageUrl) : item.url;
        file.directory = m_settings.directory;
        file.name = item.text;
        // The log names a listed file by its cleaned link, fully decoded.
        file.logged = RemoteName::decoded(item.key);
        file.shown = fileOfKey(item.key);
        m_pending.append(file);
        ++m_files;
    }
    if (m_walk)
        m_walk->begin();
    handOver();
    finishIfDone();
}

void BatchRun::connectQueue()
{
    auto mine = [this](TransferQueue::JobId id) { return m_handed.count(id) > 0; };
    connect(m_queue, &TransferQueue::started, this, [this, mine](TransferQueue::JobId id) {
        if (mine(id))
            post({Event::Started, id, {}, {}});
    });
    connect(m_queue, &TransferQueue::received, this, [this, mine](TransferQueue::JobId id) {
        if (mine(id))
            post({Event::Received, id, {}, {}});
    });
    connect(m_queue, &TransferQueue::retrying, this,
            [this, mine](TransferQueue::JobId id, const TransferQueue::Retry &retry) {
                if (mine(id))
                    post({Event::Retrying, id, {}, retry});
            });
    connect(m_queue, &TransferQueue::finished, this,
            [this, mine](TransferQueue::JobId id, const TransferQueue::Result &result) {
                if (mine(id))
                    post({Event::Finished, id, result, {}});
            });
    connect(m_queue, &TransferQueue::progressed, this, &BatchRun::kickFrame);
}

void BatchRun::connectWalk()
{
    connect(m_walk, &TreeWalk::filesListed, m_sums, &DirectorySums::addListing);
    connect(m_walk, &TreeWalk::fileFound, this, [this](const TreeWalk::File &found) {
        Pending file;
        file.url = found.url;
        file.directory = found.directory;
        file.relative = found.relative;
        file.name = found.name;
        file.logged = found.logged;
        file.refusal = found.refusal;
        // A file of a tree is named by its path below the chosen directory.
        file.shown = RemoteName::visible(found.logged);
        m_pending.append(file);
        ++m_files;
        handOver();
    });
    connect(m_walk, &TreeWalk::directoryFailed, this,
            [this](const QString &logged, const QString &reason) {
                addOne(m_stats.TotalErrors);
                m_log.writeDirectoryFailed(logged, reason);
                checkLog();
                emit directoryFailed(logged, reason);
            });
    connect(m_walk, &TreeWalk::directoryLimitReached, this, [this](qint64 limit) {
        m_limitReached = true;
        m_log.writeDirectoryLimit(limit);
        checkLog();
    });
    connect(m_walk, &TreeWalk::progressed, this, &BatchRun::kickFrame);
    connect(m_walk, &TreeWalk::done, this, &BatchRun::finishIfDone);
}

// What the queue reports is taken up one event at a time, outside the queue's own signal:
// a question on the screen (Cancel's) holds it back until answered.
void BatchRun::post(Event event)
{
    m_events.append(std::move(event));
    if (m_processQueued)
        return;
    m_processQueued = true;
    QMetaObject::invokeMethod(this, &BatchRun::process, Qt::QueuedConnection);
}

void BatchRun::process()
{
    m_processQueued = false;
    if (m_processing)
        return; // the outer call takes up what came meanwhile
    m_processing = true;
    while (!m_events.isEmpty() && !m_finished)
        handle(m_events.takeFirst());
    m_processing = false;
    finishIfDone();
}

void BatchRun::handle(const Event &event)
{
    const auto it = m_handed.find(event.id);
    if (it == m_handed.end())
        return;
    Handed &file = it->second;
    switch (event.kind) {
    case Event::Started:
        file.begun = true;
        if (!m_cancelAll)
            emit fileStarted(event.id, file.name);
        kickFrame();
        return;
    case Event::Received:
        handOver(); // its connection takes the next file
        return;
    case Event::Retrying: {
        const TransferQueue::Retry &r = event.retry;
        file.retryLines << TransferLog::retryLine(file.logged, r.at, r.number, r.of, r.reason,
                                                  r.delayMs);
        return;
    }
    case Event::Finished: {
        const Handed ended = file;
        m_handed.erase(it);
        if (event.result.reachedTurn) {
            const bool stopped = fileEndedEvent(ended, event.result);
            m_inFileEnd = true;
            emit fileEnded(event.id, event.result);
            m_inFileEnd = false;
            afterFileEnded(event.result, stopped);
        }
        kickFrame();
        if (m_leaving)
            endQueue(); // nothing more begins; what runs ends now
        else
            handOver();
        return;
    }
    }
}

bool BatchRun::fileEndedEvent(const Handed &file, const TransferQueue::Result &result)
{
    ++m_done;
    if (result.outcome == TransferQueue::Outcome::Cancelled && m_cancelAll) {
        // Stopped by Cancel All while under way: its beginning is in the log, and it
        // counts as an error.
        logFile(file, result, false);
        addOne(m_stats.TotalErrors);
        m_cancelNoted = true;
        m_leaving = true;
        return true;
    }
    logFile(file, result, true);
    count(result);
    return false;
}

void BatchRun::afterFileEnded(const TransferQueue::Result &result, bool stopped)
{
    if (stopped)
        return;
    // Cancel All given while this file's end was shown: the log says when, and the file at
    // whose end it came is not counted (the batch has always done so).
    if (m_cancelAll && !m_cancelNoted)
        noteCancelled();
    else if (!failedOutcome(result.outcome) && !result.unchanged)
        addOne(m_stats.TotalFiles);
}

void BatchRun::logFile(const Handed &file, const TransferQueue::Result &result, bool whole)
{
    if (!m_log.isOpen())
        return;
    BatchLog::FileLines lines;
    lines.logged = file.logged;
    lines.turn = result.turn;
    lines.retryLines = file.retryLines;
    lines.end = BatchLog::FileLines::End::Started;
    if (whole) {
        switch (result.outcome) {
        case TransferQueue::Outcome::Skipped:
            lines.end = BatchLog::FileLines::End::Skipped;
            if (result.unchanged)
                lines.note = QStringLiteral("unchanged");
            break;
        case TransferQueue::Outcome::Completed: {
            lines.end = BatchLog::FileLines::End::Completed;
            // Every file stored under another name than its listed one says so: a leading
            // "." written as "_", the rename policy, a name the server gave.
            const QString stored = QFileInfo(result.target).fileName();
            if (stored != file.listed)
                lines.storedAs = stored;
            lines.note = result.note;
            if (!result.verified.isEmpty() && !result.mismatch)
                lines.note += (lines.note.isEmpty() ? QString() : QStringLiteral("; ")) +
                              QStringLiteral("verified ") + result.verified;
            break;
        }
        case TransferQueue::Outcome::Failed:
        case TransferQueue::Outcome::Cancelled:
            lines.end = BatchLog::FileLines::End::Failed;
            lines.reason = result.reason;
            break;
        }
    }
    m_log.writeFile(lines);
    checkLog();
}

void BatchRun::count(const TransferQueue::Result &result)
{
    switch (result.outcome) {
    case TransferQueue::Outcome::Completed:
        ++m_copied;
        m_wroteInto.insert(QFileInfo(result.target).absolutePath());
        m_stats.TotalBytes += result.bytes;
        m_lastArrived = result.bytes;
        if (!result.verified.isEmpty() && !result.mismatch)
            addOne(m_stats.TotalVerified);
        break;
    case TransferQueue::Outcome::Skipped:
        if (result.unchanged) {
            // Current already: skipped, and no error.
            ++m_unchanged;
            addOne(m_stats.TotalUnchanged);
            break;
        }
        addOne(m_stats.TotalErrors);
        break;
    case TransferQueue::Outcome::Failed:
    case TransferQueue::Outcome::Cancelled:
        // A file that did not arrive is an error, not a copied file.
        addOne(m_stats.TotalErrors);
        if (result.mismatch)
            addOne(m_stats.TotalMismatches);
        break;
    }
}

// Files are handed to the queue when there is room for them. With several at once as many
// again wait in the queue, so that a file that ends is followed at once by the next, not
// after its own end steps; one at a time, the next file is handed over only after those
// steps, as it always was. A server that speaks HTTP/2 takes as many at once as its
// connection carries streams: the room grows to that once its first answer told.
void BatchRun::handOver()
{
    while (!m_leaving && !m_finished && !m_pending.isEmpty()) {
        const Pending &next = m_pending.first();
        const int atOnce = qMax(m_settings.atOnce, m_queue->hostLimit(next.url));
        // One at a time: one after another, each ended before the next begins. Else files
        // taking their names hold no connection.
        const int room = atOnce > 1 ? 2 * atOnce + m_queue->receivedCount() : 1;
        if (int(m_handed.size()) >= room)
            break;
        // A file is judged against its directory's sums: it waits until they are read.
        if (next.refusal.isEmpty() && m_sums && !m_sums->ready(next.url, next.name))
            return;
        enqueue(m_pending.takeFirst());
    }
}

void BatchRun::enqueue(Pending file)
{
    TransferQueue::Job job;
    job.url = file.url;
    job.refusal = file.refusal;
    if (job.refusal.isEmpty() && !file.relative.isEmpty()) {
        QString reason;
        // Never through a symbolic link: each directory of the way is made, or refused.
        if (!TreeLayout::makeDirectories(m_settings.directory, file.relative, &reason))
            job.refusal = reason;
    }
    if (job.refusal.isEmpty()) {
        // An unsafe name is refused for this file only, never written.
        try {
            job.target = TransferRules::localPath(file.directory, file.name);
        } catch (const TrapError &e) {
            job.refusal = e.description();
        }
    }
    job.existing = m_settings.existing;
    job.retries = m_settings.retries;
    job.expected = m_sums ? m_sums->expected(file.url, file.name) : FileDigest();
    job.keepCorrupt = m_settings.keepCorrupt;
    job.keepServerTime = m_settings.keepServerTime;
    // A name the server gives the file wins over the link's.
    if (job.refusal.isEmpty())
        job.resolveTarget = TransferQueue::nameFromResponse(file.directory);
    // One flush of the file system at the end instead of one per file.
    job.syncOnCommit = false;
    Handed handed;
    handed.name = file.shown;
    handed.listed = file.name;
    handed.logged = file.logged;
    m_handed.emplace(m_queue->enqueue(job), handed);
}

void BatchRun::cancelRunning()
{
    if (!m_finished)
        m_queue->cancelStarted();
}

void BatchRun::cancelAll(bool keepParts)
{
    if (m_finished || m_cancelAll)
        return;
    m_cancelAll = true;
    m_keepParts = keepParts;
    if (m_walk)
        m_walk->stop();
    m_pending.clear();
    if (m_sums)
        m_sums->stop();
    if (m_inFileEnd)
        return; // taken up once that file's end is shown
    bool underWay = false;
    for (const auto &[id, file] : m_handed)
        underWay = underWay || (file.begun && m_queue->contains(id));
    if (!underWay)
        noteCancelled();
    m_leaving = true;
    endQueue();
    finishIfDone();
}

void BatchRun::endQueue()
{
    if (m_keepParts)
        m_queue->stopAll();
    else
        m_queue->cancelAll();
}

void BatchRun::cancelFile(TransferQueue::JobId id)
{
    if (m_handed.count(id))
        m_queue->cancel(id);
}

void BatchRun::setAtOnce(int atOnce)
{
    m_settings.atOnce = qMax(1, atOnce);
    handOver();
}

void BatchRun::noteCancelled()
{
    m_cancelNoted = true;
    m_leaving = true;
    m_log.writeCancelled();
    checkLog();
}

void BatchRun::checkLog()
{
    const QString error = m_log.takeError();
    if (!error.isEmpty())
        emit logFailed(error);
}

void BatchRun::kickFrame()
{
    if (!m_finished && !m_frame.isActive())
        m_frame.start();
}

BatchRun::Snapshot BatchRun::snapshot() const
{
    Snapshot s;
    s.done = m_done;
    s.failed = m_done - m_copied - m_unchanged;
    s.verified = m_stats.TotalVerified;
    s.mismatches = m_stats.TotalMismatches;
    s.total = m_files;
    s.lastArrived = m_lastArrived;
    s.tree = m_walk != nullptr;
    if (m_walk) {
        s.directoriesRead = m_walk->directoriesRead();
        s.directoriesKnown = m_walk->directoriesKnown();
    }
    if (!m_queue)
        return s;
    s.rate = m_queue->rate();
    for (const auto &[id, file] : m_handed) {
        if (!file.begun || !m_queue->contains(id))
            continue; // not begun, or ended and not taken up yet
        const TransferQueue::Progress p = m_queue->progress(id);
        FileState state;
        state.id = id;
        state.name = file.name;
        state.received = p.received;
        state.total = p.total;
        state.rate = p.rate;
        state.waiting = p.waiting;
        state.retryInMs = p.retryInMs;
        state.retry = p.retries;
        state.retries = m_settings.retries;
        s.running.append(state);
        s.received += p.received;
        if (p.total > 0)
            s.expected += p.total;
    }
    return s;
}

bool BatchRun::canFinish() const
{
    return m_started && !m_finished && !m_processing && m_events.isEmpty() && m_handed.empty() &&
           (m_leaving || m_pending.isEmpty()) && (m_leaving || !m_walk || m_walk->isDone());
}

void BatchRun::finishIfDone()
{
    // Never inside a caller's own step (a cancel click, the walk's signal): from the event
    // loop, once nothing is left.
    if (canFinish())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (canFinish())
                    finish();
            },
            Qt::QueuedConnection);
}

void BatchRun::finish()
{
    m_finished = true;
    m_frame.stop();
    QObject::disconnect(m_queue, nullptr, this, nullptr);
    m_declineHold.reset();
    m_stats.EndTime = QDateTime::currentDateTime();
    Summary summary;
    summary.files = m_files;
    summary.notCopied = m_files - m_copied - m_unchanged;
    summary.cancelled = m_cancelAll;
    summary.tree = m_walk != nullptr;
    summary.directoriesRead = m_walk ? m_walk->directoriesRead() : 0;
    summary.directoryLimitReached = m_limitReached;
    m_log.writeClosing(summary.notCopied);
    checkLog();
    // The files are on the disk before the report says they were copied.
    QString reason;
    if (!AtomicFileWriter::syncFileSystems(m_wroteInto.values(), &reason))
        summary.syncError = reason;
    summary.stats = m_stats;
    summary.report = TransferReport::text(m_stats);
    if (summary.tree)
        summary.report +=
            QStringLiteral("\r\nDirectories read : ") + QString::number(summary.directoriesRead);
    if (m_limitReached)
        summary.report += QStringLiteral("\r\nDirectory limit of ") +
                          QString::number(m_settings.tree.maxDirectories) +
                          QStringLiteral(" reached: the walk ended there");
    emit progressed(snapshot());
    emit finished(summary);
}
