// Which failures are tried again and after how long: the whole table, so that a status or
// an error class that moves from one side to the other shows.
#include "net/RetryPolicy.h"

#include <QTest>

using Error = Transfer::Error;
// QTest::addColumn<Error>() and QFETCH(Error, ...) carry the value by its metatype. The macro has
// to stand outside any class or namespace and ahead of the first use.
Q_DECLARE_METATYPE(Transfer::Error)

class tst_RetryPolicy final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: statuses_data() fills the table, then statuses() runs
    // once per row. Rename one without the other and the test loses its rows.
    void statuses_data();
    void statuses();
    void errors_data();
    void errors();
    void waits_data();
    void waits();
    void retriesRunOut();
};

void tst_RetryPolicy::statuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("transient");
    QTest::addColumn<bool>("overload");
    // The two lists must stay disjoint, or one status would get two rows that contradict each
    // other.
    const QList<int> transient{408, 429, 500, 502, 503, 504};
    const QList<int> others{300, 301, 304, 400, 401, 403, 404, 405, 407, 409, 410,
                            411, 412, 413, 414, 415, 416, 417, 418, 421, 425, 426,
                            428, 431, 451, 501, 505, 506, 507, 508, 510, 511, 599};
    // Overload is narrower than transient: 429 and 503 set both flags, while a 500 is retried
    // without counting as overload.
    for (int status : transient)
        QTest::addRow("%d", status) << status << true << (status == 429 || status == 503);
    for (int status : others)
        QTest::addRow("%d", status) << status << false << false;
}

void tst_RetryPolicy::statuses()
{
    QFETCH(int, status);
    QFETCH(bool, transient);
    QFETCH(bool, overload);
    QCOMPARE(RetryPolicy::isTransient(status), transient);
    RetryPolicy policy;
    RetryPolicy::Failure failure;
    failure.status = status;
    // No tries used out of three, so the status alone decides about the retry. The delay is filled
    // in either way: a 404 gives retry false and still 1000 ms.
    const RetryPolicy::Decision d = policy.decide(failure, 0, 3);
    QCOMPARE(d.retry, transient);
    QCOMPARE(d.overloaded, overload);
    QCOMPARE(d.delayMs, 1000);
}

void tst_RetryPolicy::errors_data()
{
    QTest::addColumn<Error>("error");
    QTest::addColumn<bool>("transient");
    QTest::addRow("refused") << Error::ConnectionRefused << true;
    QTest::addRow("closed or reset") << Error::ConnectionClosed << true;
    QTest::addRow("time-out") << Error::TimedOut << true;
    // A proxy that refuses the connection is tried again, one that refuses the tunnel is not; the
    // two must remain separate error classes.
    QTest::addRow("proxy refused") << Error::ProxyRefused << true;
    QTest::addRow("invalid request") << Error::InvalidRequest << false;
    QTest::addRow("host not found") << Error::HostNotFound << false;
    QTest::addRow("proxy not found") << Error::ProxyNotFound << false;
    QTest::addRow("proxy refused the tunnel") << Error::ProxyTunnelRefused << false;
    QTest::addRow("too many redirects") << Error::TooManyRedirects << false;
    QTest::addRow("https to http") << Error::InsecureRedirect << false;
    QTest::addRow("redirect elsewhere") << Error::UnsupportedRedirect << false;
    QTest::addRow("TLS") << Error::SecureChannel << false;
    QTest::addRow("write") << Error::Write << false;
    QTest::addRow("other") << Error::Other << false;
}

void tst_RetryPolicy::errors()
{
    QFETCH(Error, error);
    QFETCH(bool, transient);
    QCOMPARE(RetryPolicy::isTransient(error), transient);
    RetryPolicy::Failure failure;
    failure.error = error;
    // A status left from an earlier response changes nothing.
    failure.status = 503;
    // Well under the 120 s cap, so a Retry-After that was honoured here would show as 50000 ms
    // instead of the plain first back-off.
    failure.retryAfterSeconds = 50;
    const RetryPolicy::Decision d = RetryPolicy().decide(failure, 0, 3);
    QCOMPARE(d.retry, transient);
    QVERIFY(!d.overloaded);
    QCOMPARE(d.delayMs, 1000);
}

