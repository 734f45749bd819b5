#include "net/TransferQueue.h"

#include "net/LocalCopy.h"
#include "net/TransferEngine.h"
#include "net/TransferQueueEntry.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <utility>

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

// A job's try: its request, its response, and how the try ends (done, again, or failed).

void TransferQueue::startAttempt(Entry &e, bool resume)
{
    e.finalTarget = e.target;
    e.targetResolved = false;
    e.note.clear();
    e.meter.clear();
    e.attempt = std::make_unique<FileAttempt>(e.target, e.kept, e.url, e.job.syncOnCommit);
    e.attempt->setExpected(e.job.expected);
    e.attempt->setKeepServerTime(e.job.keepServerTime);
    if (std::exchange(e.targetAbsent, false))
        e.attempt->assumeTargetAbsent();
    if (std::exchange(e.keptAbsent, false))
        e.attempt->assumeNoKeptPart();
    // Where files were made already, a new one is made when its bytes are written (by the
    // committer's thread for most): a directory that took one takes the next.
    e.attempt->setCreateLater(m_names.takesFiles(e.target));
    e.attempt->setReplaceExisting(e.replaceAtTarget);
    // After a mismatch the file comes whole, whatever is there.
    if (!e.mismatchRetried)
        e.attempt->setLocalCopy(e.local);
    e.attempt->setNamedByResponse(bool(e.job.resolveTarget));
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
    connect(t, &Transfer::headersReceived, this, [this, id] { onHeaders(id); });
    connect(t, &Transfer::dataReceived, this, [this, id] { onData(id); });
    connect(t, &Transfer::finished, this, [this, id] { onFinished(id); });
    e.state = Entry::State::Running;
    ++m_running;
    m_servers.requestStarted(e.origin);
    t->start();
    if (!e.startSignalled) {
        e.startSignalled = true;
        emit started(id);
    }
}

void TransferQueue::onConnecting(JobId id)
{
    // A new connection to a server that speaks HTTP/2 while its connection carries requests:
    // libcurl opens one when that connection has no stream left or takes no new ones (it is
    // closing). ServerTable tells the two apart.
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    const Origin &origin = it->second->origin;
    if (!m_servers.speaksHttp2(origin))
        return;
    // The requests on a connection already, as libcurl sent them (a port is known from the
    // moment a request goes out), not as their events have been delivered: the request that
    // opens the connection may be delivered before those that filled the other.
    int carried = 0;
    QList<int> ports;
    for (const auto &[other, e] : m_entries) {
        if (e->state != Entry::State::Running || e->origin != origin)
            continue;
        const int port = e->transfer->localPort();
        if (port <= 0)
            continue;
        ++carried;
        if (!ports.contains(port))
            ports.append(port);
    }
    m_servers.capStreams(origin, carried, ports);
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
        if (m_servers.learnProtocol(e->origin, t->httpVersion().startsWith("HTTP/2")))
            scheduleSoon(); // more of its files may go now
    }
    const int status = t->statusCode();
    if (status < 200 || status >= 300)
        return; // settled when it ends
    if (!bodyFits(*e))
        return;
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
    if (named.isEmpty() || named == e->target) {
        // The link's name it is: the copy the request asked about is the one to weigh.
        if (e->attempt->sameAsLocal(*t)) {
            endUnchanged(*e);
            return false;
        }
        return true;
    }
    QString path = named;
    const bool namedThere = m_names.exists(path);
    if (namedThere || takenByOther(*e, path)) {
        switch (e->job.existing) {
        case TransferRules::Policy::Skip:
            dropTransfer(*e);
            e->attempt->discard();
            e->finalTarget = path;
            end(id, Outcome::Skipped, QString());
            return false;
        case TransferRules::Policy::Rename:
            path = freeNameFor(*e, path);
            break;
        case TransferRules::Policy::Newer:
            // Weighed against the file of the server's name, not the one of the link's
            // name; anything but a plain file is replaced as Overwrite replaces it.
            if (const auto copy = LocalCopy::of(path);
                copy && t->statusCode() != 206 && copy->unchanged(*t)) {
                e->finalTarget = path;
                endUnchanged(*e);
                return false;
            }
            break;
        case TransferRules::Policy::Overwrite:
            break;
        }
    }
    if (!e->attempt->setTarget(path)) {
        failFile(*e, e->attempt->failure());
        return false;
    }
    e->attempt->setReplaceExisting(mayReplace(e->job.existing, namedThere && path == named));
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

