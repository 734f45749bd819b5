#include "net/HTTPClient.h"

#include "core/AppInfo.h"
#include "core/Convert.h"
#include "core/ErrorTrap.h"
#include "core/PageType.h"
#include "core/SettingsStore.h"
#include "core/SiteUrl.h"
#include "core/WebUrl.h"
#include "net/CredentialStore.h"
#include "net/HTTPClientPrivate.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"

#include <QEventLoop>

namespace {

// The longest a refused answer's rest may keep its connection busy.
constexpr int RetiredStallMs = 5000;

} // namespace

HTTPClient::HTTPClient(QObject *parent) : QObject(parent), d(new Private)
{
    d->transfer = newTransfer();
    restoreStoredSettings();
}

Transfer *HTTPClient::newTransfer()
{
    auto *t = new Transfer(nullptr, this);
    // Only the client's current transfer reports; a retired one finishes on its own.
    connect(t, &Transfer::connecting, this, [this] {
        if (d->active)
            setConnectionState(Connecting);
    });
    connect(t, &Transfer::requestSent, this, [this] {
        if (!d->active)
            return;
        const quint64 gen = d->generation;
        setConnectionState(Connected);
        if (current(gen))
            setProtocolState(WaitingForResponse);
    });
    connect(t, &Transfer::redirected, this, [this](const QUrl &to) {
        if (!d->active)
            return;
        d->url = to;
        setProtocolState(FollowingRedirect);
    });
    connect(t, &Transfer::headersReceived, this, [this] {
        if (d->active)
            onHeaders(d->generation);
    });
    connect(t, &Transfer::dataReceived, this, [this] {
        if (d->active)
            onData(d->generation);
    });
    connect(t, &Transfer::finished, this, [this] {
        if (d->active)
            finish(d->generation);
    });
    return t;
}

// The document ends before its transfer does.
void HTTPClient::releaseTransfer()
{
    Transfer *t = d->transfer;
    if (d->transferStarted)
        d->url = t->url(); // after its redirects
    d->transferStarted = false;
    if (!t->isRunning())
        return;
    const qint64 length = t->contentLength();
    if (t->statusCode() < 300 || length < 0 || length > Transfer::DiscardLimit) {
        t->abort(); // its connection goes with it
        return;
    }
    // A short refusal (a 404 page) is read to its end on its own, so that its connection
    // can serve the next request; the client goes on with a new transfer.
    t->disconnect(this);
    t->setSink({}); // the output file is not its any more
    connect(t, &Transfer::finished, t, &QObject::deleteLater);
    t->setStallTimeout(RetiredStallMs);
    d->transfer = newTransfer();
}

HTTPClient::~HTTPClient()
{
    // Nobody listens any more: end the transfer quietly, leaving no partial file.
    blockSignals(true);
    d->transfer->abort();
    d->file.reset(); // an uncommitted file leaves nothing behind
    delete d;
}

// The proxy and the time-out last applied through the dialogs are kept in the stored
// options; starting with them keeps the proxy named in the status bar the one in use.
void HTTPClient::restoreStoredSettings()
{
    SettingsStore &store = settingsStore();
    const QString app = AppInfo::applicationName();
    auto read = [&](const QString &section, const QString &key, auto apply) {
        const QString text = store.read(app, section, key).trimmed();
        if (text.isEmpty())
            return;
        try {
            apply(text);
        } catch (const TrapError &) {
            // A value the options cannot read either; the setting keeps its default.
        }
    };
    read(QStringLiteral("Proxy"), QStringLiteral("Enabled"),
         [&](const QString &t) { d->proxyEnabled = Convert::toBool(t); });
    read(QStringLiteral("Proxy"), QStringLiteral("Host"),
         [&](const QString &t) { d->proxyHost = t; });
    read(QStringLiteral("Proxy"), QStringLiteral("Port"),
         [&](const QString &t) { d->proxyPort = Convert::toInt32(t); });
    read(QStringLiteral("Options"), QStringLiteral("TimeOut"),
         [&](const QString &t) { d->timeout = qMax(0, Convert::toInt32(t)); });
}

bool HTTPClient::current(quint64 generation) const
{
    return d->active && generation == d->generation;
}

void HTTPClient::GetDoc(const QString &url, const QString &headers, const QString &outputFile)
{
    if (d->active)
        Cancel();

    const quint64 gen = ++d->generation;
    d->active = true;
    // A login in the address serves this request; no text ever shows it.
    // Read as a browser reads an address, and sent as read; what that refuses as QUrl reads it,
    // for the message that names it.
    const std::optional<WebUrl> web = WebUrl::parse(url);
    d->requestUrl = web ? RequestUrl(*web) : RequestUrl(QUrl(url.trimmed()));
    d->url = d->requestUrl.url().adjusted(QUrl::RemoveUserInfo);
    d->total = 0;
    d->received = 0;
    d->cancelled = false;
    d->transferStarted = false;
    d->failNumber = 0;
    d->failure.clear();
    d->fileType.clear();
    d->outcome = Outcome::Running;
    d->lastError.clear();
    d->decoder.reset();
    d->file.reset();
    if (!outputFile.isEmpty())
        d->file =
            std::make_unique<FileAttempt>(outputFile, QString(), QByteArray(), d->syncOutputFiles);

    // Before anything else can happen: whoever waits for this document sees it begin.
    DocumentOutput begin;
    begin.State = DocBegin;
    begin.Url = d->url;
    begin.ToFile = bool(d->file);
    emit DocOutput(begin);
    if (!current(gen))
        return; // a handler cancelled it or asked for another document

    start(gen, url, headers);
    if (d->blocking)
        waitFor(gen);
}

