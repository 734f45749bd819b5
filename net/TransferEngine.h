#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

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
// DNS cache and HTTP/2 multiplexing. Their signals are emitted only after libcurl has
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
};
