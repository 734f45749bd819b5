// The transfer queue trying a file again, without any window: which faults are retried, the
// waits it keeps and the waits the server asks for, fewer files at once after busy answers,
// and a cancel that ends the waits, against the in-process server.
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TransferQueueFixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

namespace {

using TestFiles::everything;
using TestFiles::readFile;

// Writes a time in the form HTTP headers use. The conversion to UTC has to come first because "
// GMT" is only appended as text, and the C locale keeps day and month names English on every
// machine. Fractions of a second are dropped. For example, 14:00 on 5 January 2024 at two hours
// ahead of UTC becomes "Fri, 05 Jan 2024 12:00:00 GMT".
QByteArray httpDate(const QDateTime &when)
{
    return QLocale::c()
               .toString(when.toTimeZone(QTimeZone::utc()),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

} // namespace

// Each test sets a faulty answer on the server, lets a queue run into it, and then compares two
// records: what the Recorder noted from the queue and what the server received. Qt Test calls
// init() and cleanup() around every data row, and the exact request counts rely on the server
// starting each row with none. A slot ending in _data supplies the rows for the slot of the same
// name.
class tst_QueueRetries final : public QObject, protected TransferQueueFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void notRetried_data();
    void notRetried();
    void noFileInTheAnswer_data();
    void noFileInTheAnswer();
    void backoffDoubles();
    void retryAfter_data();
    void retryAfter();
    void stormLowersConcurrency();
    void holdAfterTooManyRequests();
    void refusedProxyIsRetried();
    void cancelAllWhileWaitingToRetry();
};

void tst_QueueRetries::init()
{
    // The check belongs in init() because a failure here keeps Qt Test from running the test
    // function, which uses the directory and the server without checking them again.
    QVERIFY(openDirectoryAndServer());
}

void tst_QueueRetries::cleanup()
{
    releaseDirectoryAndServer();
}

void tst_QueueRetries::notRetried_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // The number of requests the server must have seen: 1 where its answer is the fault, 0 where
    // the job has to fail before anything is sent.
    QTest::addColumn<int>("requests");
    QTest::addRow("404") << "404"
                         << "HTTP 404 Not Found" << 1;
    QTest::addRow("403") << "403"
                         << "HTTP 403 Forbidden" << 1;
    QTest::addRow("a refused name") << "refusal"
                                    << "Bad file name" << 0;
    QTest::addRow("a directory that is gone") << "directory"
                                              << "Cannot write " << 0;
    QTest::addRow("a directory in the way") << "in the way"
                                            << "It is a directory" << 0;
}

void tst_QueueRetries::notRetried()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    // toInt() gives 0 for the faults named in words, so those rows get a route that answers 200.
    // The file could be fetched there, which makes a count of 0 requests meaningful.
    m_server->route(QStringLiteral("/x"),
                    TestHttpServer::status(fault.toInt() ? fault.toInt() : 200));
    TransferQueue queue;
    // Short waits, and five retries allowed in the job below: a fault wrongly retried would show
    // up quickly, and a retry count of 0 cannot come from a used-up allowance.
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/x"), QStringLiteral("x.bin"), 5);
    if (fault == QLatin1String("refusal"))
        j.refusal = QStringLiteral("Bad file name");
    else if (fault == QLatin1String("directory"))
        j.target = local(QStringLiteral("gone/x.bin"));
    else if (fault == QLatin1String("in the way"))
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("x.bin")));
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    const TransferQueue::Result &r = rec.results.at(id);
    QCOMPARE(r.outcome, Outcome::Failed);
    // Either end may match, since a reason can carry more text than the column holds, as with
    // "Cannot write ", which ends in a space and is only a beginning.
    QVERIFY2(r.reason.startsWith(reason) || r.reason.endsWith(reason), qPrintable(r.reason));
    QCOMPARE(r.retries, 0);
    QVERIFY(rec.retries.empty());
    QCOMPARE(m_server->requests().size(), requests);
    QVERIFY(keptParts().isEmpty());
}

