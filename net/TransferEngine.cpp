#include "net/TransferEngine.h"

#include "net/CredentialStore.h"
#include "net/RateMeter.h"
#include "net/Transfer.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <type_traits>
#include <utility>

#include <chrono>
#include <cmath>
#include <mutex>

namespace {

void initialiseLibcurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

thread_local TransferEngine *threadEngine = nullptr;

qint64 nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The smallest receive buffer libcurl takes.
constexpr long SmallestBuffer = 1024;

// The system's trust store as libcurl finds it by default (a bundle file).
QByteArray systemBundle()
{
    CURL *probe = curl_easy_init();
    char *path = nullptr;
    if (probe)
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &path);
    QByteArray bundle;
    if (path) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly))
            bundle = f.readAll();
    }
    if (probe)
        curl_easy_cleanup(probe);
    return bundle;
}

} // namespace

struct TransferEngine::Private {
    // One socket that libcurl watches: a notifier for each direction. Kept for reuse when
    // libcurl lets go of the socket, so a notifier is never deleted while it may be the one
    // whose event is being handled.
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    TransferEngine *q = nullptr;
    CURLM *multi = nullptr;
    QTimer timer;
    QHash<curl_socket_t, Watch *> watches;
    QList<Watch *> spare;
    QSet<Transfer *> running;
    // Transfers with something to report, in the order they had it first.
    QList<QPointer<Transfer>> pending;
    // Calls into libcurl in progress (a nested event loop can start one while a handler
    // of an outer one runs, but never from inside a libcurl callback).
    int inLibcurl = 0;
    // What is marked inside libcurl or while its messages are read is delivered right
    // after; anything else from the event loop, since a handler that runs a nested event
    // loop may hold up the delivery in progress.
    bool readingMessages = false;
    bool deliveryScheduled = false;
    // Local ports of connections closed inside libcurl, to be reported after it returned.
    QList<int> closedPorts;
    bool ending = false; // in the destructor: nobody to report to

    int maxHost = 0;
    int maxTotal = 0;
    int cacheSize = DefaultConnectionCache;
    QByteArray extraCertificates;
    QByteArray bundle;
    CredentialStore *credentials = nullptr;
    CredentialStore *proxyCredentials = nullptr;

    // The download limit: a token bucket shared by all transfers. A token is a body byte.
    // A piece is taken while any token is left, which may leave the bucket one piece in
    // debt; a transfer that finds none is paused (libcurl keeps its piece and stops
    // reading its socket) until the release timer has refilled the debt.
    qint64 limit = 0;
    double tokens = 0;
    qint64 refilledNs = 0;
    QList<Transfer *> paused;     // in the order they were paused: resumed in that order
    Transfer *dropping = nullptr; // its piece is dropped: it is being detached while paused
    QTimer release;

