// A TCP relay for the benchmarks: a network with a round trip on 127.0.0.1.
//
// Every piece read on one side is written on the other DELAY milliseconds after it was read,
// in both directions, so each connection behaves like one across a link with a round trip of
// twice the delay (the link itself stays as fast as the machine). With --cut-after the first
// connection that carries that many bytes towards its client is cut there, once, as a
// network that drops a long download: the client gets those bytes and then the end of the
// connection, the server a reset.
//
//     bench_relay --listen PORT --target PORT [--delay-ms 10] [--cut-after BYTES] [--stats FILE]
//
// On SIGTERM or SIGINT it writes the bytes it carried towards clients (all connections) and
// the number of connections to the stats file and ends.
//
// One thread, epoll and a timerfd armed for the earliest piece due: the relay itself must add
// no delay of its own when many connections are busy at once, or it penalises exactly the
// clients that use many connections.

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <string>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr size_t Piece = 256 * 1024;
// Bytes held per direction: a reader far ahead of its writer waits.
constexpr size_t Queued = 64 * Piece;

int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Held
{
    int64_t due;
    std::string data; // empty: the sender closed its side
    size_t written = 0;
};

struct Connection;

// What an epoll event is about.
struct Tag
{
    enum Kind { Listener, Timer, Signal, Client, Server } kind;
    Connection *conn = nullptr;
};

// One direction of a connection: read from `from`, written to `to` once due.
struct Direction
{
    Connection *conn = nullptr;
    int from = -1;
    int to = -1;
    bool downstream = false;
    bool readClosed = false;
    bool done = false; // the end marker was passed on
    size_t heldBytes = 0;
    uint64_t sent = 0;
    std::deque<Held> queue;
};

struct Connection
{
    int client = -1;
    int server = -1;
    bool connected = false;
    Direction up;   // client -> server
    Direction down; // server -> client
    bool closed = false;
    Tag clientTag{Tag::Client, this};
    Tag serverTag{Tag::Server, this};
};

struct Relay
{
    int epoll = -1;
    int listener = -1;
    int timer = -1;
    int signals = -1;
    int targetPort = 0;
    int64_t delayNs = 0;
    int64_t cutAfter = -1; // -1: no cut
    bool cutDone = false;
    uint64_t downstream = 0;
    uint64_t connections = 0;
    std::set<std::pair<int64_t, Direction *>> due; // heads of queues waiting for their time
    std::vector<std::unique_ptr<Connection>> live;
    Tag listenerTag{Tag::Listener};
    Tag timerTag{Tag::Timer};
    Tag signalTag{Tag::Signal};
    std::vector<Connection *> closing;
    std::vector<char> readBuffer = std::vector<char>(Piece);

    void watch(int fd, Tag *tag, uint32_t events)
    {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = tag;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    }

    void rewatch(Connection *c)
    {
        // A side is read while its direction holds room; written while a due piece waits.
        auto events = [&](int fd, Direction &out, Direction &in) {
            uint32_t e = 0;
            if (!out.readClosed && out.heldBytes < Queued)
                e |= EPOLLIN;
            if (!in.queue.empty() && in.queue.front().due <= nowNs())
                e |= EPOLLOUT;
            if (fd == c->server && !c->connected)
                e = EPOLLOUT;
            return e;
        };
        for (Tag *tag : {&c->clientTag, &c->serverTag}) {
            const bool client = tag == &c->clientTag;
            const int fd = client ? c->client : c->server;
            Direction &out = client ? c->up : c->down; // read from fd
            Direction &in = client ? c->down : c->up;  // written to fd
            epoll_event ev{};
            ev.events = events(fd, out, in);
            ev.data.ptr = tag;
            epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
        }
    }

    void armTimer()
    {
        itimerspec when{};
        if (!due.empty()) {
            int64_t at = due.begin()->first;
            when.it_value.tv_sec = at / 1000000000;
            when.it_value.tv_nsec = at % 1000000000;
            if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
                when.it_value.tv_nsec = 1;
        }
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void accept()
    {
        for (;;) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            ++connections;
            int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(targetPort));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (server < 0 || (connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0 &&
                               errno != EINPROGRESS)) {
                if (server >= 0)
                    ::close(server);
                ::close(fd);
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->client = fd;
            c->server = server;
            c->up = Direction{c.get(), fd, server, false};
            c->down = Direction{c.get(), server, fd, true};
            watch(server, &c->serverTag, EPOLLOUT);
            watch(fd, &c->clientTag, 0); // read once the server side is connected
            live.push_back(std::move(c));
        }
    }

    void readFrom(Direction &d)
    {
        while (!d.readClosed && d.heldBytes < Queued) {
            // One buffer for every read; a piece holds only what came (an answer of 8 KiB is
            // not a cleared 256 KiB).
            ssize_t n = read(d.from, readBuffer.data(), readBuffer.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (n <= 0) {
                d.readClosed = true;
                n = 0;
            }
            const bool wasEmpty = d.queue.empty();
            d.heldBytes += size_t(n);
            d.queue.push_back(Held{nowNs() + delayNs, std::string(readBuffer.data(), size_t(n))});
            if (wasEmpty)
                due.insert({d.queue.front().due, &d});
            if (size_t(n) < Piece)
                return; // drained for now
        }
    }

    // Writes what is due; false when the connection was cut or broke.
    bool writeTo(Direction &d)
    {
        const int64_t now = nowNs();
        while (!d.queue.empty() && d.queue.front().due <= now) {
            Held &h = d.queue.front();
            if (h.data.empty()) {
                shutdown(d.to, SHUT_WR);
                d.done = true;
                d.queue.pop_front();
                continue;
            }
            size_t want = h.data.size() - h.written;
            bool cut = false;
            if (d.downstream && cutAfter >= 0 && !cutDone &&
                int64_t(d.sent + want) >= cutAfter) {
                want = size_t(cutAfter - int64_t(d.sent));
                cut = true;
            }
            ssize_t n = want ? write(d.to, h.data.data() + h.written, want) : 0;
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    return true; // EPOLLOUT brings us back
                return false;
            }
            h.written += size_t(n);
            d.sent += uint64_t(n);
            if (d.downstream)
                downstream += uint64_t(n);
            if (cut && size_t(n) == want) {
                cutDone = true;
                return false;
            }
            if (cut)
                return true; // the rest of the piece up to the cut is still to go
            if (h.written < h.data.size())
                return true;
            d.heldBytes -= h.data.size();
            d.queue.pop_front();
        }
        return true;
    }

