#include "net/Transfer.h"

#include "core/Origin.h"
#include "net/CredentialStore.h"
#include "net/TransferEngine.h"

#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>

namespace {

// Bytes libcurl reads at once: large pieces for large files, one piece for a small one.
constexpr long ReceiveBuffer = 128 * 1024;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isHttpScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

struct Transfer::Private {
    enum class Event { Connecting, RequestSent, Redirected, Headers, Data, Finished };

    Transfer *q = nullptr;
    QPointer<TransferEngine> engine;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The request.
    QUrl requestUrl;
    HeaderList headers;
    QString proxyHost;
    int proxyPort = 0;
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
    Error error = Error::None;
    QString errorText;

    // The response being read. A redirect that is followed is read and dropped.
    int status = 0;
    QByteArray reason;
    QByteArray version;
    HeaderList responseHeaders;
    bool inHeaders = false;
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
    std::optional<Prompt::Login> login; // sent with the current request
    bool loginFromUrl = false;
    CredentialStore::Scheme loginScheme = CredentialStore::Scheme::Unknown;
    CredentialStore::Challenge challenge; // the last one this address answered with
    bool challenged = false;              // the response is a 401 with a challenge: held back
    int answersTried = 0;                 // answers to questions this request tried
    bool loginDeclined = false;           // a question it waited for was cancelled
    // The HTTP proxy's login (a 407), kept apart: it goes to the proxy only.
    std::optional<Prompt::Login> proxyLogin;
    CredentialStore::Scheme proxyLoginScheme = CredentialStore::Scheme::Unknown;
    CredentialStore::Challenge proxyChallenge;
    bool proxyChallenged = false;       // the proxy answered 407: held back for a login
    bool proxyTunnelChallenged = false; // the tunnel was refused with a 407
    int proxyAnswersTried = 0;
    quint64 loginTicket = 0;              // waiting for a login
    quint64 startMark = 0;                // CredentialStore::startMark() at start()

    void post(Event event, const QUrl &to = {})
    {
        // Data that has not been reported yet is reported once, however many pieces.
        if (event == Event::Data && !events.isEmpty() && events.last().first == Event::Data)
            return;
        events.append({event, to});
        if (!queued && engine) {
            queued = true;
            engine->markPending(q);
        }
    }

    void touch() { lastProgress = nowMs(); }

    void resetResponse()
    {
        status = 0;
        reason.clear();
        version.clear();
        responseHeaders.clear();
        inHeaders = false;
        last = false;
        keepBody = false;
        contentLength = -1;
        received = 0;
        discarded = 0;
        stoppedDiscarding = false;
        sinkFailed = false;
        body.clear();
        follow = false;
        redirectTarget.clear();
        redirectError = Error::None;
        challenged = false;
        proxyChallenged = false;
    }

    // A 401 in the realm the proxy named, in answer to a request that sent the proxy a
    // login over plain http (where the proxy sees the request).
    bool refusesProxyLogin() const
    {
        if (!proxyLogin || proxyHost.isEmpty() || proxyChallenge.realm.isEmpty() ||
            url.scheme() != QLatin1String("http"))
            return false;
        QList<QByteArray> fields;
        for (const auto &[name, value] : std::as_const(responseHeaders))
            if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
                fields.append(value);
        return CredentialStore::challengeOf(fields).realm == proxyChallenge.realm;
    }

    // The proxy as an origin of the proxy's logins.
    QUrl proxyUrl() const
    {
        QUrl u;
        u.setScheme(QStringLiteral("http"));
        u.setHost(proxyHost);
        u.setPort(proxyPort);
        return u;
    }

    // What a request through the proxy sends to it before any 407: the login last kept or
    // accepted for it.
    void chooseProxyLogin()
    {
        proxyLogin.reset();
        proxyLoginScheme = CredentialStore::Scheme::Unknown;
        if (proxyHost.isEmpty() || !engine)
            return;
        if (const auto kept = engine->proxyCredentials()->preferred(proxyUrl())) {
            proxyLogin = kept->login;
            proxyLoginScheme = kept->scheme;
        }
    }

