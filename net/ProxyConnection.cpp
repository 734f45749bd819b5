/*
 * Runs the proxy's login exchange on top of LoginState and turns its state into libcurl options.
 * begin() picks the first login, and readChallenge() or askAfterTunnelRefusal() records a refusal.
 * await() and answered() then bring in another login, which reaches the handle only through a
 * further applyTo(). url() is the key under which the store is asked for logins and told of
 * accepted ones.
 */
#include "net/ProxyConnection.h"

#include "core/Origin.h"

#include <curl/curl.h>

void ProxyConnection::set(const QString &host, int port)
{
    m_host = host.trimmed();
    m_port = port;
}

QString ProxyConnection::name() const
{
    return Origin::hostAndPort(m_host, m_port);
}

QUrl ProxyConnection::url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(m_host);
    u.setPort(m_port);
    return u;
}

void ProxyConnection::begin(const CredentialStore *store)
{
    m_login.reset();
    m_tunnelChallenged = false;
    // Without a proxy the null store makes choose() drop any login left from an earlier transfer.
    m_login.choose(isSet() ? store : nullptr, url());
}

bool ProxyConnection::readChallenge(int status, const ResponseHead &head, const QUrl &requestUrl)
{
    if (status == 401) {
        // The realm comes from an earlier 407. begin() empties it, so a 401 that arrives before
        // any 407 in this transfer returns false here.
        if (!m_login.login || !isSet() || m_login.challenge.realm.isEmpty() ||
            requestUrl.scheme() != QLatin1String("http"))
            return false;
        if (CredentialStore::challengeOf(head.values("WWW-Authenticate")).realm !=
            m_login.challenge.realm)
            return false;
        // Some proxies (tinyproxy) refuse a wrong login with a 401 in their own realm
        // rather than a 407: it is the proxy's question again, not the site's.
        m_login.challenged = true;
        return true;
    }
    if (status == 407 && isSet()) {
        const CredentialStore::Challenge c =
            CredentialStore::challengeOf(head.values("Proxy-Authenticate"));
        // A 407 with an unrecognised scheme leaves the previous challenge in place.
        if (c.scheme != CredentialStore::Scheme::Unknown) {
            m_login.challenge = c;
            m_login.challenged = true;
        }
    }
    return false;
}

bool ProxyConnection::askAfterTunnelRefusal(long tunnelStatus, bool declined)
{
    if (tunnelStatus != 407 || !isSet() || !m_login.mayAsk() || declined)
        return false;
    // answered() copies this Unknown scheme to the login, and curlSchemes() then offers both Basic
    // and Digest.
    m_login.challenge = {};
    m_login.challenge.scheme = CredentialStore::Scheme::Unknown;
    m_tunnelChallenged = true;
    return true;
}

bool ProxyConnection::takeTunnelRefusal()
{
    // Reads and clears in one step: a second call returns false until another tunnel is refused.
    return std::exchange(m_tunnelChallenged, false);
}

quint64 ProxyConnection::await(CredentialStore *store, quint64 startMark,
                               CredentialStore::Answer answer) const
{
    return m_login.await(store, url(), startMark, std::move(answer));
}

void ProxyConnection::answered(Prompt::Login answer, bool asked)
{
    m_login.answered(std::move(answer), asked);
    m_tunnelChallenged = false;
}

void ProxyConnection::accepted(CredentialStore *store, int status) const
{
    if (m_login.login && status != 407)
        m_login.accepted(store, url());
}

void ProxyConnection::applyTo(void *easy) const
{
    CURL *e = easy;
    if (!isSet()) {
        // An empty proxy: none, whatever the environment says.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else {
        QString host = m_host;
        // An IPv6 address needs brackets, or its colons could be taken for a port separator: ::1
        // becomes [::1].
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        // libcurl copies string options, so the temporary byte arrays here and below need not
        // outlive their calls.
        curl_easy_setopt(e, CURLOPT_PROXY, host.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, long(m_port));
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    }
    // The proxy's own login, for the proxy only.
    if (m_login.login && isSet()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, m_login.login->user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, m_login.login->password.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, m_login.curlSchemes());
    } else {
        // Null removes a login that an earlier applyTo() left on the same handle.
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, static_cast<char *>(nullptr));
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, static_cast<char *>(nullptr));
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    }
    // Keeps the proxy's reply to CONNECT out of the header callback, where it would look like a
    // response from the site.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}
