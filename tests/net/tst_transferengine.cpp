/*
 * Runs transfers against an in-process HTTP server and checks what they report: status, fields,
 * body, errors and the order of their signals. A Watcher hooks onto a transfer before it starts,
 * drains the body as it arrives and counts the endings; the test then spins the event loop until
 * the expected count is there. Transfers built without an engine run on the shared one, so a
 * transfer left running would upset the running counts that several tests compare. The host limit
 * test builds its own engine, which keeps its setting away from the rest.
 */
#include "TestHttpServer.h"

#include "net/Transfer.h"
#include "net/TransferEngine.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Error = Transfer::Error;

// Everything one transfer reports, in order.
struct Watcher {
    // The lambdas hold this Watcher's address, while the connections live as long as the transfer.
    // A Watcher must therefore stay where it was built while its transfer can still signal, which
    // is why tests with several transfers keep their watchers on the heap.
    explicit Watcher(Transfer &t)
    {
        QObject::connect(&t, &Transfer::connecting, &t, [this] { events << "connecting"; });
        QObject::connect(&t, &Transfer::requestSent, &t, [this] { events << "sent"; });
        QObject::connect(&t, &Transfer::redirected, &t, [this](const QUrl &to) {
            events << "redirected";
            redirects << to;
        });
        QObject::connect(&t, &Transfer::headersReceived, &t, [this] { events << "headers"; });
        // How many times data is announced depends on how the bytes were split on the way, so
        // neighbouring announcements become one entry. A body in three pieces gives connecting,
        // sent, headers, data, finished, the same as a body in one.
        QObject::connect(&t, &Transfer::dataReceived, &t, [this, &t] {
            if (events.isEmpty() || events.last() != QLatin1String("data"))
                events << "data";
            // takeBody hands over what has gathered since the last call, so appending the pieces
            // rebuilds the body without doubling a byte.
            body += t.takeBody();
        });
        QObject::connect(&t, &Transfer::finished, &t, [this] {
            events << "finished";
            ++ends;
        });
    }
    QStringList events;
    QList<QUrl> redirects;
    QByteArray body;
    // A count and not a flag: a test can wait for the nth ending of a transfer it starts again,
    // and a second finished() for one run shows as a wrong number.
    int ends = 0;
};

// A body that takes long enough to overlap with others: 40'000 bytes make 20 chunks of 2000, 5 ms
// apart, so about 100 ms. Different offsets give different bytes, so data delivered to the wrong
// transfer cannot pass the comparison.
TestHttpServer::Response slowBody(qint64 size, qint64 offset = 0)
{
    TestHttpServer::Response r = TestHttpServer::file(TestHttpServer::generatedData(offset, size));
    r.chunkSize = 2000;
    r.chunkDelayMs = 5;
    return r;
}

} // namespace

// The engine under the HTTP client: several transfers on one libcurl multi handle, driven
// by this thread's event loop, against the in-process server.
class tst_transferengine final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data fills the table for
    // its namesake, which then runs once per row.
    void severalAtOnce();
    void hostLimit();
    void responseFields_data();
    void responseFields();
    void abortOneOfSeveral();
    void handlersMayDoAnything_data();
    void handlersMayDoAnything();
    void connectionsAreKept();
    void connectionsClosedByTheServer();
    void redirectLimit_data();
    void redirectLimit();
    void stallIsNotAbort();
    void sinkRefuses();
    void immediateFailureComesLater();
};