void tst_QueueRetries::noFileInTheAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("resumed"); // a part is kept: the request asks for the rest
    QTest::addColumn<QString>("reason");
    QTest::addRow("202") << 202 << false << "HTTP 202 Accepted";
    QTest::addRow("204") << 204 << false << "HTTP 204 No Content";
    QTest::addRow("205") << 205 << false << "HTTP 205 Reset Content";
    QTest::addRow("206 not asked for")
        << 206 << false << "HTTP 206: a part of the file where the whole was asked for";
    QTest::addRow("204 to a resumed part") << 204 << true << "HTTP 204 No Content";
    QTest::addRow("205 to a resumed part") << 205 << true << "HTTP 205 Reset Content";
}

// A success that holds no file fails it with its status, once, and touches nothing: the
// file already there and a part kept from an earlier try stay as they were.
void tst_QueueRetries::noFileInTheAnswer()
{
    QFETCH(int, status);
    QFETCH(bool, resumed);
    QFETCH(QString, reason);
    const QByteArray bytes = TestHttpServer::generatedData(0, 100'000);
    int asked = 0;
    // The counter goes up on every request, whatever the row. In a resumed row request 1 breaks
    // off after 40,000 of 100,000 bytes and request 2 gets the status under test; in the other
    // rows request 1 already gets it.
    m_server->route(QStringLiteral("/f.bin"), [&](const Request &) {
        if (asked++ == 0 && resumed) {
            Response r = staticFile(bytes, "\"v1\"");
            r.dropAfter = 40'000;
            return r;
        }
        // The 206 body is the 500 bytes from offset 500, in agreement with its Content-Range of
        // 500-999, so the answer is well formed and only unasked for. The other statuses get an
        // empty body.
        Response r = TestHttpServer::file(status == 206 ? bytes.mid(500, 500) : QByteArray());
        r.status = status;
        if (status == 206)
            r.headers.append(field("Content-Range", "bytes 500-999/100000"));
        return r;
    });
    {
        // The inner block closes the file, so its bytes are on disk before a queue looks at it.
        QFile f(local("f.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious local data\n");
    }
    QStringList before{"f.bin"};
    QByteArray partBefore;
    if (resumed) {
        // A queue of its own makes the part and is gone before the queue under test exists. What
        // the second one resumes from can therefore only come from the disk.
        TransferQueue first;
        TransferQueue::Job j = job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"));
        j.existing = Policy::Overwrite;
        first.enqueue(j);
        QVERIFY(waitIdle(first));
        QCOMPARE(keptParts().size(), 1);
        before = everything(m_dir->path());
        QCOMPARE(before.size(), 3); // the file, the part and its description
        partBefore = readFile(local(keptParts().first()));
        QCOMPARE(partBefore, bytes.left(40'000));
    }
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"), 3);
    // With Overwrite the existing file does not stop the job from asking, and a proper answer
    // would replace it. That it survives is then due to the status, not to the policy.
    j.existing = Policy::Overwrite;
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    const TransferQueue::Result &r = rec.results.at(id);
    QCOMPARE(r.outcome, Outcome::Failed);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.retries, 0);
    QCOMPARE(m_server->requests().size(), resumed ? 2 : 1);
    // Shows that the kept part really was taken up: it holds bytes 0 to 39999, so the request asks
    // from 40000 on.
    if (resumed)
        QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=40000-"));
    QCOMPARE(readFile(local("f.bin")), QByteArray("precious local data\n"));
    QCOMPARE(everything(m_dir->path()), before);
    if (resumed)
        QCOMPARE(readFile(local(keptParts().first())), partBefore);
}

// 1, 2, 4 ... capped: here 20, 40, 70, 70 ms; then the failure stands.
void tst_QueueRetries::backoffDoubles()
{
    m_server->route(QStringLiteral("/x"), TestHttpServer::status(500));
    TransferQueue queue;
    // The first wait and the cap. The third wait would be 80 ms by doubling and is cut to 70, and
    // so is the one after it.
    queue.setRetryDelays(20, 70);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/x"), QStringLiteral("x.bin"), 4));
    QVERIFY(waitIdle(queue));
    QList<int> delays;
    for (const TransferQueue::Retry &r : rec.retries[id]) {
        delays << r.delayMs;
        QCOMPARE(r.of, 4);
        QCOMPARE(r.reason, QStringLiteral("HTTP 500 Internal Server Error"));
    }
    QCOMPARE(delays, (QList<int>{20, 40, 70, 70}));
    // Retries are numbered from 1, so the last number equals the allowance of 4. The server sees
    // one request more, the first try.
    QCOMPARE(rec.retries[id].last().number, 4);
    QCOMPARE(m_server->requests().size(), 5);
    QCOMPARE(rec.results.at(id).outcome, Outcome::Failed);
    QCOMPARE(rec.results.at(id).retries, 4);
    QVERIFY(everything(m_dir->path()).isEmpty());
    // The defaults: a second, doubling, at most half a minute.
    TransferQueue defaults;
    Recorder second(defaults);
    m_server->route(QStringLiteral("/y"), TestHttpServer::status(502));
    const auto other = defaults.enqueue(job(QStringLiteral("/y"), QStringLiteral("y.bin"), 1));
    // Waits only until the retry is announced, not until it is made. The default delay can be read
    // without sitting through it, and cancelAll() below ends the wait.
    QTRY_VERIFY(!second.retries[other].isEmpty());
    QCOMPARE(second.retries[other].first().delayMs, 1000);
    defaults.cancelAll();
}

void tst_QueueRetries::retryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("form"); // "seconds", "date", "over the cap"
    QTest::addRow("503, seconds") << 503 << "seconds";
    QTest::addRow("429, an HTTP date") << 429 << "date";
    QTest::addRow("503, more than the cap") << 503 << "over the cap";
}

// The wait the server asks for, not the queue's own.
void tst_QueueRetries::retryAfter()
{
    QFETCH(int, status);
    QFETCH(QString, form);
    // Declared before the route because the handler captures it by reference, and started just
    // before the job is enqueued, so it is running when the first request arrives.
    QElapsedTimer clock;
    QList<qint64> arrivals;
    int asked = 0;
    m_server->route(QStringLiteral("/x"), [&](const Request &) {
        arrivals << clock.elapsed();
        if (asked++ > 0)
            return TestHttpServer::file("done");
        Response r = TestHttpServer::status(status);
        // The date has whole seconds only, so two seconds ahead means a wait of somewhat more than
        // 1 and up to 2 seconds. Asked at 12:00:00.900, the header says 12:00:02, which is 1100 ms
        // away; asked at 12:00:00.100 it is 1900 ms, which the cap cuts to 1500. Hence the range
        // accepted below instead of one exact figure.
        if (form == QLatin1String("date"))
            r.headers.append(
                field("Retry-After", httpDate(QDateTime::currentDateTimeUtc().addSecs(2))));
        else
            r.headers.append(field("Retry-After", form == QLatin1String("seconds") ? "1" : "600"));
        return r;
    });
    TransferQueue queue;
    // The third value caps the waits the server asks for: 600 seconds become 1500 ms, while 1
    // second passes unchanged.
    queue.setRetryDelays(10, 10, 1500); // the queue's own wait would be 10 ms
    Recorder rec(queue);
    clock.start();
    const auto id = queue.enqueue(job(QStringLiteral("/x"), QStringLiteral("x.bin"), 1));
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(readFile(local("x.bin")), QByteArray("done"));
    QCOMPARE(rec.retries[id].size(), 1);
    const int delay = rec.retries[id].first().delayMs;
    if (form == QLatin1String("seconds"))
        QCOMPARE(delay, 1000);
    else if (form == QLatin1String("over the cap"))
        QCOMPARE(delay, 1500);
    else
        QVERIFY2(delay > 900 && delay <= 1500, qPrintable(QString::number(delay)));
    QCOMPARE(arrivals.size(), 2);
    // The announced delay must also have been kept, measured between the two arrivals at the
    // server. The 20 ms allow for timers that fire slightly early.
    QVERIFY2(arrivals[1] - arrivals[0] >= delay - 20,
             qPrintable(QStringLiteral("%1 ms apart").arg(arrivals[1] - arrivals[0])));
}

// Every busy answer takes one place from the server: after a storm of 503s the files go one
// at a time, and the limit is back once the queue has run dry.
void tst_QueueRetries::stormLowersConcurrency()
{
    int busyAnswers = 0;
    QList<int> inFlightAfterStorm;
    m_server->route(QStringLiteral("/f"), [&](const Request &r) {
        if (busyAnswers < 4) {
            ++busyAnswers;
            Response busy = TestHttpServer::status(503);
            // A wait of 0 asks for no pause, so it is the lowered limit that has to keep the files
            // apart afterwards.
            busy.headers.append(field("Retry-After", "0"));
            return busy;
        }
        // Read while the request is being answered and before it is counted itself, so 0 means
        // that no other file was being sent.
        inFlightAfterStorm << m_server->inFlight();
        return slowFile(20000, r.query.toInt());
    });
    TransferQueue queue;
    queue.setMaxTransfers(4);
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    const QUrl url = m_server->url(QStringLiteral("/f"));
    for (int i = 0; i < 8; ++i) {
        TransferQueue::Job j;
        // One route serves all eight files. The query number picks the generated bytes, so the
        // comparison at the end would notice contents stored under the wrong name.
        j.url = QUrl(url.toString() + QStringLiteral("?%1").arg(i));
        j.target = local(QStringLiteral("f%1.bin").arg(i));
        j.retries = 3;
        j.syncOnCommit = false;
        queue.enqueue(j);
    }
    QTRY_COMPARE(busyAnswers, 4);
    // Four busy answers against a limit of 4 leave 1, not 0, or nothing could ever run again. This
    // has to be checked before waitIdle(), because the limit returns to 4 when the queue runs dry.
    QTRY_COMPARE(queue.hostLimit(url), 1);
    QVERIFY(waitIdle(queue));
    QCOMPARE(inFlightAfterStorm.size(), 8);
    QCOMPARE(inFlightAfterStorm, QList<int>(8, 0)); // none beside it
    for (int i = 0; i < 8; ++i)
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 20000));
    QCOMPARE(queue.hostLimit(url), 4);
}