    // The login a request to the current address sends before any challenge.
    void chooseLogin()
    {
        login.reset();
        loginFromUrl = false;
        loginScheme = CredentialStore::Scheme::Unknown;
        if (urlLogin && CredentialStore::originOf(url) == urlOrigin) {
            login = urlLogin;
            loginFromUrl = true;
        } else if (engine) {
            if (const auto kept = engine->credentials()->preferred(url)) {
                login = kept->login;
                loginScheme = kept->scheme;
            }
        }
    }

    QByteArray header(QByteArrayView name) const
    {
        for (auto it = responseHeaders.crbegin(); it != responseHeaders.crend(); ++it)
            if (QByteArrayView(it->first).compare(name, Qt::CaseInsensitive) == 0)
                return it->second;
        return {};
    }

    // ---- inside libcurl: store, never report

    void headerLine(QByteArrayView line)
    {
        touch();
        while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new response: a redirect's, an interim 1xx, or the last one.
            resetResponse();
            inHeaders = true;
            const qsizetype space = line.indexOf(' ');
            version = line.first(space < 0 ? line.size() : space).toByteArray();
            if (space >= 0) {
                QByteArrayView rest = line.sliced(space + 1);
                const qsizetype end = rest.indexOf(' ');
                status = rest.first(end < 0 ? rest.size() : end).toInt();
                if (end >= 0)
                    reason = rest.sliced(end + 1).trimmed().toByteArray();
            }
            return;
        }
        if (!inHeaders)
            return; // trailers after a chunked body
        if (line.isEmpty()) {
            inHeaders = false;
            headersComplete();
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !responseHeaders.isEmpty()) {
            responseHeaders.last().second += ' ' + line.trimmed().toByteArray();
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return;
        responseHeaders.append({line.first(colon).trimmed().toByteArray(),
                                line.sliced(colon + 1).trimmed().toByteArray()});
    }

    void headersComplete()
    {
        if (status >= 100 && status < 200)
            return; // an interim answer; the real one follows
        const QByteArray location = header("Location");
        if (isFollowedRedirect(status) && !location.isEmpty()) {
            follow = true;
            decideRedirect(location);
            return;
        }
        if (status == 401 && refusesProxyLogin()) {
            // Some proxies (tinyproxy) refuse a wrong login with a 401 in their own realm
            // rather than a 407: it is the proxy's question again, not the site's.
            proxyChallenged = true;
        } else if (status == 401) {
            QList<QByteArray> fields;
            for (const auto &[name, value] : std::as_const(responseHeaders))
                if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
                    fields.append(value);
            const CredentialStore::Challenge c = CredentialStore::challengeOf(fields);
            if (c.scheme != CredentialStore::Scheme::Unknown) {
                // libcurl may answer it with the login it has (another response follows),
                // or this is the last response: then a login is asked for once libcurl has
                // returned, and the 401 is reported only if none comes.
                challenge = c;
                challenged = true;
            }
        }
        if (status == 407 && !proxyHost.isEmpty()) {
            QList<QByteArray> fields;
            for (const auto &[name, value] : std::as_const(responseHeaders))
                if (name.compare("Proxy-Authenticate", Qt::CaseInsensitive) == 0)
                    fields.append(value);
            const CredentialStore::Challenge c = CredentialStore::challengeOf(fields);
            if (c.scheme != CredentialStore::Scheme::Unknown) {
                proxyChallenge = c;
                proxyChallenged = true;
            }
        }
        last = true;
        keepBody = status >= 200 && status < 300;
        bool ok = false;
        const qint64 length = header("Content-Length").toLongLong(&ok);
        contentLength = ok && length >= 0 && header("Transfer-Encoding").isEmpty() ? length : -1;
        if (!challenged && !proxyChallenged)
            post(Event::Headers);
    }

