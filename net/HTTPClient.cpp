#include "net/HTTPClient.h"

#include "core/AppInfo.h"
#include "core/Convert.h"
#include "core/ErrorTrap.h"
#include "core/SettingsStore.h"
#include "net/AtomicFileWriter.h"
#include "net/PageTextDecoder.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Redirects beyond this many are taken as a loop.
constexpr int MaxRedirects = 20;
// The most that waits unread inside the network layer: a slow disk slows the download
// instead of filling memory.
constexpr qint64 ReadBuffer = 1024 * 1024;
// A file's data is read in pieces of this size into one buffer that is used again and again.
constexpr qsizetype FileReadPiece = 256 * 1024;

QString describeNetworkError(QNetworkReply *reply, qint64 received, qint64 total,
                             const QNetworkProxy &proxy)
{
    // Through a proxy, a refused or unknown host is the proxy: the site was never reached.
    const bool viaProxy = proxy.type() == QNetworkProxy::HttpProxy;
    const QString proxyName = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        if (viaProxy)
            return QStringLiteral("Connection to the proxy %1 refused").arg(proxyName);
        return QStringLiteral("Connection refused by %1").arg(reply->url().authority());
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        if (viaProxy)
            return QStringLiteral("Proxy host %1 not found").arg(proxy.hostName());
        return QStringLiteral("Host %1 not found").arg(reply->url().host());
    case QNetworkReply::RemoteHostClosedError:
        return total > 0
                   ? QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                         .arg(received)
                         .arg(total)
                   : QStringLiteral("Connection closed by the server after %1 bytes").arg(received);
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("Too many redirects (more than %1): the site redirects in a loop")
            .arg(MaxRedirects);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Refused a redirect from a secure (https) address to an "
                              "insecure one");
    case QNetworkReply::ProtocolUnknownError: // addresses are checked; only a redirect gets here
        return QStringLiteral("Refused a redirect to an address that is not http or https");
    default:
        return reply->errorString();
    }
}

} // namespace

struct HTTPClient::Private {
    QNetworkAccessManager *manager = nullptr;
    QTimer stallTimer;

    bool blocking = false;
    qint32 remotePort = 80;
    qint32 timeout = 0;
    bool proxyEnabled = false;
    QString proxyHost;
    qint32 proxyPort = 0;
    QStringList errors;
    int state = Disconnected;
    int protocolState = ProtocolIdle;

    // The running request (generation counts requests; a stale signal carries an old one).
    quint64 generation = 0;
    quint64 endedGeneration = 0;
    bool active = false;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<AtomicFileWriter> file;
    bool syncOutputFiles = true;
    QByteArray readBuffer; // for files; kept between requests
    std::optional<PageTextDecoder> decoder;
    QSet<QEventLoop *> waits;
    QUrl url;
    qint64 total = 0;
    qint64 received = 0;
    bool headersSeen = false;
    bool cancelled = false;
    bool timedOut = false;
    int failNumber = 0;
    QString failure;

    // The last request's result.
    Outcome outcome = Outcome::None;
    QString lastError;
};

HTTPClient::HTTPClient(QObject *parent) : QObject(parent), d(new Private)
{
    d->manager = new QNetworkAccessManager(this);
    d->manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    d->stallTimer.setSingleShot(true);
    restoreStoredSettings();
}