// 429 with Retry-After: 1 for the first request of every file. Counted at the server: the
// first wave is the only one before the hold; inside a hold that a 429 began no request
// arrives, and never more at once than the limit.
void tst_QueueRetries::holdAfterTooManyRequests()
{
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    QList<qint64> refusals; // when each 429 was sent
    QSet<QByteArray> seen;
    m_server->route(QStringLiteral("/f"), [&](const Request &r) {
        arrivals << clock.elapsed();
        // Tells first requests from repeated ones by their query, so each file is refused exactly
        // once and then served. Six files make twelve arrivals.
        if (!seen.contains(r.query)) {
            seen.insert(r.query);
            refusals << clock.elapsed();
            Response busy = TestHttpServer::status(429);
            busy.headers.append(field("Retry-After", "1"));
            busy.keepAlive = true;
            return busy;
        }
        Response ok = TestHttpServer::file(TestHttpServer::generatedData(r.query.toInt(), 5000));
        ok.keepAlive = true;
        return ok;
    });
    const int files = 6;
    TransferQueue queue;
    queue.setMaxTransfers(4);
    Recorder rec(queue);
    const QUrl url = m_server->url(QStringLiteral("/f"));
    int mostInFlight = 0;
    // The queue's own count of running jobs, sampled whenever it reports progress. It is checked
    // at the end beside the server's count, so both sides have to respect the limit.
    connect(&queue, &TransferQueue::progressed, this,
            [&] { mostInFlight = qMax(mostInFlight, queue.runningCount()); });
    for (int i = 0; i < files; ++i) {
        TransferQueue::Job j;
        j.url = QUrl(url.toString() + QStringLiteral("?%1").arg(i));
        j.target = local(QStringLiteral("f%1.bin").arg(i));
        j.retries = 2;
        j.syncOnCommit = false;
        queue.enqueue(j);
    }
    QTRY_VERIFY(!refusals.isEmpty());
    // More than half of the one-second hold must still remain when it is first seen, which shows
    // that the hold comes from the header.
    QTRY_VERIFY(queue.heldFor(url) > 500);
    // Allows more time because the run includes at least two holds: the first wave takes four
    // files, and the other two get their own 429 only after the first hold.
    QVERIFY(waitIdle(queue, 30000));
    for (int i = 0; i < files; ++i)
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 5000));
    QCOMPARE(arrivals.size(), 2 * files);
    // The first wave: the limit, and nothing more until the first hold has passed.
    QCOMPARE(std::count_if(arrivals.cbegin(), arrivals.cend(),
                           [&](qint64 at) { return at < refusals.first() + 1000; }),
             4);
    // A request on its way while the 429 was sent may arrive just after it (50 ms).
    for (qint64 refused : std::as_const(refusals))
        for (qint64 at : std::as_const(arrivals))
            QVERIFY2(at <= refused + 50 || at >= refused + 1000,
                     qPrintable(QStringLiteral("a request %1 ms after a 429").arg(at - refused)));
    QVERIFY(m_server->maxInFlight() <= 4);
    QVERIFY(mostInFlight <= 4);
}

