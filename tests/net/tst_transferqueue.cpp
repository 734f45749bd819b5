// The transfer queue without any window: several files at once within limits, retries that
// respect the server, and broken files resumed where they stopped, against the in-process
// server.
#include "net/PartialDownload.h"
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <map>

namespace {

using TestFiles::everything;
using TestFiles::readFile;
using Outcome = TransferQueue::Outcome;
using Policy = TransferRules::Policy;
using Response = TestHttpServer::Response;
using Request = TestHttpServer::Request;

QPair<QByteArray, QByteArray> field(const QByteArray &name, const QByteArray &value)
{
    return {name, value};
}

// A generated body in small pieces a few milliseconds apart, so that transfers overlap.
Response slowFile(qint64 size, qint64 offset = 0, int pieces = 8)
{
    Response r = TestHttpServer::file(TestHttpServer::generatedData(offset, size));
    // 20000 bytes in 8 pieces are 2500 each, about 80 ms in all. The lower bound keeps the chunk
    // size from becoming 0 when a body has fewer bytes than pieces.
    r.chunkSize = int(qMax<qint64>(1, size / pieces));
    r.chunkDelayMs = 10;
    return r;
}

// A file as a static file server offers it: a validator and ranges.
Response staticFile(const QByteArray &bytes, const QByteArray &etag = "\"v1\"")
{
    Response r = TestHttpServer::file(bytes);
    // An empty tag leaves the header out altogether, which gives a file without a validator unless
    // the caller adds a date.
    if (!etag.isEmpty())
        r.headers.append(field("ETag", etag));
    r.ranges = true;
    return r;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Replaces what the file held; a short write counts as a failure. The file is closed, and its
    // buffer written out, when f goes out of scope.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray httpDate(const QDateTime &when)
{
    // HTTP wants English day and month names, hence the C locale, and the fixed GMT at the end is
    // true only after the conversion to UTC. Milliseconds are dropped, so the result can lie up to
    // a second before the time given.
    return QLocale::c()
               .toString(when.toTimeZone(QTimeZone::utc()),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

// Every signal of a queue, and the results by job.
struct Recorder {
    // Has to be connected before the event loop runs, or the first signals are missed. The lambdas
    // keep this object's address, so it must not be moved or copied while the queue can signal.
    explicit Recorder(TransferQueue &queue)
    {
        QObject::connect(&queue, &TransferQueue::started, &queue,
                         [this](TransferQueue::JobId id) { started << id; });
        QObject::connect(
            &queue, &TransferQueue::retrying, &queue,
            [this](TransferQueue::JobId id, const TransferQueue::Retry &r) { retries[id] << r; });
        QObject::connect(&queue, &TransferQueue::finished, &queue,
                         [this](TransferQueue::JobId id, const TransferQueue::Result &r) {
                             // The list keeps the order and would show a job that ended twice; the
                             // map keeps the last result for each id.
                             ended << id;
                             results[id] = r;
                         });
        QObject::connect(&queue, &TransferQueue::idle, &queue, [this] { ++idles; });
    }
    QList<TransferQueue::JobId> started;
    QList<TransferQueue::JobId> ended;
    std::map<TransferQueue::JobId, TransferQueue::Result> results;
    // Reading with [] adds an empty entry for an unknown job, so a test that asks whether the map
    // is empty must not have used [] before.
    std::map<TransferQueue::JobId, QList<TransferQueue::Retry>> retries;
    int idles = 0;
};

} // namespace

// Each test gets an empty directory and a fresh server, so it can compare whole directory listings
// and the complete list of requests. The usual course is to route the answers, connect a Recorder,
// enqueue jobs, wait until the queue is idle, and then compare the results with what the server
// saw and what is on the disk. A stray part or a request too many fails a test even when the file
// itself is right.
class tst_TransferQueue final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void severalAtOnce_data();
    void severalAtOnce();
    void perHostLimit();
    void sameTargetWaitsForTheEarlierJob();
    void existingFile_data();
    void existingFile();
    void notRetried_data();
    void notRetried();
    void backoffDoubles();
    void retryAfter_data();
    void retryAfter();
    void stormLowersConcurrency();
    void holdAfterTooManyRequests();
    void refusedProxyIsRetried();
    void contentRangeAgainstKept_data();
    void contentRangeAgainstKept();
    void resumeAfterDrop_data();
    void resumeAfterDrop();
    void resumeStartsOver_data();
    void resumeStartsOver();
    void keptForALaterQueue();
    void killedWhileReceiving();
    void partWithoutValidatorIsNotKept();
    void partOfAnotherUrlIsDiscarded();
    void cancelOneOfSeveral();
    void cancelAllWhileRunning();
    void cancelAllWhileWaitingToRetry();
    void cancelDiscardsTheKeptPart();
    void resolverNamesTheFile_data();
    void resolverNamesTheFile();
    void nameFromResponse_data();
    void nameFromResponse();
    void progressAndRate();
    void pauseHoldsBackNewJobs();

private:
    QString local(const QString &name) const { return m_dir->filePath(name); }
    // A job on this test's server with its target in the test's directory. Without retries by
    // default, so that a failing job ends at its first failure.
    TransferQueue::Job job(const QString &path, const QString &name, int retries = 0) const
    {
        TransferQueue::Job j;
        j.url = m_server->url(path);
        j.target = local(name);
        j.retries = retries;
        j.syncOnCommit = false;
        return j;
    }
    // Waits for the queue to run dry.
    static bool waitIdle(TransferQueue &queue, int ms = 20000)
    {
        // The check of isIdle() is needed because a queue that has already run dry would not
        // signal again, and the wait would then last until the timeout. False means that the time
        // ran out.
        QSignalSpy idle(&queue, &TransferQueue::idle);
        return queue.isIdle() || idle.wait(ms);
    }
    // The kept parts in the directory.
    QStringList keptParts() const
    {
        QStringList out;
        // The listing includes hidden names, which the parts have. A part's description has
        // another ending and is not counted here.
        for (const QString &name : everything(m_dir->path()))
            if (name.endsWith(QLatin1String(".partial")))
                out << name;
        return out;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
};

void tst_TransferQueue::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<TestHttpServer>();
}

void tst_TransferQueue::cleanup()
{
    // The server goes first, since some routes list the directory from their handlers and must not
    // be called once it is gone.
    m_server.reset();
    m_dir.reset();
}

void tst_TransferQueue::severalAtOnce_data()
{
    // All three limits are below the 12 files, so each can be reached and jobs are left waiting
    // behind it.
    QTest::addColumn<int>("atOnce");
    QTest::addRow("one") << 1;
    QTest::addRow("three") << 3;
    QTest::addRow("eight") << 8;
}

// Every file arrives whole; never more than the limit at once, and the limit is used;
// the requests go out in the order the jobs were given.
void tst_TransferQueue::severalAtOnce()
{
    QFETCH(int, atOnce);
    const int files = 12;
    QStringList paths;
    // Length and content both depend on i: f0 has 20000 bytes from offset 0, f11 has 31000 from
    // offset 11. A body stored under the wrong name cannot pass.
    for (int i = 0; i < files; ++i) {
        const QString path = QStringLiteral("/f%1.bin").arg(i);
        m_server->route(path, slowFile(20000 + 1000 * i, i));
        paths << path;
    }
    TransferQueue queue;
    queue.setMaxTransfers(atOnce);
    Recorder rec(queue);
    QList<TransferQueue::JobId> ids;
    for (int i = 0; i < files; ++i)
        ids << queue.enqueue(job(paths[i], QStringLiteral("f%1.bin").arg(i)));
    QVERIFY(rec.started.isEmpty()); // nothing before the caller has its ids
    QVERIFY(waitIdle(queue));

    QCOMPARE(m_server->requestedPaths(), paths);
    QCOMPARE(rec.started, ids);
    // Equality and not an upper bound: a queue that held back more than it must would fail too.
    QCOMPARE(m_server->maxInFlight(), atOnce);
    for (int i = 0; i < files; ++i) {
        const TransferQueue::Result &r = rec.results.at(ids[i]);
        QCOMPARE(r.outcome, Outcome::Completed);
        QCOMPARE(r.bytes, qint64(20000 + 1000 * i));
        QCOMPARE(r.target, local(QStringLiteral("f%1.bin").arg(i)));
        QCOMPARE(readFile(r.target), TestHttpServer::generatedData(i, 20000 + 1000 * i));
    }
    // As many entries as files, so no part and no description was left behind.
    QCOMPARE(everything(m_dir->path()).size(), files);
    QCOMPARE(rec.idles, 1);
}

// Two servers: each gets at most its limit, and a busy server does not hold up the other.
void tst_TransferQueue::perHostLimit()
{
    // A host of its own in the queue's eyes, although it runs in the same process.
    TestHttpServer other;
    for (int i = 0; i < 6; ++i)
        m_server->route(QStringLiteral("/a%1.bin").arg(i), slowFile(30000, i));
    for (int i = 0; i < 2; ++i)
        other.route(QStringLiteral("/b%1.bin").arg(i), slowFile(30000, 100 + i));
    TransferQueue queue;
    queue.setMaxTransfers(4);
    queue.setMaxPerHost(2);
    Recorder rec(queue);
    int bothBusy = 0;
    // Runs at each request on either server. A failing QVERIFY leaves only this lambda, but the
    // test is marked as failed all the same.
    auto count = [&] {
        QVERIFY(m_server->inFlight() <= 2);
        QVERIFY(other.inFlight() <= 2);
        if (m_server->inFlight() > 0 && other.inFlight() > 0)
            ++bothBusy;
    };
    connect(m_server.get(), &TestHttpServer::requestReceived, this, count);
    connect(&other, &TestHttpServer::requestReceived, this, count);
    for (int i = 0; i < 6; ++i)
        queue.enqueue(job(QStringLiteral("/a%1.bin").arg(i), QStringLiteral("a%1.bin").arg(i)));
    for (int i = 0; i < 2; ++i) {
        // Built by hand because job() makes addresses on the first server.
        TransferQueue::Job j;
        j.url = other.url(QStringLiteral("/b%1.bin").arg(i));
        j.target = local(QStringLiteral("b%1.bin").arg(i));
        queue.enqueue(j);
    }
    QVERIFY(waitIdle(queue));
    QCOMPARE(m_server->maxInFlight(), 2);
    QCOMPARE(other.maxInFlight(), 2);
    QVERIFY(bothBusy > 0);
    // The second server's files started before the first server's last ones.
    QCOMPARE(m_server->requestedPaths().size(), 6);
    // Ids count from 1 in the order of enqueueing: 1 to 6 are on the first server, 7 and 8 on the
    // other. With four places and two per host, 1 and 2 start, 3 to 6 are passed over, and 7 and 8
    // take the free places.
    QVERIFY(rec.started.indexOf(7) < rec.started.indexOf(6));
    for (const auto &[id, r] : rec.results)
        QCOMPARE(r.outcome, Outcome::Completed);
    QCOMPARE(readFile(local("b1.bin")), TestHttpServer::generatedData(101, 30000));
}

// Two jobs for one path never write it at once: the second meets the first one's file.
void tst_TransferQueue::sameTargetWaitsForTheEarlierJob()
{
    m_server->route(QStringLiteral("/one"), slowFile(40000, 1));
    m_server->route(QStringLiteral("/two"), slowFile(30000, 2));
    TransferQueue queue;
    queue.setMaxTransfers(4);
    Recorder rec(queue);
    TransferQueue::Job first = job(QStringLiteral("/one"), QStringLiteral("x.bin"));
    TransferQueue::Job second = job(QStringLiteral("/two"), QStringLiteral("x.bin"));
    first.existing = second.existing = Policy::Rename;
    queue.enqueue(first);
    queue.enqueue(second);
    QVERIFY(waitIdle(queue));
    // Four places were free on a host that allowed it, so the shared target alone kept the second
    // job back.
    QCOMPARE(m_server->maxInFlight(), 1);
    QCOMPARE(readFile(local("x.bin")), TestHttpServer::generatedData(1, 40000));
    // By the second job's turn x.bin exists, and Rename turns the last letter into an underscore.
    // Had the name been chosen at enqueue time, both jobs would have picked x.bin.
    QCOMPARE(readFile(local("x.bi_")), TestHttpServer::generatedData(2, 30000));
    QCOMPARE(rec.results.at(2).target, local("x.bi_"));
}

void tst_TransferQueue::existingFile_data()
{
    // The enum travels as an int, because a test column needs a type that Qt's meta-type system
    // knows.
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("stored"); // where the new bytes are; empty: nowhere
    QTest::addRow("skip") << int(Policy::Skip) << "skipped"
                          << "";
    QTest::addRow("overwrite") << int(Policy::Overwrite) << "completed"
                               << "a.txt";
    QTest::addRow("rename") << int(Policy::Rename) << "completed"
                            << "a.tx_";
}

void tst_TransferQueue::existingFile()
{
    QFETCH(int, policy);
    QFETCH(QString, outcome);
    QFETCH(QString, stored);
    m_server->route(QStringLiteral("/a.txt"), TestHttpServer::file("new"));
    QFile old(local("a.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    TransferQueue queue;
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/a.txt"), QStringLiteral("a.txt"));
    j.existing = Policy(policy);
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    const TransferQueue::Result &r = rec.results.at(id);
    QCOMPARE(r.outcome,
             outcome == QLatin1String("skipped") ? Outcome::Skipped : Outcome::Completed);
    // A skipped job has had its turn as well: the policy is applied when the turn comes, not when
    // the job is enqueued.
    QVERIFY(r.reachedTurn);
    QVERIFY(r.turn.isValid());
    // Skipping is decided from the disk alone, so the server is not asked and started is not
    // signalled.
    QCOMPARE(m_server->requests().size(), stored.isEmpty() ? 0 : 1);
    QCOMPARE(rec.started.size(), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty()) {
        QCOMPARE(r.target, local(stored));
        QCOMPARE(readFile(local(stored)), QByteArray("new"));
    }
    // Except when overwriting, the old file keeps its bytes, also when the new ones were stored
    // beside it.
    if (stored != QLatin1String("a.txt"))
        QCOMPARE(readFile(local("a.txt")), QByteArray("old"));
}

void tst_TransferQueue::notRetried_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("requests");
    // The last column tells where a fault is found: a status needs one request, while the three
    // local faults end the job before any request is sent.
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

void tst_TransferQueue::notRetried()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    // The words give 0 in toInt() and fall back to status 200, so in those rows the server is not
    // the cause of the failure.
    m_server->route(QStringLiteral("/x"),
                    TestHttpServer::status(fault.toInt() ? fault.toInt() : 200));
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    // Five retries are granted, so ending without one shows that the kind of fault decides, not a
    // used-up allowance.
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
    // The fixed words stand at the start of some reasons and at the end of others: "Cannot write "
    // is followed by more, "It is a directory" closes the text.
    QVERIFY2(r.reason.startsWith(reason) || r.reason.endsWith(reason), qPrintable(r.reason));
    QCOMPARE(r.retries, 0);
    QVERIFY(rec.retries.empty());
    QCOMPARE(m_server->requests().size(), requests);
    QVERIFY(keptParts().isEmpty());
}

// 1, 2, 4 ... capped: here 20, 40, 70, 70 ms; then the failure stands.
void tst_TransferQueue::backoffDoubles()
{
    m_server->route(QStringLiteral("/x"), TestHttpServer::status(500));
    TransferQueue queue;
    // The first wait and the cap for the waits that follow. Doubling gives 20, 40, 80 and 160, of
    // which the last two are cut to 70.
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
    QCOMPARE(rec.retries[id].last().number, 4);
    // The first try and four retries.
    QCOMPARE(m_server->requests().size(), 5);
    QCOMPARE(rec.results.at(id).outcome, Outcome::Failed);
    QCOMPARE(rec.results.at(id).retries, 4);
    QVERIFY(everything(m_dir->path()).isEmpty());
    // The defaults: a second, doubling, at most half a minute.
    TransferQueue defaults;
    Recorder second(defaults);
    m_server->route(QStringLiteral("/y"), TestHttpServer::status(502));
    const auto other = defaults.enqueue(job(QStringLiteral("/y"), QStringLiteral("y.bin"), 1));
    // Waits just for the retry to be announced; the second itself is not sat out, and cancelAll()
    // below drops the waiting job.
    QTRY_VERIFY(!second.retries[other].isEmpty());
    QCOMPARE(second.retries[other].first().delayMs, 1000);
    defaults.cancelAll();
}

void tst_TransferQueue::retryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("form"); // "seconds", "date", "over the cap"
    QTest::addRow("503, seconds") << 503 << "seconds";
    QTest::addRow("429, an HTTP date") << 429 << "date";
    QTest::addRow("503, more than the cap") << 503 << "over the cap";
}

// The wait the server asks for, not the queue's own.
void tst_TransferQueue::retryAfter()
{
    QFETCH(int, status);
    QFETCH(QString, form);
    QElapsedTimer clock;
    QList<qint64> arrivals;
    int asked = 0;
    // The first request is answered with the busy status, later ones with the file. The arrival
    // times show whether the wait announced was really kept.
    m_server->route(QStringLiteral("/x"), [&](const Request &) {
        arrivals << clock.elapsed();
        if (asked++ > 0)
            return TestHttpServer::file("done");
        Response r = TestHttpServer::status(status);
        // Two seconds ahead, as whole seconds are all the format can hold. At 12:00:00.700 the sum
        // is 12:00:02.700, written as 12:00:02, which leaves 1300 ms; just after a full second
        // nearly 2000 would be left, and the cap makes that 1500.
        if (form == QLatin1String("date"))
            r.headers.append(
                field("Retry-After", httpDate(QDateTime::currentDateTimeUtc().addSecs(2))));
        else
            r.headers.append(field("Retry-After", form == QLatin1String("seconds") ? "1" : "600"));
        return r;
    });
    TransferQueue queue;
    // The third value caps the wait a server may ask for, so the 600 seconds of the last row
    // become 1500 ms.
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
    // Timers may fire a little early, hence the 20 ms of tolerance.
    QVERIFY2(arrivals[1] - arrivals[0] >= delay - 20,
             qPrintable(QStringLiteral("%1 ms apart").arg(arrivals[1] - arrivals[0])));
}

// Every busy answer takes one place from the server: after a storm of 503s the files go one
// at a time, and the limit is back once the queue has run dry.
void tst_TransferQueue::stormLowersConcurrency()
{
    int busyAnswers = 0;
    QList<int> inFlightAfterStorm;
    m_server->route(QStringLiteral("/f"), [&](const Request &r) {
        // The count is over all files, not per file: the first four requests are turned away,
        // whichever jobs they belong to.
        if (busyAnswers < 4) {
            ++busyAnswers;
            Response busy = TestHttpServer::status(503);
            busy.headers.append(field("Retry-After", "0"));
            return busy;
        }
        // Taken inside the handler, where the request being answered is not counted yet. A value
        // of 0 therefore means that it is alone.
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
        // All jobs share one route and differ in the query, which also sets the offset of the
        // content and so ties each body to its file.
        j.url = QUrl(url.toString() + QStringLiteral("?%1").arg(i));
        j.target = local(QStringLiteral("f%1.bin").arg(i));
        j.retries = 3;
        j.syncOnCommit = false;
        queue.enqueue(j);
    }
    QTRY_COMPARE(busyAnswers, 4);
    // Four busy answers against a limit of 4 would leave 0 places; the limit stops at 1, or the
    // host could not be asked again.
    QTRY_COMPARE(queue.hostLimit(url), 1);
    QVERIFY(waitIdle(queue));
    QCOMPARE(inFlightAfterStorm.size(), 8);
    QCOMPARE(inFlightAfterStorm, QList<int>(8, 0)); // none beside it
    for (int i = 0; i < 8; ++i)
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 20000));
    // The lowered limit belongs to the batch: once the queue is idle the host has its full limit
    // again, and a later batch starts at full width.
    QCOMPARE(queue.hostLimit(url), 4);
}

// 429 with Retry-After: 1 for the first request of every file. Counted at the server: the
// first wave is the only one before the hold; inside a hold that a 429 began no request
// arrives, and never more at once than the limit.
void tst_TransferQueue::holdAfterTooManyRequests()
{
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    QList<qint64> refusals; // when each 429 was sent
    QSet<QByteArray> seen;
    m_server->route(QStringLiteral("/f"), [&](const Request &r) {
        arrivals << clock.elapsed();
        // The first request of each file is refused and its second served, so the number of
        // requests is known beforehand.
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
    // A view from the queue's side, sampled whenever it reports progress; the server's own maximum
    // is compared as well below.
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
    // Looks at the hold while it lasts: of the second asked for, more than half must still be
    // left.
    QTRY_VERIFY(queue.heldFor(url) > 500);
    QVERIFY(waitIdle(queue, 30000));
    for (int i = 0; i < files; ++i)
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 5000));
    // Six requests refused and six served. A retry sent during a hold would have added nothing to
    // the result but would show here or in the gaps below.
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
void tst_TransferQueue::refusedProxyIsRetried()
{
    // A port that nothing listens on, so the connection is refused at once and the test does not
    // wait for a timeout.
    const quint16 proxyPort = TestFiles::closedPort();
    m_server->route(QStringLiteral("/f"), TestHttpServer::file("never fetched"));
    TransferQueue queue;
    queue.setProxy(QStringLiteral("127.0.0.1"), proxyPort);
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
    // 10 doubles to 20 and to 40, which is also the cap. The waits are the same as after a busy
    // server.
    QCOMPARE(retries.at(0).delayMs, 10);
    QCOMPARE(retries.at(1).delayMs, 20);
    QCOMPARE(retries.at(2).delayMs, 40);
    for (const TransferQueue::Retry &r : retries)
        QCOMPARE(r.reason, proxy);
    // The server could have been reached directly, but the queue must not go round a proxy that
    // fails.
    QVERIFY(m_server->requests().isEmpty());
}

void tst_TransferQueue::contentRangeAgainstKept_data()
{
    QTest::addColumn<qint64>("shift"); // where the part starts, from the bytes kept
    QTest::addColumn<bool>("appended");
    // The shift is added to the 60'000 bytes kept: the parts start at 1000, 59'999, 60'000, 60'001
    // and 110'000. The neighbours by one byte catch a comparison that is merely close.
    QTest::addRow("far before") << qint64(-59000) << false;
    QTest::addRow("one byte before") << qint64(-1) << false;
    QTest::addRow("at the bytes kept") << qint64(0) << true;
    QTest::addRow("one byte after") << qint64(1) << false;
    QTest::addRow("far after") << qint64(50000) << false;
}

// A 206 continues a kept part only when it starts exactly at its end; any other start
// (which appended would shift or lose bytes) starts the file over.
void tst_TransferQueue::contentRangeAgainstKept()
{
    QFETCH(qint64, shift);
    QFETCH(bool, appended);
    const qint64 size = 200'000;
    const qint64 kept = 60'000;
    const QByteArray bytes = TestHttpServer::generatedData(3, size);
    int asked = 0;
    m_server->route(QStringLiteral("/f.bin"), [&](const Request &req) {
        // The first answer breaks off after 60'000 bytes, which leaves the part that the next
        // request tries to continue.
        if (asked++ == 0) {
            Response r = staticFile(bytes, "\"v1\"");
            r.dropAfter = kept;
            return r;
        }
        // Reached when the queue has rejected the part offered and asks again for the whole file.
        if (req.header("Range").isEmpty())
            return staticFile(bytes, "\"v1\"");
        const qint64 from = kept + shift;
        // The body matches its own Content-Range, and tag and total length are right too. Only the
        // start gives the mismatch away.
        Response r = TestHttpServer::file(bytes.mid(from));
        r.status = 206;
        r.headers.append(field("ETag", "\"v1\""));
        r.headers.append(field("Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                    QByteArray::number(size - 1) + '/' +
                                                    QByteArray::number(size)));
        return r;
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    // One retry is enough in all rows: it is spent on the broken connection, and starting over
    // afterwards costs none.
    const auto id = queue.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"), 1));
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(readFile(local("f.bin")), bytes);
    QCOMPARE(rec.results.at(id).resumedFrom, appended ? kept : 0);
    // An accepted part needs two requests. A rejected one needs a third, without Range, because a
    // 206 does not hold the beginning of the file.
    QCOMPARE(m_server->requests().size(), appended ? 2 : 3);
    QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=60000-"));
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

void tst_TransferQueue::resumeAfterDrop_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("ifRange"); // what the second request names
    const QByteArray date = "Tue, 15 Nov 1994 12:45:26 GMT";
    // The last column is what If-Range must carry. HTTP allows only a strong tag there, as a weak
    // one does not promise equal bytes; with a weak tag or none the date takes its place.
    QTest::addRow("strong ETag") << QByteArray("\"abc-1\"") << date << QByteArray("\"abc-1\"");
    QTest::addRow("weak ETag: the date") << QByteArray("W/\"abc-1\"") << date << date;
    QTest::addRow("no ETag: the date") << QByteArray() << date << date;
}

// A connection dropped at half the file: the next try asks for the rest and the file is
// whole, byte for byte; nothing is left beside it.
void tst_TransferQueue::resumeAfterDrop()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, ifRange);
    const qint64 size = 300'000;
    const QByteArray bytes = TestHttpServer::generatedData(3, size);
    Response file = staticFile(bytes, etag);
    file.headers.append(field("Last-Modified", lastModified));
    int asked = 0;
    QStringList seenDuringWait;
    m_server->route(QStringLiteral("/big.bin"), [&](const Request &) {
        Response r = file;
        // The first answer stops at 150'000 bytes. The second request lists the directory on
        // arrival, which is a look at the disk between the two tries.
        if (asked++ == 0)
            r.dropAfter = size / 2;
        else
            seenDuringWait = everything(m_dir->path());
        return r;
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/big.bin"), QStringLiteral("big.bin"), 2));
    QVERIFY(waitIdle(queue));

    const TransferQueue::Result &r = rec.results.at(id);
    QCOMPARE(r.outcome, Outcome::Completed);
    QCOMPARE(readFile(local("big.bin")), bytes);
    QCOMPARE(r.resumedFrom, size / 2);
    // The size of the whole file, with the half from the first try included, not just what the
    // second try received.
    QCOMPARE(r.bytes, size);
    QCOMPARE(r.retries, 1);
    QCOMPARE(m_server->requests().size(), 2);
    QVERIFY(m_server->requests().at(0).header("Range").isEmpty());
    QCOMPARE(m_server->requests().at(1).header("Range"),
             "bytes=" + QByteArray::number(size / 2) + '-');
    QCOMPARE(m_server->requests().at(1).header("If-Range"), ifRange);
    // A range counts bytes of the body as encoded. A compressed answer would not fit behind the
    // plain bytes already kept.
    QCOMPARE(m_server->requests().at(1).header("Accept-Encoding"), QByteArray("identity"));
    // While it waited the part was kept under a hidden name, never the target's, beside its
    // description.
    const QString part = PartialDownload::pathFor(local("big.bin"));
    QCOMPARE(seenDuringWait,
             (QStringList{QFileInfo(part).fileName(),
                          QFileInfo(PartialDownload::descriptionPath(part)).fileName()}));
    QCOMPARE(everything(m_dir->path()), QStringList{"big.bin"});
}

// A program killed while a file arrives leaves what reached the disk under the kept name,
// described (URL, validator) from the first write on: a fresh queue asks only for the rest.
// The kill is what is on the disk at that moment, copied aside while the server stalls.
void tst_TransferQueue::killedWhileReceiving()
{
    const qint64 size = 1'000'000;
    const QByteArray bytes = TestHttpServer::generatedData(11, size);
    int asked = 0;
    m_server->route(QStringLiteral("/k.bin"), [&](const Request &) {
        Response r = staticFile(bytes, "\"k1\"");
        // The stall holds the first answer open at 700'000 bytes, so the part stays on the disk in
        // an unfinished state for as long as the test looks at it.
        if (asked++ == 0)
            r.stallAfter = 700'000;
        return r;
    });
    const QString part = PartialDownload::pathFor(local("k.bin"));
    const QString description = PartialDownload::descriptionPath(part);
    // A description whose part is gone (deleted by hand) is written over before any byte
    // takes the part's name: it never describes the new part.
    QVERIFY(PartialDownload::writeDescription(part, "http://127.0.0.1:1/k.bin", "\"stale\""));
    QByteArray partBytes;
    QByteArray descriptionBytes;
    {
        TransferQueue queue;
        queue.enqueue(job(QStringLiteral("/k.bin"), QStringLiteral("k.bin")));
        // Whatever has been written is on the disk under the part's name.
        QTRY_VERIFY(QFileInfo(part).size() >= 256 * 1024);
        // The description has to be complete while the transfer is still running, since a killed
        // program has no later moment to write it. Reading it here also shows that the stale one
        // was replaced.
        const auto kept = PartialDownload::read(part);
        QVERIFY(kept);
        QCOMPARE(kept->url, m_server->url(QStringLiteral("/k.bin")).toEncoded());
        QCOMPARE(kept->validator, QByteArray("\"k1\""));
        // Both files are read without returning to the event loop, so the queue cannot write
        // between them and the copies belong to one moment.
        partBytes = readFile(part);
        descriptionBytes = readFile(description);
        // The length depends on how much had arrived; whatever is there must be an unbroken
        // beginning of the file.
        QCOMPARE(partBytes, bytes.left(partBytes.size()));
        queue.cancelAll(); // the part goes: the kill is put back below
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(!QFileInfo::exists(description));
    }
    // Put back after the first queue is gone, so the fresh one finds what a killed process would
    // leave and nothing from a clean ending.
    QVERIFY(writeBytes(part, partBytes));
    QVERIFY(writeBytes(description, descriptionBytes));

    TransferQueue fresh;
    Recorder rec(fresh);
    const auto id = fresh.enqueue(job(QStringLiteral("/k.bin"), QStringLiteral("k.bin")));
    QVERIFY(waitIdle(fresh));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    // The kept length is taken from the part's size on the disk at the start, so the copy's size
    // is the expected offset.
    QCOMPARE(rec.results.at(id).resumedFrom, qint64(partBytes.size()));
    QCOMPARE(m_server->requests().last().header("Range"),
             "bytes=" + QByteArray::number(partBytes.size()) + '-');
    QCOMPARE(readFile(local("k.bin")), bytes);
    QCOMPARE(everything(m_dir->path()), QStringList{"k.bin"});
}

void tst_TransferQueue::resumeStartsOver_data()
{
    QTest::addColumn<QString>("server"); // how the second answer differs
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("secondRange"); // the Range the last request sent
    // A whole file in the second answer can be used at once, which makes two requests. After a 416
    // or an unfitting part the file has to be asked for again, which makes three.
    QTest::addRow("ignores ranges (200)") << "no ranges" << 2 << "";
    QTest::addRow("the file changed (new ETag)") << "changed" << 2 << "";
    QTest::addRow("416") << "416" << 3 << "";
    QTest::addRow("a part from elsewhere") << "elsewhere" << 3 << "";
}

// Whatever does not fit what was kept starts the file over; the result is the file the
// server holds now, whole.
void tst_TransferQueue::resumeStartsOver()
{
    QFETCH(QString, server);
    QFETCH(int, requests);
    const qint64 size = 200'000;
    const QByteArray before = TestHttpServer::generatedData(5, size);
    // The changed file is longer by 1234 bytes and differs in content, so neither the old bytes
    // nor the old length can pass for it.
    const QByteArray now = server == QLatin1String("changed")
                               ? TestHttpServer::generatedData(77, size + 1234)
                               : before;
    int asked = 0;
    m_server->route(QStringLiteral("/f.bin"), [&](const Request &req) {
        if (asked++ == 0) {
            Response r = staticFile(before, "\"v1\"");
            r.dropAfter = 60'000;
            return r;
        }
        if (server == QLatin1String("no ranges")) {
            Response r = staticFile(now, "\"v1\"");
            r.ranges = false;
            return r;
        }
        // The request names the old tag in If-Range, so the answer is the whole new file and not a
        // range from it.
        if (server == QLatin1String("changed"))
            return staticFile(now, "\"v2\"");
        if (!req.header("Range").isEmpty()) {
            if (server == QLatin1String("416")) {
                Response r = TestHttpServer::status(416);
                r.headers.append(field("Content-Range", "bytes */" + QByteArray::number(size)));
                return r;
            }
            // A part, but not the one asked for.
            Response r = TestHttpServer::file(now.mid(1000));
            r.status = 206;
            r.headers.append(field("ETag", "\"v1\""));
            // Bytes 1000 to 199'999 under the same tag: the validator agrees, and only the start
            // shows that this does not continue the 60'000 bytes kept.
            r.headers.append(field("Content-Range", "bytes 1000-" + QByteArray::number(size - 1) +
                                                        '/' + QByteArray::number(size)));
            return r;
        }
        return staticFile(now, "\"v1\"");
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"), 1));
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(readFile(local("f.bin")), now);
    QCOMPARE(rec.results.at(id).resumedFrom, 0);
    QCOMPARE(rec.results.at(id).retries, 1); // starting over is no retry
    QCOMPARE(m_server->requests().size(), requests);
    QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=60000-"));
    // With two requests the last one is the resuming one, which does carry a Range; with three the
    // last must ask for the whole file.
    QVERIFY(m_server->requests().last().header("Range").isEmpty() || requests == 2);
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

// A file that failed for good keeps what it received; a later queue (a later batch) asks
// only for the rest, and the part goes once the file is whole. An older file of the name is
// untouched until then.
void tst_TransferQueue::keptForALaterQueue()
{
    const qint64 size = 250'000;
    const QByteArray bytes = TestHttpServer::generatedData(9, size);
    Response broken = staticFile(bytes);
    // Stays broken on every request until the route is replaced below, so the first queue cannot
    // complete the file.
    broken.dropAfter = 100'000;
    m_server->route(QStringLiteral("/f.bin"), broken);
    QFile old(local("f.bin"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older copy");
    old.close();
    {
        TransferQueue first;
        Recorder rec(first);
        // No retries: the failure is final for this queue, and the part has to outlast it.
        const auto id = first.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
        QVERIFY(waitIdle(first));
        QCOMPARE(rec.results.at(id).outcome, Outcome::Failed);
        QVERIFY2(rec.results.at(id).reason.startsWith(QStringLiteral("Connection closed")),
                 qPrintable(rec.results.at(id).reason));
    }
    // The new bytes were written beside the target, so a failed download costs the user nothing of
    // the older file.
    QCOMPARE(readFile(local("f.bin")), QByteArray("older copy"));
    const QStringList parts = keptParts();
    QCOMPARE(parts.size(), 1);
    const auto kept = PartialDownload::read(m_dir->filePath(parts.first()));
    QVERIFY(kept);
    // All that a later queue needs to go on: how many bytes there are, which version they belong
    // to and where they came from.
    QCOMPARE(kept->length, qint64(100'000));
    QCOMPARE(kept->validator, QByteArray("\"v1\""));
    QCOMPARE(kept->url, m_server->url(QStringLiteral("/f.bin")).toEncoded());

    m_server->route(QStringLiteral("/f.bin"), staticFile(bytes));
    // Knows nothing of the first queue; the files on the disk are the only link between the two.
    TransferQueue second;
    Recorder rec(second);
    const auto id = second.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
    QVERIFY(waitIdle(second));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(rec.results.at(id).resumedFrom, qint64(100'000));
    QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=100000-"));
    QCOMPARE(readFile(local("f.bin")), bytes);
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

// Without a validator a part could not be checked later: nothing is kept, the next try
// asks for the whole file.
void tst_TransferQueue::partWithoutValidatorIsNotKept()
{
    const QByteArray bytes = TestHttpServer::generatedData(1, 100'000);
    int asked = 0;
    QStringList seen;
    m_server->route(QStringLiteral("/f"), [&](const Request &) {
        Response r = staticFile(bytes, QByteArray());
        if (asked++ == 0)
            r.dropAfter = 50'000;
        else
            seen = everything(m_dir->path());
        return r;
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("f.bin"), 1));
    QVERIFY(waitIdle(queue));
    // Also true if the second request never came, so the number of requests is checked next.
    QCOMPARE(seen, QStringList());
    QCOMPARE(m_server->requests().size(), 2);
    QVERIFY(m_server->requests().at(1).header("Range").isEmpty());
    QCOMPARE(readFile(local("f.bin")), bytes);
}

void tst_TransferQueue::partOfAnotherUrlIsDiscarded()
{
    const QByteArray bytes = TestHttpServer::generatedData(2, 80'000);
    // Both routes carry the same default tag, so the validator could not tell the two files apart;
    // the URL in the description has to.
    Response broken = staticFile(bytes);
    broken.dropAfter = 30'000;
    m_server->route(QStringLiteral("/one"), broken);
    m_server->route(QStringLiteral("/two"), staticFile(TestHttpServer::generatedData(4, 9000)));
    {
        TransferQueue first;
        first.enqueue(job(QStringLiteral("/one"), QStringLiteral("f.bin")));
        QVERIFY(waitIdle(first));
    }
    QCOMPARE(keptParts().size(), 1);
    // The same target leads to the same part name, so this job meets the 30'000 bytes of the other
    // file. Continuing them would mix two files into one.
    TransferQueue second;
    second.enqueue(job(QStringLiteral("/two"), QStringLiteral("f.bin")));
    QVERIFY(waitIdle(second));
    QVERIFY(m_server->requests().last().header("Range").isEmpty());
    QCOMPARE(readFile(local("f.bin")), TestHttpServer::generatedData(4, 9000));
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

// One job cancelled among several: it ends at once and leaves nothing; the others arrive.
void tst_TransferQueue::cancelOneOfSeveral()
{
    // Twenty pieces, 10 ms apart, keep the transfers open for about 200 ms, enough to cancel one
    // in the middle.
    for (int i = 0; i < 4; ++i)
        m_server->route(QStringLiteral("/f%1").arg(i), slowFile(60000, i, 20));
    TransferQueue queue;
    queue.setMaxTransfers(4);
    Recorder rec(queue);
    QList<TransferQueue::JobId> ids;
    for (int i = 0; i < 4; ++i) {
        TransferQueue::Job j = job(QStringLiteral("/f%1").arg(i), QStringLiteral("f%1.bin").arg(i));
        ids << queue.enqueue(j);
    }
    QTRY_COMPARE(m_server->requests().size(), 4);
    // Waits for bytes to have arrived, so the cancel has something to throw away.
    QTRY_VERIFY(queue.progress(ids[1]).received > 0);
    queue.cancel(ids[1]);
    // The event loop has not run since cancel(), so the job's finished signal comes from inside
    // that call. A caller must expect its handlers to run before cancel() returns.
    QCOMPARE(rec.ended, QList<TransferQueue::JobId>{ids[1]});
    QCOMPARE(rec.results.at(ids[1]).outcome, Outcome::Cancelled);
    QCOMPARE(rec.results.at(ids[1]).reason, QStringLiteral("Cancelled"));
    QCOMPARE(queue.runningCount(), 3);
    QVERIFY(waitIdle(queue));
    for (int i : {0, 2, 3})
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 60000));
    QCOMPARE(everything(m_dir->path()), (QStringList{"f0.bin", "f2.bin", "f3.bin"}));
}

void tst_TransferQueue::cancelAllWhileRunning()
{
    for (int i = 0; i < 6; ++i) {
        Response stalled = staticFile(TestHttpServer::generatedData(i, 100'000));
        // The answers stop after 20'000 bytes, so no job can finish by itself: four stay running
        // and two stay in the queue.
        stalled.stallAfter = 20'000;
        m_server->route(QStringLiteral("/f%1").arg(i), stalled);
    }
    TransferQueue queue;
    queue.setMaxTransfers(4);
    Recorder rec(queue);
    QList<TransferQueue::JobId> ids;
    for (int i = 0; i < 6; ++i)
        ids << queue.enqueue(
            job(QStringLiteral("/f%1").arg(i), QStringLiteral("f%1.bin").arg(i), 3));
    QTRY_COMPARE(m_server->requests().size(), 4);
    QTRY_VERIFY(queue.progress(ids[3]).received > 0);
    queue.cancelAll();
    QVERIFY(queue.isIdle());
    QCOMPARE(rec.ended, ids); // in the order given
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(rec.results.at(ids[i]).outcome, Outcome::Cancelled);
        // Tells jobs that were under way from those that were still waiting; the outcome is
        // Cancelled for both.
        QCOMPARE(rec.results.at(ids[i]).reachedTurn, i < 4);
    }
    // Ending six jobs in one call announces the idle queue once, not after each of them.
    QCOMPARE(rec.idles, 1);
    QCOMPARE(queue.jobCount(), 0);                // nothing left that could still ask
    QVERIFY(everything(m_dir->path()).isEmpty()); // a cancel keeps no part
}

void tst_TransferQueue::cancelAllWhileWaitingToRetry()
{
    Response busy = TestHttpServer::status(503);
    busy.headers.append(field("Retry-After", "60"));
    m_server->route(QStringLiteral("/f"), busy);
    TransferQueue queue;
    Recorder rec(queue);
    const auto a = queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("a.bin"), 3));
    const auto b = queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("b.bin"), 3));
    // The order of the two answers is open, so the sum is awaited. Both requests were out before
    // the first 503 could hold the host back.
    QTRY_COMPARE(int(rec.retries[a].size() + rec.retries[b].size()), 2);
    QVERIFY(queue.progress(a).waiting);
    // Close to the 60 seconds the server asked for, so the default cap for such waits does not cut
    // this one short.
    QVERIFY(queue.progress(a).retryInMs > 50'000);
    QElapsedTimer t;
    t.start();
    queue.cancelAll();
    QVERIFY(queue.isIdle());
    QVERIFY(t.elapsed() < 1000);
    QCOMPARE(rec.results.at(a).outcome, Outcome::Cancelled);
    QCOMPARE(rec.results.at(b).outcome, Outcome::Cancelled);
    // The requests from before the cancel; a retry that was still planned would come too late to
    // be seen here, which is why the queue must be idle above.
    QCOMPARE(m_server->requests().size(), 2);
}

// A job resumed from a kept part and then cancelled by the user: the part goes too.
void tst_TransferQueue::cancelDiscardsTheKeptPart()
{
    const QByteArray bytes = TestHttpServer::generatedData(6, 200'000);
    Response broken = staticFile(bytes);
    broken.dropAfter = 80'000;
    m_server->route(QStringLiteral("/f"), broken);
    {
        TransferQueue first;
        first.enqueue(job(QStringLiteral("/f"), QStringLiteral("f.bin")));
        QVERIFY(waitIdle(first));
    }
    QCOMPARE(keptParts().size(), 1);
    Response stalled = staticFile(bytes);
    // Counted within the answer, not the file: the resumed transfer gets 10'000 bytes more and
    // then stalls at 90'000.
    stalled.stallAfter = 10'000;
    m_server->route(QStringLiteral("/f"), stalled);
    TransferQueue second;
    const auto id = second.enqueue(job(QStringLiteral("/f"), QStringLiteral("f.bin")));
    // Received includes the bytes kept from before, so passing 80'000 shows that new ones have
    // been added to the part.
    QTRY_VERIFY(second.progress(id).received > 80'000);
    QCOMPARE(second.progress(id).resumedFrom, qint64(80'000));
    second.cancel(id);
    QVERIFY(everything(m_dir->path()).isEmpty());
}

void tst_TransferQueue::resolverNamesTheFile_data()
{
    QTest::addColumn<QString>("named");   // what the resolver returns
    QTest::addColumn<QString>("refusal"); // what it refuses with
    QTest::addColumn<bool>("present");    // a file of the new name is there
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("stored");
    QTest::addRow("another name") << "report.pdf"
                                  << "" << false << int(Policy::Skip) << "completed"
                                  << "report.pdf";
    // An empty name without a refusal means that the resolver has no opinion, and the job keeps
    // the name it was given.
    QTest::addRow("the same name") << ""
                                   << "" << false << int(Policy::Skip) << "completed"
                                   << "get";
    QTest::addRow("another name, there, rename") << "report.pdf"
                                                 << "" << true << int(Policy::Rename) << "completed"
                                                 << "report.pd_";
    QTest::addRow("another name, there, skip") << "report.pdf"
                                               << "" << true << int(Policy::Skip) << "skipped"
                                               << "";
    QTest::addRow("refused") << ""
                             << "Bad file name" << false << int(Policy::Skip) << "failed"
                             << "";
}

// The place where the server's headers may name the file: the new name meets the policy,
// a refusal fails the job, and nothing is written under the old name.
void tst_TransferQueue::resolverNamesTheFile()
{
    QFETCH(QString, named);
    QFETCH(QString, refusal);
    QFETCH(bool, present);
    QFETCH(int, policy);
    QFETCH(QString, outcome);
    QFETCH(QString, stored);
    Response r = TestHttpServer::file("%PDF");
    // The same header in all rows. The resolver below does not read the name from it but returns
    // what the row says, so the queue's handling is tested apart from the parsing.
    r.headers.append(field("Content-Disposition", "attachment; filename=\"report.pdf\""));
    m_server->route(QStringLiteral("/get"), r);
    if (present) {
        QFile f(local("report.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    TransferQueue queue;
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/get"), QStringLiteral("get"));
    j.existing = Policy(policy);
    QByteArray seenHeader;
    // Called when the response's headers are there, so it can read them. A reason written through
    // the second argument refuses the file, whatever name is returned.
    j.resolveTarget = [&](const Transfer &response, QString *why, QString *) {
        seenHeader = response.responseHeader("Content-Disposition");
        *why = refusal;
        return named.isEmpty() ? QString() : local(named);
    };
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    QCOMPARE(seenHeader, QByteArray("attachment; filename=\"report.pdf\""));
    const TransferQueue::Result &res = rec.results.at(id);
    const Outcome expected = outcome == QLatin1String("completed") ? Outcome::Completed
                             : outcome == QLatin1String("skipped") ? Outcome::Skipped
                                                                   : Outcome::Failed;
    QCOMPARE(res.outcome, expected);
    if (!refusal.isEmpty())
        QCOMPARE(res.reason, refusal);
    // Set only if a name from the resolver was used for a file that was stored; a skipped or
    // refused job has none, and neither has one that kept its own name.
    QCOMPARE(res.targetResolved, !named.isEmpty() && expected == Outcome::Completed);
    // The expected directory is put together from the file placed before and the one stored, so an
    // entry under the old name "get" or a leftover part would show.
    QStringList onDisk = present ? QStringList{"report.pdf"} : QStringList();
    if (!stored.isEmpty()) {
        QCOMPARE(res.target, local(stored));
        QCOMPARE(readFile(local(stored)), QByteArray("%PDF"));
        if (!onDisk.contains(stored))
            onDisk << stored;
    }
    onDisk.sort();
    QCOMPARE(everything(m_dir->path()), onDisk);
    // Even when the server's name collides, the file that was there first keeps its bytes.
    if (present)
        QCOMPARE(readFile(local("report.pdf")), QByteArray("mine"));
}

void tst_TransferQueue::nameFromResponse_data()
{
    QTest::addColumn<QByteArray>("disposition"); // empty: the response has none
    QTest::addColumn<QString>("stored");         // empty: the file fails
    QTest::addColumn<QString>("reason");
    QTest::addRow("none") << QByteArray() << "download"
                          << "";
    QTest::addRow("quoted") << QByteArray("attachment; filename=\"report-2026.pdf\"")
                            << "report-2026.pdf"
                            << "";
    // The extended form wins over the plain one beside it, and its percent bytes are read as
    // UTF-8: E2 82 AC is the euro sign and 20 a space.
    QTest::addRow("filename* in UTF-8")
        << QByteArray("attachment; filename=\"x.csv\"; filename*=UTF-8''%E2%82%AC%20rates.csv")
        << "\u20ac rates.csv"
        << "";
    // Only what follows the last slash is used, so the name cannot lead out of the chosen
    // directory.
    QTest::addRow("path parts") << QByteArray("attachment; filename=\"../../etc/passwd\"")
                                << "passwd"
                                << "";
    // The leading dot becomes an underscore, so a server cannot place a hidden file.
    QTest::addRow("hidden") << QByteArray("attachment; filename=\".profile\"") << "_profile"
                            << "";
    // An empty name counts as no name, so the link's name is used and no note is written.
    QTest::addRow("empty name") << QByteArray("attachment; filename=\"\"") << "download"
                                << "";
    // A name the rules refuse fails nothing: the file keeps its link's name.
    // (The reason column holds the note the log gets then.)
    QTest::addRow("dot dot") << QByteArray("attachment; filename=\"..\"") << "download"
                             << "the server's name \"..\" refused, stored under the link's name";
    // The escape decodes to a line feed. The note shows the name still encoded, so the control
    // character does not get into the log.
    QTest::addRow("control character")
        << QByteArray("attachment; filename*=UTF-8''a%0Ab.txt") << "download"
        << "the server's name \"a%0Ab.txt\" refused, stored under the link's name";
    // In ISO-8859-1 the byte 8B is a control character above the ASCII range, so a test for codes
    // below 32 would let it through.
    QTest::addRow("C1 control character")
        << QByteArray("attachment; filename*=ISO-8859-1''a%8Db.txt") << "download"
        << "the server's name \"a%8Db.txt\" refused, stored under the link's name";
}

// The resolver the batch and a launched file use: the server's name, safe in the chosen
// directory or refused; the link's name where the server gives none.
void tst_TransferQueue::nameFromResponse()
{
    QFETCH(QByteArray, disposition);
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    Response r = TestHttpServer::file("body");
    if (!disposition.isEmpty())
        r.headers.append(field("Content-Disposition", disposition));
    m_server->route(QStringLiteral("/download"), r);
    TransferQueue queue;
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/download"), QStringLiteral("download"));
    // The resolver gets the directory once and builds the target in it from each response.
    j.resolveTarget = TransferQueue::nameFromResponse(m_dir->path());
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    const TransferQueue::Result &res = rec.results.at(id);
    if (stored.isEmpty()) {
        QCOMPARE(res.outcome, Outcome::Failed);
        QCOMPARE(res.reason, reason);
        QCOMPARE(everything(m_dir->path()), QStringList());
        return;
    }
    QCOMPARE(res.outcome, Outcome::Completed);
    QCOMPARE(res.target, local(stored));
    // Empty in the rows where the name was accepted, so this also checks that a note is written
    // only after a refusal.
    QCOMPARE(res.note, reason);
    QCOMPARE(everything(m_dir->path()), QStringList{stored});
    QCOMPARE(readFile(local(stored)), QByteArray("body"));
}

void tst_TransferQueue::progressAndRate()
{
    Response slow = TestHttpServer::file(TestHttpServer::generatedData(0, 200'000));
    // Twenty pieces of 10'000 bytes, 20 ms apart: about 400 ms in all and a nominal 500'000 bytes
    // per second.
    slow.chunkSize = 10'000;
    slow.chunkDelayMs = 20;
    m_server->route(QStringLiteral("/slow"), slow);
    TransferQueue queue;
    const auto id = queue.enqueue(job(QStringLiteral("/slow"), QStringLiteral("s.bin")));
    QTRY_VERIFY(queue.progress(id).received >= 100'000);
    const TransferQueue::Progress p = queue.progress(id);
    QVERIFY(p.running);
    QCOMPARE(p.total, qint64(200'000));
    // A tenth and ten times the nominal rate, wide enough for a loaded machine and narrow enough
    // to catch a wrong unit.
    QVERIFY2(p.rate > 50'000 && p.rate < 5'000'000, qPrintable(QString::number(p.rate)));
    QVERIFY(queue.rate() > 0); // the one job running is all of it
    QVERIFY(waitIdle(queue));
    // The rate belongs to running jobs; an idle queue must not go on showing the last value.
    QCOMPARE(queue.rate(), 0);
}

// Paused, the queue begins nothing (also no retry) while the running job finishes.
void tst_TransferQueue::pauseHoldsBackNewJobs()
{
    m_server->route(QStringLiteral("/a"), slowFile(20000, 1));
    m_server->route(QStringLiteral("/b"), TestHttpServer::file("b"));
    TransferQueue queue;
    // With a single place the second job depends on the first one's ending, which is the moment
    // the pause has to cover.
    queue.setMaxTransfers(1);
    Recorder rec(queue);
    const auto a = queue.enqueue(job(QStringLiteral("/a"), QStringLiteral("a.bin")));
    const auto b = queue.enqueue(job(QStringLiteral("/b"), QStringLiteral("b.bin")));
    QTRY_COMPARE(rec.started, QList<TransferQueue::JobId>{a});
    queue.pause();
    // Pauses are counted: the second one has to be taken back separately, so two callers can pause
    // without undoing each other.
    queue.pause();
    // Unpaused, the next job would have begun as the first ended, in the same step.
    QTRY_VERIFY(rec.results.count(a) == 1);
    QCOMPARE(rec.started, QList<TransferQueue::JobId>{a});
    // Back at 0 although one job had started, so this counts jobs that are under way and not those
    // begun so far.
    QCOMPARE(queue.startedCount(), 0);
    queue.resume();
    QVERIFY(queue.isPaused()); // paused twice
    queue.resume();
    QVERIFY(!queue.isPaused());
    // The job held back was kept, not dropped, and starts after the last resume() without being
    // enqueued again.
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.started, (QList<TransferQueue::JobId>{a, b}));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b"));
}

QTEST_GUILESS_MAIN(tst_TransferQueue)
#include "tst_transferqueue.moc"
