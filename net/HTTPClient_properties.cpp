// The page client's settings, states and last result, as its window reads and sets them.

#include "net/HTTPClientPrivate.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"

// The new state is stored before the signal goes out, so a handler reading State() sees it. A
// directly connected handler may cancel or start a request inside the emit, which is why callers
// check current(gen) before going on.
void HTTPClient::setConnectionState(int state)
{
    if (d->state == state)
        return;
    d->state = state;
    emit StateChanged(state);
}

// Keeps the same rule as setConnectionState(): a repeated state emits nothing, so two
// FollowingRedirect in a row signal once, although d->url moves both times.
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
    // A value outside the enum is shown as its number, 7 as "7".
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

// Already false when finish() reports the ending, so a DocEnd handler can call GetDoc() without
// cancelling anything.
bool HTTPClient::Busy() const
{
    return d->active;
}
bool HTTPClient::syncOutputFiles() const
{
    return d->syncOutputFiles;
}
// GetDoc() hands the value to each FileAttempt it creates, so a change reaches the next request's
// file, not one being written.
void HTTPClient::setSyncOutputFiles(bool sync)
{
    d->syncOutputFiles = sync;
}
bool HTTPClient::Blocking() const
{
    return d->blocking;
}
// GetDoc() reads this after start(); switching it off later does not end a wait already running.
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
    // A negative value becomes 0, which means no time-out.
    d->timeout = qMax(0, ms);
    // start() gave the running transfer its own copy of the value, so it must be told too.
    if (d->active)
        d->transfer->setStallTimeout(d->timeout); // counts anew from now
}

bool HTTPClient::ProxyEnabled() const
{
    return d->proxyEnabled;
}
// Proxy settings are read in start(), so a change applies from the next request.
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
// Stored unchecked: start() fails a request whose enabled proxy has a port outside 1 to 65535.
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
    // Item 1 is index 0; value() returns an empty string for an item outside the list, such as 0.
    return d->errors.value(i - 1);
}
void HTTPClient::ClearErrors()
{
    d->errors.clear();
}
// Appended before the signal, so a handler finds it counted. The last request's outcome and text
// stay as they are.
void HTTPClient::addError(int number, const QString &description)
{
    d->errors.append(description);
    emit Error(number, description);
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
CredentialStore *HTTPClient::credentials() const
{
    TransferEngine *engine = d->transfer->engine();
    return engine ? engine->credentials() : nullptr;
}

QUrl HTTPClient::FinalUrl() const
{
    return d->url;
}
void HTTPClient::setStopAtFiles(bool stop)
{
    d->stopAtFiles = stop;
}

QByteArray HTTPClient::LastFileType() const
{
    return d->fileType;
}

HTTPClient::Outcome HTTPClient::LastOutcome() const
{
    return d->outcome;
}
// False while a request runs too, since GetDoc() sets the outcome to Running.
bool HTTPClient::LastSucceeded() const
{
    return d->outcome == Outcome::Succeeded;
}
QString HTTPClient::LastErrorText() const
{
    return d->lastError;
}

CredentialStore *HTTPClient::proxyCredentials() const
{
    TransferEngine *engine = d->transfer->engine();
    return engine ? engine->proxyCredentials() : nullptr;
}