    // Where a redirect leads and whether it may be followed; acted on when its response ends.
    void decideRedirect(const QByteArray &location)
    {
        QUrl target = QUrl::fromEncoded(location);
        if (!target.isValid()) {
            redirectError = Error::UnsupportedRedirect;
            return;
        }
        if (target.isRelative())
            target = url.resolved(target);
        // A login in a Location is the server's, not the user's: never taken or sent.
        target.setUserInfo(QString());
        redirectTarget = target;
        if (!isHttpScheme(target.scheme()) || target.host().isEmpty())
            redirectError = Error::UnsupportedRedirect;
        else if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                 target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
            redirectError = Error::InsecureRedirect;
    }

    size_t bodyPiece(const char *data, size_t size)
    {
        touch();
        if (engine) {
            switch (engine->admit(q, qint64(size))) {
            case TransferEngine::Admission::Take:
                break;
            case TransferEngine::Admission::Pause:
                return CURL_WRITEFUNC_PAUSE; // the same piece comes again when resumed
            case TransferEngine::Admission::Drop:
                return size;
            }
        }
        if (!last || !keepBody) {
            discarded += qint64(size);
            if (discarded > DiscardLimit) {
                stoppedDiscarding = true; // ends the request; the response counts as read
                return 0;
            }
            return size;
        }
        if (sink) {
            if (!sink(QByteArrayView(data, qsizetype(size)))) {
                sinkFailed = true;
                return 0;
            }
        } else {
            body.append(data, qsizetype(size));
        }
        received += qint64(size);
        post(Event::Data);
        return size;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        static_cast<Private *>(self)->headerLine(QByteArrayView(data, qsizetype(size * count)));
        return size * count;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Private *>(self)->bodyPiece(data, size * count);
    }

    static int onSocketOpened(void *self, curl_socket_t socket, curlsocktype purpose)
    {
        // A program that opens files with other programs must not hand them its sockets.
        const int flags = fcntl(socket, F_GETFD);
        if (flags >= 0)
            fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
        if (purpose == CURLSOCKTYPE_IPCXN) {
            auto *p = static_cast<Private *>(self);
            p->touch();
            p->post(Event::Connecting);
        }
        return CURL_SOCKOPT_OK;
    }

    static int onRequestReady(void *self, char *, char *, int, int)
    {
        auto *p = static_cast<Private *>(self);
        p->touch();
        p->post(Event::RequestSent);
        return CURL_PREREQFUNC_OK;
    }

    // ---- outside libcurl

    // The server as "host:port".
    QString site() const { return Origin(url).site(); }

    QString closedText() const
    {
        // Through a proxy the connection that went away is the proxy's: whether the proxy
        // ended or the server behind it, the proxy is named.
        const QString closed = proxyHost.isEmpty()
                                   ? QStringLiteral("Connection closed by the server")
                                   : QStringLiteral("Connection through the proxy %1 closed")
                                         .arg(Origin::hostAndPort(proxyHost, proxyPort));
        return contentLength > 0 ? QStringLiteral("%1 after %2 of %3 bytes")
                                       .arg(closed)
                                       .arg(received)
                                       .arg(contentLength)
                                 : QStringLiteral("%1 after %2 bytes").arg(closed).arg(received);
    }