void HTTPClient::start(quint64 gen, const QString &url, const QString &headers)
{
    if (!d->requestUrl.isHttp()) {
        fail(gen, RequestFailedNumber,
             QStringLiteral("Not a valid http or https address: %1")
                 .arg(SiteUrl::withoutLogin(url.trimmed())));
        return;
    }
    QString proxyHost;
    if (d->proxyEnabled && !d->proxyHost.trimmed().isEmpty()) {
        if (d->proxyPort < 1 || d->proxyPort > 65535) {
            fail(gen, RequestFailedNumber,
                 QStringLiteral("The proxy port %1 is not a valid port").arg(d->proxyPort));
            return;
        }
        proxyHost = d->proxyHost.trimmed();
    }
    if (d->file && !d->file->open(false)) {
        fail(gen, RequestFailedNumber, d->file->failure());
        return;
    }

    Transfer::HeaderList fields{
        {"User-Agent", AppInfo::userAgent()},
        // Bytes as the server stores them: the announced length is what arrives, and a
        // compressed file is saved as it is on the server. Said outright, since a request
        // without the field would allow any coding.
        {"Accept-Encoding", "identity"},
    };
    for (const QString &line : headers.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            fields.append(
                {line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toLatin1()});
    }
    Transfer *t = d->transfer;
    t->setUrl(d->requestUrl);
    t->setHeaders(fields);
    t->setProxy(proxyHost, d->proxyPort);
    t->setStallTimeout(d->timeout);
    if (d->file) {
        FileAttempt *file = d->file.get();
        t->setSink([file, t](QByteArrayView data) { return file->take(*t, data); });
    } else {
        t->setSink({});
    }

    setProtocolState(SendingRequest);
    if (!current(gen))
        return;
    setConnectionState(ResolvingHost);
    if (!current(gen))
        return;
    d->transferStarted = true;
    t->start();
}

void HTTPClient::onHeaders(quint64 gen)
{
    if (!current(gen))
        return;
    Transfer *t = d->transfer;
    d->url = t->url();
    const int status = t->statusCode();
    if ((status == 401 || status == 407) && t->loginDeclined()) {
        // The user cancelled the login box: the request ends as cancelled, reporting nothing.
        d->cancelled = true;
        t->abort();
        finish(gen);
        return;
    }
    if (status >= 300) {
        // The document's own answer refuses it.
        const QString reason = QString::fromLatin1(t->reasonPhrase()).trimmed();
        QString text;
        if (status < 400)
            text = QStringLiteral("HTTP %1: a redirect that was not followed").arg(status);
        else if (reason.isEmpty())
            text = QStringLiteral("HTTP %1").arg(status);
        else
            text = QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
        fail(gen, status, text);
        return;
    }
    d->total = qMax<qint64>(0, t->contentLength());
    if (!d->file && d->stopAtFiles && !PageType::isPage(t->responseHeader("Content-Type"))) {
        // A file, whatever its size: the caller offers to copy it instead.
        d->fileType = t->responseHeader("Content-Type");
        d->cancelled = true;
        t->abort();
        finish(gen);
        return;
    }
    if (!d->file) {
        if (d->total > MaxPageBytes) {
            fail(gen, RequestFailedNumber,
                 QStringLiteral("The document is larger than 64 MiB (%1 bytes); a page that "
                                "large is not read")
                     .arg(d->total));
            return;
        }
        d->decoder.emplace(PageTextDecoder::charsetOf(t->responseHeader("Content-Type")));
    }
    setProtocolState(ReceivingResponse);
    if (!current(gen))
        return;
    DocumentOutput headers;
    headers.State = DocHeaders;
    headers.BytesTotal = d->total;
    headers.Url = d->url;
    headers.ToFile = bool(d->file);
    emit DocOutput(headers);
}

void HTTPClient::onData(quint64 gen)
{
    if (!current(gen) || (!d->file && !d->decoder))
        return;
    DocumentOutput block;
    block.State = DocData;
    block.BytesTotal = d->total;
    block.Url = d->url;
    block.ToFile = bool(d->file);
    if (d->file) {
        // Already in the file: one notification for everything that came.
        const qint64 now = d->transfer->bytesReceived();
        if (now == d->received)
            return;
        d->received = now;
    } else {
        const QByteArray data = d->transfer->takeBody();
        if (data.isEmpty())
            return;
        d->received += data.size();
        if (d->received > MaxPageBytes) {
            fail(gen, RequestFailedNumber,
                 QStringLiteral("The document is larger than 64 MiB; a page that large is "
                                "not read"));
            return;
        }
        // The decoder keeps a character cut between two blocks for the next one.
        block.Data = d->decoder->decode(data);
    }
    block.BytesTransferred = d->received;
    emit DocOutput(block);
}

