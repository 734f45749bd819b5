#include "net/TransferPrivate.h"

#include "net/CredentialStore.h"
#include "net/TransferEngine.h"

#include <chrono>
#include <fcntl.h>

namespace {

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

qint64 Transfer::Private::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Transfer::Private::isHttpScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void Transfer::Private::post(Event event, const QUrl &to)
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

void Transfer::Private::resetResponse()
{
    head.clear();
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
    site.challenged = false;
    proxy.newResponse();
}

void Transfer::Private::chooseLogin()
{
    loginFromUrl = urlLogin && CredentialStore::originOf(url) == urlOrigin;
    if (loginFromUrl) {
        site.login = urlLogin;
        site.scheme = CredentialStore::Scheme::Unknown;
    } else {
        site.choose(engine ? engine->credentials() : nullptr, url);
    }
}

void Transfer::Private::headerLine(QByteArrayView line)
{
    touch();
    if (ResponseHead::isStatusLine(line))
        resetResponse(); // a new response: a redirect's, an interim 1xx, or the last one
    if (head.read(line))
        headersComplete();
}

void Transfer::Private::headersComplete()
{
    const int status = head.status();
    if (status >= 100 && status < 200)
        return; // an interim answer; the real one follows
    const QByteArray location = header("Location");
    if (isFollowedRedirect(status) && !location.isEmpty()) {
        follow = true;
        decideRedirect(location);
        return;
    }
    if (!proxy.readChallenge(status, head, url) && status == 401) {
        const CredentialStore::Challenge c =
            CredentialStore::challengeOf(head.values("WWW-Authenticate"));
        if (c.scheme != CredentialStore::Scheme::Unknown) {
            // libcurl may answer it with the login it has (another response follows),
            // or this is the last response: then a login is asked for once libcurl has
            // returned, and the 401 is reported only if none comes.
            site.challenge = c;
            site.challenged = true;
        }
    }
    last = true;
    keepBody = status >= 200 && status < 300;
    bool ok = false;
    const qint64 length = header("Content-Length").toLongLong(&ok);
    contentLength = ok && length >= 0 && header("Transfer-Encoding").isEmpty() ? length : -1;
    if (!site.challenged && !proxy.challenged())
        post(Event::Headers);
}

void Transfer::Private::decideRedirect(const QByteArray &location)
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

size_t Transfer::Private::bodyPiece(const char *data, size_t size)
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

size_t Transfer::Private::onHeader(char *data, size_t size, size_t count, void *self)
{
    static_cast<Private *>(self)->headerLine(QByteArrayView(data, qsizetype(size * count)));
    return size * count;
}

size_t Transfer::Private::onBody(char *data, size_t size, size_t count, void *self)
{
    return static_cast<Private *>(self)->bodyPiece(data, size * count);
}

int Transfer::Private::onSocketOpened(void *self, curl_socket_t socket, curlsocktype purpose)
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

int Transfer::Private::onRequestReady(void *self, char *, char *, int, int localPort)
{
    auto *p = static_cast<Private *>(self);
    p->touch();
    p->localPort = localPort;
    p->post(Event::RequestSent);
    return CURL_PREREQFUNC_OK;
}