    QPair<Error, QString> describe(CURLcode result) const
    {
        const bool viaProxy = !proxyHost.isEmpty();
        const QString proxy = Origin::hostAndPort(proxyHost, proxyPort);
        const QString detail = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                              : QString::fromLatin1(curl_easy_strerror(result));
        long tunnel = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
        if (viaProxy && tunnel >= 300)
            return {Error::ProxyTunnelRefused,
                    QStringLiteral("The proxy %1 refused a tunnel to %2: HTTP %3")
                        .arg(proxy, site())
                        .arg(tunnel)};
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        switch (result) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {Error::ProxyNotFound, QStringLiteral("Proxy host %1 not found").arg(proxyHost)};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {Error::HostNotFound, QStringLiteral("Host %1 not found").arg(url.host())};
        case CURLE_COULDNT_CONNECT:
            if (viaProxy)
                return {Error::ProxyRefused,
                        osError == ECONNREFUSED
                            ? QStringLiteral("Connection to the proxy %1 refused").arg(proxy)
                            : QStringLiteral("No connection to the proxy %1: %2")
                                  .arg(proxy, QString::fromLocal8Bit(strerror(int(osError))))};
            return {Error::ConnectionRefused,
                    osError == ECONNREFUSED
                        ? QStringLiteral("Connection refused by %1").arg(site())
                        : QStringLiteral("No connection to %1: %2")
                              .arg(site(), QString::fromLocal8Bit(strerror(int(osError))))};
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return {Error::ConnectionClosed, closedText()};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return {Error::SecureChannel,
                    QStringLiteral("Secure connection to %1 failed: %2").arg(site(), detail)};
        case CURLE_WRITE_ERROR:
            if (sinkFailed)
                return {Error::Write, QStringLiteral("The received data could not be stored")};
            return {Error::Other, detail};
        default:
            return {Error::Other, detail};
        }
    }
};

Transfer::Transfer(TransferEngine *engine, QObject *parent) : QObject(parent), d(new Private)
{
    d->q = this;
    d->engine = engine ? engine : TransferEngine::shared();
    d->easy = curl_easy_init();
    d->stall.setSingleShot(true);
    connect(&d->stall, &QTimer::timeout, this, &Transfer::checkStall);
}

Transfer::~Transfer()
{
    abort();
    if (d->easy)
        curl_easy_cleanup(d->easy);
    curl_slist_free_all(d->headerList);
    delete d;
}

TransferEngine *Transfer::engine() const
{
    return d->engine;
}

QUrl Transfer::url() const
{
    return d->running || d->url.isValid() ? d->url : d->requestUrl.adjusted(QUrl::RemoveUserInfo);
}

void Transfer::setUrl(const QUrl &url)
{
    d->requestUrl = url;
    if (!d->running)
        d->url.clear();
}

Transfer::HeaderList Transfer::headers() const
{
    return d->headers;
}

void Transfer::setHeaders(const HeaderList &headers)
{
    d->headers.clear();
    for (const auto &h : headers) {
        // A later field replaces an earlier one of the same name.
        d->headers.removeIf(
            [&](const auto &e) { return e.first.compare(h.first, Qt::CaseInsensitive) == 0; });
        d->headers.append(h);
    }
}

QString Transfer::proxyHost() const
{
    return d->proxyHost;
}

int Transfer::proxyPort() const
{
    return d->proxyPort;
}

void Transfer::setProxy(const QString &host, int port)
{
    d->proxyHost = host.trimmed();
    d->proxyPort = port;
}

int Transfer::stallTimeout() const
{
    return d->stallTimeout;
}

void Transfer::setStallTimeout(int milliseconds)
{
    d->stallTimeout = qMax(0, milliseconds);
    if (!d->running || d->error != Error::None)
        return;
    // A new time-out counts from now.
    d->touch();
    if (d->stallTimeout > 0)
        d->stall.start(d->stallTimeout);
    else
        d->stall.stop();
}

int Transfer::maxRedirects() const
{
    return d->maxRedirects;
}

void Transfer::setMaxRedirects(int redirects)
{
    d->maxRedirects = qMax(0, redirects);
}

void Transfer::setSink(Sink sink)
{
    d->sink = std::move(sink);
}

void *Transfer::easyHandle() const
{
    return d->easy;
}

