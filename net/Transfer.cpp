#include "net/Transfer.h"

#include "net/CredentialStore.h"
#include "net/TransferEngine.h"
#include "net/TransferFailure.h"
#include "net/TransferPrivate.h"

#include <QPointer>

namespace {

// Bytes libcurl reads at once: large pieces for large files, one piece for a small one.
constexpr long ReceiveBuffer = 128 * 1024;

} // namespace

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

void Transfer::setUrl(const RequestUrl &url)
{
    d->requestUrl = url;
    if (!d->running)
        d->url.clear();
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
    d->url = d->requestUrl.url();
    d->urlLogin.reset();
    d->urlOrigin.clear();
    if (!d->url.userInfo().isEmpty()) {
        // Used for this address's origin and kept nowhere; the address goes on without it.
        d->urlLogin =
            Prompt::Login{d->url.userName(QUrl::FullyDecoded), d->url.password(QUrl::FullyDecoded)};
        d->urlOrigin = CredentialStore::originOf(d->url);
        d->url.setUserInfo(QString());
    }
    d->site.reset();
    d->loginDeclined = false;
    d->proxy.begin(d->engine ? d->engine->proxyCredentials() : nullptr);
    d->running = true;

    // A link's host that QUrl cannot hold ("http://./") is asked for as a browser asks.
    if (!d->requestUrl.isHttp()) {
        endWith(Error::InvalidRequest, QStringLiteral("Not a valid http or https address: %1")
                                           .arg(d->requestUrl.url().toString()));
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
    d->localPort = 0;
    // The link's own text until a redirect; after one, the address it led to.
    const QString text = d->redirects == 0 ? d->requestUrl.sentText() : QString();
    const QByteArray address = text.isEmpty()
                                   ? d->url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
                                   : text.toLatin1();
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
        d->caBundleSet.clear();
    } else if (!d->caBundleSet.isSharedWith(bundle)) {
        curl_blob blob{const_cast<char *>(bundle.constData()), size_t(bundle.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        d->caBundleSet = bundle;
    }

    curl_slist_free_all(d->headerList);
    d->headerList = nullptr;
    for (const auto &[name, value] : std::as_const(d->headers)) {
        // "Name;" is how libcurl sends a field with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        d->headerList = curl_slist_append(d->headerList, line.constData());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, d->headerList);

    d->proxy.applyTo(e);

    // A login only for the origin it belongs to (chooseLogin); none for any other address.
    if (d->site.login) {
        curl_easy_setopt(e, CURLOPT_USERNAME, d->site.login->user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, d->site.login->password.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, d->site.curlSchemes());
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
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &TransferEngine::closeSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, d->engine.data());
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
    if (retriedOnFreshConnection(result))
        return;
    if (result != CURLE_OK) {
        requestFailed(result);
        return;
    }
    if (!d->follow) {
        responseComplete();
        return;
    }
    followRedirect();
}

bool Transfer::retriedOnFreshConnection(int result)
{
    if ((result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_WEIRD_SERVER_REPLY) &&
        d->head.status() == 0 && !d->freshConnection) {
        // No answer but bytes that are none. On a connection used before, they are the
        // rest of an earlier answer that was longer than it said (the connection only
        // looked idle when it was chosen): ask once more, on a new connection.
        long connections = 0;
        curl_easy_getinfo(d->easy, CURLINFO_NUM_CONNECTS, &connections);
        if (connections == 0) {
            d->freshConnection = true;
            restart();
            return true;
        }
    }
    return false;
}

void Transfer::requestFailed(int result)
{
    // A tunnel (https through the proxy) the proxy refused for want of a login.
    long tunnel = 0;
    curl_easy_getinfo(d->easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (d->engine && d->proxy.askAfterTunnelRefusal(tunnel, d->loginDeclined)) {
        awaitProxyLogin();
        return;
    }
    TransferFailure::Facts facts;
    facts.result = result;
    facts.easy = d->easy;
    facts.errorBuffer = d->errorBuffer;
    facts.url = d->url;
    facts.host = d->url.isValid() ? d->url.host() : d->requestUrl.host();
    facts.proxy = &d->proxy;
    facts.received = d->received;
    facts.contentLength = d->contentLength;
    facts.sinkFailed = d->sinkFailed;
    const auto [error, text] = TransferFailure::describe(facts);
    endWith(error, text);
}

void Transfer::responseComplete()
{
    if (d->proxy.challenged() && d->engine) {
        awaitProxyLogin();
        return;
    }
    if (d->site.challenged && d->engine) {
        awaitLogin();
        return;
    }
    if (d->engine)
        d->proxy.accepted(d->engine->proxyCredentials(), d->head.status());
    if (d->site.login && !d->loginFromUrl &&
        d->site.challenge.scheme != CredentialStore::Scheme::Unknown && d->engine)
        d->site.accepted(d->engine->credentials(), d->url);
    d->stall.stop();
    d->post(Private::Event::Finished);
}

void Transfer::followRedirect()
{
    // The same request again, to the new address.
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
    d->site.challenge = {};
    d->chooseLogin();
    d->post(Private::Event::Redirected, d->url);
    restart();
}

void Transfer::awaitLogin()
{
    if (!d->site.mayAsk()) {
        reportRefusal();
        return;
    }
    // Asked from the event loop: this runs while the engine reads libcurl's messages.
    d->stall.stop();
    const QPointer<Transfer> self(this);
    d->loginTicket = d->site.await(d->engine->credentials(), d->url, d->startMark,
                                   [self](std::optional<Prompt::Login> login, bool asked) {
                                       if (self)
                                           self->loginAnswered(std::move(login), asked);
                                   });
}

void Transfer::awaitProxyLogin()
{
    if (!d->proxy.mayAsk()) {
        reportProxyRefusal();
        return;
    }
    d->stall.stop();
    const QPointer<Transfer> self(this);
    d->loginTicket =
        d->proxy.await(d->engine->proxyCredentials(), d->startMark,
                       [self](std::optional<Prompt::Login> login, bool asked) {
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
                           self->d->proxy.answered(std::move(*login), asked);
                           self->d->freshConnection = false;
                           self->restart();
                           if (self->d->running && self->d->attached && self->d->stallTimeout > 0)
                               self->d->stall.start(self->d->stallTimeout);
                       });
}

void Transfer::reportProxyRefusal()
{
    d->stall.stop();
    if (d->proxy.takeTunnelRefusal()) {
        // No response of the site came through the tunnel: the refusal is the failure.
        endWith(Error::ProxyTunnelRefused,
                QStringLiteral("The proxy %1 asks for a login (HTTP 407 Proxy Authentication "
                               "Required)")
                    .arg(d->proxy.name()));
        return;
    }
    // The 407 is the answer after all.
    d->proxy.clearChallenge();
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
    d->site.answered(std::move(*login), asked);
    d->loginFromUrl = false;
    d->freshConnection = false;
    restart();
    if (d->running && d->attached && d->stallTimeout > 0)
        d->stall.start(d->stallTimeout);
}

void Transfer::reportRefusal()
{
    // The 401 is the answer after all.
    d->site.challenged = false;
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
    const qint64 quiet = Private::nowMs() - d->lastProgress;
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