void tst_transferengine::severalAtOnce()
{
    TestHttpServer server;
    const int count = 6;
    // Both length and content differ by route: /f0 has 30'000 bytes from offset 0, /f5 has 35'000
    // from offset 35.
    for (int i = 0; i < count; ++i)
        server.route(QStringLiteral("/f%1").arg(i), slowBody(30'000 + i * 1000, i * 7));
    std::vector<std::unique_ptr<Transfer>> transfers;
    std::vector<std::unique_ptr<Watcher>> watchers;
    // Sized before the start because the sinks write by index; the entries of even transfers stay
    // empty.
    QList<QByteArray> sunk(count);
    int receiving = 0;
    int mostAtOnce = 0;
    for (int i = 0; i < count; ++i) {
        auto t = std::make_unique<Transfer>();
        t->setUrl(server.url(QStringLiteral("/f%1").arg(i)));
        if (i % 2) // half through a sink, half kept by the transfer
            t->setSink([&sunk, i](QByteArrayView b) {
                sunk[i] += b;
                return true;
            });
        // Goes up when a transfer's headers arrive and down when it ends, so the maximum is the
        // number of transfers that were receiving side by side.
        connect(t.get(), &Transfer::headersReceived, this,
                [&] { mostAtOnce = qMax(mostAtOnce, ++receiving); });
        connect(t.get(), &Transfer::finished, this, [&] { --receiving; });
        watchers.push_back(std::make_unique<Watcher>(*t));
        transfers.push_back(std::move(t));
    }
    for (auto &t : transfers)
        t->start();
    // The event loop has not run since the starts, so this holds only if start() itself enters the
    // transfer with the engine.
    QCOMPARE(TransferEngine::shared()->runningTransfers(), count);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(watchers.begin(), watchers.end(), [](auto &w) { return w->ends == 1; }), 20000);
    for (int i = 0; i < count; ++i) {
        const QByteArray expected = TestHttpServer::generatedData(i * 7, 30'000 + i * 1000);
        QCOMPARE(transfers[i]->error(), Error::None);
        QCOMPARE(transfers[i]->statusCode(), 200);
        QCOMPARE(i % 2 ? sunk[i] : watchers[i]->body, expected);
        QCOMPARE(transfers[i]->bytesReceived(), qint64(expected.size()));
        QCOMPARE(watchers[i]->events.last(), QStringLiteral("finished"));
        QVERIFY(!transfers[i]->isRunning());
    }
    // The exact overlap depends on timing, so half of the six is asked for; transfers run one
    // after another would give 1.
    QVERIFY2(mostAtOnce >= 3, qPrintable(QString::number(mostAtOnce)));
    QCOMPARE(TransferEngine::shared()->runningTransfers(), 0);
}

void tst_transferengine::hostLimit()
{
    TestHttpServer server;
    for (int i = 0; i < 5; ++i)
        server.route(QStringLiteral("/f%1").arg(i), slowBody(20'000));
    // Declared before the transfers, so it is destroyed after them and they never point at an
    // engine that is gone.
    TransferEngine engine;
    engine.setMaxHostConnections(2);
    int most = 0;
    connect(&server, &TestHttpServer::requestReceived, this,
            [&] { most = qMax(most, server.openConnections()); });
    std::vector<std::unique_ptr<Transfer>> transfers;
    int ends = 0;
    for (int i = 0; i < 5; ++i) {
        auto t = std::make_unique<Transfer>(&engine);
        t->setUrl(server.url(QStringLiteral("/f%1").arg(i)));
        // Open connections are sampled here as well as at each request, because a surplus
        // connection could open between two requests.
        connect(t.get(), &Transfer::dataReceived, this,
                [&] { most = qMax(most, server.openConnections()); });
        connect(t.get(), &Transfer::finished, this, [&] { ++ends; });
        t->start();
        transfers.push_back(std::move(t));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ends, 5, 20000);
    for (auto &t : transfers) {
        QCOMPARE(t->error(), Error::None);
        // Nobody drained these transfers while they ran, so the whole body is still held and comes
        // out in one call.
        QCOMPARE(t->takeBody(), TestHttpServer::generatedData(0, 20'000));
    }
    QCOMPARE(server.requests().size(), 5);
    // Equality checks both sides: three of the five transfers had to wait for a place, and the two
    // places allowed were really used at once.
    QCOMPARE(most, 2);
}

void tst_transferengine::responseFields_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("bodyKept");
    // The last column follows the status: true for 200 and 206, false for 401 and 503. The values
    // hold quotes and percent escapes on purpose, since the field must come back as it was sent,
    // not decoded.
    QTest::addRow("ETag") << 200 << QByteArray("ETag") << QByteArray("\"v1-abc\"") << true;
    QTest::addRow("Last-Modified") << 200 << QByteArray("Last-Modified")
                                   << QByteArray("Tue, 15 Nov 1994 08:12:31 GMT") << true;
    QTest::addRow("Content-Disposition")
        << 200 << QByteArray("Content-Disposition")
        << QByteArray("attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf") << true;
    QTest::addRow("Content-Range")
        << 206 << QByteArray("Content-Range") << QByteArray("bytes 100-1099/5000") << true;
    QTest::addRow("Retry-After") << 503 << QByteArray("Retry-After") << QByteArray("7") << false;
    QTest::addRow("WWW-Authenticate")
        << 401 << QByteArray("WWW-Authenticate") << QByteArray("Basic realm=\"files\"") << false;
}

// The last response's status and fields are there for whoever builds on a transfer
// (ranges, retries, credentials, the server's file names); only a 2xx body is passed on.
void tst_transferengine::responseFields()
{
    QFETCH(int, status);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);
    QFETCH(bool, bodyKept);
    TestHttpServer server;
    TestHttpServer::Response r = TestHttpServer::file("the body");
    r.status = status;
    r.keepAlive = true;
    r.headers.append({field, value});
    server.route(QStringLiteral("/f"), r);
    Transfer t;
    Watcher w(t);
    t.setUrl(server.url(QStringLiteral("/f")));
    // These fields are for the checks on the server's side below; the status of the answer is set
    // by the row.
    t.setHeaders({{"Range", "bytes=100-"}, {"If-Range", "\"v1-abc\""}, {"X-Probe", "1"}});
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.ends, 1, 10000);
    // An HTTP error status is no transfer error. A 401 or 503 that arrived in full ends with
    // Error::None, and the caller has to look at statusCode().
    QCOMPARE(t.error(), Error::None);
    QCOMPARE(t.statusCode(), status);
    QCOMPARE(t.httpVersion(), QByteArray("HTTP/1.1"));
    // Looked up in lower case to show that the case of the name does not matter; the list checked
    // next keeps the spelling the server used.
    QCOMPARE(t.responseHeader(field.toLower()), value);
    QVERIFY(t.responseHeaders().contains(qMakePair(field, value)));
    // The length of "the body". It is reported for 401 and 503 too, although their body is held
    // back.
    QCOMPARE(t.contentLength(), qint64(8));
    QCOMPARE(w.body, bodyKept ? QByteArray("the body") : QByteArray());
    QCOMPARE(w.events.contains(QStringLiteral("data")), bodyKept);
    // value(0) gives an empty request if none arrived, so the comparisons fail instead of reading
    // past the end of the list.
    const TestHttpServer::Request asked = server.requests().value(0);
    QCOMPARE(asked.header("Range"), QByteArray("bytes=100-"));
    QCOMPARE(asked.header("If-Range"), QByteArray("\"v1-abc\""));
    QCOMPARE(asked.header("X-Probe"), QByteArray("1"));
    QVERIFY(asked.header("Accept-Encoding").isEmpty()); // nothing the caller did not ask for
}

void tst_transferengine::abortOneOfSeveral()
{
    TestHttpServer server;
    for (int i = 0; i < 3; ++i)
        server.route(QStringLiteral("/f%1").arg(i), slowBody(40'000, i));
    std::vector<std::unique_ptr<Transfer>> transfers;
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<Transfer>();
        t->setUrl(server.url(QStringLiteral("/f%1").arg(i)));
        watchers.push_back(std::make_unique<Watcher>(*t));
        transfers.push_back(std::move(t));
    }
    QStringList afterAbort;
    // Connected after the Watcher, and Qt calls slots in the order of connection, so the Watcher
    // has already taken the first piece when this runs. The abort thus happens inside the
    // transfer's own signal, with most of the body still to come.
    connect(transfers[1].get(), &Transfer::dataReceived, this, [&] {
        if (transfers[1]->isRunning() && watchers[1]->body.size() > 0)
            transfers[1]->abort();
    });
    for (auto &t : transfers)
        t->start();
    QTRY_VERIFY_WITH_TIMEOUT(watchers[0]->ends == 1 && watchers[2]->ends == 1, 20000);
    // An abort ends a transfer without finished(). The two others ran to their end meanwhile,
    // which gave a late signal time to show up.
    QCOMPARE(watchers[1]->ends, 0);
    QVERIFY(!transfers[1]->isRunning());
    QVERIFY(watchers[1]->body.size() < 40'000);
    QCOMPARE(watchers[1]->events.last(), QStringLiteral("data"));
    QCOMPARE(watchers[0]->body, TestHttpServer::generatedData(0, 40'000));
    QCOMPARE(watchers[2]->body, TestHttpServer::generatedData(2, 40'000));
    QCOMPARE(TransferEngine::shared()->runningTransfers(), 0);
}

void tst_transferengine::handlersMayDoAnything_data()
{
    QTest::addColumn<QString>("what");
    QTest::addRow("nested event loop in every handler") << "nested";
    QTest::addRow("delete the transfer while data arrives") << "delete";
    QTest::addRow("start the next transfer when one ends") << "chain";
    QTest::addRow("start the same transfer again when it ends") << "restart";
}

// Signals come after libcurl has returned, so a handler may run a nested event loop,
// delete a transfer or start another; nothing is lost or delivered twice.
void tst_transferengine::handlersMayDoAnything()
{
    QFETCH(QString, what);
    TestHttpServer server;
    TestHttpServer::Response r = slowBody(20'000, 3);
    r.keepAlive = true;
    server.route(QStringLiteral("/a"), r);
    server.route(QStringLiteral("/b"), r);

    auto victim = std::make_unique<Transfer>();
    Transfer other;
    Watcher w(other);
    // Becomes null when the victim is destroyed, which is how the delete case proves that the
    // deletion took place.
    QPointer<Transfer> victimAlive(victim.get());
    victim->setUrl(server.url(QStringLiteral("/a")));
    other.setUrl(server.url(QStringLiteral("/b")));
    int runs = 0;
    QList<QByteArray> bodies;
    if (what == QLatin1String("nested")) {
        // The loop lasts 15 ms and chunks come 5 ms apart, so more data arrives while the handler
        // is still on the stack.
        auto nested = [] {
            QEventLoop loop;
            QTimer::singleShot(15, &loop, &QEventLoop::quit);
            loop.exec();
        };
        for (Transfer *t : {victim.get(), &other}) {
            connect(t, &Transfer::requestSent, this, nested);
            connect(t, &Transfer::headersReceived, this, nested);
            connect(t, &Transfer::dataReceived, this, nested);
        }
    } else if (what == QLatin1String("delete")) {
        // Connected before the Watcher v below, so the transfer is gone before v's slot would
        // touch it; its connections go with it.
        connect(victim.get(), &Transfer::dataReceived, this, [&] { victim.reset(); });
    } else {
        // Runs after w's own slot for the same signal, so w.body is complete here. It is moved
        // aside and cleared before the next start, or the runs would pile up in one body.
        connect(&other, &Transfer::finished, this, [&] {
            bodies.append(w.body);
            w.body.clear();
            if (++runs == 5)
                return;
            if (what == QLatin1String("chain")) {
                // Runs 1 to 4 lead to /a, /b, /a, /b. Both routes serve the same bytes, so one
                // expected value fits all five bodies.
                other.setUrl(server.url(runs % 2 ? QStringLiteral("/a") : QStringLiteral("/b")));
                other.start();
            } else {
                other.start();
            }
        });
    }
    Watcher v(*victim);
    victim->start();
    other.start();
    // The start below plus four from the handler make five endings; in the other cases the
    // transfer runs once.
    const int expectedEnds =
        what == QLatin1String("chain") || what == QLatin1String("restart") ? 5 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(w.ends, expectedEnds, 20000);
    QCOMPARE(other.error(), Error::None);
    if (what == QLatin1String("delete")) {
        QVERIFY(!victimAlive);
        QCOMPARE(w.body, TestHttpServer::generatedData(3, 20'000));
    } else if (what == QLatin1String("nested")) {
        QTRY_COMPARE_WITH_TIMEOUT(v.ends, 1, 20000);
        QCOMPARE(v.body, TestHttpServer::generatedData(3, 20'000));
        QCOMPARE(w.body, TestHttpServer::generatedData(3, 20'000));
        QCOMPARE(v.events.count(QStringLiteral("finished")), 1);
        QCOMPARE(v.events.count(QStringLiteral("headers")), 1);
    } else {
        QCOMPARE(bodies.size(), 5);
        for (const QByteArray &b : bodies)
            QCOMPARE(b, TestHttpServer::generatedData(3, 20'000));
    }
    // In the chain and restart cases the victim runs beside the other transfer and nobody has
    // waited for it, so the engine may need a little longer to empty.
    QTRY_COMPARE_WITH_TIMEOUT(TransferEngine::shared()->runningTransfers(), 0, 10000);
}

// Requests one after another reuse the connection that the server keeps open.
void tst_transferengine::connectionsAreKept()
{
    TestHttpServer server;
    TestHttpServer::Response r = TestHttpServer::file("x");
    r.keepAlive = true;
    server.route(QStringLiteral("/k"), r);
    Transfer t;
    Watcher w(t);
    t.setUrl(server.url(QStringLiteral("/k")));
    for (int i = 1; i <= 20; ++i) {
        t.start();
        QTRY_COMPARE_WITH_TIMEOUT(w.ends, i, 10000);
        QCOMPARE(t.error(), Error::None);
    }
    QCOMPARE(server.requests().size(), 20);
    // Twenty requests over one accepted connection, with the same Transfer started again after
    // each ending.
    QCOMPARE(server.acceptedConnections(), 1);
    // A reused connection is not opened again.
    QCOMPARE(w.events.count(QStringLiteral("connecting")), 1);
    QCOMPARE(w.events.count(QStringLiteral("sent")), 20);
}

// Every response closes its connection: a new socket each time, often under the number
// of the one just closed.
void tst_transferengine::connectionsClosedByTheServer()
{
    TestHttpServer server;
    server.route(QStringLiteral("/c"), TestHttpServer::file(QByteArray(3000, 'c')));
    Transfer t;
    Watcher w(t);
    t.setUrl(server.url(QStringLiteral("/c")));
    // Forty rounds make it likely that socket numbers come back. An engine still holding on to the
    // old socket under that number would miss the new one's events, and the wait would time out.
    for (int i = 1; i <= 40; ++i) {
        t.start();
        QTRY_COMPARE_WITH_TIMEOUT(w.ends, i, 10000);
        QCOMPARE(t.error(), Error::None);
        QCOMPARE(w.body, QByteArray(3000, 'c'));
        w.body.clear();
    }
    QCOMPARE(server.acceptedConnections(), 40);
}

void tst_transferengine::redirectLimit_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("error");
    QTest::addRow("20 followed") << 20 << int(Error::None);
    QTest::addRow("21 refused") << 21 << int(Error::TooManyRedirects);
}

void tst_transferengine::redirectLimit()
{
    QFETCH(int, hops);
    QFETCH(int, error);
    TestHttpServer server;
    server.route(QStringLiteral("/0"), TestHttpServer::page("arrived"));
    // Builds a chain in which each page points one number lower: /21 to /20 and so on down to /0.
    // The targets are relative, so "20" seen from /21 becomes /20.
    for (int i = 1; i <= hops; ++i) {
        TestHttpServer::Response r = TestHttpServer::redirect(QByteArray::number(i - 1), 301);
        r.keepAlive = true;
        server.route(QStringLiteral("/%1").arg(i), r);
    }
    Transfer t;
    Watcher w(t);
    t.setUrl(server.url(QStringLiteral("/%1").arg(hops)));
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.ends, 1, 20000);
    QCOMPARE(int(t.error()), error);
    // With 21 hops 20 redirects are reported; the one over the limit is refused before it is
    // announced.
    QCOMPARE(w.redirects.size(), qMin(hops, Transfer::DefaultMaxRedirects));
    if (error == int(Error::None)) {
        QCOMPARE(w.body, QByteArray("arrived"));
        QCOMPARE(t.url(), server.url(QStringLiteral("/0")));
        QCOMPARE(t.redirectCount(), hops);
    } else {
        QVERIFY(w.body.isEmpty());
        // The answers along the chain are not announced as headers, so a chain that is cut short
        // reports none.
        QVERIFY(!w.events.contains(QStringLiteral("headers")));
    }
}

void tst_transferengine::stallIsNotAbort()
{
    TestHttpServer server;
    TestHttpServer::Response r = TestHttpServer::generated(10'000);
    r.stallAfter = 500;
    server.route(QStringLiteral("/s"), r);
    Transfer t;
    Watcher w(t);
    t.setUrl(server.url(QStringLiteral("/s")));
    t.setStallTimeout(300);
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.ends, 1, 10000);
    QCOMPARE(t.error(), Error::TimedOut);
    QCOMPARE(t.errorString(), QStringLiteral("Timed out: nothing arrived for 300 ms"));
    // What came before the stall is still delivered, although the transfer ends in an error.
    QCOMPARE(w.body, TestHttpServer::generatedData(0, 500));

    // Aborted, the same transfer says nothing more.
    t.setStallTimeout(0);
    t.start();
    // The Watcher was not cleared: 500 bytes from the first run and 500 from this one. With the
    // stall timeout at 0 the transfer now waits in silence until it is aborted.
    QTRY_COMPARE_WITH_TIMEOUT(w.body.size(), 1000, 10000);
    t.abort();
    QVERIFY(!t.isRunning());
    QCOMPARE(t.error(), Error::None);
    const QStringList before = w.events;
    // Another transfer on the same engine, from start to end: the engine has gone through
    // its loop many times, and the aborted one had every chance to speak.
    server.route(QStringLiteral("/small"), TestHttpServer::file("small"));
    Transfer other;
    Watcher o(other);
    other.setUrl(server.url(QStringLiteral("/small")));
    other.start();
    QTRY_COMPARE_WITH_TIMEOUT(o.ends, 1, 10000);
    QCOMPARE(o.body, QByteArray("small"));
    QCOMPARE(w.events, before);
    QCOMPARE(w.ends, 1);
}

void tst_transferengine::sinkRefuses()
{
    TestHttpServer server;
    server.route(QStringLiteral("/f"), TestHttpServer::generated(500'000));
    Transfer t;
    Watcher w(t);
    qint64 taken = 0;
    // The check comes before the sum, so the piece that crosses 100'000 is still accepted and the
    // next one is refused. Refusing ends the transfer with Error::Write.
    t.setSink([&](QByteArrayView b) {
        if (taken > 100'000)
            return false;
        taken += b.size();
        return true;
    });
    t.setUrl(server.url(QStringLiteral("/f")));
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.ends, 1, 10000);
    QCOMPARE(t.error(), Error::Write);
    QVERIFY(taken < 500'000);
}

// A request that cannot even start still ends through finished(), never inside start().
void tst_transferengine::immediateFailureComesLater()
{
    Transfer t;
    Watcher w(t);
    t.setUrl(QUrl(QStringLiteral("ftp://127.0.0.1/x")));
    t.start();
    QCOMPARE(w.ends, 0);
    // The failure is known but not yet told: the transfer counts as running until finished() comes
    // from the event loop, so a caller may still connect after start().
    QVERIFY(t.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(w.ends, 1, 5000);
    QCOMPARE(t.error(), Error::InvalidRequest);
    QCOMPARE(w.events, QStringList{QStringLiteral("finished")});
}

// Guiless gives a QCoreApplication: an event loop for the sockets and timers, and no need for a
// display.
QTEST_GUILESS_MAIN(tst_transferengine)
#include "tst_transferengine.moc"