    void close(Connection *c, bool reset)
    {
        if (c->closed)
            return;
        c->closed = true;
        for (int fd : {c->client, c->server}) {
            // Bytes written to the client still reach it; a reset would drop them.
            if (reset && fd == c->server) {
                linger l{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            }
            epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
        }
        for (Direction *d : {&c->up, &c->down})
            if (!d->queue.empty())
                due.erase({d->queue.front().due, d});
        closing.push_back(c);
    }

    // After a read or write on c: the heads due, what to wait for, whether it has ended.
    void settle(Connection *c, bool ok, bool reset)
    {
        if (!ok) {
            close(c, reset);
            return;
        }
        if (c->up.done && c->down.done) {
            close(c, false);
            return;
        }
        rewatch(c);
    }

    void pass(Direction &d)
    {
        Connection *c = d.conn;
        const int64_t before = d.queue.empty() ? -1 : d.queue.front().due;
        const bool ok = writeTo(d);
        if (before >= 0 && (d.queue.empty() || d.queue.front().due != before))
            due.erase({before, &d});
        if (ok && !d.queue.empty() && d.queue.front().due > nowNs())
            due.insert({d.queue.front().due, &d});
        const bool reset = !ok && cutDone && d.downstream;
        settle(c, ok, reset);
    }

    void onTimer()
    {
        uint64_t expirations;
        (void)!read(timer, &expirations, sizeof expirations);
        const int64_t now = nowNs();
        std::vector<Direction *> ready;
        for (auto it = due.begin(); it != due.end() && it->first <= now;)
        {
            ready.push_back(it->second);
            it = due.erase(it);
        }
        for (Direction *d : ready)
            if (!d->conn->closed)
                pass(*d);
    }

    void onSocket(Connection *c, bool isClient, uint32_t events)
    {
        if (c->closed)
            return;
        if (!isClient && !c->connected) {
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(c->server, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                close(c, false);
                return;
            }
            c->connected = true;
            rewatch(c);
            return;
        }
        Direction &out = isClient ? c->up : c->down;
        Direction &in = isClient ? c->down : c->up;
        if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            readFrom(out);
            if (events & EPOLLERR && out.queue.empty()) {
                close(c, false);
                return;
            }
        }
        if (events & EPOLLOUT) {
            pass(in);
            return;
        }
        rewatch(c);
    }

    void reap()
    {
        for (Connection *c : closing)
            std::erase_if(live, [c](const std::unique_ptr<Connection> &p) { return p.get() == c; });
        closing.clear();
    }
};

int listenOn(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) < 0 || listen(fd, 256) < 0) {
        std::perror("relay: listen");
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    Relay r;
    int listenPort = 0;
    double delayMs = 10.0;
    std::string stats;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char *value = argv[i + 1];
        if (key == "--listen")
            listenPort = std::atoi(value);
        else if (key == "--target")
            r.targetPort = std::atoi(value);
        else if (key == "--delay-ms")
            delayMs = std::atof(value);
        else if (key == "--cut-after")
            r.cutAfter = std::atoll(value);
        else if (key == "--stats")
            stats = value;
        else {
            std::fprintf(stderr, "relay: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (listenPort <= 0 || r.targetPort <= 0) {
        std::fprintf(stderr, "usage: %s --listen PORT --target PORT [--delay-ms MS] "
                             "[--cut-after BYTES] [--stats FILE]\n", argv[0]);
        return 2;
    }
    r.delayNs = int64_t(delayMs * 1e6);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    r.epoll = epoll_create1(EPOLL_CLOEXEC);
    r.listener = listenOn(listenPort);
    r.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    r.signals = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    r.watch(r.listener, &r.listenerTag, EPOLLIN);
    r.watch(r.timer, &r.timerTag, EPOLLIN);
    r.watch(r.signals, &r.signalTag, EPOLLIN);
    bool running = true;
    epoll_event events[64];
    while (running) {
        r.armTimer();
        const int n = epoll_wait(r.epoll, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            const Tag *tag = static_cast<Tag *>(events[i].data.ptr);
            switch (tag->kind) {
            case Tag::Listener: r.accept(); break;
            case Tag::Timer: r.onTimer(); break;
            case Tag::Signal: running = false; break;
            case Tag::Client: r.onSocket(tag->conn, true, events[i].events); break;
            case Tag::Server: r.onSocket(tag->conn, false, events[i].events); break;
            }
        }
        r.reap();
    }
    if (!stats.empty()) {
        if (FILE *f = std::fopen(stats.c_str(), "w")) {
            std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(r.downstream),
                         static_cast<unsigned long long>(r.connections));
            std::fclose(f);
        }
    }
    return 0;
}
