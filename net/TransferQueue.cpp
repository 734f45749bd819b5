#include "net/TransferQueue.h"

#include "net/TransferQueueEntry.h"

#include "core/AppInfo.h"
#include "core/ContentDisposition.h"
#include "core/ErrorTrap.h"
#include "core/RemoteName.h"
#include "net/FileCommitter.h"
#include "net/LocalCopy.h"
#include "net/PartialDownload.h"
#include "net/TransferEngine.h"

#include <QPointer>
#include <QTimer>
#include <QVarLengthArray>

#include <chrono>

namespace {

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TransferQueue::TargetResolver TransferQueue::nameFromResponse(const QString &directory)
{
    return [directory](const Transfer &response, QString *refusal, QString *note) -> QString {
        Q_UNUSED(refusal);
        const QString name =
            ContentDisposition::fileName(response.responseHeader("Content-Disposition"));
        if (name.isEmpty())
            return {};
        try {
            return TransferRules::localPath(directory, name);
        } catch (const TrapError &) {
            // A name the rules refuse (a control character, "..") fails nothing: the file
            // keeps the name of its link, as a browser keeps the file.
            *note = QStringLiteral("the server's name \"") + RemoteName::visible(name) +
                    QStringLiteral("\" refused, stored under the link's name");
            return {};
        }
    };
}

TransferQueue::TransferQueue(TransferEngine *engine, QObject *parent)
    : QObject(parent), m_engine(engine ? engine : TransferEngine::shared()), m_servers(MaxStreams)
{
    m_headers = {{"User-Agent", AppInfo::userAgent()}};
    connect(m_engine, &TransferEngine::connectionClosed, this, [this](int port) {
        if (m_servers.connectionClosed(port))
            scheduleSoon(); // more of its files may go now
    });
}

TransferQueue::~TransferQueue()
{
    blockSignals(true);
    stopAll();
}

void TransferQueue::setMaxTransfers(int transfers)
{
    m_maxTransfers = qMax(1, transfers);
    m_servers.setLimits(m_maxTransfers, m_maxPerHost);
    applyConnectionLimit();
    scheduleSoon();
}

void TransferQueue::setMaxPerHost(int transfers)
{
    m_maxPerHost = qMax(0, transfers);
    m_servers.setLimits(m_maxTransfers, m_maxPerHost);
    applyConnectionLimit();
    scheduleSoon();
}

void TransferQueue::applyConnectionLimit()
{
    // An HTTP/2 server that takes fewer streams than are sent gets more connections from
    // libcurl, never more than this.
    m_engine->setMaxHostConnections(m_servers.connectionLimit());
}

void TransferQueue::setProxy(const QString &host, int port)
{
    m_proxyHost = host.trimmed();
    m_proxyPort = port;
}

void TransferQueue::setStallTimeout(int milliseconds)
{
    m_stallTimeout = qMax(0, milliseconds);
}

void TransferQueue::setRequestHeaders(const Transfer::HeaderList &headers)
{
    m_headers = headers;
}

void TransferQueue::setRetryDelays(int firstMs, int capMs, int retryAfterCapMs)
{
    m_policy.setDelays(firstMs, capMs, retryAfterCapMs);
}

int TransferQueue::hostLimit(const QUrl &url) const
{
    return m_servers.limit(Origin(url));
}

bool TransferQueue::speaksHttp2(const QUrl &url) const
{
    return m_servers.speaksHttp2(Origin(url));
}

qint64 TransferQueue::heldFor(const QUrl &url) const
{
    return qMax<qint64>(0, m_servers.heldUntil(Origin(url)) - nowMs());
}

TransferQueue::JobId TransferQueue::enqueue(const Job &job)
{
    auto entry = std::make_unique<Entry>();
    entry->id = m_nextId++;
    entry->job = job;
    entry->url = job.url.sentText().toLatin1();
    entry->origin = Origin(job.url);
    auto key = m_originKeys.constFind(entry->origin);
    if (key == m_originKeys.cend())
        key = m_originKeys.insert(entry->origin, int(m_originKeys.size()));
    entry->originKey = *key;
    entry->target = job.target;
    entry->finalTarget = job.target;
    const JobId id = entry->id;
    m_entries.emplace(id, std::move(entry));
    scheduleSoon();
    return id;
}

void TransferQueue::scheduleSoon()
{
    if (m_scheduleQueued)
        return;
    m_scheduleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduleQueued = false;
            schedule();
        },
        Qt::QueuedConnection);
}

int TransferQueue::startedCount() const
{
    return m_running + m_waiting;
}

int TransferQueue::waitingCount() const
{
    return m_waiting;
}

bool TransferQueue::targetBusy(const Entry &entry) const
{
    // A job that writes nothing (refused) waits for nobody.
    return !entry.job.target.isEmpty() && m_reserved.value(entry.job.target) > 0;
}

