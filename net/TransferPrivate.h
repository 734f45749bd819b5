#pragma once

#include "net/LoginState.h"
#include "net/ProxyConnection.h"
#include "net/ResponseHead.h"
#include "net/Transfer.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

#include <optional>

// A transfer's state: its request, where it stands, the response being read, its logins.
// The parts that run inside libcurl (its callbacks) store and never report: what happened
// is posted, and the transfer emits it once libcurl has returned.
struct Transfer::Private {
    enum class Event { Connecting, RequestSent, Redirected, Headers, Data, Finished };

    Transfer *q = nullptr;
    QPointer<TransferEngine> engine;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    // The trust bundle the handle holds a copy of (shared with the engine's while it is the
    // same): libcurl copies a bundle in memory each time it is set.
    QByteArray caBundleSet;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The request.
    RequestUrl requestUrl;
    HeaderList headers;
    ProxyConnection proxy;
    int stallTimeout = 0;
    int maxRedirects = DefaultMaxRedirects;
    Sink sink;

    // The transfer.
    QUrl url; // the current address
    bool running = false;
    bool attached = false;
    bool queued = false; // in the engine's list of transfers with something to report
    QList<QPair<Event, QUrl>> events;
    QTimer stall;
    qint64 lastProgress = 0;
    int redirects = 0;
    bool freshConnection = false; // the current request may not reuse a connection
    int localPort = 0;            // of the connection the current request went out on
    Error error = Error::None;
    QString errorText;

    // The response being read. A redirect that is followed is read and dropped.
    ResponseHead head;
    bool last = false;     // the headers of the response that ends the transfer came
    bool keepBody = false; // a 2xx: its body is passed on
    qint64 contentLength = -1;
    qint64 received = 0;
    qint64 discarded = 0;
    bool stoppedDiscarding = false;
    bool sinkFailed = false;
    QByteArray body;
    bool follow = false; // a redirect to follow when this response ends
    QUrl redirectTarget;
    Error redirectError = Error::None;

    // Logins (CredentialStore). One given with the request's address serves its origin.
    std::optional<Prompt::Login> urlLogin;
    QString urlOrigin;
    LoginState site; // sent with the current request
    bool loginFromUrl = false;
    bool loginDeclined = false; // a question it waited for was cancelled
    quint64 loginTicket = 0;    // waiting for a login
    quint64 startMark = 0;      // CredentialStore::startMark() at start()

    static qint64 nowMs(); // steady
    static bool isHttpScheme(const QString &scheme);

    void post(Event event, const QUrl &to = {});
    void touch() { lastProgress = nowMs(); }
    void resetResponse();
    // The login a request to the current address sends before any challenge.
    void chooseLogin();
    QByteArray header(QByteArrayView name) const { return head.value(name); }

    // ---- inside libcurl: store, never report

    void headerLine(QByteArrayView line);
    void headersComplete();
    // Where a redirect leads and whether it may be followed; acted on when its response ends.
    void decideRedirect(const QByteArray &location);
    size_t bodyPiece(const char *data, size_t size);

    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static int onSocketOpened(void *self, curl_socket_t socket, curlsocktype purpose);
    static int onRequestReady(void *self, char *, char *, int, int localPort);
};
