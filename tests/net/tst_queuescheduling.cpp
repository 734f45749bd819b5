// The transfer queue running its jobs, without any window: several files at once within
// limits, one writer per target, pause and cancel, progress figures, and where a file lands
// (a file already there, a name from the server), against the in-process server.
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TransferQueueFixture.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QTimeZone>

namespace {

using TestFiles::everything;
using TestFiles::readFile;

} // namespace

class tst_QueueScheduling final : public QObject, protected TransferQueueFixture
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
    void fileAppearsWhileCopied_data();
    void fileAppearsWhileCopied();
    void cancelOneOfSeveral();
    void cancelAllWhileRunning();
    void cancelAllAsTheNextFileStarts();
    void endWhileFilesTakeTheirNames_data();
    void endWhileFilesTakeTheirNames();
    void resolverNamesTheFile_data();
    void resolverNamesTheFile();
    void nameFromResponse_data();
    void nameFromResponse();
    void newerWeighsTheNamedFile_data();
    void newerWeighsTheNamedFile();
    void progressAndRate();
    void pauseHoldsBackNewJobs();
};

void tst_QueueScheduling::init()
{
    QVERIFY(openDirectoryAndServer());
}

void tst_QueueScheduling::cleanup()
{
    releaseDirectoryAndServer();
}

void tst_QueueScheduling::severalAtOnce_data()
{
    QTest::addColumn<int>("atOnce");
    QTest::addRow("one") << 1;
    QTest::addRow("three") << 3;
    QTest::addRow("eight") << 8;
}

// Every file arrives whole; never more than the limit at once, and the limit is used;
// the requests go out in the order the jobs were given.
void tst_QueueScheduling::severalAtOnce()
{
    QFETCH(int, atOnce);
    const int files = 12;
    QStringList paths;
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
    QCOMPARE(m_server->maxInFlight(), atOnce);
    for (int i = 0; i < files; ++i) {
        const TransferQueue::Result &r = rec.results.at(ids[i]);
        QCOMPARE(r.outcome, Outcome::Completed);
        QCOMPARE(r.bytes, qint64(20000 + 1000 * i));
        QCOMPARE(r.target, local(QStringLiteral("f%1.bin").arg(i)));
        QCOMPARE(readFile(r.target), TestHttpServer::generatedData(i, 20000 + 1000 * i));
    }
    QCOMPARE(everything(m_dir->path()).size(), files);
    QCOMPARE(rec.idles, 1);
}

// Two servers: each gets at most its limit, and a busy server does not hold up the other.
void tst_QueueScheduling::perHostLimit()
{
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
    QVERIFY(rec.started.indexOf(7) < rec.started.indexOf(6));
    for (const auto &[id, r] : rec.results)
        QCOMPARE(r.outcome, Outcome::Completed);
    QCOMPARE(readFile(local("b1.bin")), TestHttpServer::generatedData(101, 30000));
}

// Two jobs for one path never write it at once: the second meets the first one's file.
void tst_QueueScheduling::sameTargetWaitsForTheEarlierJob()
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
    QCOMPARE(m_server->maxInFlight(), 1);
    QCOMPARE(readFile(local("x.bin")), TestHttpServer::generatedData(1, 40000));
    QCOMPARE(readFile(local("x.bi_")), TestHttpServer::generatedData(2, 30000));
    QCOMPARE(rec.results.at(2).target, local("x.bi_"));
}

void tst_QueueScheduling::existingFile_data()
{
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

void tst_QueueScheduling::existingFile()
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
    QVERIFY(r.reachedTurn);
    QVERIFY(r.turn.isValid());
    QCOMPARE(m_server->requests().size(), stored.isEmpty() ? 0 : 1);
    QCOMPARE(rec.started.size(), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty()) {
        QCOMPARE(r.target, local(stored));
        QCOMPARE(readFile(local(stored)), QByteArray("new"));
    }
    if (stored != QLatin1String("a.txt"))
        QCOMPARE(readFile(local("a.txt")), QByteArray("old"));
}