    // The rate over the last seconds, from the running count of body bytes.
    RateMeter meter;
    qint64 total = 0;

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        static_cast<Private *>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long milliseconds, void *self)
    {
        // -1: no timer wanted. 0: as soon as possible, which is the next pass of the event
        // loop: socket_action must not be called from inside this callback.
        auto *p = static_cast<Private *>(self);
        if (milliseconds < 0)
            p->timer.stop();
        else
            p->timer.start(int(qMin<long>(milliseconds, 24L * 3600 * 1000)));
        return 0;
    }

    void watch(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            if (Watch *w = watches.take(socket)) {
                w->read->setEnabled(false);
                w->write->setEnabled(false);
                spare.append(w);
            }
            return;
        }
        Watch *w = watches.value(socket);
        if (!w) {
            if (!spare.isEmpty()) {
                w = spare.takeLast();
            } else {
                w = new Watch;
                w->read = new QSocketNotifier(QSocketNotifier::Read, q);
                w->write = new QSocketNotifier(QSocketNotifier::Write, q);
                QObject::connect(w->read, &QSocketNotifier::activated, q,
                                 [this](QSocketDescriptor s) {
                                     socketEvent(curl_socket_t(qintptr(s)), CURL_CSELECT_IN);
                                 });
                QObject::connect(w->write, &QSocketNotifier::activated, q,
                                 [this](QSocketDescriptor s) {
                                     socketEvent(curl_socket_t(qintptr(s)), CURL_CSELECT_OUT);
                                 });
            }
            // A new target leaves both disabled.
            w->read->setSocket(socket);
            w->write->setSocket(socket);
            watches.insert(socket, w);
        }
        w->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        w->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }

    void action(curl_socket_t socket, int events)
    {
        if (inLibcurl > 0)
            return; // cannot happen: no handler runs inside libcurl
        int running = 0;
        ++inLibcurl;
        curl_multi_socket_action(multi, socket, events, &running);
        --inLibcurl;
        // Every transfer that ended during the action, then everything to report.
        readingMessages = true;
        readMessages();
        readingMessages = false;
        deliverPending();
    }

    void socketEvent(curl_socket_t socket, int events) { action(socket, events); }

    void readMessages()
    {
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            // The message does not survive the handle's removal: take what it says first.
            CURL *easy = msg->easy_handle;
            const CURLcode result = msg->data.result;
            Transfer *transfer = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
            if (transfer && running.contains(transfer))
                transfer->requestDone(int(result));
        }
    }

    void deliverPending()
    {
        // A handler may run a nested event loop that delivers from this same list, add to
        // it, or delete a transfer in it: take one at a time.
        while (!pending.isEmpty()) {
            const QPointer<Transfer> transfer = pending.takeFirst();
            if (transfer)
                transfer->deliver();
        }
    }

    long pieceFor(qint64 bytesPerSecond, long unlimited) const
    {
        // A sixteenth of a second's worth: the limit holds within a short measure.
        if (bytesPerSecond <= 0)
            return unlimited;
        return long(qBound<qint64>(SmallestBuffer, bytesPerSecond / 16, qint64(unlimited)));
    }

    double bucketSize() const
    {
        // Room for a tenth of a second after an idle moment, never less than a piece.
        return qMax(double(pieceFor(limit, 128 * 1024)), double(limit) / 10.0);
    }

    void refill()
    {
        const qint64 now = nowNs();
        if (limit > 0)
            tokens = qMin(bucketSize(), tokens + double(limit) * double(now - refilledNs) / 1e9);
        refilledNs = now;
    }

    void count(qint64 bytes)
    {
        total += bytes;
        meter.add(nowNs() / (1000 * 1000), total);
    }

    void scheduleRelease()
    {
        if (paused.isEmpty() || release.isActive())
            return;
        int wait = 0;
        if (limit > 0 && tokens <= 0)
            wait = int(std::ceil(-tokens * 1000.0 / double(limit))) + 1;
        release.start(qMin(wait, 24 * 3600 * 1000));
    }

    // From the release timer: resumes paused transfers while the limit allows.
    void resume()
    {
        if (inLibcurl > 0)
            return;
        refill();
        while (!paused.isEmpty() && (limit <= 0 || tokens > 0)) {
            Transfer *t = paused.takeFirst();
            // libcurl hands the piece it kept to the transfer before it returns; a piece
            // over the limit pauses it again (back in the list).
            ++inLibcurl;
            const CURLcode rc =
                curl_easy_pause(static_cast<CURL *>(t->easyHandle()), CURLPAUSE_CONT);
            --inLibcurl;
            if (rc != CURLE_OK && running.contains(t)) // the piece was refused (the sink)
                t->requestDone(int(rc));
        }
        deliverPending();
        scheduleRelease();
    }

    void applyLimits()
    {
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(maxHost));
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(maxTotal));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(qMax(1, cacheSize)));
    }
};

TransferEngine::TransferEngine(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    initialiseLibcurl();
    d->q = this;
    d->multi = curl_multi_init();
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    connect(&d->timer, &QTimer::timeout, this, [this] { d->action(CURL_SOCKET_TIMEOUT, 0); });
    d->release.setSingleShot(true);
    d->release.setTimerType(Qt::PreciseTimer);
    connect(&d->release, &QTimer::timeout, this, [this] { d->resume(); });
    d->credentials = new CredentialStore(this);
    d->proxyCredentials = new CredentialStore(this);
    d->proxyCredentials->setForProxy(true);
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETDATA, d.get());
    curl_multi_setopt(d->multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    curl_multi_setopt(d->multi, CURLMOPT_TIMERDATA, d.get());
    // Several requests to one HTTP/2 server share its connection.
    curl_multi_setopt(d->multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    // At most this many of them on one connection (fewer where the server says so).
    curl_multi_setopt(d->multi, CURLMOPT_MAX_CONCURRENT_STREAMS, long(MaxStreams));
    d->applyLimits();
}

TransferEngine::~TransferEngine()
{
    d->paused.clear();
    d->release.stop();
    for (Transfer *transfer : d->running.values()) {
        curl_multi_remove_handle(d->multi, static_cast<CURL *>(transfer->easyHandle()));
        transfer->engineGone();
    }
    d->running.clear();
    // Closing the cached connections calls back about their sockets; nobody listens now.
    d->ending = true;
    curl_multi_setopt(d->multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(d->multi, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(d->multi);
    d->timer.stop();
    qDeleteAll(d->watches);
    qDeleteAll(d->spare);
    if (threadEngine == this)
        threadEngine = nullptr;
}

TransferEngine *TransferEngine::shared()
{
    if (threadEngine)
        return threadEngine;
    auto *engine = new TransferEngine;
    threadEngine = engine;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        // Before the application's event dispatcher goes, while notifiers can still leave it.
        qAddPostRoutine([] { delete threadEngine; });
    } else if (QThread *thread = QThread::currentThread()) {
        connect(
            thread, &QThread::finished, engine, [engine] { delete engine; }, Qt::DirectConnection);
    }
    return engine;
}

int TransferEngine::maxHostConnections() const
{
    return d->maxHost;
}

void TransferEngine::setMaxHostConnections(int connections)
{
    d->maxHost = qMax(0, connections);
    d->applyLimits();
}

int TransferEngine::maxTotalConnections() const
{
    return d->maxTotal;
}

void TransferEngine::setMaxTotalConnections(int connections)
{
    d->maxTotal = qMax(0, connections);
    d->applyLimits();
}

int TransferEngine::connectionCacheSize() const
{
    return d->cacheSize;
}

void TransferEngine::setConnectionCacheSize(int connections)
{
    d->cacheSize = qMax(1, connections);
    d->applyLimits();
}

QByteArray TransferEngine::extraTrustedCertificates() const
{
    return d->extraCertificates;
}

void TransferEngine::setExtraTrustedCertificates(const QByteArray &pem)
{
    d->extraCertificates = pem;
    // libcurl takes a bundle in memory instead of the system's bundle file: hand it both.
    d->bundle = pem.isEmpty() ? QByteArray() : systemBundle() + '\n' + pem;
}

int TransferEngine::runningTransfers() const
{
    return int(d->running.size());
}

bool TransferEngine::attach(Transfer *transfer)
{
    if (d->inLibcurl > 0)
        return false;
    if (curl_multi_add_handle(d->multi, static_cast<CURL *>(transfer->easyHandle())) != CURLM_OK)
        return false;
    d->running.insert(transfer);
    return true;
}

void TransferEngine::detach(Transfer *transfer)
{
    if (!d->running.remove(transfer))
        return;
    if (d->paused.removeAll(transfer) > 0 && d->inLibcurl == 0) {
        // Resumed before it leaves, its kept piece dropped, so the handle starts its next
        // request unpaused and with nothing of this one.
        d->dropping = transfer;
        ++d->inLibcurl;
        curl_easy_pause(static_cast<CURL *>(transfer->easyHandle()), CURLPAUSE_CONT);
        --d->inLibcurl;
        d->dropping = nullptr;
    }
    curl_multi_remove_handle(d->multi, static_cast<CURL *>(transfer->easyHandle()));
}

void TransferEngine::markPending(Transfer *transfer)
{
    d->pending.append(transfer);
    if (d->inLibcurl > 0 || d->readingMessages || d->deliveryScheduled)
        return;
    d->deliveryScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            d->deliveryScheduled = false;
            d->deliverPending();
        },
        Qt::QueuedConnection);
}

