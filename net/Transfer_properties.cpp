// What a transfer is asked to do and what its response said, as its callers read them.

#include "net/Transfer.h"

#include "net/TransferEngine.h"
#include "net/TransferPrivate.h"

#include <utility>

TransferEngine *Transfer::engine() const
{
    return d->engine;
}

QUrl Transfer::url() const
{
    // The condition groups as (running or valid) ? d->url : the rest. Until there is a current
    // URL, the requested one is returned with any user name and password taken out.
    return d->running || d->url.isValid() ? d->url
                                          : d->requestUrl.url().adjusted(QUrl::RemoveUserInfo);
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
        // Appending after the removal also moves the field to the end: A: 1, B: 2, a: 3 leaves B:
        // 2, a: 3. The queue relies on this when it adds an attempt's headers after its own, so
        // the attempt's win.
        d->headers.append(h);
    }
}

QString Transfer::proxyHost() const
{
    return d->proxy.host();
}

int Transfer::proxyPort() const
{
    return d->proxy.port();
}

void Transfer::setProxy(const QString &host, int port)
{
    d->proxy.set(host, port);
}

int Transfer::stallTimeout() const
{
    return d->stallTimeout;
}

void Transfer::setStallTimeout(int milliseconds)
{
    d->stallTimeout = qMax(0, milliseconds);
    // With no transfer running, or one that has already failed, the value is only stored and the
    // timer is left alone.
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
    // An empty sink releases whatever the old one captured. The queue's sink holds a bare
    // FileAttempt pointer, so it is cleared before the transfer is kept for another job.
    d->sink = std::move(sink);
}

void *Transfer::easyHandle() const
{
    return d->easy;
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
    return d->head.status();
}

QByteArray Transfer::reasonPhrase() const
{
    return d->head.reason();
}

QByteArray Transfer::httpVersion() const
{
    return d->head.version();
}

int Transfer::localPort() const
{
    return d->localPort;
}

Transfer::HeaderList Transfer::responseHeaders() const
{
    return d->head.fields();
}

QByteArray Transfer::responseHeader(QByteArrayView name) const
{
    return d->header(name);
}

// Gives -1 when there is no usable wait, which keeps it apart from a server that really asks for 0
// seconds.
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
    // Can be negative, so callers test for >= 0 before comparing it with bytesReceived().
    return d->contentLength;
}

qint64 Transfer::bytesReceived() const
{
    return d->received;
}

QByteArray Transfer::takeBody()
{
    // Moves the buffer out and leaves an empty one, so a second call returns nothing until more
    // has arrived; bytesReceived() is not changed by it.
    return std::exchange(d->body, QByteArray());
}

int Transfer::redirectCount() const
{
    return d->redirects;
}

Transfer::Error Transfer::error() const
{
    // None does not mean success: an HTTP status such as 404 can come with it, so the queue checks
    // statusCode() next.
    return d->error;
}

QString Transfer::errorString() const
{
    return d->errorText;
}
