#include "net/ServerTable.h"

void ServerTable::setLimits(int maxTransfers, int maxPerHost)
{
    m_maxTransfers = maxTransfers;
    m_maxPerHost = maxPerHost;
}

ServerTable::Server ServerTable::fresh() const
{
    Server server;
    server.streams = m_maxStreams;
    return server;
}

ServerTable::Server &ServerTable::at(const Origin &origin)
{
    auto it = m_servers.find(origin);
    if (it == m_servers.end())
        it = m_servers.insert(origin, fresh());
    // The reference holds only until the next insertion, which may move the hash's entries.
    return *it;
}

int ServerTable::connectionLimit(const Server &server) const
{
    const int base = m_maxPerHost > 0 ? qMin(m_maxPerHost, m_maxTransfers) : m_maxTransfers;
    // With 4 transfers and 6 per host the base is 4; lowered by 3 it leaves 1, and never less, so
    // a server can still be tried.
    return qMax(1, base - server.lowered);
}

int ServerTable::connectionLimit() const
{
    return connectionLimit(fresh());
}

int ServerTable::limitOf(const Server &server) const
{
    if (server.protocol != Protocol::Http2)
        return connectionLimit(server);
    const int streams =
        server.streamCap > 0 ? qMin(server.streams, server.streamCap) : server.streams;
    return qMax(1, streams);
}

int ServerTable::limit(const Origin &origin) const
{
    const auto it = m_servers.constFind(origin);
    return it == m_servers.cend() ? connectionLimit() : limitOf(*it);
}

bool ServerTable::speaksHttp2(const Origin &origin) const
{
    const auto it = m_servers.constFind(origin);
    return it != m_servers.cend() && it->protocol == Protocol::Http2;
}

qint64 ServerTable::heldUntil(const Origin &origin) const
{
    const auto it = m_servers.constFind(origin);
    return it == m_servers.cend() ? 0 : it->holdUntil;
}

int ServerTable::connectionsOf(const Server &server)
{
    // An HTTP/2 server's requests share its one connection.
    return server.protocol == Protocol::Http2 ? (server.running > 0 ? 1 : 0) : server.running;
}

template <typename Change> void ServerTable::change(Server &server, Change &&step)
{
    m_connections -= connectionsOf(server);
    const bool http2 = server.protocol == Protocol::Http2;
    step(server);
    m_connections += connectionsOf(server);
    m_http2Servers += int(server.protocol == Protocol::Http2) - int(http2);
}

int ServerTable::connectionsInUse() const
{
    return m_connections;
}

bool ServerTable::mayStart(const Origin &origin, qint64 now) const
{
    const int connections = connectionsInUse();
    const auto it = m_servers.constFind(origin);
    if (it == m_servers.cend())
        return connections < m_maxTransfers;
    const Server &server = *it;
    if (now < server.holdUntil || server.running >= limitOf(server))
        return false;
    // The first request to an HTTP/2 server needs a free connection; later ones ride on the one it
    // has, even when all are taken.
    const bool shares = server.protocol == Protocol::Http2 && server.running > 0;
    return shares || connections < m_maxTransfers;
}

bool ServerTable::anyRoom(qint64 now) const
{
    if (connectionsInUse() < m_maxTransfers)
        return true;
    // All connections are taken: only a request on an HTTP/2 connection may go.
    if (m_http2Servers == 0)
        return false;
    for (const Server &server : m_servers)
        if (server.protocol == Protocol::Http2 && server.running > 0 &&
            server.running < limitOf(server) && now >= server.holdUntil)
            return true;
    return false;
}

void ServerTable::requestStarted(const Origin &origin)
{
    change(at(origin), [](Server &server) { ++server.running; });
}

void ServerTable::requestEnded(const Origin &origin)
{
    change(at(origin), [](Server &server) { --server.running; });
}

bool ServerTable::learnProtocol(const Origin &origin, bool http2)
{
    Server &server = at(origin);
    if (server.protocol == Protocol::Unknown)
        change(server,
               [http2](Server &s) { s.protocol = http2 ? Protocol::Http2 : Protocol::Http1; });
    return server.protocol == Protocol::Http2;
}

void ServerTable::capStreams(const Origin &origin, int carried, const QList<int> &ports)
{
    Server &server = at(origin);
    if (server.protocol != Protocol::Http2 || carried <= 0)
        return;
    // A second cap can only tighten the first: 8 and then 5 gives 5.
    server.streamCap = server.streamCap > 0 ? qMin(server.streamCap, carried) : carried;
    for (const int port : ports)
        if (port > 0 && !server.capPorts.contains(port))
            server.capPorts.append(port);
}

bool ServerTable::connectionClosed(int port)
{
    // A connection that was full stays open for the next requests; once every connection the
    // cap was learnt beside has closed while the server's files went on, they were closing:
    // the next is tried in full. One of several that goes says nothing of the others.
    bool lifted = false;
    for (Server &server : m_servers) {
        if (server.streamCap > 0 && server.capPorts.removeAll(port) > 0 &&
            server.capPorts.isEmpty()) {
            server.streamCap = 0;
            lifted = true;
        }
    }
    return lifted;
}

void ServerTable::lower(const Origin &origin)
{
    Server &server = at(origin);
    // Halving starts from the limit in force, so 100 streams capped at 10 become 5.
    if (server.protocol == Protocol::Http2 && limitOf(server) > 1)
        server.streams = qMax(1, limitOf(server) / 2);
    else
        server.lowered = qMin(server.lowered + 1, qMax(0, connectionLimit() - 1));
}

void ServerTable::hold(const Origin &origin, qint64 until)
{
    Server &server = at(origin);
    // A later, shorter hold never cuts a longer one short.
    server.holdUntil = qMax(server.holdUntil, until);
}

void ServerTable::restore()
{
    // The running counts stay too, since requestEnded() still has to take them down.
    for (Server &server : m_servers) {
        server.lowered = 0;
        server.streams = m_maxStreams;
        server.streamCap = 0;
        server.capPorts.clear();
    }
}