void tst_QueueScheduling::fileAppearsWhileCopied_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("resumed");   // the file comes as a kept part taken up again
    QTest::addColumn<QString>("stored"); // where the new bytes are; empty: nowhere
    QTest::addRow("skip") << int(Policy::Skip) << false << "";
    QTest::addRow("skip, resumed") << int(Policy::Skip) << true << "";
    QTest::addRow("newer") << int(Policy::Newer) << false << "";
    QTest::addRow("rename") << int(Policy::Rename) << false << "a.bi_";
    QTest::addRow("rename, resumed") << int(Policy::Rename) << true << "a.bi_";
    QTest::addRow("overwrite") << int(Policy::Overwrite) << false << "a.bin";
}

// A file that takes the name while the copy is on its way (another program's; on a file
// system that ignores letter case, also one of the same batch whose name differs only in
// case) is met by the policy as one found there first: only Overwrite replaces it.
void tst_QueueScheduling::fileAppearsWhileCopied()
{
    QFETCH(int, policy);
    QFETCH(bool, resumed);
    QFETCH(QString, stored);
    const QByteArray bytes = TestHttpServer::generatedData(7, 100'000);
    const QString path = local("a.bin");
    int asked = 0;
    m_server->route(QStringLiteral("/a.bin"), [&](const Request &) {
        if (resumed && asked++ == 0) {
            Response r = staticFile(bytes);
            r.dropAfter = 40'000;
            return r;
        }
        QFile theirs(path);
        if (theirs.open(QIODevice::WriteOnly))
            theirs.write("theirs");
        return staticFile(bytes);
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/a.bin"), QStringLiteral("a.bin"), 1);
    j.existing = Policy(policy);
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    const TransferQueue::Result &r = rec.results.at(id);
    QCOMPARE(r.outcome, stored.isEmpty() ? Outcome::Skipped : Outcome::Completed);
    QCOMPARE(r.resumedFrom, resumed ? 40'000 : 0);
    QCOMPARE(m_server->requests().size(), resumed ? 2 : 1);
    if (resumed)
        QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=40000-"));
    if (stored != QLatin1String("a.bin"))
        QCOMPARE(readFile(path), QByteArray("theirs"));
    QStringList files{QStringLiteral("a.bin")};
    if (!stored.isEmpty()) {
        QCOMPARE(r.target, local(stored));
        QCOMPARE(readFile(local(stored)), bytes);
        if (stored != QLatin1String("a.bin"))
            files.prepend(stored); // "a.bi_" sorts first
    }
    // Nothing half-done left: no temporary file, no kept part.
    QCOMPARE(everything(m_dir->path()), files);
}

// One job cancelled among several: it ends at once and leaves nothing; the others arrive.
void tst_QueueScheduling::cancelOneOfSeveral()
{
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
    QTRY_VERIFY(queue.progress(ids[1]).received > 0);
    queue.cancel(ids[1]);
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

void tst_QueueScheduling::cancelAllWhileRunning()
{
    for (int i = 0; i < 6; ++i) {
        Response stalled = staticFile(TestHttpServer::generatedData(i, 100'000));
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
        QCOMPARE(rec.results.at(ids[i]).reachedTurn, i < 4);
    }
    QCOMPARE(rec.idles, 1);
    QCOMPARE(queue.jobCount(), 0);                // nothing left that could still ask
    QVERIFY(everything(m_dir->path()).isEmpty()); // a cancel keeps no part
}

// A file received whole takes its name just after the next file's request has left. A
// Cancel All in between (here: as the next file starts) keeps the whole file.
void tst_QueueScheduling::cancelAllAsTheNextFileStarts()
{
    for (int i = 0; i < 2; ++i)
        m_server->route(QStringLiteral("/f%1").arg(i),
                        staticFile(TestHttpServer::generatedData(i, 30'000)));
    TransferQueue queue;
    queue.setMaxTransfers(1);
    Recorder rec(queue);
    const TransferQueue::JobId first =
        queue.enqueue(job(QStringLiteral("/f0"), QStringLiteral("f0.bin")));
    const TransferQueue::JobId second =
        queue.enqueue(job(QStringLiteral("/f1"), QStringLiteral("f1.bin")));
    connect(&queue, &TransferQueue::started, this, [&](TransferQueue::JobId id) {
        if (id == second)
            queue.cancelAll();
    });
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.results.at(first).outcome, Outcome::Completed);
    QCOMPARE(rec.results.at(second).outcome, Outcome::Cancelled);
    QCOMPARE(readFile(local(QStringLiteral("f0.bin"))), TestHttpServer::generatedData(0, 30'000));
    QCOMPARE(everything(m_dir->path()), QStringList{"f0.bin"});
}

void tst_QueueScheduling::endWhileFilesTakeTheirNames_data()
{
    QTest::addColumn<bool>("stop"); // stopped as the program ends, rather than Cancel All
    QTest::addRow("Cancel All") << false;
    QTest::addRow("stopped") << true;
}

// Files received whole take their names on the committer's thread while the next ones
// arrive. A Cancel All, or a stop as the program ends, at any moment of that leaves each file
// whole under its name or not there, never a file reported done that is not there, nor
// one there that is reported cancelled.
void tst_QueueScheduling::endWhileFilesTakeTheirNames()
{
    QFETCH(bool, stop);
    constexpr int Files = 60;
    for (int i = 0; i < Files; ++i)
        m_server->route(QStringLiteral("/f%1").arg(i),
                        staticFile(TestHttpServer::generatedData(i, 3000)));
    auto queue = std::make_unique<TransferQueue>();
    queue->setMaxTransfers(4);
    Recorder rec(*queue);
    QList<TransferQueue::JobId> ids;
    for (int i = 0; i < Files; ++i)
        ids << queue->enqueue(job(QStringLiteral("/f%1").arg(i), QStringLiteral("f%1.bin").arg(i)));
    bool ended = false;
    connect(queue.get(), &TransferQueue::finished, this, [&] {
        if (ended || rec.ended.size() < 12)
            return;
        ended = true;
        if (stop)
            queue->stopAll();
        else
            queue->cancelAll();
    });
    QTRY_VERIFY(ended);
    QVERIFY(queue->isIdle());
    queue.reset();
    QStringList whole;
    for (int i = 0; i < Files; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        const QByteArray there = readFile(local(name));
        if (there != "<missing>") {
            QCOMPARE(there, TestHttpServer::generatedData(i, 3000));
            whole << name;
        }
        const auto result = rec.results.find(ids[i]);
        if (result != rec.results.end() && result->second.outcome == Outcome::Completed)
            QVERIFY2(there != "<missing>", qPrintable(name));
        if (result != rec.results.end() && result->second.outcome == Outcome::Cancelled)
            QVERIFY2(there == "<missing>", qPrintable(name));
    }
    QVERIFY(whole.size() >= 12);
    // Nothing else: no temporary file, and parts only of files cut short by the stop.
    for (const QString &name : everything(m_dir->path()))
        QVERIFY2(whole.contains(name) || (stop && name.contains(QLatin1String(".partial"))),
                 qPrintable(name));
}

void tst_QueueScheduling::resolverNamesTheFile_data()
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
void tst_QueueScheduling::resolverNamesTheFile()
{
    QFETCH(QString, named);
    QFETCH(QString, refusal);
    QFETCH(bool, present);
    QFETCH(int, policy);
    QFETCH(QString, outcome);
    QFETCH(QString, stored);
    Response r = TestHttpServer::file("%PDF");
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
    QCOMPARE(res.targetResolved, !named.isEmpty() && expected == Outcome::Completed);
    QStringList onDisk = present ? QStringList{"report.pdf"} : QStringList();
    if (!stored.isEmpty()) {
        QCOMPARE(res.target, local(stored));
        QCOMPARE(readFile(local(stored)), QByteArray("%PDF"));
        if (!onDisk.contains(stored))
            onDisk << stored;
    }
    onDisk.sort();
    QCOMPARE(everything(m_dir->path()), onDisk);
    if (present)
        QCOMPARE(readFile(local("report.pdf")), QByteArray("mine"));
}

void tst_QueueScheduling::nameFromResponse_data()
{
    QTest::addColumn<QByteArray>("disposition"); // empty: the response has none
    QTest::addColumn<QString>("stored");         // empty: the file fails
    QTest::addColumn<QString>("reason");
    QTest::addRow("none") << QByteArray() << "download"
                          << "";
    QTest::addRow("quoted") << QByteArray("attachment; filename=\"report-2026.pdf\"")
                            << "report-2026.pdf"
                            << "";
    QTest::addRow("filename* in UTF-8")
        << QByteArray("attachment; filename=\"x.csv\"; filename*=UTF-8''%E2%82%AC%20rates.csv")
        << "\u20ac rates.csv"
        << "";
    QTest::addRow("path parts") << QByteArray("attachment; filename=\"../../etc/passwd\"")
                                << "passwd"
                                << "";
    QTest::addRow("hidden") << QByteArray("attachment; filename=\".profile\"") << "_profile"
                            << "";
    QTest::addRow("empty name") << QByteArray("attachment; filename=\"\"") << "download"
                                << "";
    // A name the rules refuse fails nothing: the file keeps its link's name.
    // (The reason column holds the note the log gets then.)
    QTest::addRow("dot dot") << QByteArray("attachment; filename=\"..\"") << "download"
                             << "the server's name \"..\" refused, stored under the link's name";
    QTest::addRow("control character")
        << QByteArray("attachment; filename*=UTF-8''a%0Ab.txt") << "download"
        << "the server's name \"a%0Ab.txt\" refused, stored under the link's name";
    QTest::addRow("C1 control character")
        << QByteArray("attachment; filename*=ISO-8859-1''a%8Db.txt") << "download"
        << "the server's name \"a%8Db.txt\" refused, stored under the link's name";
}

// The resolver the batch and a launched file use: the server's name, safe in the chosen
// directory or refused; the link's name where the server gives none.
void tst_QueueScheduling::nameFromResponse()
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
    QCOMPARE(res.note, reason);
    QCOMPARE(everything(m_dir->path()), QStringList{stored});
    QCOMPARE(readFile(local(stored)), QByteArray("body"));
}

void tst_QueueScheduling::newerWeighsTheNamedFile_data()
{
    QTest::addColumn<QString>("present"); // the local file there before (its name)
    QTest::addColumn<bool>("newerHere");  // it is newer than the server's copy
    QTest::addColumn<bool>("named");      // the server names the file "report.pdf"
    QTest::addColumn<bool>("replaced");   // the server's copy is stored
    QTest::addRow("named file newer here") << "report.pdf" << true << true << false;
    QTest::addRow("named file older here") << "report.pdf" << false << true << true;
    QTest::addRow("link's file newer, named file absent") << "get" << true << true << true;
    QTest::addRow("link's file newer, no name") << "get" << true << false << false;
    QTest::addRow("link's file older, no name") << "get" << false << false << true;
}

// "Replace if newer" weighs the file the response ends up in: the one of the server's name
// where it gives one, else the one of the link's name.
void tst_QueueScheduling::newerWeighsTheNamedFile()
{
    QFETCH(QString, present);
    QFETCH(bool, newerHere);
    QFETCH(bool, named);
    QFETCH(bool, replaced);
    const QString stored = named ? QStringLiteral("report.pdf") : QStringLiteral("get");
    {
        QFile f(local(present));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
        QVERIFY(f.flush()); // a write after the time would set it anew
        // The server's copy is of 1994.
        QVERIFY(f.setFileTime(newerHere
                                  ? QDateTime::currentDateTimeUtc()
                                  : QDateTime(QDate(1990, 1, 1), QTime(0, 0), QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
    }
    Response r = TestHttpServer::file("server copy of 1994");
    r.headers.append(field("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"));
    if (named)
        r.headers.append(field("Content-Disposition", "attachment; filename=\"report.pdf\""));
    m_server->route(QStringLiteral("/get"), r);
    TransferQueue queue;
    Recorder rec(queue);
    TransferQueue::Job j = job(QStringLiteral("/get"), QStringLiteral("get"));
    j.existing = Policy::Newer;
    j.resolveTarget = TransferQueue::nameFromResponse(m_dir->path());
    const auto id = queue.enqueue(j);
    QVERIFY(waitIdle(queue));
    const TransferQueue::Result &res = rec.results.at(id);
    QCOMPARE(res.outcome, replaced ? Outcome::Completed : Outcome::Skipped);
    QCOMPARE(res.unchanged, !replaced);
    QCOMPARE(res.target, local(stored));
    QCOMPARE(readFile(local(stored)),
             replaced ? QByteArray("server copy of 1994") : QByteArray("mine"));
    if (present != stored)
        QCOMPARE(readFile(local(present)), QByteArray("mine"));
    QStringList onDisk{present};
    if (replaced && !onDisk.contains(stored))
        onDisk << stored;
    onDisk.sort();
    QCOMPARE(everything(m_dir->path()), onDisk);
}

void tst_QueueScheduling::progressAndRate()
{
    Response slow = TestHttpServer::file(TestHttpServer::generatedData(0, 200'000));
    slow.chunkSize = 10'000;
    slow.chunkDelayMs = 20;
    m_server->route(QStringLiteral("/slow"), slow);
    TransferQueue queue;
    const auto id = queue.enqueue(job(QStringLiteral("/slow"), QStringLiteral("s.bin")));
    QTRY_VERIFY(queue.progress(id).received >= 100'000);
    const TransferQueue::Progress p = queue.progress(id);
    QVERIFY(p.running);
    QCOMPARE(p.total, qint64(200'000));
    QVERIFY2(p.rate > 50'000 && p.rate < 5'000'000, qPrintable(QString::number(p.rate)));
    QVERIFY(queue.rate() > 0); // the one job running is all of it
    QVERIFY(waitIdle(queue));
    QCOMPARE(queue.rate(), 0);
}

// Paused, the queue begins nothing (also no retry) while the running job finishes.
void tst_QueueScheduling::pauseHoldsBackNewJobs()
{
    m_server->route(QStringLiteral("/a"), slowFile(20000, 1));
    m_server->route(QStringLiteral("/b"), TestHttpServer::file("b"));
    TransferQueue queue;
    queue.setMaxTransfers(1);
    Recorder rec(queue);
    const auto a = queue.enqueue(job(QStringLiteral("/a"), QStringLiteral("a.bin")));
    const auto b = queue.enqueue(job(QStringLiteral("/b"), QStringLiteral("b.bin")));
    QTRY_COMPARE(rec.started, QList<TransferQueue::JobId>{a});
    queue.pause();
    queue.pause();
    // Unpaused, the next job would have begun as the first ended, in the same step.
    QTRY_VERIFY(rec.results.count(a) == 1);
    QCOMPARE(rec.started, QList<TransferQueue::JobId>{a});
    QCOMPARE(queue.startedCount(), 0);
    queue.resume();
    QVERIFY(queue.isPaused()); // paused twice
    queue.resume();
    QVERIFY(!queue.isPaused());
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.started, (QList<TransferQueue::JobId>{a, b}));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b"));
}

QTEST_GUILESS_MAIN(tst_QueueScheduling)
#include "tst_queuescheduling.moc"