int TransferEngine::closeSocket(void *engine, int socket)
{
    static_assert(std::is_same_v<curl_socket_t, int>);
    auto *self = static_cast<TransferEngine *>(engine);
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    int port = 0;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        if (address.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    }
    const int result = ::close(socket);
    if (port > 0 && !self->d->ending) {
        if (self->d->closedPorts.isEmpty())
            QMetaObject::invokeMethod(
                self,
                [self] {
                    for (const int closed : std::exchange(self->d->closedPorts, {}))
                        emit self->connectionClosed(closed);
                },
                Qt::QueuedConnection);
        self->d->closedPorts.append(port);
    }
    return result;
}

const QByteArray &TransferEngine::caBundle() const
{
    return d->bundle;
}

CredentialStore *TransferEngine::credentials() const
{
    return d->credentials;
}

CredentialStore *TransferEngine::proxyCredentials() const
{
    return d->proxyCredentials;
}

qint64 TransferEngine::downloadLimit() const
{
    return d->limit;
}

void TransferEngine::setDownloadLimit(qint64 bytesPerSecond)
{
    bytesPerSecond = qMax<qint64>(0, bytesPerSecond);
    if (bytesPerSecond == d->limit)
        return;
    d->refill();
    const bool wasLimited = d->limit > 0;
    d->limit = bytesPerSecond;
    if (!wasLimited) {
        d->tokens = 0;
        d->refilledNs = nowNs();
    } else if (d->limit > 0) {
        d->tokens = qMin(d->tokens, d->bucketSize());
    }
    // Paused transfers see the new limit from the next pass of the event loop.
    if (!d->paused.isEmpty()) {
        d->release.stop();
        d->release.start(0);
    }
}

qint64 TransferEngine::currentRate() const
{
    return d->meter.rate(nowNs() / (1000 * 1000));
}

qint64 TransferEngine::bytesReceived() const
{
    return d->total;
}

TransferEngine::Admission TransferEngine::admit(Transfer *transfer, qint64 bytes)
{
    if (transfer == d->dropping)
        return Admission::Drop;
    if (d->limit > 0) {
        d->refill();
        if (d->tokens <= 0) {
            if (!d->paused.contains(transfer))
                d->paused.append(transfer);
            d->scheduleRelease();
            return Admission::Pause;
        }
        d->tokens -= double(bytes);
    }
    d->count(bytes);
    return Admission::Take;
}

bool TransferEngine::isThrottled(const Transfer *transfer) const
{
    return d->paused.contains(const_cast<Transfer *>(transfer));
}

long TransferEngine::receiveBufferSize(long unlimited) const
{
    return d->pieceFor(d->limit, unlimited);
}
