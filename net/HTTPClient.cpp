#include "net/HTTPClient.h"

// Interim implementation so the program builds; the full component replaces it.
struct HTTPClient::Private
{
    bool blocking = false;
    qint32 remotePort = 80;
    qint32 timeout = 0;
    bool proxyEnabled = false;
    QString proxyHost;
    qint32 proxyPort = 0;
    QStringList errors;
    QUrl finalUrl;
};

HTTPClient::HTTPClient(QObject *parent) : QObject(parent), d(new Private) {}
HTTPClient::~HTTPClient() { delete d; }
void HTTPClient::GetDoc(const QString &url, const QString &, const QString &)
{
    d->finalUrl = QUrl(url);
    emit DocOutput({DocBegin, 0, 0, {}});
    d->errors.append(QStringLiteral("not implemented"));
    emit Error(1, d->errors.last());
    emit DocOutput({DocEnd, 0, 0, {}});
}
void HTTPClient::Cancel() {}
bool HTTPClient::Busy() const { return false; }
bool HTTPClient::Blocking() const { return d->blocking; }
void HTTPClient::setBlocking(bool b) { d->blocking = b; }
qint32 HTTPClient::RemotePort() const { return d->remotePort; }
void HTTPClient::setRemotePort(qint32 p) { d->remotePort = p; }
qint32 HTTPClient::Timeout(int) const { return d->timeout; }
void HTTPClient::setTimeout(int, qint32 ms) { d->timeout = ms; }
bool HTTPClient::ProxyEnabled() const { return d->proxyEnabled; }
void HTTPClient::setProxyEnabled(bool e) { d->proxyEnabled = e; }
QString HTTPClient::ProxyHost() const { return d->proxyHost; }
void HTTPClient::setProxyHost(const QString &h) { d->proxyHost = h; }
qint32 HTTPClient::ProxyPort() const { return d->proxyPort; }
void HTTPClient::setProxyPort(qint32 p) { d->proxyPort = p; }
int HTTPClient::ErrorCount() const { return int(d->errors.size()); }
QString HTTPClient::ErrorDescription(int i) const { return d->errors.value(i - 1); }
void HTTPClient::ClearErrors() { d->errors.clear(); }
int HTTPClient::State() const { return 0; }
QString HTTPClient::StateText() const { return {}; }
int HTTPClient::ProtocolState() const { return 0; }
QString HTTPClient::ProtocolStateText() const { return {}; }
QUrl HTTPClient::FinalUrl() const { return d->finalUrl; }