bool TransferQueue::takenByOther(const Entry &entry, const QString &path) const
{
    return m_reserved.value(path) - (entry.reserved.contains(path) ? 1 : 0) > 0;
}

QString TransferQueue::freeNameFor(const Entry &entry, const QString &path) const
{
    // Never onto a name in use: a file there, or one another job will write.
    return TransferRules::freeRenamedPath(
        path, [&](const QString &p) { return m_names.exists(p) || takenByOther(entry, p); });
}

bool TransferQueue::mayReplace(TransferRules::Policy policy, bool wasThere)
{
    return policy == TransferRules::Policy::Overwrite ||
           (wasThere && policy == TransferRules::Policy::Newer);
}

void TransferQueue::reserve(Entry &entry, const QString &path)
{
    if (path.isEmpty() || entry.reserved.contains(path))
        return;
    entry.reserved.append(path);
    ++m_reserved[path];
}

void TransferQueue::releaseReserved(Entry &entry)
{
    for (const QString &path : std::as_const(entry.reserved))
        if (--m_reserved[path] <= 0)
            m_reserved.remove(path);
    entry.reserved.clear();
}

void TransferQueue::wakeAt(qint64 until)
{
    if (!m_holdTimer) {
        m_holdTimer = new QTimer(this);
        m_holdTimer->setSingleShot(true);
        // Never sooner than the server asked.
        m_holdTimer->setTimerType(Qt::PreciseTimer);
        connect(m_holdTimer, &QTimer::timeout, this, [this] { schedule(); });
    }
    const qint64 wait = qMax<qint64>(0, until - nowMs());
    if (!m_holdTimer->isActive() || m_holdTimer->remainingTime() > wait)
        m_holdTimer->start(int(qMin<qint64>(wait, 24 * 3600 * 1000)));
}

void TransferQueue::schedule()
{
    if (m_ending || m_paused > 0)
        return; // every job is ending, or none may begin now
    if (m_scheduling) {
        m_scheduleAgain = true;
        return;
    }
    m_scheduling = true;
    do {
        m_scheduleAgain = false;
        const qint64 now = nowMs();
        qint64 nextHold = 0;
        // Servers that can take no more in this pass: starting a job never makes room.
        QVarLengthArray<int, 8> full;
        // In the order given; a job may end (and go) at its turn, so each step looks up the
        // next one anew.
        JobId after = 0;
        while (m_received < MostReceived && m_servers.anyRoom(now) &&
               full.size() < m_originKeys.size()) {
            auto it = m_entries.upper_bound(after);
            while (it != m_entries.end() && (it->second->state != Entry::State::Pending ||
                                             full.contains(it->second->originKey)))
                ++it;
            if (it == m_entries.end())
                break;
            after = it->first;
            Entry &e = *it->second;
            if (!m_servers.mayStart(e.origin, now)) {
                const qint64 held = m_servers.heldUntil(e.origin);
                if (held > now)
                    nextHold = nextHold ? qMin(nextHold, held) : held;
                full.append(e.originKey);
                continue;
            }
            if (!e.turnReached && targetBusy(e))
                continue;
            if (!e.turnReached && !beginTurn(e))
                continue; // ended at its turn
            startAttempt(e, true);
        }
        if (nextHold > 0)
            wakeAt(nextHold);
    } while (m_scheduleAgain);
    m_scheduling = false;
}

bool TransferQueue::beginTurn(Entry &e)
{
    e.turnReached = true;
    // In UTC: the local time (a look at the time zone file each time) only where it is shown.
    e.turn = QDateTime::currentDateTimeUtc();
    // From its turn to its end a job holds its name (and the one it writes): a later job for
    // either waits, and a name another job will write counts as taken.
    reserve(e, e.job.target);
    if (!e.job.refusal.isEmpty()) {
        end(e.id, Outcome::Failed, e.job.refusal);
        return false;
    }
    if (!m_proxyHost.isEmpty() && (m_proxyPort < 1 || m_proxyPort > 65535)) {
        end(e.id, Outcome::Failed,
            QStringLiteral("The proxy port %1 is not a valid port").arg(m_proxyPort));
        return false;
    }
    QString path = e.job.target;
    const bool there = m_names.exists(path);
    e.targetAbsent = !there;
    if (there || takenByOther(e, path)) {
        switch (e.job.existing) {
        case TransferRules::Policy::Skip:
            end(e.id, Outcome::Skipped, QString());
            return false;
        case TransferRules::Policy::Rename:
            path = freeNameFor(e, path);
            e.targetAbsent = true; // as the search just saw it
            break;
        case TransferRules::Policy::Newer:
            // Asked for only if the server's is newer; anything but a plain file is
            // replaced as Overwrite replaces it.
            e.local = LocalCopy::of(path);
            break;
        case TransferRules::Policy::Overwrite:
            break;
        }
    }
    e.replaceAtTarget = mayReplace(e.job.existing, there);
    e.target = path;
    e.finalTarget = path;
    e.kept = PartialDownload::pathFor(path);
    e.keptAbsent = m_names.knownAbsent(e.kept);
    reserve(e, path);
    return true;
}

