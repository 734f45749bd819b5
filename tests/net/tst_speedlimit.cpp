#include "TestHttpServer.h"

#include "net/Transfer.h"
#include "net/TransferEngine.h"

#include <QElapsedTimer>
#include <QtTest>

#include <ctime>
#include <memory>
#include <vector>

namespace {

// A transfer whose body is checked piece by piece against the generated pattern.
struct Checked {
    Checked(TransferEngine &engine, const QUrl &url) : transfer(&engine)
    {
        transfer.setUrl(url);
        transfer.setSink([this](QByteArrayView b) {
            intact = intact && b == TestHttpServer::generatedData(received, b.size());
            received += b.size();
            return true;
        });
        QObject::connect(&transfer, &Transfer::finished, &transfer, [this] { ++ends; });
    }
    Transfer transfer;
    qint64 received = 0;
    bool intact = true;
    int ends = 0;
};

double processCpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

// The engine's download limit: all transfers together, measured over a few seconds. A
// functional check of the limiter (within 15 %), not a benchmark.
class tst_speedlimit final : public QObject
{
    Q_OBJECT

private slots:
    void limitHoldsForAllTransfersTogether();
    void lowLimitDeliversEvenly();
    void pausedTransferIsNoStall();
    void abortWhilePausedLeavesNothingBehind();
};

void tst_speedlimit::limitHoldsForAllTransfersTogether()
{
    TestHttpServer server;
    const qint64 size = qint64(1) << 30; // never reached
    server.route(QStringLiteral("/big"), TestHttpServer::generated(size));
    TransferEngine engine;
    QCOMPARE(engine.downloadLimit(), 0);
    engine.setDownloadLimit(200 * 1024);
    std::vector<std::unique_ptr<Checked>> transfers;
    for (int i = 0; i < 3; ++i) {
        transfers.push_back(std::make_unique<Checked>(engine, server.url(QStringLiteral("/big"))));
        transfers.back()->transfer.start();
    }
    QTRY_VERIFY(engine.bytesReceived() > 0);

    // Bytes over elapsed time, after a moment to settle.
    auto measure = [&](qint64 limit) {
        QTest::qWait(300);
        QElapsedTimer clock;
        const qint64 before = engine.bytesReceived();
        const double cpuBefore = processCpuSeconds();
        clock.start();
        QTest::qWait(2500);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double rate = double(engine.bytesReceived() - before) / seconds;
        const double cpu = processCpuSeconds() - cpuBefore;
        const QByteArray what = QByteArray::number(rate / 1024, 'f', 1) + " KiB/s against " +
                                QByteArray::number(limit / 1024) + " KiB/s, cpu " +
                                QByteArray::number(cpu, 'f', 2) + " s";
        qInfo("%s", what.constData());
        QVERIFY2(qAbs(rate - double(limit)) <= 0.15 * double(limit), what.constData());
        // Waiting for the limit is sleeping, not spinning.
        QVERIFY2(cpu < 0.5 * seconds, what.constData());
        // The rate the engine shows is the same, over its last second.
        const double shown = double(engine.currentRate());
        QVERIFY2(qAbs(shown - double(limit)) <= 0.25 * double(limit),
                 QByteArray::number(shown / 1024, 'f', 1).constData());
        // Shared by all: none is starved.
        for (auto &t : transfers)
            QVERIFY(t->received > 0);
    };
    measure(200 * 1024);

    // A change applies at once to the transfers running.
    engine.setDownloadLimit(600 * 1024);
    measure(600 * 1024);

    for (auto &t : transfers) {
        QVERIFY(t->intact);
        QCOMPARE(t->ends, 0);
        QCOMPARE(t->transfer.error(), Transfer::Error::None);
    }
}

// At a low limit the bytes arrive in small pieces spread over each second, not in a burst
// followed by a long silence (which the average alone would not show): the longest pause
// between two pieces stays far below the second's worth a burst would need.
void tst_speedlimit::lowLimitDeliversEvenly()
{
    TestHttpServer server;
    server.route(QStringLiteral("/big"), TestHttpServer::generated(qint64(1) << 30));
    TransferEngine engine;
    const qint64 limit = 8 * 1024;
    engine.setDownloadLimit(limit);
    Transfer t(&engine);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals; // ms since the start, one per piece
    qint64 largest = 0;
    t.setSink([&](QByteArrayView b) {
        arrivals.append(clock.elapsed());
        largest = qMax(largest, qint64(b.size()));
        return true;
    });
    t.setUrl(server.url(QStringLiteral("/big")));
    t.start();
    QTRY_VERIFY(!arrivals.isEmpty());
    // Three seconds from the first piece on, however long the pieces take to come.
    QTRY_VERIFY_WITH_TIMEOUT(arrivals.last() - arrivals.first() >= 3000, 10000);
    t.abort();

    qint64 longest = 0;
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        longest = qMax(longest, arrivals[i] - arrivals[i - 1]);
    const QByteArray what = QByteArray::number(arrivals.size()) + " pieces, the largest " +
                            QByteArray::number(largest) + " bytes, the longest pause " +
                            QByteArray::number(longest) + " ms";
    qInfo("%s", what.constData());
    // A piece of 1 KiB is an eighth of a second at 8 KiB/s; a second's worth at once would
    // mean a pause of a second after it.
    QVERIFY2(largest <= limit / 4, what.constData());
    QVERIFY2(longest <= 600, what.constData());
}

// Held back by the limit for longer than the stall time-out, a transfer does not time out;
// with the limit lifted it completes, every byte in place.
void tst_speedlimit::pausedTransferIsNoStall()
{
    TestHttpServer server;
    const qint64 size = 3 * 1024 * 1024;
    server.route(QStringLiteral("/f"), TestHttpServer::generated(size));
    TransferEngine engine;
    Checked t(engine, server.url(QStringLiteral("/f")));
    t.transfer.setStallTimeout(300);
    // Started unlimited (large pieces), then held to a trickle.
    t.transfer.start();
    QTRY_VERIFY(t.received > 0);
    engine.setDownloadLimit(4 * 1024);
    // Four times the time-out with the transfer held back (a piece of 128 KiB at 4 KiB/s
    // waits half a minute); a time-out meanwhile would end it with an error.
    QTest::qWait(1200);
    engine.setDownloadLimit(0);
    QTRY_COMPARE_WITH_TIMEOUT(t.ends, 1, 15000);
    QCOMPARE(t.transfer.error(), Transfer::Error::None);
    QCOMPARE(t.received, size);
    QVERIFY(t.intact);
}

// A transfer aborted while the limit holds it: the next request on the same transfer gets
// its own bytes only, none of the piece libcurl kept for the aborted one.
void tst_speedlimit::abortWhilePausedLeavesNothingBehind()
{
    TestHttpServer server;
    server.route(QStringLiteral("/big"), TestHttpServer::generated(8 * 1024 * 1024));
    const QByteArray small = "a small file, whole";
    server.route(QStringLiteral("/small"), TestHttpServer::file(small));
    TransferEngine engine;
    // Pieces of 1 KiB, one a second: after the first, the transfer is held.
    engine.setDownloadLimit(1024);
    Transfer t(&engine);
    QByteArray body;
    int ends = 0;
    connect(&t, &Transfer::dataReceived, this, [&] { body += t.takeBody(); });
    connect(&t, &Transfer::finished, this, [&] { ++ends; });
    t.setUrl(server.url(QStringLiteral("/big")));
    t.start();
    QTRY_VERIFY(t.bytesReceived() > 0);
    t.abort();
    body.clear();
    QCOMPARE(engine.runningTransfers(), 0);
    engine.setDownloadLimit(0);
    t.setUrl(server.url(QStringLiteral("/small")));
    t.start();
    QTRY_COMPARE(ends, 1);
    QCOMPARE(t.error(), Transfer::Error::None);
    QCOMPARE(body, small);
}

QTEST_GUILESS_MAIN(tst_speedlimit)
#include "tst_speedlimit.moc"