void HTTPClient::fail(quint64 gen, int number, const QString &description)
{
    if (!current(gen))
        return;
    if (d->failure.isEmpty()) {
        d->failNumber = number;
        d->failure = description;
    }
    releaseTransfer();
    finish(gen);
}

void HTTPClient::Cancel()
{
    if (!d->active)
        return;
    const quint64 gen = d->generation;
    d->cancelled = true;
    d->transfer->abort();
    finish(gen);
}

void HTTPClient::finish(quint64 gen)
{
    if (!current(gen))
        return;
    d->active = false; // from here on, this request is over whatever a handler does
    Transfer *t = d->transfer;
    if (t->isRunning())
        t->abort();

    // A login box the user cancelled (a proxy's tunnel among them) ends it as cancelled.
    if (t->loginDeclined() && d->failure.isEmpty())
        d->cancelled = true;
    Ending end = ending();
    if (d->transferStarted)
        d->url = t->url(); // after its redirects
    const bool toFile = bool(d->file);
    settleOutput(end);
    d->decoder.reset();
    d->outcome = end.outcome;
    d->lastError = end.outcome == Outcome::Cancelled ? QStringLiteral("Cancelled") : end.failure;
    d->endedGeneration = gen;
    reportEnding(end, toFile);
}

HTTPClient::Ending HTTPClient::ending() const
{
    const Transfer *t = d->transfer;
    Ending end;
    end.failure = d->failure;
    end.number = d->failNumber;
    if (!end.failure.isEmpty()) {
        end.outcome = Outcome::Failed;
    } else if (d->cancelled) {
        end.outcome = Outcome::Cancelled;
    } else if (t->error() == Transfer::Error::TimedOut) {
        end.outcome = Outcome::TimedOut;
        end.number = RequestFailedNumber;
        end.failure = t->errorString();
    } else if (t->error() == Transfer::Error::Write && d->file) {
        end.outcome = Outcome::Failed;
        end.number = RequestFailedNumber;
        end.failure = d->file->failure();
    } else if (t->error() != Transfer::Error::None) {
        end.outcome = Outcome::Failed;
        end.number = RequestFailedNumber;
        end.failure = t->errorString();
    } else if (d->total > 0 && d->received != d->total) {
        // A guard: the engine reports a body cut short as an error of its own.
        end.outcome = Outcome::Failed;
        end.number = RequestFailedNumber;
        end.failure = QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                          .arg(d->received)
                          .arg(d->total);
    }
    end.delivered = d->received;
    return end;
}

void HTTPClient::settleOutput(Ending &end)
{
    if (d->file) {
        // Complete under its name, or nothing: the queue's files end the same way.
        if (end.outcome == Outcome::Succeeded && !d->file->commit()) {
            end.outcome = Outcome::Failed;
            end.number = RequestFailedNumber;
            end.failure = d->file->failure();
        }
        if (end.outcome != Outcome::Succeeded) {
            d->file->discard();
            end.delivered = 0;
        }
        d->file.reset();
    } else {
        if (end.outcome == Outcome::Succeeded && d->decoder)
            end.tail = d->decoder->finish();
        if (end.outcome == Outcome::Failed || end.outcome == Outcome::TimedOut)
            end.delivered = 0;
    }
}

void HTTPClient::reportEnding(const Ending &end, bool toFile)
{
    const QUrl url = d->url;
    auto output = [&](int state, qint64 transferred, const QString &data) {
        DocumentOutput doc;
        doc.State = state;
        doc.BytesTotal = d->total;
        doc.BytesTransferred = transferred;
        doc.Data = data;
        doc.Url = url;
        doc.ToFile = toFile;
        return doc;
    };

    setConnectionState(Disconnected);
    setProtocolState(end.outcome == Outcome::Cancelled ? RequestCancelled : ProtocolIdle);
    if (!end.tail.isEmpty())
        emit DocOutput(output(DocData, d->received, end.tail));
    if (!end.failure.isEmpty() && end.outcome != Outcome::Succeeded) {
        d->errors.append(end.failure);
        emit Error(end.number, end.failure);
        emit DocOutput(output(DocError, d->received, {}));
    }
    emit DocOutput(output(DocEnd, end.delivered, {}));
    for (QEventLoop *loop : std::as_const(d->waits))
        loop->quit();
}

// Blocking mode: a nested event loop, so window events (a Cancel among them) keep running.
void HTTPClient::waitFor(quint64 gen)
{
    while (d->endedGeneration < gen) {
        QEventLoop loop;
        d->waits.insert(&loop);
        loop.exec();
        d->waits.remove(&loop);
    }
}