bool TransferQueue::bodyFits(Entry &e)
{
    switch (e.attempt->decide(*e.transfer)) {
    case FileAttempt::Body::Unchanged:
        endUnchanged(e);
        return false;
    case FileAttempt::Body::Misfit:
        startOver(e);
        return false;
    case FileAttempt::Body::WriteFailed:
        failFile(e, e.attempt->failure());
        return false;
    case FileAttempt::Body::Refused:
        refuseBody(e);
        return false;
    case FileAttempt::Body::Fits:
        break;
    }
    return true;
}

void TransferQueue::onFinished(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->second->transfer)
        return;
    Entry &e = *it->second;
    // Each step that ends the try may end the job too: nothing of the entry is read after.
    if (endedByAttempt(e) || endedByResponse(e))
        return;
    if (!bodyFits(e)) // a body that never came still decides what the file is
        return;
    if (endedShort(e))
        return;
    completeFile(e);
}

bool TransferQueue::endedByAttempt(Entry &e)
{
    const Transfer *t = e.transfer;
    if (e.attempt->misfit()) {
        startOver(e);
        return true;
    }
    if (e.attempt->refused()) {
        refuseBody(e);
        return true;
    }
    if (e.attempt->unchanged() || (e.attempt->conditional() &&
                                   t->error() == Transfer::Error::None && t->statusCode() == 304)) {
        endUnchanged(e);
        return true;
    }
    if (e.attempt->writeFailed() || t->error() == Transfer::Error::Write) {
        failFile(e, e.attempt->failure());
        return true;
    }
    return false;
}

bool TransferQueue::endedByResponse(Entry &e)
{
    const Transfer *t = e.transfer;
    RetryPolicy::Failure failure;
    failure.error = t->error();
    if (t->error() != Transfer::Error::None) {
        failAttempt(e, t->errorString(), failure);
        return true;
    }
    const int status = t->statusCode();
    if (status == 416 && e.attempt->askedRange()) {
        startOver(e);
        return true;
    }
    if (status < 200 || status >= 300) {
        failure.status = status;
        failure.retryAfterSeconds = t->retryAfterSeconds();
        failAttempt(e, statusText(*t), failure);
        return true;
    }
    return false;
}

bool TransferQueue::endedShort(Entry &e)
{
    const Transfer *t = e.transfer;
    const qint64 length = t->contentLength();
    const qint64 got = t->bytesReceived();
    e.total = e.attempt->total();
    e.received = e.attempt->offset() + got;
    RetryPolicy::Failure failure;
    failure.error = t->error();
    failure.status = t->statusCode();
    failure.cutShort = true;
    if (length >= 0 && got != length) {
        // A guard: the engine reports a body cut short as an error of its own.
        failAttempt(e,
                    QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                        .arg(got)
                        .arg(length),
                    failure);
        return true;
    }
    if (e.total >= 0 && e.received < e.total) {
        // A range smaller than asked for: the rest is asked for again.
        failAttempt(e,
                    QStringLiteral("The server sent %1 of %2 bytes").arg(e.received).arg(e.total),
                    failure);
        return true;
    }
    if (e.total >= 0 && e.received > e.total) {
        // A guard (a part longer than its range never gets here): more than the whole file
        // is no file at all.
        failFile(e, QStringLiteral("The server sent %1 bytes of a file of %2")
                        .arg(e.received)
                        .arg(e.total));
        return true;
    }
    return false;
}

void TransferQueue::refuseBody(Entry &e)
{
    // Not retried (the policy retries no 2xx), and a kept part stays for a later try.
    RetryPolicy::Failure failure;
    failure.status = e.transfer ? e.transfer->statusCode() : 0;
    failAttempt(e, e.attempt->failure(), failure);
}

void TransferQueue::failFile(Entry &e, const QString &reason)
{
    dropTransfer(e);
    if (e.attempt && e.attempt->writeFailed()) {
        // A full disk: what was written stays to be resumed (not now: a retry would fail
        // as this try did). Earlier tries' bytes are in it too.
        e.attempt->keepOrDiscard();
        e.attempt.reset();
    } else if (e.attempt) {
        e.attempt->discard();
    }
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
    // An older ".corrupt" of this name is replaced, whatever the policy.
    e.attempt->setReplaceExisting(true);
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
        m_servers.lower(e.origin);
        const qint64 until = nowMs() + decision.delayMs;
        m_servers.hold(e.origin, until);
        wakeAt(until);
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
        queueNextPass();
    }
    if (e.state == Entry::State::Running) {
        --m_running;
        m_servers.requestEnded(e.origin);
    } else if (e.state == Entry::State::Waiting) {
        --m_waiting;
    }
    e.state = Entry::State::Pending;
}