void Transfer::start()
{
    if (d->running)
        abort();
    d->resetResponse();
    d->events.clear();
    d->redirects = 0;
    d->freshConnection = false;
    d->error = Error::None;
    d->errorText.clear();
    d->url = d->requestUrl;
    d->urlLogin.reset();
    d->urlOrigin.clear();
    if (!d->url.userInfo().isEmpty()) {
        // Used for this address's origin and kept nowhere; the address goes on without it.
        d->urlLogin =
            Prompt::Login{d->url.userName(QUrl::FullyDecoded), d->url.password(QUrl::FullyDecoded)};
        d->urlOrigin = CredentialStore::originOf(d->url);
        d->url.setUserInfo(QString());
    }
    d->challenge = {};
    d->answersTried = 0;
    d->loginDeclined = false;
    d->proxyChallenge = {};
    d->proxyAnswersTried = 0;
    d->proxyTunnelChallenged = false;
    d->chooseProxyLogin();
    d->running = true;

    const QUrl &u = d->url;
    if (!u.isValid() || !isHttpScheme(u.scheme()) || u.host().isEmpty()) {
        endWith(Error::InvalidRequest,
                QStringLiteral("Not a valid http or https address: %1").arg(u.toString()));
        return;
    }
    if (!d->engine || !d->easy) {
        endWith(Error::Other, QStringLiteral("The transfer engine is not available"));
        return;
    }
    d->startMark = d->engine->credentials()->startMark();
    d->chooseLogin();
    applyOptions();
    if (!d->engine->attach(this)) {
        endWith(Error::Other, QStringLiteral("The transfer could not be started"));
        return;
    }
    d->attached = true;
    d->touch();
    if (d->stallTimeout > 0)
        d->stall.start(d->stallTimeout);
}

void Transfer::applyOptions()
{
    CURL *e = d->easy;
    d->errorBuffer[0] = 0;
    const QByteArray address = d->url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects follow our own rules (requestDone).
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An abort while the host name is still being looked up must not wait for the lookup.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, d->freshConnection ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d->errorBuffer);
    // Under a download limit, pieces small enough for the limit to hold over short spans.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, d->engine->receiveBufferSize(ReceiveBuffer));
    // HTTP/2 where a TLS server offers it (a new request then waits for a connection being
    // opened to the same server, which it may share), HTTP/1.1 otherwise. Plain http is
    // HTTP/1.1 outright: waiting there would put the requests to a server that closes its
    // connections one behind the other.
    const bool secure = d->url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     long(secure ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, secure ? 1L : 0L);
    // Bytes as the server sends them: no decoding (the caller asks for identity).
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, static_cast<char *>(nullptr));
    // Certificates are always checked.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray &bundle = d->engine->caBundle();
    if (bundle.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, static_cast<curl_blob *>(nullptr));
    } else {
        curl_blob blob{const_cast<char *>(bundle.constData()), size_t(bundle.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }

    curl_slist_free_all(d->headerList);
    d->headerList = nullptr;
    for (const auto &[name, value] : std::as_const(d->headers)) {
        // "Name;" is how libcurl sends a field with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        d->headerList = curl_slist_append(d->headerList, line.constData());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d->headerList);

    if (d->proxyHost.isEmpty()) {
        // An empty proxy: none, whatever the environment says.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else {
        QString host = d->proxyHost;
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        curl_easy_setopt(e, CURLOPT_PROXY, host.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, long(d->proxyPort));
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    }
    // The proxy's own login, for the proxy only.
    if (d->proxyLogin && !d->proxyHost.isEmpty()) {
        using Scheme = CredentialStore::Scheme;
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, d->proxyLogin->user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, d->proxyLogin->password.toUtf8().constData());
        const long schemes = d->proxyLoginScheme == Scheme::Basic ? long(CURLAUTH_BASIC)
                             : d->proxyLoginScheme == Scheme::Digest
                                 ? long(CURLAUTH_DIGEST)
                                 : long(CURLAUTH_BASIC | CURLAUTH_DIGEST);
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, schemes);
    } else {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, static_cast<char *>(nullptr));
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, static_cast<char *>(nullptr));
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    }
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // A login only for the origin it belongs to (chooseLogin); none for any other address.
    if (d->login) {
        using Scheme = CredentialStore::Scheme;
        curl_easy_setopt(e, CURLOPT_USERNAME, d->login->user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, d->login->password.toUtf8().constData());
        // The scheme the origin asked for: Basic goes with the first request. Unknown:
        // libcurl waits for the challenge and answers it.
        const long schemes = d->loginScheme == Scheme::Basic ? long(CURLAUTH_BASIC)
                             : d->loginScheme == Scheme::Digest
                                 ? long(CURLAUTH_DIGEST)
                                 : long(CURLAUTH_BASIC | CURLAUTH_DIGEST);
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, schemes);
    } else {
        curl_easy_setopt(e, CURLOPT_USERNAME, static_cast<char *>(nullptr));
        curl_easy_setopt(e, CURLOPT_PASSWORD, static_cast<char *>(nullptr));
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Private::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, d);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, d);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Private::onSocketOpened);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, d);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Private::onRequestReady);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, d);
}