// Without a Retry-After the wait doubles from 1000 ms with each try: 5 tries so far would make
// 32000, which the cap cuts to 30000.
void tst_RetryPolicy::waits_data()
{
    QTest::addColumn<int>("triesSoFar");
    QTest::addColumn<qint64>("retryAfter"); // seconds; -1 none
    QTest::addColumn<int>("delayMs");
    QTest::addRow("first back-off") << 0 << qint64(-1) << 1000;
    QTest::addRow("second") << 1 << qint64(-1) << 2000;
    QTest::addRow("third") << 2 << qint64(-1) << 4000;
    QTest::addRow("sixth: capped") << 5 << qint64(-1) << 30000;
    // Doubling 1000 forty times is far beyond an int, so the cap must hold without the arithmetic
    // wrapping round.
    QTest::addRow("many: capped") << 40 << qint64(-1) << 30000;
    // Zero is an answer, unlike -1: the next try comes at once, with no back-off.
    QTest::addRow("Retry-After 0") << 0 << qint64(0) << 0;
    // The server's figure replaces the back-off even when it is shorter: 7000 ms, where four tries
    // would give 16000.
    QTest::addRow("Retry-After 7 on a late try") << 4 << qint64(7) << 7000;
    QTest::addRow("Retry-After over its cap") << 0 << qint64(600) << 120000;
    QTest::addRow("Retry-After 1 on the first try") << 0 << qint64(1) << 1000;
    // This many seconds does not fit 32 bits, so the value has to be capped before it is narrowed
    // to an int of milliseconds.
    QTest::addRow("Retry-After past a day") << 0 << qint64(10'000'000'000) << 120000;
}

void tst_RetryPolicy::waits()
{
    QFETCH(int, triesSoFar);
    QFETCH(qint64, retryAfter);
    QFETCH(int, delayMs);
    RetryPolicy::Failure failure;
    failure.status = 429;
    failure.retryAfterSeconds = retryAfter;
    // A maximum of 100 keeps even the row with 40 tries within its retries.
    QCOMPARE(RetryPolicy().decide(failure, triesSoFar, 100).delayMs, delayMs);
    // A body cut short is no answer of the server's: its Retry-After counts for nothing.
    failure.cutShort = true;
    failure.status = 200;
    // backoffMs() counts from 1, decide() from 0, hence the + 1. In the row with Retry-After 7 and
    // 4 tries, both sides are 16000, not 7000.
    QCOMPARE(RetryPolicy().decide(failure, triesSoFar, 100).delayMs,
             RetryPolicy().backoffMs(triesSoFar + 1));
    QVERIFY(RetryPolicy().decide(failure, triesSoFar, 100).retry);
}

void tst_RetryPolicy::retriesRunOut()
{
    RetryPolicy policy;
    // First delay and cap, in milliseconds: the steps are 10, 20, and then 35 in place of 40.
    policy.setDelays(10, 35);
    RetryPolicy::Failure failure;
    failure.status = 503;
    // A retry is granted while the tries so far are below the maximum: 2 of 3 passes, 3 of 3 does
    // not, and a maximum of 0 allows none.
    QVERIFY(policy.decide(failure, 2, 3).retry);
    QVERIFY(!policy.decide(failure, 3, 3).retry);
    QVERIFY(!policy.decide(failure, 0, 0).retry);
    // The server is told to wait even by the try that is not repeated.
    QVERIFY(policy.decide(failure, 3, 3).overloaded);
    QCOMPARE(policy.backoffMs(1), 10);
    QCOMPARE(policy.backoffMs(2), 20);
    QCOMPARE(policy.backoffMs(3), 35);
}

QTEST_GUILESS_MAIN(tst_RetryPolicy)
#include "tst_retrypolicy.moc"
