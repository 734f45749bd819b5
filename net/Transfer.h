#pragma once

#include "core/Prompt.h"
#include "core/RequestUrl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class TransferEngine;

// One HTTP GET on the transfer engine: a request, the responses it gets (redirects
// followed), and the body of the last one.
//
//     Transfer t;                       // on TransferEngine::shared()
//     t.setUrl(url);
//     t.setSink([&](QByteArrayView b) { return file.write(b); });  // or takeBody()
//     connect(&t, &Transfer::finished, ...);
//     t.start();
//
// Signals, in this order, each only after libcurl has returned (never from inside it):
// connecting (a new connection is being opened; a reused one skips it), requestSent,
// redirected for each redirect followed (then connecting/requestSent again),
// headersReceived for the last response, dataReceived any number of times, and finished
// once. abort() ends a transfer quietly: no signal after it.
//
// Only a 2xx response's body is passed on; the body of any other last response (a 404
// page, a redirect that is not followed) is read and dropped, so that the connection can
// serve the next request, or cut off after DiscardLimit bytes. Its status is no error
// here: statusCode() tells, and the caller decides.
//
// Redirects: 301, 302, 303, 307 and 308 with a Location are followed with a new GET, the
// same headers and the same proxy, from http to http or https and from https to https
// only, at most maxRedirects() times. A redirect anywhere else (another scheme, https to
// http) or one too many ends the transfer with an error.
//
// Logins: a request sends the login its engine's CredentialStore keeps for the address's
// origin (or the one in the address itself, "http://user:pw@host/", which serves that
// origin only and is kept nowhere), never one of another origin, also after a redirect.
// A 401 with a Basic or Digest challenge that no kept login answers waits, without a
// signal, for the store to ask (one question for all transfers waiting on that origin and
// realm), then goes again with the answer. A cancelled question, or MaxLoginQuestions
// answers refused in a row, ends the transfer with the 401 as its response.
class Transfer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Transfer)

public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;
    // Receives the body as it arrives. It runs inside libcurl: it may store the bytes and
    // nothing else (no signals, no events, no call into the engine). false fails the
    // transfer with Error::Write.
    using Sink = std::function<bool(QByteArrayView)>;

    enum class Error {
        None,
        InvalidRequest, // not an http or https address with a host
        HostNotFound,
        ConnectionRefused, // or no connection for another reason
        ProxyNotFound,
        ProxyRefused,       // no connection to the proxy
        ProxyTunnelRefused, // the proxy refused to open a tunnel (https through it)
        ConnectionClosed,   // closed or reset before the response was complete
        TimedOut,           // nothing arrived for stallTimeout() ms
        TooManyRedirects,
        InsecureRedirect,    // from https to http
        UnsupportedRedirect, // to something that is not an http or https address
        SecureChannel,       // TLS failed: a certificate that is not trusted, a handshake
        Write,               // the sink refused the data
        Other,
    };

    static constexpr int DefaultMaxRedirects = 20;
    static constexpr int MaxLoginQuestions = 3;
    static constexpr qint64 DiscardLimit = 64 * 1024;

    // On TransferEngine::shared() unless an engine is given.
    explicit Transfer(TransferEngine *engine = nullptr, QObject *parent = nullptr);
    // A running transfer ends quietly.
    ~Transfer() override;
    // The engine it runs on; null once that engine has ended.
    TransferEngine *engine() const;

    // The request: read by start() and kept for the next start().
    // url(): the request's address; while running and after, the current one (redirects).
    QUrl url() const;
    // What is sent is the request's text (until a redirect), not QUrl's spelling of it.
    void setUrl(const RequestUrl &url);
    // Request header fields; a later field replaces an earlier one of the same name.
    HeaderList headers() const;
    void setHeaders(const HeaderList &headers);
    // An HTTP proxy for every request (https ones through a CONNECT tunnel); an empty host
    // means none. The environment's proxy variables are never used.
    QString proxyHost() const;
    int proxyPort() const;
    void setProxy(const QString &host, int port);
    // Milliseconds without progress (no byte, no connection made) after which the transfer
    // fails with Error::TimedOut; 0 = never. A change applies at once.
    int stallTimeout() const;
    void setStallTimeout(int milliseconds);
    int maxRedirects() const;
    void setMaxRedirects(int redirects);
    // Where the body goes; without a sink it is kept until takeBody().
    void setSink(Sink sink);

    // Starts the request; a running one is aborted first. Even an address refused at once
    // ends with finished(), from the event loop.
    void start();
    // Ends the transfer at once, quietly. Harmless when nothing runs.
    void abort();
    // From start() until finished() has been emitted or abort().
    bool isRunning() const;

    // The user cancelled a login box this request waited for: its 401 (or 407) is the
    // user's choice, not the site's failure.
    bool loginDeclined() const;

    // The last response (after redirects). statusCode() is 0 before its headers came.
    int statusCode() const;
    QByteArray reasonPhrase() const;
    QByteArray httpVersion() const; // "HTTP/1.1", "HTTP/2"
    // The local port of the connection the request went out on (after requestSent()): which
    // of the connections to a server it shares; 0 before.
    int localPort() const;
    HeaderList responseHeaders() const;
    // The last field of that name (any letter case); empty when absent.
    QByteArray responseHeader(QByteArrayView name) const;
    // The last response's Retry-After in seconds (a date counted from now); -1 without one.
    qint64 retryAfterSeconds() const;
    // The announced length of the body; -1 when not announced.
    qint64 contentLength() const;
    // Body bytes passed on (to the sink or the buffer) so far.
    qint64 bytesReceived() const;
    // The body bytes kept since the last call (without a sink).
    QByteArray takeBody();
    int redirectCount() const;

    Error error() const;
    // Why it failed, as a user reads it ("Connection refused by host:80"); empty without error.
    QString errorString() const;

signals:
    void connecting();
    void requestSent();
    void redirected(const QUrl &to);
    void headersReceived();
    void dataReceived();
    void finished();

private:
    friend class TransferEngine;
    struct Private;
    Private *d;

    void *easyHandle() const;
    // Engine side: libcurl ended the current request with this result (a CURLcode).
    void requestDone(int result);
    // Engine side: emits what has happened, in order.
    void deliver();
    // Engine side: the engine ends.
    void engineGone();

    // The phases of requestDone(): a reused connection's stale bytes (asked again on a new
    // one; true when it was), a failed request, the response that ends it, a redirect.
    bool retriedOnFreshConnection(int result);
    void requestFailed(int result);
    void responseComplete();
    void followRedirect();
    void checkStall();
    void endWith(Error error, const QString &text);
    void applyOptions();
    // The current request once more (a redirect, a fresh connection).
    void restart();
    // A 401 with a challenge: wait for a login, answer it, or give up.
    // The proxy's 407: a login for the proxy, then the same request again.
    void awaitProxyLogin();
    void reportProxyRefusal();
    void awaitLogin();
    void loginAnswered(std::optional<Prompt::Login> login, bool asked);
    void reportRefusal();
};