HTTPClient::~HTTPClient()
{
    // Nobody listens any more: end the transfer quietly, leaving no partial file.
    blockSignals(true);
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->abort();
    }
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
    d->url = QUrl(url.trimmed());
    d->total = 0;
    d->received = 0;
    d->headersSeen = false;
    d->cancelled = false;
    d->timedOut = false;
    d->failNumber = 0;
    d->failure.clear();
    d->outcome = Outcome::Running;
    d->lastError.clear();
    d->decoder.reset();
    d->file.reset();
    if (!outputFile.isEmpty()) {
        d->file = std::make_unique<AtomicFileWriter>(outputFile);
        d->file->setSyncOnCommit(d->syncOutputFiles);
    }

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
    const QUrl &u = d->url;
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(gen, RequestFailedNumber,
             QStringLiteral("Not a valid http or https address: %1").arg(url.trimmed()));
        return;
    }
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (d->proxyEnabled && !d->proxyHost.trimmed().isEmpty()) {
        if (d->proxyPort < 1 || d->proxyPort > 65535) {
            fail(gen, RequestFailedNumber,
                 QStringLiteral("The proxy port %1 is not a valid port").arg(d->proxyPort));
            return;
        }
        proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, d->proxyHost.trimmed(), quint16(d->proxyPort));
    }
    if (d->file && !d->file->open()) {
        fail(
            gen, RequestFailedNumber,
            QStringLiteral("Cannot write %1: %2").arg(d->file->fileName(), d->file->errorString()));
        return;
    }

    QNetworkRequest request(u);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      AppInfo::title() + QLatin1Char('/') + AppInfo::versionText());
    // Bytes as the server stores them: the announced length is what arrives, and a
    // compressed file is saved as it is on the server.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const QString &line : headers.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            request.setRawHeader(line.left(colon).trimmed().toLatin1(),
                                 line.mid(colon + 1).trimmed().toLatin1());
    }
    d->manager->setProxy(proxy);

    QNetworkReply *reply = d->manager->get(request);
    d->reply = reply;
    reply->setReadBufferSize(ReadBuffer);
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this, gen] {
        if (!current(gen))
            return;
        touch();
        setConnectionState(Connecting);
    });
    connect(reply, &QNetworkReply::requestSent, this, [this, gen] {
        if (!current(gen))
            return;
        touch();
        setConnectionState(Connected);
        setProtocolState(WaitingForResponse);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, gen] { onMetaData(gen); });
    connect(reply, &QNetworkReply::readyRead, this, [this, gen] { onReadyRead(gen); });
    connect(reply, &QNetworkReply::redirected, this,
            [this, gen](const QUrl &target) { onRedirected(gen, target); });
    connect(reply, &QNetworkReply::finished, this, [this, gen] { finish(gen); });
    connect(&d->stallTimer, &QTimer::timeout, reply, [this, gen] { onStalled(gen); });

    setProtocolState(SendingRequest);
    setConnectionState(ResolvingHost);
    touch();
}

// Progress of any kind restarts the time-out.
void HTTPClient::touch()
{
    if (d->timeout > 0)
        d->stallTimer.start(d->timeout);
    else
        d->stallTimer.stop();
}

void HTTPClient::onRedirected(quint64 gen, const QUrl &target)
{
    if (!current(gen))
        return;
    touch();
    d->url = target;
    setProtocolState(FollowingRedirect);
}