// A proxy that takes no connection (a closed port) may come back: retried with the usual
// waits, each retry naming the proxy.
void tst_QueueRetries::refusedProxyIsRetried()
{
    const quint16 proxyPort = TestFiles::closedPort();
    // The route would answer if the queue went round the proxy and connected directly. The empty
    // request list at the end shows that it did not.
    m_server->route(QStringLiteral("/f"), TestHttpServer::file("never fetched"));
    TransferQueue queue;
    queue.setProxy(QStringLiteral("127.0.0.1"), proxyPort);
    // With a first wait of 10 ms the third is 40 ms, exactly the cap, so the doubling is seen here
    // without being cut.
    queue.setRetryDelays(10, 40);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("f.bin"), 3));
    QVERIFY(waitIdle(queue));
    const QString proxy =
        QStringLiteral("Connection to the proxy 127.0.0.1:%1 refused").arg(proxyPort);
    QCOMPARE(rec.results.at(id).outcome, Outcome::Failed);
    QCOMPARE(rec.results.at(id).reason, proxy);
    const QList<TransferQueue::Retry> retries = rec.retries[id];
    QCOMPARE(retries.size(), 3);
    QCOMPARE(retries.at(0).delayMs, 10);
    QCOMPARE(retries.at(1).delayMs, 20);
    QCOMPARE(retries.at(2).delayMs, 40);
    for (const TransferQueue::Retry &r : retries)
        QCOMPARE(r.reason, proxy);
    QVERIFY(m_server->requests().isEmpty());
}

