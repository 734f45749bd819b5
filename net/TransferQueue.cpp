#include "net/TransferQueue.h"

#include "core/AppInfo.h"
#include "core/ContentDisposition.h"
#include "core/ErrorTrap.h"
#include "core/RemoteName.h"
#include "net/AtomicFileWriter.h"
#include "net/PartialDownload.h"
#include "net/RateMeter.h"
#include "net/TransferEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include <chrono>

#include <sys/stat.h>

namespace {

// libcurl hands a body out in pieces of 16 KiB; they go to the disk in pieces this large.
constexpr qsizetype FileWritePiece = 256 * 1024;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool transientStatus(int status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

bool transientError(Transfer::Error error)
{
    return error == Transfer::Error::ConnectionRefused ||
           error == Transfer::Error::ConnectionClosed || error == Transfer::Error::TimedOut;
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

// "bytes 100-999/1000": first byte, last byte, total (-1 for "*"). False when it is none.
bool parseContentRange(QByteArrayView text, qint64 &first, qint64 &last, qint64 &total)
{
    text = text.trimmed();
    if (!text.startsWith("bytes "))
        return false;
    text = text.sliced(6).trimmed();
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool okFirst = false;
    bool okLast = false;
    first = text.first(dash).toLongLong(&okFirst);
    last = text.sliced(dash + 1, slash - dash - 1).toLongLong(&okLast);
    const QByteArrayView size = text.sliced(slash + 1);
    bool okTotal = true;
    total = size == "*" ? -1 : size.toLongLong(&okTotal);
    return okFirst && okLast && okTotal && first >= 0 && last >= first &&
           (total < 0 || last < total);
}

QString writeFailure(const AtomicFileWriter &file)
{
    return QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString());
}

} // namespace

struct TransferQueue::Entry {
    enum class State { Pending, Running, Waiting };
    enum class Body { Fits, Misfit, WriteFailed };

    JobId id = 0;
    Job job;
    QByteArray url; // as requested, fully encoded
    QString host;
    State state = State::Pending;
    bool turnReached = false;
    QDateTime turn;
    QString target;       // after the existing-file policy
    QString finalTarget;  // after the resolver
    QStringList reserved; // the paths it holds (TransferQueue::reserve)
    QString kept;         // where what it received is kept (PartialDownload::pathFor(target))
    bool targetResolved = false;
    QString note; // the resolver's remark for the log
    bool startSignalled = false;
    int retries = 0;
    QTimer *retryTimer = nullptr;
    qint64 retryAt = 0;

    // The attempt.
    Transfer *transfer = nullptr;
    std::unique_ptr<AtomicFileWriter> file;
    QByteArray pending; // received, not yet written
    bool askedRange = false;
    qint64 offset = 0;      // bytes in the file before this response's body
    qint64 resumedFrom = 0; // kept from an earlier try, in use
    QByteArray validator;   // of what the file holds
    bool bodyDecided = false;
    bool misfit = false;
    bool writeFailed = false;
    qint64 total = -1;
    qint64 received = 0; // bytes of the file
    RateMeter meter;

