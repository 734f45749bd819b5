#include "net/TransferQueue.h"

#include "core/AppInfo.h"
#include "core/ContentDisposition.h"
#include "core/ErrorTrap.h"
#include "core/RemoteName.h"
#include "net/FileAttempt.h"
#include "net/LocalCopy.h"
#include "net/PartialDownload.h"
#include "net/RateMeter.h"
#include "net/TransferEngine.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString statusText(const Transfer &t)
{
    const int status = t.statusCode();
    const QString reason = QString::fromLatin1(t.reasonPhrase()).trimmed();
    if (status >= 300 && status < 400)
        return QStringLiteral("HTTP %1: a redirect that was not followed").arg(status);
    if (reason.isEmpty())
        return QStringLiteral("HTTP %1").arg(status);
    return QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
}

} // namespace

struct TransferQueue::Host {
    enum class Protocol { Unknown, Http1, Http2 };
    Protocol protocol = Protocol::Unknown;
    int running = 0;          // requests in flight
    int lowered = 0;          // connections taken away by 429 and 503
    int streams = MaxStreams; // on its HTTP/2 connection: our cap, the server's, halved
    qint64 holdUntil = 0;     // no new request before this (steady ms)
};

struct TransferQueue::Entry {
    enum class State { Pending, Running, Waiting };

    JobId id = 0;
    Job job;
    QByteArray url; // as requested, fully encoded
    Origin origin;
    State state = State::Pending;
    bool turnReached = false;
    QDateTime turn;
    QString target;       // after the existing-file policy
    QString finalTarget;  // after the resolver
    QStringList reserved; // the paths it holds (TransferQueue::reserve)
    QString kept;         // where what it received is kept (PartialDownload::pathFor(target))
    bool targetResolved = false;
    QString note;                   // the resolver's remark for the log
    std::optional<LocalCopy> local; // the file there, replaced only by a newer one
    QString verified;
    bool mismatch = false;
    bool mismatchRetried = false;
    bool unchanged = false;
    bool startSignalled = false;
    int retries = 0;
    QTimer *retryTimer = nullptr;
    qint64 retryAt = 0;

    // The try under way.
    Transfer *transfer = nullptr;
    std::unique_ptr<FileAttempt> attempt;
    bool sent = false; // its request went out on a connection
    qint64 resumedFrom = 0;
    qint64 total = -1;
    qint64 received = 0; // bytes of the file
    RateMeter meter;
};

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
    : QObject(parent), m_engine(engine ? engine : TransferEngine::shared())
{
    m_headers = {{"User-Agent", AppInfo::userAgent()}};
}

TransferQueue::~TransferQueue()
{
    blockSignals(true);
    stopAll();
}

void TransferQueue::setMaxTransfers(int transfers)
{
    m_maxTransfers = qMax(1, transfers);
    applyConnectionLimit();
    scheduleSoon();
}

void TransferQueue::setMaxPerHost(int transfers)
{
    m_maxPerHost = qMax(0, transfers);
    applyConnectionLimit();
    scheduleSoon();
}

