#include "net/ServerTable.h"

#include <QTest>
#include <QUrl>

// What the queue learns of an HTTP/2 server when libcurl opens another connection to it: a
// cap that holds while the connections it was learnt beside stay open, and goes when one of
// them closes (a server ends a connection after so many requests).
class tst_ServerTable final : public QObject
{
    Q_OBJECT

private slots:
    void capEndsWithTheConnectionsItWasLearntBeside();
    void lowerHalvesTheLimitInForce();
};

namespace {

constexpr int OurCap = 64;
const Origin Server(QUrl(QStringLiteral("https://127.0.0.1:8443/")));

ServerTable http2Table()
{
    ServerTable table(OurCap);
    table.setLimits(4, 0);
    table.learnProtocol(Server, true);
    return table;
}

} // namespace

void tst_ServerTable::capEndsWithTheConnectionsItWasLearntBeside()
{
    ServerTable table = http2Table();
    QCOMPARE(table.limit(Server), OurCap);
    table.capStreams(Server, 17, {40001});
    QCOMPARE(table.limit(Server), 17);
    table.capStreams(Server, 20, {40002}); // never raised by a later one
    QCOMPARE(table.limit(Server), 17);
    QVERIFY(!table.connectionClosed(39999)); // some other connection
    QCOMPARE(table.limit(Server), 17);
    // One of the connections it was learnt beside goes: the other still carries as many.
    QVERIFY(!table.connectionClosed(40002));
    QCOMPARE(table.limit(Server), 17);
    QVERIFY(table.connectionClosed(40001)); // the last of them
    QCOMPARE(table.limit(Server), OurCap);

    // Over HTTP/1.1 a second connection says nothing of streams.
    ServerTable plain(OurCap);
    plain.setLimits(4, 0);
    plain.learnProtocol(Server, false);
    plain.capStreams(Server, 3, {40003});
    QCOMPARE(plain.limit(Server), 4);
}

void tst_ServerTable::lowerHalvesTheLimitInForce()
{
    ServerTable table = http2Table();
    table.capStreams(Server, 20, {40001});
    table.lower(Server); // a 429: half of what may run now, not of the uncapped figure
    QCOMPARE(table.limit(Server), 10);
    QVERIFY(table.connectionClosed(40001));
    QCOMPARE(table.limit(Server), 10); // the lowering outlives the cap
    table.restore();                   // idle: both go
    QCOMPARE(table.limit(Server), OurCap);
}

QTEST_GUILESS_MAIN(tst_ServerTable)
#include "tst_servertable.moc"
