#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

// The server a request goes to: scheme, host and port, the port filled in from the scheme
// when the address has none. Keys every per-server table (limits, holds, logins), so that
// "http://Host/" and "http://host:80/x" are one server and "https://host/" another.
class Origin final
{
public:
    Origin() = default;
    // Empty for anything but an http or https address with a host.
    explicit Origin(const QUrl &url);

    // The port a scheme uses when an address names none (80 for http, 443 for https).
    static int defaultPort(const QString &scheme);
    // "host:port", an IPv6 address in brackets.
    static QString hostAndPort(const QString &host, int port);

    bool isEmpty() const { return m_host.isEmpty(); }
    bool isSecure() const { return m_scheme == QLatin1String("https"); }
    QString scheme() const { return m_scheme; }
    QString host() const { return m_host; }
    int port() const { return m_port; }

    // "scheme://host:port" (the port always written).
    QString toString() const;
    // "host:port", as a message names a server.
    QString site() const { return hostAndPort(m_host, m_port); }
    // "scheme://host", the port only where it is not the scheme's own.
    QString displayed() const;
    // The origin as an address ("https://host:8443"); empty for an empty origin.
    QUrl toUrl() const;

    friend bool operator==(const Origin &a, const Origin &b)
    {
        return a.m_port == b.m_port && a.m_scheme == b.m_scheme && a.m_host == b.m_host;
    }
    friend bool operator!=(const Origin &a, const Origin &b) { return !(a == b); }
    friend size_t qHash(const Origin &o, size_t seed = 0)
    {
        return qHashMulti(seed, o.m_scheme, o.m_host, o.m_port);
    }

private:
    QString m_scheme; // lower case
    QString m_host;   // lower case, an IPv6 address without brackets
    int m_port = 0;
};