void TransferQueue::end(JobId id, Outcome outcome, const QString &reason)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    std::unique_ptr<Entry> e = std::move(it->second);
    m_entries.erase(it);
    // Whatever it wrote, kept or left under these names, they are asked of the disk again.
    for (const QString &path : std::as_const(e->reserved)) {
        m_names.touched(path);
        if (path != e->target || e->kept.isEmpty()) // else its kept name is e->kept
            m_names.touched(PartialDownload::pathFor(path));
    }
    m_names.touched(e->kept);
    releaseReserved(*e);
    dropTransfer(*e);
    if (e->retryTimer)
        e->retryTimer->deleteLater();
    if (e->attempt)
        e->attempt->discard();

    Result r;
    r.outcome = outcome;
    r.reason = reason;
    r.target = e->finalTarget;
    r.targetResolved = e->targetResolved;
    r.note = e->note;
    r.bytes = outcome == Outcome::Completed ? e->received : 0;
    r.resumedFrom = e->resumedFrom;
    r.retries = e->retries;
    r.reachedTurn = e->turnReached;
    r.turn = e->turn;
    r.verified = outcome == Outcome::Completed || e->mismatch ? e->verified : QString();
    r.mismatch = e->mismatch;
    r.unchanged = outcome == Outcome::Skipped && e->unchanged;
    e.reset();
    emit finished(id, r);
    schedule();
    if (m_entries.empty()) {
        // A server's protocol and a hold it asked for stay; the lowering is for this run.
        m_servers.restore();
        m_originKeys.clear();
        // The next batch reads the directories as they are then.
        m_names = DirectoryNames();
        emit idle();
    }
}

void TransferQueue::cancel(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    Entry &e = *it->second;
    if (commitIfReceived(e))
        return;
    if (e.turnReached) {
        dropTransfer(e);
        if (!e.attempt && !e.kept.isEmpty())
            e.attempt = std::make_unique<FileAttempt>(e.target, e.kept, e.url, false);
        // What it kept from an earlier try goes too.
        if (e.attempt)
            e.attempt->discard(true);
    }
    end(id, Outcome::Cancelled, QStringLiteral("Cancelled"));
}

void TransferQueue::cancelStarted()
{
    QList<JobId> ids;
    for (const auto &[id, e] : m_entries)
        if (e->state == Entry::State::Running || e->state == Entry::State::Waiting ||
            (e->turnReached && e->state == Entry::State::Pending))
            ids.append(id);
    // The jobs waiting for their turn start once all of these have ended, not in between.
    const bool ending = std::exchange(m_ending, true);
    for (const JobId id : std::as_const(ids))
        cancel(id);
    m_ending = ending;
    if (!m_entries.empty())
        scheduleSoon();
}

void TransferQueue::cancelAll()
{
    QList<JobId> ids;
    for (const auto &[id, e] : m_entries)
        ids.append(id);
    const bool ending = std::exchange(m_ending, true);
    for (const JobId id : std::as_const(ids))
        cancel(id);
    m_ending = ending;
    if (!m_entries.empty())
        scheduleSoon(); // jobs given while the others ended
}

void TransferQueue::pause()
{
    ++m_paused;
}

void TransferQueue::resume()
{
    if (m_paused > 0 && --m_paused == 0)
        scheduleSoon();
}

void TransferQueue::stopAll()
{
    QList<JobId> ids;
    for (const auto &[id, e] : m_entries)
        ids.append(id);
    const bool ending = std::exchange(m_ending, true);
    for (const JobId id : std::as_const(ids)) {
        const auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        Entry &e = *it->second;
        if (commitIfReceived(e))
            continue;
        if (e.transfer) {
            dropTransfer(e);
            e.attempt->keepOrDiscard();
            e.attempt.reset();
        }
        end(id, Outcome::Failed, QStringLiteral("Stopped"));
    }
    m_ending = ending;
}

TransferQueue::Progress TransferQueue::progress(JobId id) const
{
    Progress p;
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return p;
    const Entry &e = *it->second;
    p.received = e.received;
    p.total = e.total;
    p.resumedFrom = e.resumedFrom;
    p.running = e.state == Entry::State::Running;
    p.waiting = e.state == Entry::State::Waiting;
    p.retries = e.retries;
    const qint64 now = nowMs();
    p.rate = p.running ? e.meter.rate(now) : 0;
    if (p.waiting)
        p.retryInMs = qMax<qint64>(0, e.retryAt - now);
    return p;
}

qint64 TransferQueue::rate() const
{
    const qint64 now = nowMs();
    qint64 sum = 0;
    for (const auto &[id, e] : m_entries)
        if (e->state == Entry::State::Running)
            sum += e->meter.rate(now);
    return sum;
}
