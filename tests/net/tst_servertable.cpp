// What the queue learns of an HTTP/2 server when libcurl opens a second connection to it:
// a cap that stays where the server allows no more streams, and goes where the first
// connection was only closing (a server ends one after so many requests).
#include "net/ServerTable.h"

#include <QTest>
#include <QUrl>

namespace {

const Origin Server(QUrl(QStringLiteral("https://127.0.0.1:8443/")));
constexpr int OurCap = 64;

} // namespace

class tst_ServerTable final : public QObject
{
    Q_OBJECT

private slots:
    void capLearntBesideAConnection_data();
    void capLearntBesideAConnection();
    void lowerHalvesTheStreamsBeforeACapOnTrial();
    void idleEndsATrial();
};

void tst_ServerTable::capLearntBesideAConnection_data()
{
    // A second connection opened while connection 10 carried 17 requests; then one request
    // answered on `rides` while `inFlight` still carried others.
    QTest::addColumn<qintptr>("rides");
    QTest::addColumn<QList<qintptr>>("inFlight");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("onTrial");

    QTest::addRow("a new request on the first connection: the server's limit")
        << qintptr(10) << QList<qintptr>{10, 11} << 17 << false;
    QTest::addRow("on the new one, the first still busy: not known yet")
        << qintptr(11) << QList<qintptr>{10, 11} << 17 << true;
    QTest::addRow("on the new one, the first emptied: it was closing")
        << qintptr(11) << QList<qintptr>{11} << OurCap << false;
    QTest::addRow("on the new one, nothing else in flight")
        << qintptr(11) << QList<qintptr>{} << OurCap << false;
    QTest::addRow("a request without a connection tells nothing")
        << qintptr(-1) << QList<qintptr>{} << 17 << true;
}

void tst_ServerTable::capLearntBesideAConnection()
{
    QFETCH(qintptr, rides);
    QFETCH(QList<qintptr>, inFlight);
    QFETCH(int, limit);
    QFETCH(bool, onTrial);

    ServerTable table(OurCap);
    table.setLimits(4, 0);
    QVERIFY(table.learnProtocol(Server, true));
    QCOMPARE(table.limit(Server), OurCap);
    table.capStreams(Server, 17, {10});
    QCOMPARE(table.limit(Server), 17); // at once: polite until it is known
    QVERIFY(table.capOnTrial(Server));

    table.requestRides(Server, rides, QSet<qintptr>(inFlight.cbegin(), inFlight.cend()));
    QCOMPARE(table.limit(Server), limit);
    QCOMPARE(table.capOnTrial(Server), onTrial);
}

void tst_ServerTable::lowerHalvesTheStreamsBeforeACapOnTrial()
{
    // A 429 during the trial: the streams given back are halved as well.
    ServerTable table(OurCap);
    QVERIFY(table.learnProtocol(Server, true));
    table.capStreams(Server, 40, {10});
    table.lower(Server);
    QCOMPARE(table.limit(Server), 20);
    table.requestRides(Server, 11, {});
    QCOMPARE(table.limit(Server), OurCap / 2);
}

void tst_ServerTable::idleEndsATrial()
{
    ServerTable table(OurCap);
    QVERIFY(table.learnProtocol(Server, true));
    table.capStreams(Server, 5, {10});
    table.restore();
    QCOMPARE(table.limit(Server), OurCap);
    QVERIFY(!table.capOnTrial(Server));
    // A cap learnt over plain HTTP/1.1 means nothing: one request per connection there.
    const Origin plain(QUrl(QStringLiteral("http://127.0.0.1:8080/")));
    QVERIFY(!table.learnProtocol(plain, false));
    table.capStreams(plain, 1, {12});
    QVERIFY(!table.capOnTrial(plain));
}

QTEST_GUILESS_MAIN(tst_ServerTable)
#include "tst_servertable.moc"