void HTTPClient::onMetaData(quint64 gen)
{
    if (!current(gen) || d->headersSeen || !d->reply)
        return;
    QNetworkReply *reply = d->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that is being followed is not the document.
    if (status >= 300 && status < 400 && reply->hasRawHeader("Location"))
        return;
    touch();
    d->headersSeen = true;
    d->url = reply->url();
    if (status >= 400) {
        const QString reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        fail(gen, status,
             reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                              : QStringLiteral("HTTP %1 %2").arg(status).arg(reason));
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    d->total = length.isValid() ? qMax<qint64>(0, length.toLongLong()) : 0;
    if (!d->file) {
        if (d->total > MaxPageBytes) {
            fail(gen, RequestFailedNumber,
                 QStringLiteral("The document is larger than 64 MiB (%1 bytes); a page that "
                                "large is not read")
                     .arg(d->total));
            return;
        }
        d->decoder.emplace(PageTextDecoder::charsetOf(
            reply->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1()));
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

void HTTPClient::onReadyRead(quint64 gen)
{
    if (!current(gen) || !d->reply)
        return;
    if (!d->headersSeen) {
        onMetaData(gen);
        if (!current(gen) || !d->headersSeen)
            return;
    }
    DocumentOutput block;
    block.State = DocData;
    block.BytesTotal = d->total;
    block.Url = d->url;
    block.ToFile = bool(d->file);
    if (d->file) {
        // Everything that is there, through one buffer straight into the file; one
        // notification for all of it.
        if (d->readBuffer.size() != FileReadPiece)
            d->readBuffer.resize(FileReadPiece);
        qint64 arrived = 0;
        for (;;) {
            const qint64 n = d->reply->read(d->readBuffer.data(), d->readBuffer.size());
            if (n <= 0)
                break;
            arrived += n;
            if (!d->file->write(QByteArrayView(d->readBuffer.constData(), n))) {
                fail(gen, RequestFailedNumber,
                     QStringLiteral("Cannot write %1: %2")
                         .arg(d->file->fileName(), d->file->errorString()));
                return;
            }
        }
        if (arrived == 0)
            return;
        d->received += arrived;
    } else {
        const QByteArray data = d->reply->readAll();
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
    touch();
    block.BytesTransferred = d->received;
    emit DocOutput(block);
}

void HTTPClient::onStalled(quint64 gen)
{
    if (!current(gen))
        return;
    d->timedOut = true;
    fail(gen, RequestFailedNumber,
         QStringLiteral("Timed out: nothing arrived for %1 ms").arg(d->timeout));
}

void HTTPClient::fail(quint64 gen, int number, const QString &description)
{
    if (!current(gen))
        return;
    if (d->failure.isEmpty()) {
        d->failNumber = number;
        d->failure = description;
    }
    // Abort ends the transfer at once (Qt emits finished inside it). A refused status is
    // only dropped: the network layer reports that status as an error of its own right
    // after the headers, and an abort in between would be a second error for the reply.
    // Dropping it (finish deletes it) ends the transfer all the same.
    if (d->reply && d->reply->error() == QNetworkReply::NoError && number < 400)
        d->reply->abort();
    finish(gen);
}

void HTTPClient::Cancel()
{
    if (!d->active)
        return;
    const quint64 gen = d->generation;
    d->cancelled = true;
    if (d->reply)
        d->reply->abort();
    finish(gen);
}

void HTTPClient::finish(quint64 gen)
{
    if (!current(gen))
        return;
    d->active = false; // from here on, this request is over whatever a handler does
    d->stallTimer.stop();
    QNetworkReply *reply = d->reply;
    d->reply = nullptr;
    if (reply) {
        reply->disconnect(this);
        d->stallTimer.disconnect(reply);
        reply->deleteLater();
    }

    // What became of it.
    QString failure = d->failure;
    int number = d->failNumber;
    Outcome outcome = Outcome::Succeeded;
    if (!failure.isEmpty()) {
        outcome = d->timedOut ? Outcome::TimedOut : Outcome::Failed;
    } else if (d->cancelled) {
        outcome = Outcome::Cancelled;
    } else if (reply && reply->error() != QNetworkReply::NoError) {
        outcome = Outcome::Failed;
        number = RequestFailedNumber;
        failure = describeNetworkError(reply, d->received, d->total, d->manager->proxy());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400) { // a status that never reached the headers step
            number = status;
            failure =
                QStringLiteral("HTTP %1 %2")
                    .arg(status)
                    .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                    .trimmed();
        }
    } else if (d->total > 0 && d->received != d->total) {
        // The network layer does not always notice a connection closed early.
        outcome = Outcome::Failed;
        number = RequestFailedNumber;
        failure = QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                      .arg(d->received)
                      .arg(d->total);
    } else if (reply) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400) {
            outcome = Outcome::Failed;
            number = status;
            failure = QStringLiteral("HTTP %1").arg(status);
        } else if (status >= 300) {
            outcome = Outcome::Failed;
            number = status;
            failure = QStringLiteral("HTTP %1: a redirect that was not followed").arg(status);
        }
    }

    if (reply)
        d->url = reply->url();
    QString tail;
    qint64 delivered = d->received;
    const bool toFile = bool(d->file);
    if (d->file) {
        if (outcome == Outcome::Succeeded && !d->file->commit()) {
            outcome = Outcome::Failed;
            number = RequestFailedNumber;
            failure = QStringLiteral("Cannot save %1: %2")
                          .arg(d->file->fileName(), d->file->errorString());
        }
        if (outcome != Outcome::Succeeded) {
            d->file->cancel();
            delivered = 0;
        }
        d->file.reset();
    } else {
        if (outcome == Outcome::Succeeded && d->decoder)
            tail = d->decoder->finish();
        if (outcome == Outcome::Failed || outcome == Outcome::TimedOut)
            delivered = 0;
    }
    d->decoder.reset();
    d->outcome = outcome;
    d->lastError = outcome == Outcome::Cancelled ? QStringLiteral("Cancelled") : failure;
    d->endedGeneration = gen;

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
    setProtocolState(outcome == Outcome::Cancelled ? RequestCancelled : ProtocolIdle);
    if (!tail.isEmpty())
        emit DocOutput(output(DocData, d->received, tail));
    if (!failure.isEmpty() && outcome != Outcome::Succeeded) {
        d->errors.append(failure);
        emit Error(number, failure);
        emit DocOutput(output(DocError, d->received, {}));
    }
    emit DocOutput(output(DocEnd, delivered, {}));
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

void HTTPClient::setConnectionState(int state)
{
    if (d->state == state)
        return;
    d->state = state;
    emit StateChanged(state);
}

void HTTPClient::setProtocolState(int state)
{
    if (d->protocolState == state)
        return;
    d->protocolState = state;
    emit ProtocolStateChanged(state);
}

QString HTTPClient::connectionStateText(int state)
{
    switch (state) {
    case Disconnected:
        return QStringLiteral("Disconnected");
    case ResolvingHost:
        return QStringLiteral("Resolving host");
    case Connecting:
        return QStringLiteral("Connecting");
    case Connected:
        return QStringLiteral("Connected");
    default:
        return QString::number(state);
    }
}

QString HTTPClient::protocolStateText(int state)
{
    switch (state) {
    case ProtocolIdle:
        return QStringLiteral("Idle");
    case SendingRequest:
        return QStringLiteral("Sending request");
    case WaitingForResponse:
        return QStringLiteral("Waiting for response");
    case ReceivingResponse:
        return QStringLiteral("Receiving response");
    case FollowingRedirect:
        return QStringLiteral("Following redirect");
    case RequestCancelled:
        return QStringLiteral("Cancelled");
    default:
        return QString::number(state);
    }
}

bool HTTPClient::Busy() const
{
    return d->active;
}
bool HTTPClient::syncOutputFiles() const
{
    return d->syncOutputFiles;
}
void HTTPClient::setSyncOutputFiles(bool sync)
{
    d->syncOutputFiles = sync;
}
bool HTTPClient::Blocking() const
{
    return d->blocking;
}
void HTTPClient::setBlocking(bool b)
{
    d->blocking = b;
}
qint32 HTTPClient::RemotePort() const
{
    return d->remotePort;
}
void HTTPClient::setRemotePort(qint32 p)
{
    d->remotePort = p;
}

qint32 HTTPClient::Timeout(int index) const
{
    return index == 2 ? d->timeout : 0;
}

void HTTPClient::setTimeout(int index, qint32 ms)
{
    if (index != 2)
        return; // the only kind of time-out this client has
    d->timeout = qMax(0, ms);
    if (d->active)
        touch();
}

bool HTTPClient::ProxyEnabled() const
{
    return d->proxyEnabled;
}
void HTTPClient::setProxyEnabled(bool e)
{
    d->proxyEnabled = e;
}
QString HTTPClient::ProxyHost() const
{
    return d->proxyHost;
}
void HTTPClient::setProxyHost(const QString &h)
{
    d->proxyHost = h;
}
qint32 HTTPClient::ProxyPort() const
{
    return d->proxyPort;
}
void HTTPClient::setProxyPort(qint32 p)
{
    d->proxyPort = p;
}
int HTTPClient::ErrorCount() const
{
    return int(d->errors.size());
}
QString HTTPClient::ErrorDescription(int i) const
{
    return d->errors.value(i - 1);
}
void HTTPClient::ClearErrors()
{
    d->errors.clear();
}
int HTTPClient::State() const
{
    return d->state;
}
QString HTTPClient::StateText() const
{
    return connectionStateText(d->state);
}
int HTTPClient::ProtocolState() const
{
    return d->protocolState;
}
QString HTTPClient::ProtocolStateText() const
{
    return protocolStateText(d->protocolState);
}
QUrl HTTPClient::FinalUrl() const
{
    return d->url;
}
HTTPClient::Outcome HTTPClient::LastOutcome() const
{
    return d->outcome;
}
bool HTTPClient::LastSucceeded() const
{
    return d->outcome == Outcome::Succeeded;
}
QString HTTPClient::LastErrorText() const
{
    return d->lastError;
}
