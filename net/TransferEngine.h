#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class CredentialStore;
class Transfer;

// The program's transfer engine: one libcurl multi handle, driven by the Qt event loop of
// the thread that owns it. libcurl says which sockets it waits on and for what (its socket
// callback) and when it next wants to be called anyway (its timer callback); a
// QSocketNotifier per socket and direction and one single-shot QTimer hand those events
// back to it. Nothing blocks, nothing polls, no thread of ours: between events the thread
// runs its windows.
//
// Any number of transfers (Transfer) share one engine and with it libcurl's connection
// cache (connections kept alive from one request to the next, across a whole batch), its
// DNS cache and HTTP/2 multiplexing, its logins for protected sites (credentials()) and its
// download limit. Their signals are emitted only after libcurl has
// returned, never from inside one of its callbacks, so a handler may do anything: start,
// abort or delete transfers, or run a nested event loop.
class TransferEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferEngine)

public:
    // Idle connections kept for later requests unless set otherwise: more than a batch
    // ever has open at once, so the cache never drops a connection between two files.
    static constexpr int DefaultConnectionCache = 32;
    // Requests at once on one HTTP/2 connection, whatever more a server allows.
    static constexpr int MaxStreams = 64;

    explicit TransferEngine(QObject *parent = nullptr);
    // Transfers still running end quietly (no more signals).
    ~TransferEngine() override;

    // The engine of the calling thread, made on first use; the application thread's engine
    // ends with the application, another thread's with that thread.
    static TransferEngine *shared();

    // Connections open at once to one host, and in all (0: no limit). Transfers beyond the
    // limit wait inside the engine for a connection to come free.
    int maxHostConnections() const;
    void setMaxHostConnections(int connections);
    int maxTotalConnections() const;
    void setMaxTotalConnections(int connections);
    // Idle connections kept open for later requests.
    int connectionCacheSize() const;
    void setConnectionCacheSize(int connections);

    // Certificates (PEM) trusted beside the system's store by transfers started from now
    // on. The system's store is always used; nothing here turns a check off.
    QByteArray extraTrustedCertificates() const;
    void setExtraTrustedCertificates(const QByteArray &pem);

    // Transfers started and not yet ended.
    int runningTransfers() const;

    // The user names and passwords of every transfer on this engine; owned by the engine.
    CredentialStore *credentials() const;
    // The logins for the HTTP proxy (kept apart from the sites'); owned by the engine.
    CredentialStore *proxyCredentials() const;

    // Body bytes per second for all transfers together; 0 (the default): no limit. A
    // transfer over the limit is paused inside libcurl (its socket is not read) and resumed
    // by a timer when the limit allows; nothing polls. A change applies at once, to the
    // transfers running too.
    qint64 downloadLimit() const;
    void setDownloadLimit(qint64 bytesPerSecond);
    // Body bytes per second taken by all transfers together over the last seconds (RateMeter).
    qint64 currentRate() const;
    // Body bytes taken by all transfers since the engine began.
    qint64 bytesReceived() const;

signals:
    // A connection libcurl opened was closed (by either side, or dropped from its cache),
    // named by its local port; reported once libcurl has returned.
    void connectionClosed(int localPort);

private:
    friend class Transfer;
    struct Private;
    std::unique_ptr<Private> d;

    // For Transfer: its easy handle joins or leaves the multi handle.
    bool attach(Transfer *transfer);
    void detach(Transfer *transfer);
    // For Transfer, also from inside a libcurl callback: it has something to report, to be
    // reported once libcurl has returned.
    void markPending(Transfer *transfer);
    // The trust store of a new request: empty for the system's alone.
    const QByteArray &caBundle() const;
    // For Transfer: libcurl's socket-closing callback (CURLOPT_CLOSESOCKETFUNCTION), with the
    // engine for its data; a connection outlives the transfer that opened it.
    static int closeSocket(void *engine, int socket);

    // For Transfer, inside libcurl: whether it may take these body bytes now (Take), must
    // leave them with libcurl until the limit allows (Pause), or drops them because it is
    // being detached while paused (Drop).
    enum class Admission { Take, Pause, Drop };
    Admission admit(Transfer *transfer, qint64 bytes);
    // For Transfer: it is paused by the limit, which is no stall of the server's.
    bool isThrottled(const Transfer *transfer) const;
    // For Transfer: libcurl's receive buffer, small enough that one piece is a short
    // moment's worth of the limit.
    long receiveBufferSize(long unlimited) const;
};
