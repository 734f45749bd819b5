#pragma once

#include "net/LoginState.h"
#include "net/ResponseHead.h"

#include <QString>
#include <QUrl>

class CredentialStore;

// The HTTP proxy one transfer goes through (https through a CONNECT tunnel) and the
// proxy's own login, which goes to the proxy only. The login last kept or accepted for the
// proxy goes with the first request; a 407 with a challenge, a tunnel refused with a 407,
// or a 401 in the proxy's own realm (how some proxies refuse a wrong login) waits for
// another.
class ProxyConnection final
{
public:
    // An empty host: no proxy, whatever the environment says.
    void set(const QString &host, int port);
    QString host() const { return m_host; }
    int port() const { return m_port; }
    bool isSet() const { return !m_host.isEmpty(); }
    // "host:port", as a message names the proxy.
    QString name() const;
    // The proxy as an origin of the proxy's logins.
    QUrl url() const;

    // A new transfer: no challenge yet, and the login kept for the proxy (none without a
    // store).
    void begin(const CredentialStore *store);
    // A new response: no challenge seen in it yet.
    void newResponse() { m_login.challenged = false; }
    // Reads a response's question for the proxy: a 407 with a challenge, or a 401 in the
    // realm the proxy named to a request over plain http (where the proxy sees the request)
    // that sent the proxy a login. True for such a 401.
    bool readChallenge(int status, const ResponseHead &head, const QUrl &requestUrl);
    bool challenged() const { return m_login.challenged; }
    // A tunnel the proxy refused for want of a login: true when it is to be asked for (its
    // answer's fields are not seen, so libcurl is left to pick Basic or Digest).
    bool askAfterTunnelRefusal(long tunnelStatus, bool declined);
    // Whether the refusal that ends the waiting was a tunnel's (and forgets it).
    bool takeTunnelRefusal();
    void clearChallenge() { m_login.challenged = false; }

    bool mayAsk() const { return m_login.mayAsk(); }
    quint64 await(CredentialStore *store, quint64 startMark, CredentialStore::Answer answer) const;
    void answered(Prompt::Login answer, bool asked);
    // The response was not a 407: the login sent, if any, is kept for the proxy.
    void accepted(CredentialStore *store, int status) const;

    // The proxy and its login as libcurl options of `easy` (a CURL handle).
    void applyTo(void *easy) const;

private:
    QString m_host;
    int m_port = 0;
    LoginState m_login;
    bool m_tunnelChallenged = false; // the tunnel was refused with a 407
};