void TransferQueue::applyConnectionLimit()
{
    // An HTTP/2 server that takes fewer streams than are sent gets more connections from
    // libcurl, never more than this.
    m_engine->setMaxHostConnections(connectionLimit(Host()));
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

int TransferQueue::connectionLimit(const Host &host) const
{
    const int base = m_maxPerHost > 0 ? qMin(m_maxPerHost, m_maxTransfers) : m_maxTransfers;
    return qMax(1, base - host.lowered);
}

int TransferQueue::limitOf(const Host &host) const
{
    return host.protocol == Host::Protocol::Http2 ? qMax(1, host.streams) : connectionLimit(host);
}

int TransferQueue::hostLimit(const QUrl &url) const
{
    const auto it = m_hosts.constFind(Origin(url));
    return it == m_hosts.cend() ? connectionLimit(Host()) : limitOf(*it);
}

bool TransferQueue::speaksHttp2(const QUrl &url) const
{
    const auto it = m_hosts.constFind(Origin(url));
    return it != m_hosts.cend() && it->protocol == Host::Protocol::Http2;
}

qint64 TransferQueue::heldFor(const QUrl &url) const
{
    const auto it = m_hosts.constFind(Origin(url));
    return it == m_hosts.cend() ? 0 : qMax<qint64>(0, it->holdUntil - nowMs());
}

TransferQueue::JobId TransferQueue::enqueue(const Job &job)
{
    auto entry = std::make_unique<Entry>();
    entry->id = m_nextId++;
    entry->job = job;
    entry->url = job.url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    entry->origin = Origin(job.url);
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

int TransferQueue::connectionsInUse() const
{
    // An HTTP/2 server's requests share its one connection.
    int connections = 0;
    for (const Host &host : m_hosts)
        connections +=
            host.protocol == Host::Protocol::Http2 ? (host.running > 0 ? 1 : 0) : host.running;
    return connections;
}

bool TransferQueue::mayStart(const Entry &e, qint64 now, int connections) const
{
    const auto it = m_hosts.constFind(e.origin);
    if (it == m_hosts.cend())
        return connections < m_maxTransfers;
    const Host &host = *it;
    if (now < host.holdUntil || host.running >= limitOf(host))
        return false;
    const bool shares = host.protocol == Host::Protocol::Http2 && host.running > 0;
    return shares || connections < m_maxTransfers;
}

bool TransferQueue::anyRoom(qint64 now) const
{
    if (connectionsInUse() < m_maxTransfers)
        return true;
    // All connections are taken: only a request on an HTTP/2 connection may go.
    for (const Host &host : m_hosts)
        if (host.protocol == Host::Protocol::Http2 && host.running > 0 &&
            host.running < limitOf(host) && now >= host.holdUntil)
            return true;
    return false;
}

void TransferQueue::holdHost(const Origin &origin, qint64 until)
{
    Host &host = m_hosts[origin];
    host.holdUntil = qMax(host.holdUntil, until);
    wakeAt(until);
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
        // In the order given; a job may end (and go) at its turn, so each step looks up the
        // next one anew.
        JobId after = 0;
        while (anyRoom(now)) {
            auto it = m_entries.upper_bound(after);
            while (it != m_entries.end() && it->second->state != Entry::State::Pending)
                ++it;
            if (it == m_entries.end())
                break;
            after = it->first;
            Entry &e = *it->second;
            if (!mayStart(e, now, connectionsInUse())) {
                const auto host = m_hosts.constFind(e.origin);
                if (host != m_hosts.cend() && host->holdUntil > now)
                    nextHold = nextHold ? qMin(nextHold, host->holdUntil) : host->holdUntil;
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
    e.turn = QDateTime::currentDateTime();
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
    if (TransferRules::exists(path) || takenByOther(e, path)) {
        switch (e.job.existing) {
        case TransferRules::Policy::Skip:
            end(e.id, Outcome::Skipped, QString());
            return false;
        case TransferRules::Policy::Rename:
            // Never onto a name in use: a file there, or one another job will write.
            path = TransferRules::freeRenamedPath(path, [&](const QString &p) {
                return TransferRules::exists(p) || takenByOther(e, p);
            });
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
    e.target = path;
    e.finalTarget = path;
    e.kept = PartialDownload::pathFor(path);
    reserve(e, path);
    return true;
}

void TransferQueue::startAttempt(Entry &e, bool resume)
{
    e.finalTarget = e.target;
    e.targetResolved = false;
    e.note.clear();
    e.meter.clear();
    e.sent = false;
    e.attempt = std::make_unique<FileAttempt>(e.target, e.kept, e.url, e.job.syncOnCommit);
    e.attempt->setExpected(e.job.expected);
    e.attempt->setKeepServerTime(e.job.keepServerTime);
    // After a mismatch the file comes whole, whatever is there.
    if (!e.mismatchRetried)
        e.attempt->setLocalCopy(e.local);
    if (!e.attempt->open(resume)) {
        end(e.id, Outcome::Failed, e.attempt->failure());
        return;
    }
    e.resumedFrom = e.attempt->resumedFrom();
    e.received = e.attempt->offset();
    e.total = -1;

    Transfer::HeaderList headers = m_headers;
    headers.append(e.attempt->requestHeaders());
    Transfer *t = m_spare.isEmpty() ? new Transfer(m_engine, this) : m_spare.takeLast();
    e.transfer = t;
    t->setUrl(e.job.url);
    t->setHeaders(headers);
    t->setProxy(m_proxyHost, m_proxyPort);
    t->setStallTimeout(m_stallTimeout);
    FileAttempt *attempt = e.attempt.get();
    t->setSink([attempt, t](QByteArrayView data) { return attempt->take(*t, data); });
    const JobId id = e.id;
    connect(t, &Transfer::connecting, this, [this, id] { onConnecting(id); });
    connect(t, &Transfer::requestSent, this, [this, id] {
        const auto it = m_entries.find(id);
        if (it != m_entries.end())
            it->second->sent = true;
    });
    connect(t, &Transfer::headersReceived, this, [this, id] { onHeaders(id); });
    connect(t, &Transfer::dataReceived, this, [this, id] { onData(id); });
    connect(t, &Transfer::finished, this, [this, id] { onFinished(id); });
    e.state = Entry::State::Running;
    ++m_running;
    ++m_hosts[e.origin].running;
    t->start();
    if (!e.startSignalled) {
        e.startSignalled = true;
        emit started(id);
    }
}

void TransferQueue::onConnecting(JobId id)
{
    // A new connection to a server that speaks HTTP/2 while its connection carries requests:
    // libcurl opens one only when that connection has no stream left, so the server allows
    // no more than those at once.
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    Host &host = m_hosts[it->second->origin];
    if (host.protocol != Host::Protocol::Http2)
        return;
    int carried = 0;
    for (const auto &[other, e] : m_entries)
        if (e->state == Entry::State::Running && e->sent && e->origin == it->second->origin)
            ++carried;
    if (carried > 0)
        host.streams = qMin(host.streams, carried);
}

void TransferQueue::onHeaders(JobId id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    Entry *e = it->second.get();
    Transfer *t = e->transfer;
    // The first answer tells the server's protocol.
    if (Origin(t->url()) == e->origin) {
        Host &host = m_hosts[e->origin];
        if (host.protocol == Host::Protocol::Unknown)
            host.protocol = t->httpVersion().startsWith("HTTP/2") ? Host::Protocol::Http2
                                                                  : Host::Protocol::Http1;
        if (host.protocol == Host::Protocol::Http2)
            scheduleSoon(); // more of its files may go now
    }
    const int status = t->statusCode();
    if (status < 200 || status >= 300)
        return; // settled when it ends
    switch (e->attempt->decide(*t)) {
    case FileAttempt::Body::Unchanged:
        endUnchanged(*e);
        return;
    case FileAttempt::Body::Misfit:
        startOver(*e);
        return;
    case FileAttempt::Body::WriteFailed:
        failFile(*e, e->attempt->failure());
        return;
    case FileAttempt::Body::Fits:
        break;
    }
    e->total = e->attempt->total();
    e->resumedFrom = e->attempt->resumedFrom();
    e->received = e->attempt->offset() + t->bytesReceived();
    if (e->job.resolveTarget && !resolveTarget(*e))
        return;
    emit progressed(id);
}

bool TransferQueue::resolveTarget(Entry &entry)
{
    const JobId id = entry.id;
    Entry *e = &entry;
    Transfer *t = e->transfer;
    QString refusal;
    QString note;
    const QString named = e->job.resolveTarget(*t, &refusal, &note);
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second.get() != e || e->transfer != t)
        return false; // the resolver's caller cancelled it
    e->note = note;
    if (!refusal.isEmpty()) {
        failFile(*e, refusal);
        return false;
    }
    if (named.isEmpty() || named == e->target)
        return true;
    QString path = named;
    if (TransferRules::exists(path) || takenByOther(*e, path)) {
        if (e->job.existing == TransferRules::Policy::Skip) {
            dropTransfer(*e);
            e->attempt->discard();
            e->finalTarget = path;
            end(id, Outcome::Skipped, QString());
            return false;
        }
        if (e->job.existing == TransferRules::Policy::Rename)
            path = TransferRules::freeRenamedPath(path, [&](const QString &p) {
                return TransferRules::exists(p) || takenByOther(*e, p);
            });
    }
    if (!e->attempt->setTarget(path)) {
        failFile(*e, e->attempt->failure());
        return false;
    }
    e->finalTarget = path;
    e->targetResolved = true;
    reserve(*e, path);
    return true;
}

void TransferQueue::onData(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->second->transfer)
        return;
    Entry &e = *it->second;
    e.received = e.attempt->offset() + e.transfer->bytesReceived();
    e.meter.add(nowMs(), e.received);
    emit progressed(id);
}

void TransferQueue::onFinished(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->second->transfer)
        return;
    Entry &e = *it->second;
    Transfer *t = e.transfer;
    if (e.attempt->misfit()) {
        startOver(e);
        return;
    }
    if (e.attempt->unchanged() || (e.attempt->conditional() &&
                                   t->error() == Transfer::Error::None && t->statusCode() == 304)) {
        endUnchanged(e);
        return;
    }
    if (e.attempt->writeFailed() || t->error() == Transfer::Error::Write) {
        failFile(e, e.attempt->failure());
        return;
    }
    RetryPolicy::Failure failure;
    failure.error = t->error();
    if (t->error() != Transfer::Error::None) {
        failAttempt(e, t->errorString(), failure);
        return;
    }
    const int status = t->statusCode();
    if (status == 416 && e.attempt->askedRange()) {
        startOver(e);
        return;
    }
    if (status < 200 || status >= 300) {
        failure.status = status;
        failure.retryAfterSeconds = t->retryAfterSeconds();
        failAttempt(e, statusText(*t), failure);
        return;
    }
    switch (e.attempt->decide(*t)) { // a body that never came still decides what the file is
    case FileAttempt::Body::Unchanged:
        endUnchanged(e);
        return;
    case FileAttempt::Body::Misfit:
        startOver(e);
        return;
    case FileAttempt::Body::WriteFailed:
        failFile(e, e.attempt->failure());
        return;
    case FileAttempt::Body::Fits:
        break;
    }
    const qint64 length = t->contentLength();
    const qint64 got = t->bytesReceived();
    e.total = e.attempt->total();
    e.received = e.attempt->offset() + got;
    failure.status = status;
    failure.cutShort = true;
    if (length >= 0 && got != length) {
        // A guard: the engine reports a body cut short as an error of its own.
        failAttempt(e,
                    QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                        .arg(got)
                        .arg(length),
                    failure);
        return;
    }
    if (e.total >= 0 && e.received < e.total) {
        // A range smaller than asked for: the rest is asked for again.
        failAttempt(e,
                    QStringLiteral("The server sent %1 of %2 bytes").arg(e.received).arg(e.total),
                    failure);
        return;
    }
    dropTransfer(e);
    const qint64 size = e.attempt->size();
    switch (e.attempt->verify()) {
    case FileAttempt::Check::Mismatch:
        mismatched(e);
        return;
    case FileAttempt::Check::Verified:
        e.verified = e.attempt->checkedWith();
        break;
    case FileAttempt::Check::Unchecked:
        break;
    }
    if (!e.attempt->commit()) {
        failFile(e, e.attempt->failure());
        return;
    }
    e.received = size;
    e.total = size;
    end(id, Outcome::Completed, QString());
}

void TransferQueue::failFile(Entry &e, const QString &reason)
{
    dropTransfer(e);
    if (e.attempt)
        e.attempt->discard();
    end(e.id, Outcome::Failed, reason);
}

void TransferQueue::endUnchanged(Entry &e)
{
    dropTransfer(e);
    e.attempt->discard();
    e.unchanged = true;
    end(e.id, Outcome::Skipped, QString());
}

void TransferQueue::mismatched(Entry &e)
{
    const JobId id = e.id;
    QString reason = e.attempt->failure();
    if (!e.mismatchRetried && e.retries < e.job.retries) {
        // Once more, from the first byte: what was kept is part of what did not match.
        e.mismatchRetried = true;
        ++e.retries;
        Retry retry;
        retry.number = e.retries;
        retry.of = e.job.retries;
        retry.reason = reason;
        retry.at = QDateTime::currentDateTime();
        e.attempt->discard(true);
        e.attempt.reset();
        emit retrying(id, retry);
        const auto it = m_entries.find(id);
        if (it != m_entries.end() && !it->second->transfer)
            startAttempt(*it->second, false);
        return;
    }
    e.mismatch = true;
    e.verified = e.attempt->checkedWith();
    const QString corrupt = e.attempt->target() + QStringLiteral(".corrupt");
    if (e.job.keepCorrupt && !takenByOther(e, corrupt) && e.attempt->setTarget(corrupt) &&
        e.attempt->commit())
        reason += QStringLiteral("; kept as ") + QFileInfo(corrupt).fileName();
    else
        e.attempt->discard(true);
    e.attempt.reset();
    end(id, Outcome::Failed, reason);
}

void TransferQueue::startOver(Entry &e)
{
    dropTransfer(e);
    e.attempt->discard(true);
    startAttempt(e, false);
}

void TransferQueue::failAttempt(Entry &e, const QString &reason,
                                const RetryPolicy::Failure &failure)
{
    const JobId id = e.id;
    dropTransfer(e);
    if (!e.attempt->flush()) {
        failFile(e, e.attempt->failure());
        return;
    }
    const RetryPolicy::Decision decision = m_policy.decide(failure, e.retries, e.job.retries);
    if (decision.overloaded) {
        // Fewer at once from now on (HTTP/2: half the streams first), and nothing new to
        // that server until its wait has passed.
        Host &host = m_hosts[e.origin];
        if (host.protocol == Host::Protocol::Http2 && host.streams > 1)
            host.streams = qMax(1, host.streams / 2);
        else
            host.lowered = qMin(host.lowered + 1, qMax(0, connectionLimit(Host()) - 1));
        holdHost(e.origin, nowMs() + decision.delayMs);
    }
    const qint64 size = e.attempt->size();
    e.received = e.attempt->keepOrDiscard() ? size : 0;
    e.attempt.reset();
    if (!decision.retry) {
        end(id, Outcome::Failed, reason);
        return;
    }
    ++e.retries;
    const int delay = decision.delayMs;
    e.state = Entry::State::Waiting;
    ++m_waiting;
    e.retryAt = nowMs() + delay;
    e.meter.clear();
    if (!e.retryTimer) {
        e.retryTimer = new QTimer(this);
        e.retryTimer->setSingleShot(true);
        // Never sooner than the server asked.
        e.retryTimer->setTimerType(Qt::PreciseTimer);
        connect(e.retryTimer, &QTimer::timeout, this, [this, id] { retryNow(id); });
    }
    e.retryTimer->start(delay);
    Retry retry;
    retry.number = e.retries;
    retry.of = e.job.retries;
    retry.delayMs = delay;
    retry.reason = reason;
    retry.at = QDateTime::currentDateTime();
    emit retrying(id, retry);
    if (contains(id))
        emit progressed(id);
    schedule(); // its place is free meanwhile
}

void TransferQueue::retryNow(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second->state != Entry::State::Waiting)
        return;
    it->second->state = Entry::State::Pending;
    --m_waiting;
    emit progressed(id);
    schedule();
}

void TransferQueue::dropTransfer(Entry &e)
{
    Transfer *t = std::exchange(e.transfer, nullptr);
    if (t) {
        t->disconnect(this);
        t->abort();
        t->setSink({});
        // Kept for a later job (once the signal that may have brought us here has returned):
        // a new transfer for every small file costs more than its request.
        m_retired.append(t);
        if (!m_retiring) {
            m_retiring = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_retiring = false;
                    for (const QPointer<Transfer> &retired : std::exchange(m_retired, {})) {
                        if (!retired)
                            continue;
                        if (m_spare.size() < MaxStreams)
                            m_spare.append(retired);
                        else
                            retired->deleteLater();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    if (e.state == Entry::State::Running) {
        --m_running;
        --m_hosts[e.origin].running;
    } else if (e.state == Entry::State::Waiting) {
        --m_waiting;
    }
    e.state = Entry::State::Pending;
}

void TransferQueue::end(JobId id, Outcome outcome, const QString &reason)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    std::unique_ptr<Entry> e = std::move(it->second);
    m_entries.erase(it);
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
        for (Host &host : m_hosts) {
            host.lowered = 0;
            host.streams = MaxStreams;
        }
        emit idle();
    }
}

void TransferQueue::cancel(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    Entry &e = *it->second;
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