    // Inside libcurl too: only reads the response and touches the file.
    Body decideBody()
    {
        if (bodyDecided)
            return misfit ? Body::Misfit : writeFailed ? Body::WriteFailed : Body::Fits;
        bodyDecided = true;
        const Transfer &t = *transfer;
        const QByteArray offered = PartialDownload::validatorOf(t.responseHeader("ETag"),
                                                                t.responseHeader("Last-Modified"));
        const qint64 length = t.contentLength();
        if (askedRange && t.statusCode() == 206) {
            qint64 first = 0;
            qint64 last = 0;
            qint64 size = -1;
            // The rest of what is kept, of the same file, or nothing of it.
            if (!parseContentRange(t.responseHeader("Content-Range"), first, last, size) ||
                first != offset || (!offered.isEmpty() && offered != validator)) {
                misfit = true;
                return Body::Misfit;
            }
            total = size >= 0 ? size : (length >= 0 ? offset + length : -1);
            return Body::Fits;
        }
        if (offset > 0) {
            // The whole file (a server that ignores ranges, or a file that changed).
            if (!file->restart()) {
                writeFailed = true;
                return Body::WriteFailed;
            }
            offset = 0;
            resumedFrom = 0;
        }
        validator = offered;
        total = length;
        return Body::Fits;
    }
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
    m_headers = {
        {"User-Agent", (AppInfo::title() + QLatin1Char('/') + AppInfo::versionText()).toUtf8()}};
}

TransferQueue::~TransferQueue()
{
    blockSignals(true);
    stopAll();
}

void TransferQueue::setMaxTransfers(int transfers)
{
    m_maxTransfers = qMax(1, transfers);
    scheduleSoon();
}

void TransferQueue::setMaxPerHost(int transfers)
{
    m_maxPerHost = qMax(0, transfers);
    scheduleSoon();
}

int TransferQueue::hostLimit(const QUrl &url) const
{
    const QString host = hostKey(url);
    const int base = m_maxPerHost > 0 ? qMin(m_maxPerHost, m_maxTransfers) : m_maxTransfers;
    return qMax(1, base - m_lowered.value(host));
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
    m_firstRetryMs = qMax(0, firstMs);
    m_retryCapMs = qMax(m_firstRetryMs, capMs);
    m_retryAfterCapMs = qMax(0, retryAfterCapMs);
}

QString TransferQueue::hostKey(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

TransferQueue::JobId TransferQueue::enqueue(const Job &job)
{
    auto entry = std::make_unique<Entry>();
    entry->id = m_nextId++;
    entry->job = job;
    entry->url = job.url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    entry->host = hostKey(job.url);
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
    int n = 0;
    for (const auto &[id, e] : m_entries)
        if (e->state == Entry::State::Running || e->state == Entry::State::Waiting)
            ++n;
    return n;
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
        // In the order given; a job may end (and go) at its turn, so each step looks up the
        // next one anew.
        JobId after = 0;
        while (m_running < m_maxTransfers) {
            auto it = m_entries.upper_bound(after);
            while (it != m_entries.end() && it->second->state != Entry::State::Pending)
                ++it;
            if (it == m_entries.end())
                break;
            after = it->first;
            Entry &e = *it->second;
            if (m_runningPerHost.value(e.host) >= hostLimit(e.job.url) ||
                (!e.turnReached && targetBusy(e)))
                continue;
            if (!e.turnReached && !beginTurn(e))
                continue; // ended at its turn
            startAttempt(e, true);
        }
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
    e.askedRange = false;
    e.offset = 0;
    e.resumedFrom = 0;
    e.validator.clear();
    e.bodyDecided = false;
    e.misfit = false;
    e.writeFailed = false;
    e.pending.clear();
    e.total = -1;
    e.received = 0;
    e.meter.clear();
    e.finalTarget = e.target;
    e.targetResolved = false;
    e.file = std::make_unique<AtomicFileWriter>(e.target);
    e.file->setSyncOnCommit(e.job.syncOnCommit);

    // Most files have no kept part: one look at the name tells.
    struct stat there;
    const bool present = ::lstat(QFile::encodeName(e.kept).constData(), &there) == 0;
    if (present && resume) {
        const std::optional<PartialDownload::Kept> part = PartialDownload::read(e.kept);
        if (part && part->url == e.url && !part->validator.isEmpty() && part->length > 0 &&
            e.file->openFrom(e.kept, part->length)) {
            e.askedRange = true;
            e.offset = part->length;
            e.resumedFrom = part->length;
            e.received = part->length;
            e.validator = part->validator;
        }
    }
    if (!e.file->isOpen()) {
        // Whatever is there under the kept name is of no use: a part of another URL, one
        // without a validator, or the remains of a program that ended while receiving.
        if (present && !S_ISDIR(there.st_mode))
            QFile::remove(e.kept);
        if (!e.file->open()) {
            end(e.id, Outcome::Failed, writeFailure(*e.file));
            return;
        }
    }

    Transfer::HeaderList headers = m_headers;
    // Bytes as the server stores them: ranges count those, and the file is saved as it is.
    headers.append({QByteArray("Accept-Encoding"), QByteArray("identity")});
    if (e.askedRange) {
        headers.append({QByteArray("Range"), "bytes=" + QByteArray::number(e.offset) + '-'});
        headers.append({QByteArray("If-Range"), e.validator});
    }
    Transfer *t = m_spare.isEmpty() ? new Transfer(m_engine, this) : m_spare.takeLast();
    e.transfer = t;
    t->setUrl(e.job.url);
    t->setHeaders(headers);
    t->setProxy(m_proxyHost, m_proxyPort);
    t->setStallTimeout(m_stallTimeout);
    Entry *entry = &e;
    t->setSink([this, entry](QByteArrayView data) {
        if (entry->decideBody() != Entry::Body::Fits)
            return false;
        entry->pending.append(data);
        return entry->pending.size() < FileWritePiece || flush(*entry);
    });
    const JobId id = e.id;
    connect(t, &Transfer::headersReceived, this, [this, id] { onHeaders(id); });
    connect(t, &Transfer::dataReceived, this, [this, id] { onData(id); });
    connect(t, &Transfer::finished, this, [this, id] { onFinished(id); });
    e.state = Entry::State::Running;
    ++m_running;
    ++m_runningPerHost[e.host];
    t->start();
    if (!e.startSignalled) {
        e.startSignalled = true;
        emit started(id);
    }
}

bool TransferQueue::flush(Entry &e)
{
    if (e.pending.isEmpty())
        return true;
    if (!e.file || !e.file->write(e.pending)) {
        e.writeFailed = true;
        return false;
    }
    e.pending.resize(0);
    return true;
}

void TransferQueue::onHeaders(JobId id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    Entry *e = it->second.get();
    Transfer *t = e->transfer;
    const int status = t->statusCode();
    if (status < 200 || status >= 300)
        return; // settled when it ends
    switch (e->decideBody()) {
    case Entry::Body::Misfit:
        startOver(*e);
        return;
    case Entry::Body::WriteFailed:
        dropTransfer(*e);
        end(id, Outcome::Failed, writeFailure(*e->file));
        return;
    case Entry::Body::Fits:
        break;
    }
    e->received = e->offset + t->bytesReceived();
    if (e->job.resolveTarget) {
        QString refusal;
        const QString named = e->job.resolveTarget(*t, &refusal, &e->note);
        it = m_entries.find(id);
        if (it == m_entries.end() || it->second.get() != e || e->transfer != t)
            return; // the resolver's caller cancelled it
        if (!refusal.isEmpty()) {
            dropTransfer(*e);
            e->file->cancel();
            end(id, Outcome::Failed, refusal);
            return;
        }
        if (!named.isEmpty() && named != e->target) {
            QString path = named;
            if (TransferRules::exists(path) || takenByOther(*e, path)) {
                if (e->job.existing == TransferRules::Policy::Skip) {
                    dropTransfer(*e);
                    e->file->cancel();
                    e->finalTarget = path;
                    end(id, Outcome::Skipped, QString());
                    return;
                }
                if (e->job.existing == TransferRules::Policy::Rename)
                    path = TransferRules::freeRenamedPath(path, [&](const QString &p) {
                        return TransferRules::exists(p) || takenByOther(*e, p);
                    });
            }
            if (!e->file->setFileName(path)) {
                dropTransfer(*e);
                const QString reason = writeFailure(*e->file);
                e->file->cancel();
                end(id, Outcome::Failed, reason);
                return;
            }
            e->finalTarget = path;
            e->targetResolved = true;
            reserve(*e, path);
        }
    }
    emit progressed(id);
}

void TransferQueue::onData(JobId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || !it->second->transfer)
        return;
    Entry &e = *it->second;
    e.received = e.offset + e.transfer->bytesReceived();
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
    if (e.misfit) {
        startOver(e);
        return;
    }
    if (e.writeFailed || t->error() == Transfer::Error::Write) {
        dropTransfer(e);
        const QString reason = writeFailure(*e.file);
        e.file->cancel();
        end(id, Outcome::Failed, reason);
        return;
    }
    if (t->error() != Transfer::Error::None) {
        failAttempt(e, t->errorString(), transientError(t->error()), -1, false);
        return;
    }
    const int status = t->statusCode();
    if (status == 416 && e.askedRange) {
        startOver(e);
        return;
    }
    if (status < 200 || status >= 300) {
        failAttempt(e, statusText(*t), transientStatus(status), retryAfterMs(*t),
                    status == 429 || status == 503);
        return;
    }
    switch (e.decideBody()) { // a body that never came still decides what the file is
    case Entry::Body::Misfit:
        startOver(e);
        return;
    case Entry::Body::WriteFailed: {
        dropTransfer(e);
        const QString reason = writeFailure(*e.file);
        e.file->cancel();
        end(id, Outcome::Failed, reason);
        return;
    }
    case Entry::Body::Fits:
        break;
    }
    const qint64 length = t->contentLength();
    const qint64 got = t->bytesReceived();
    e.received = e.offset + got;
    if (length >= 0 && got != length) {
        // A guard: the engine reports a body cut short as an error of its own.
        failAttempt(e,
                    QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                        .arg(got)
                        .arg(length),
                    true, -1, false);
        return;
    }
    if (e.total >= 0 && e.received < e.total) {
        // A range smaller than asked for: the rest is asked for again.
        failAttempt(e,
                    QStringLiteral("The server sent %1 of %2 bytes").arg(e.received).arg(e.total),
                    true, -1, false);
        return;
    }
    dropTransfer(e);
    if (!flush(e)) {
        const QString reason = writeFailure(*e.file);
        e.file->cancel();
        end(id, Outcome::Failed, reason);
        return;
    }
    const qint64 size = e.file->size();
    if (!e.file->commit()) {
        end(id, Outcome::Failed,
            QStringLiteral("Cannot save %1: %2").arg(e.file->fileName(), e.file->errorString()));
        return;
    }
    e.received = size;
    e.total = size;
    end(id, Outcome::Completed, QString());
}

void TransferQueue::startOver(Entry &e)
{
    dropTransfer(e);
    if (e.file)
        e.file->cancel();
    e.file.reset();
    QFile::remove(e.kept);
    startAttempt(e, false);
}

void TransferQueue::failAttempt(Entry &e, const QString &reason, bool transient, int retryAfter,
                                bool lowerHost)
{
    const JobId id = e.id;
    dropTransfer(e);
    if (!flush(e)) {
        const QString failure = writeFailure(*e.file);
        e.file->cancel();
        end(id, Outcome::Failed, failure);
        return;
    }
    if (lowerHost) {
        const int base = m_maxPerHost > 0 ? qMin(m_maxPerHost, m_maxTransfers) : m_maxTransfers;
        m_lowered[e.host] = qMin(m_lowered.value(e.host) + 1, qMax(0, base - 1));
    }
    keepOrDiscard(e);
    if (!transient || e.retries >= e.job.retries) {
        end(id, Outcome::Failed, reason);
        return;
    }
    ++e.retries;
    const int delay = retryAfter >= 0 ? qMin(retryAfter, m_retryAfterCapMs) : backoffMs(e.retries);
    e.state = Entry::State::Waiting;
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
    emit progressed(id);
    schedule();
}

void TransferQueue::keepOrDiscard(Entry &e)
{
    if (!e.file)
        return;
    const qint64 size = e.file->isOpen() ? e.file->size() : 0;
    if (size > 0 && !e.validator.isEmpty()) {
        PartialDownload::Kept kept;
        kept.url = e.url;
        kept.validator = e.validator;
        kept.length = size;
        if (e.file->keep(e.kept, PartialDownload::trailer(kept))) {
            e.received = size;
            e.file.reset();
            return;
        }
    }
    e.file->cancel();
    e.file.reset();
    e.received = 0;
}

void TransferQueue::dropTransfer(Entry &e)
{
    Transfer *t = std::exchange(e.transfer, nullptr);
    if (!t)
        return;
    t->disconnect(this);
    t->abort();
    t->setSink({});
    // Kept for a later job (once the signal that may have brought us here has returned): a
    // new transfer for every small file costs more than its request.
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
                    if (m_spare.size() < m_maxTransfers)
                        m_spare.append(retired);
                    else
                        retired->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }
    if (e.state == Entry::State::Running) {
        --m_running;
        if (--m_runningPerHost[e.host] <= 0)
            m_runningPerHost.remove(e.host);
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
    if (e->file)
        e->file->cancel();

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
    e.reset();
    emit finished(id, r);
    schedule();
    if (m_entries.empty()) {
        m_lowered.clear();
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
        if (e.file)
            e.file->cancel();
        e.file.reset();
        // What it kept from an earlier try goes too.
        if (PartialDownload::read(e.kept))
            QFile::remove(e.kept);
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
            if (flush(e))
                keepOrDiscard(e);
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

int TransferQueue::backoffMs(int retry) const
{
    qint64 delay = m_firstRetryMs;
    for (int i = 1; i < retry && delay < m_retryCapMs; ++i)
        delay *= 2;
    return int(qMin<qint64>(delay, m_retryCapMs));
}

int TransferQueue::retryAfterMs(const Transfer &t) const
{
    const QByteArray value = t.responseHeader("Retry-After").trimmed();
    if (value.isEmpty())
        return -1;
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    if (number)
        return seconds < 0 ? -1 : int(qMin<qint64>(seconds, 24 * 3600) * 1000);
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(value),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return -1;
    when.setTimeZone(QTimeZone::utc());
    const qint64 ms = QDateTime::currentDateTimeUtc().msecsTo(when);
    return int(qBound(qint64(0), ms, qint64(24) * 3600 * 1000));
}