void tst_QueueRetries::cancelAllWhileWaitingToRetry()
{
    Response busy = TestHttpServer::status(503);
    busy.headers.append(field("Retry-After", "60"));
    m_server->route(QStringLiteral("/f"), busy);
    TransferQueue queue;
    Recorder rec(queue);
    const auto a = queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("a.bin"), 3));
    const auto b = queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("b.bin"), 3));
    // Both jobs must have announced a retry before the cancel, so that it meets two waiting jobs
    // and no running one. The cast gives both sides of the comparison the same type.
    QTRY_COMPARE(int(rec.retries[a].size() + rec.retries[b].size()), 2);
    QVERIFY(queue.progress(a).waiting);
    // The 60 seconds asked for are taken over under the default settings. The margin of 10 seconds
    // covers the time since the answer arrived.
    QVERIFY(queue.progress(a).retryInMs > 50'000);
    QElapsedTimer t;
    t.start();
    queue.cancelAll();
    // Checked without returning to the event loop: cancelAll() has to finish the waiting jobs
    // before it returns, and the results below are already recorded by then.
    QVERIFY(queue.isIdle());
    QVERIFY(t.elapsed() < 1000);
    QCOMPARE(rec.results.at(a).outcome, Outcome::Cancelled);
    QCOMPARE(rec.results.at(b).outcome, Outcome::Cancelled);
    // One request for each job and no more: the cancelled retries were never sent.
    QCOMPARE(m_server->requests().size(), 2);
}

// Runs the tests with an event loop but no GUI application, so no display is needed. The moc file
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_QueueRetries)
#include "tst_queueretries.moc"