void Transfer::requestDone(int code)
{
    if (d->attached) {
        d->attached = false;
        if (d->engine)
            d->engine->detach(this);
    }
    CURLcode result = CURLcode(code);
    if (result == CURLE_WRITE_ERROR && d->stoppedDiscarding)
        result = CURLE_OK; // a dropped body cut short: the response itself is complete
    if ((result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_WEIRD_SERVER_REPLY) &&
        d->status == 0 && !d->freshConnection) {
        // No answer but bytes that are none. On a connection used before, they are the
        // rest of an earlier answer that was longer than it said (the connection only
        // looked idle when it was chosen): ask once more, on a new connection.
        long connections = 0;
        curl_easy_getinfo(d->easy, CURLINFO_NUM_CONNECTS, &connections);
        if (connections == 0) {
            d->freshConnection = true;
            restart();
            return;
        }
    }
    if (result != CURLE_OK) {
        // A tunnel (https through the proxy) the proxy refused for want of a login: its
        // answer's fields are not seen, so libcurl is left to pick Basic or Digest.
        long tunnel = 0;
        curl_easy_getinfo(d->easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
        if (tunnel == 407 && d->engine && !d->proxyHost.isEmpty() &&
            d->proxyAnswersTried < MaxLoginQuestions && !d->loginDeclined) {
            d->proxyChallenge = {};
            d->proxyChallenge.scheme = CredentialStore::Scheme::Unknown;
            d->proxyTunnelChallenged = true;
            awaitProxyLogin();
            return;
        }
        const auto [error, text] = d->describe(result);
        endWith(error, text);
        return;
    }
    if (!d->follow) {
        if (d->proxyChallenged && d->engine) {
            awaitProxyLogin();
            return;
        }
        if (d->challenged && d->engine) {
            awaitLogin();
            return;
        }
        if (d->proxyLogin && d->engine && d->status != 407)
            d->engine->proxyCredentials()->accepted(d->proxyUrl(), d->proxyChallenge.realm,
                                                    d->proxyChallenge.scheme, *d->proxyLogin);
        if (d->login && !d->loginFromUrl &&
            d->challenge.scheme != CredentialStore::Scheme::Unknown && d->engine)
            d->engine->credentials()->accepted(d->url, d->challenge.realm, d->challenge.scheme,
                                               *d->login);
        d->stall.stop();
        d->post(Private::Event::Finished);
        return;
    }

    // A redirect: the same request again, to the new address.
    if (d->redirectError == Error::UnsupportedRedirect && !d->redirectTarget.isValid()) {
        endWith(Error::UnsupportedRedirect,
                QStringLiteral("Refused a redirect to an address that is not http or https"));
        return;
    }
    if (d->redirects >= d->maxRedirects) {
        endWith(Error::TooManyRedirects,
                QStringLiteral("Too many redirects (more than %1): the site redirects in a loop")
                    .arg(d->maxRedirects));
        return;
    }
    if (d->redirectError == Error::UnsupportedRedirect) {
        endWith(Error::UnsupportedRedirect,
                QStringLiteral("Refused a redirect to an address that is not http or https"));
        return;
    }
    if (d->redirectError == Error::InsecureRedirect) {
        endWith(Error::InsecureRedirect,
                QStringLiteral("Refused a redirect from a secure (https) address to an "
                               "insecure one"));
        return;
    }
    ++d->redirects;
    d->url = d->redirectTarget;
    d->freshConnection = false;
    // The login of the new address's own origin, if any: never one of another host's.
    d->challenge = {};
    d->chooseLogin();
    d->post(Private::Event::Redirected, d->url);
    restart();
}

void Transfer::awaitLogin()
{
    if (d->answersTried >= MaxLoginQuestions) {
        reportRefusal();
        return;
    }
    // Asked from the event loop: this runs while the engine reads libcurl's messages.
    d->stall.stop();
    const QPointer<Transfer> self(this);
    d->loginTicket = d->engine->credentials()->await(
        d->url, d->challenge.realm, d->challenge.scheme, d->login, d->startMark,
        [self](std::optional<Prompt::Login> login, bool asked) {
            if (self)
                self->loginAnswered(std::move(login), asked);
        });
}

void Transfer::awaitProxyLogin()
{
    if (d->proxyAnswersTried >= MaxLoginQuestions) {
        reportProxyRefusal();
        return;
    }
    d->stall.stop();
    const QPointer<Transfer> self(this);
    d->loginTicket = d->engine->proxyCredentials()->await(
        d->proxyUrl(), d->proxyChallenge.realm, d->proxyChallenge.scheme, d->proxyLogin,
        d->startMark, [self](std::optional<Prompt::Login> login, bool asked) {
            if (!self)
                return;
            self->d->loginTicket = 0;
            if (!self->d->running)
                return;
            if (!login) {
                self->d->loginDeclined = true;
                self->reportProxyRefusal();
                return;
            }
            if (asked)
                ++self->d->proxyAnswersTried;
            self->d->proxyLogin = std::move(login);
            self->d->proxyLoginScheme = self->d->proxyChallenge.scheme;
            self->d->proxyTunnelChallenged = false;
            self->d->freshConnection = false;
            self->restart();
            if (self->d->running && self->d->attached && self->d->stallTimeout > 0)
                self->d->stall.start(self->d->stallTimeout);
        });
}

void Transfer::reportProxyRefusal()
{
    d->stall.stop();
    if (d->proxyTunnelChallenged) {
        // No response of the site came through the tunnel: the refusal is the failure.
        d->proxyTunnelChallenged = false;
        endWith(Error::ProxyTunnelRefused,
                QStringLiteral("The proxy %1 asks for a login (HTTP 407 Proxy Authentication "
                               "Required)")
                    .arg(Origin::hostAndPort(d->proxyHost, d->proxyPort)));
        return;
    }
    // The 407 is the answer after all.
    d->proxyChallenged = false;
    d->post(Private::Event::Headers);
    d->post(Private::Event::Finished);
}

void Transfer::loginAnswered(std::optional<Prompt::Login> login, bool asked)
{
    d->loginTicket = 0;
    if (!d->running)
        return;
    if (!login) {
        d->loginDeclined = true;
        reportRefusal();
        return;
    }
    if (asked)
        ++d->answersTried;
    d->login = std::move(login);
    d->loginFromUrl = false;
    d->loginScheme = d->challenge.scheme;
    d->freshConnection = false;
    restart();
    if (d->running && d->attached && d->stallTimeout > 0)
        d->stall.start(d->stallTimeout);
}

void Transfer::reportRefusal()
{
    // The 401 is the answer after all.
    d->challenged = false;
    d->stall.stop();
    d->post(Private::Event::Headers);
    d->post(Private::Event::Finished);
}

void Transfer::restart()
{
    d->resetResponse();
    applyOptions();
    if (!d->engine || !d->engine->attach(this)) {
        endWith(Error::Other, QStringLiteral("The transfer could not be started"));
        return;
    }
    d->attached = true;
    d->touch();
}

void Transfer::endWith(Error error, const QString &text)
{
    if (d->attached) {
        d->attached = false;
        if (d->engine)
            d->engine->detach(this);
    }
    d->stall.stop();
    d->error = error;
    d->errorText = text;
    d->post(Private::Event::Finished);
    if (!d->engine) // nobody would deliver it
        QMetaObject::invokeMethod(this, &Transfer::deliver, Qt::QueuedConnection);
}

void Transfer::checkStall()
{
    if (!d->running || !d->attached || d->stallTimeout <= 0)
        return;
    if (d->engine && d->engine->isThrottled(this))
        d->touch(); // held back by the download limit, not by the server
    const qint64 quiet = nowMs() - d->lastProgress;
    if (quiet < d->stallTimeout) {
        d->stall.start(int(d->stallTimeout - quiet));
        return;
    }
    endWith(Error::TimedOut,
            QStringLiteral("Timed out: nothing arrived for %1 ms").arg(d->stallTimeout));
}

void Transfer::deliver()
{
    d->queued = false;
    const QPointer<Transfer> self(this);
    while (self && !d->events.isEmpty()) {
        const auto [event, to] = d->events.takeFirst();
        switch (event) {
        case Private::Event::Connecting:
            emit connecting();
            break;
        case Private::Event::RequestSent:
            emit requestSent();
            break;
        case Private::Event::Redirected:
            emit redirected(to);
            break;
        case Private::Event::Headers:
            emit headersReceived();
            break;
        case Private::Event::Data:
            emit dataReceived();
            break;
        case Private::Event::Finished:
            d->running = false;
            emit finished();
            break;
        }
    }
}

void Transfer::abort()
{
    if (d->loginTicket) {
        if (d->engine)
            d->engine->credentials()->cancelWait(d->loginTicket);
        d->loginTicket = 0;
    }
    if (d->attached) {
        d->attached = false;
        if (d->engine)
            d->engine->detach(this);
    }
    d->stall.stop();
    d->events.clear();
    d->running = false;
}

void Transfer::engineGone()
{
    d->loginTicket = 0;
    d->attached = false;
    d->stall.stop();
    d->events.clear();
    d->running = false;
    d->engine = nullptr;
}

bool Transfer::isRunning() const
{
    return d->running;
}

bool Transfer::loginDeclined() const
{
    return d->loginDeclined;
}

int Transfer::statusCode() const
{
    return d->status;
}

QByteArray Transfer::reasonPhrase() const
{
    return d->reason;
}

QByteArray Transfer::httpVersion() const
{
    return d->version;
}

Transfer::HeaderList Transfer::responseHeaders() const
{
    return d->responseHeaders;
}

QByteArray Transfer::responseHeader(QByteArrayView name) const
{
    return d->header(name);
}

qint64 Transfer::retryAfterSeconds() const
{
    // libcurl reads both forms (seconds, a date) but says 0 for a field that is absent.
    if (d->header("Retry-After").trimmed().isEmpty())
        return -1;
    curl_off_t seconds = 0;
    if (curl_easy_getinfo(d->easy, CURLINFO_RETRY_AFTER, &seconds) != CURLE_OK || seconds < 0)
        return -1;
    return qint64(seconds);
}

qint64 Transfer::contentLength() const
{
    return d->contentLength;
}

qint64 Transfer::bytesReceived() const
{
    return d->received;
}

QByteArray Transfer::takeBody()
{
    return std::exchange(d->body, QByteArray());
}

int Transfer::redirectCount() const
{
    return d->redirects;
}

Transfer::Error Transfer::error() const
{
    return d->error;
}

QString Transfer::errorString() const
{
    return d->errorText;
}
