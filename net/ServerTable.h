#pragma once

#include "core/Origin.h"

#include <QHash>
#include <QList>

// What a queue knows of each server it sends requests to (scheme, host and port): the
// protocol its first answer told, the requests in flight, how far a 429 or 503 lowered its
// limit, and the hold until which no new request may go to it. Decides whether one more
// request may go now, within the connections to all servers together.
//
// A server that speaks HTTP/2 carries up to `streams` requests on one connection (our cap,
// fewer where the server allows fewer, halved by a 429 or 503); any other gets up to the
// per-server connections, one request on each at a time, less one for each lowering. Until
// its first answer a server is taken for HTTP/1.1.
class ServerTable final
{
public:
    enum class Protocol { Unknown, Http1, Http2 };

    explicit ServerTable(int maxStreams) : m_maxStreams(maxStreams) {}

    // Connections at once to all servers, and to one (0: as many as to all).
    void setLimits(int maxTransfers, int maxPerHost);
    // Connections to a server that has not been lowered.
    int connectionLimit() const;
    // Requests in flight to the server at most, now.
    int limit(const Origin &origin) const;
    bool speaksHttp2(const Origin &origin) const;
    // Steady ms before which no new request goes to the server (0: none).
    qint64 heldUntil(const Origin &origin) const;

    // Whether one more request may go to the server at `now`.
    bool mayStart(const Origin &origin, qint64 now) const;
    // Whether any request may go now as far as connections go.
    bool anyRoom(qint64 now) const;

    // A request to the server went out; one ended.
    void requestStarted(const Origin &origin);
    void requestEnded(const Origin &origin);
    // The server's first answer came over HTTP/2 or not; returns whether it speaks HTTP/2.
    bool learnProtocol(const Origin &origin, bool http2);
    // libcurl opened another connection while the server's connections (of local `ports`)
    // carried `carried` requests: no more than those at once. Either the server allows no
    // more streams, or its connection takes no new ones (a server ends a connection after so
    // many requests): the cap holds until all of those connections have closed.
    void capStreams(const Origin &origin, int carried, const QList<int> &ports);
    // The connection of local `port` closed; true when that lifted a cap.
    bool connectionClosed(int port);
    // A 429 or 503: fewer at once (HTTP/2: half the streams first), nothing new until `until`.
    void lower(const Origin &origin);
    void hold(const Origin &origin, qint64 until);
    // The queue is idle: the lowering was for its run; protocols and holds stay.
    void restore();

private:
    struct Server {
        Protocol protocol = Protocol::Unknown;
        int running = 0;     // requests in flight
        int lowered = 0;     // connections taken away by 429 and 503
        int streams = 0;     // on its HTTP/2 connection: our cap, halved by 429 and 503
        int streamCap = 0;   // learnt from a new connection (0: none)
        QList<int> capPorts; // the local ports of the connections it was learnt beside
        qint64 holdUntil = 0;
    };

    Server fresh() const;
    static int connectionsOf(const Server &server);
    // Every change of a server's requests or protocol goes through here: the counts below
    // follow it, and no question of the scheduler walks the whole table.
    template <typename Change> void change(Server &server, Change &&step);
    int connectionLimit(const Server &server) const;
    int limitOf(const Server &server) const;
    int connectionsInUse() const;
    Server &at(const Origin &origin);

    int m_maxStreams;
    int m_maxTransfers = 4;
    int m_maxPerHost = 0;
    QHash<Origin, Server> m_servers;
    int m_connections = 0;  // in use, to all servers together
    int m_http2Servers = 0; // servers known to speak HTTP/2
};
