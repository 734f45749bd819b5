/*
 * Runs whole batches against an in-process HTTP server and checks what lands on disk, what was
 * asked of the server, the totals and the log. A test first sets up routes and, where needed,
 * changes the settings that init() prepared; run() then builds a BatchRun on the shared queue,
 * starts it and waits for its finished signal, whose summary it returns. Lists of plain files and
 * walks through directory pages take the same path and differ in a flag on the item. Server,
 * folder, queue and settings are new for each test, while the log folder is kept.
 */
#include "core/TransferRules.h"
#include "net/BatchRun.h"
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using TestFiles::readFile;

namespace {

QByteArray listing(const QStringList &links)
{
    QByteArray html = "<html><body><h1>Index</h1>\n";
    for (const QString &link : links)
        html += "<a href=\"" + link.toUtf8() + "\">" + link.toUtf8() + "</a>\n";
    return html + "</body></html>";
}

QByteArray bytes(const QString &name)
{
    // Different lengths and every byte value: a mixed-up or cut file shows.
    QByteArray b = name.toUtf8();
    // For "a" this makes 1 + 337 = 338 bytes, for "bb" 2 + 374 = 376. As 13 is odd, 256 steps in a
    // row give each byte value once. Names of equal length differ in the name at the front alone.
    for (int i = 0; i < 300 + name.size() * 37; ++i)
        b.append(char((i * 13 + name.size()) & 0xFF));
    return b;
}

} // namespace

// A batch run with no window at all: a flat list and trees from the in-process server.
class tst_BatchRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void flatBatch();
    void treeOfThreeLevels();
    void depthLimit_data();
    void depthLimit();
    void directoryGuard();
    void filterAtEveryLevel();
    void refusedDirectoryName();
    void symlinkWhereADirectoryGoes();
    void cancelAllDuringTheWalk();
    void notAllCopied();
    void startedAtLocalTime();

private:
    // /m/ with a.bin, sub/ (b.bin, deeper/ (c.iso, a loop to itself and to /m/)), the
    // parent, another host and a page.
    void serveTree();
    BatchRun::Summary run(const QList<BatchRun::Item> &items, bool log = true);
    // The four fields are the name shown in the log, the link to request, the name on disk and the
    // directory flag. For a directory one text serves as all three names.
    BatchRun::Item directory(const QString &link) const { return {link, link, link, true}; }
    QStringList logLines() const { return TestFiles::logLinesWithoutTimes(logPath()); }
    QString logPath() const { return m_logDir.filePath(QStringLiteral("transfer.log")); }
    QString local(const QString &path) const { return m_dir->filePath(path); }

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives as long as the test object, unlike m_dir, so the log has one path for the whole run.
    // The checks on its first line count on openLog() starting the file anew.
    QTemporaryDir m_logDir;
    std::unique_ptr<TransferQueue> m_queue;
    BatchRun::Settings m_settings;
    // Points at the BatchRun inside run() while that waits, and is null otherwise. It is there for
    // handlers that must act in the middle of a run.
    BatchRun *m_run = nullptr;
};

void tst_BatchRun::init()
{
    m_server = std::make_unique<TestHttpServer>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = std::make_unique<TransferQueue>();
    m_queue->setStallTimeout(15000);
    m_settings = BatchRun::Settings();
    m_settings.directory = m_dir->path();
    m_settings.atOnce = 4;
    m_queue->setMaxTransfers(4);
    m_settings.tree.timeoutMs = 15000;
}

void tst_BatchRun::cleanup()
{
    // The queue goes first, so that no transfer outlives the folder it writes to or the server it
    // reads from.
    m_queue.reset();
    m_dir.reset();
    m_server.reset();
}

void tst_BatchRun::serveTree()
{
    // The port is this server's own, so a walk that wrongly followed the link would show up in
    // requestedPaths() rather than reach a foreign machine.
    const QString other = QStringLiteral("http://localhost:%1/m/elsewhere/").arg(m_server->port());
    m_server->route(QStringLiteral("/m/"),
                    TestHttpServer::page(listing(
                        {"../", "a.bin", "sub/", "page.html", other, "/outside.bin", "/"})));
    m_server->route(QStringLiteral("/m/a.bin"), TestHttpServer::file(bytes("a")));
    // The links back up and in circles test that a directory is read once: /m/sub/ names itself,
    // and from deeper/ the link "../../" resolves to /m/ while "./" and "../deeper/" lead to the
    // page itself.
    m_server->route(QStringLiteral("/m/sub/"),
                    TestHttpServer::page(listing({"../", "b.bin", "deeper/", "/m/sub/"})));
    m_server->route(QStringLiteral("/m/sub/b.bin"), TestHttpServer::file(bytes("bb")));
    m_server->route(QStringLiteral("/m/sub/deeper/"),
                    TestHttpServer::page(listing({"c.iso", "./", "../../", "/m/", "../deeper/"})));
    m_server->route(QStringLiteral("/m/sub/deeper/c.iso"), TestHttpServer::file(bytes("ccc")));
    m_server->route(QStringLiteral("/m/page.html"), TestHttpServer::page(listing({"p.bin"})));
    m_server->route(QStringLiteral("/outside.bin"), TestHttpServer::file("no"));
}

BatchRun::Summary tst_BatchRun::run(const QList<BatchRun::Item> &items, bool log)
{
    BatchRun run(m_queue.get(), m_settings);
    m_run = &run;
    if (log)
        run.openLog(logPath(), items.size());
    BatchRun::Summary summary;
    int finished = 0;
    connect(&run, &BatchRun::finished, this, [&](const BatchRun::Summary &s) {
        summary = s;
        ++finished;
    });
    run.start(items, m_server->url(QStringLiteral("/")));
    // QTRY_COMPARE_WITH_TIMEOUT leaves the enclosing function with a bare return when it fails,
    // which a function returning a Summary cannot hold; the lambda takes that return. After a
    // timeout of 60 seconds the failure is recorded and the still empty summary goes back to the
    // test.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 60000); }();
    m_run = nullptr;
    return summary;
}

void tst_BatchRun::flatBatch()
{
    m_server->route(QStringLiteral("/d/a.bin"), TestHttpServer::file(bytes("a")));
    m_server->route(QStringLiteral("/d/b c.bin"), TestHttpServer::file(bytes("b")));
    QFile::remove(local(QStringLiteral("x")));
    // The middle item has three different spellings: with a blank for the log, percent-encoded for
    // the request, and without its folder for the disk. No route exists for d/.hidden, so the
    // server answers 404 and the totals are two files and one error.
    const BatchRun::Summary s = run({{"d/a.bin", "d/a.bin", "a.bin", false},
                                     {"d/b c.bin", "d/b%20c.bin", "b c.bin", false},
                                     {"d/.hidden", "d/.hidden", ".hidden", false}});
    QCOMPARE(readFile(local("a.bin")), bytes("a"));
    QCOMPARE(readFile(local("b c.bin")), bytes("b"));
    QCOMPARE(s.stats.TotalFiles, 2);
    QCOMPARE(s.stats.TotalErrors, 1);
    QCOMPARE(s.notCopied, 1);
    QVERIFY(!s.tree);
    QVERIFY(s.report.startsWith(QLatin1String("Transfer Report\r\n===============\r\n\r\n"
                                              "Files transfered : 2\r\n")));
    QVERIFY(s.report.endsWith(QLatin1String("Errors Detected  : 1")));
    const QStringList lines = logLines();
    QCOMPARE(lines.first(), QStringLiteral("File transfer of 3 started on T"));
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{" ", "1 file not copied"}));
    QVERIFY(lines.contains(QStringLiteral("Copying file d/a.bin COMPLETED at T")));
    QVERIFY(lines.contains(QStringLiteral("Copying file d/b c.bin COMPLETED at T")));
    QVERIFY(
        lines.contains(QStringLiteral("Copying file d/.hidden FAILED at T (HTTP 404 Not Found)")));
}

void tst_BatchRun::treeOfThreeLevels()
{
    serveTree();
    const BatchRun::Summary s = run({directory("m/")});
    QCOMPARE(readFile(local("m/a.bin")), bytes("a"));
    QCOMPARE(readFile(local("m/sub/b.bin")), bytes("bb"));
    QCOMPARE(readFile(local("m/sub/deeper/c.iso")), bytes("ccc"));
    QCOMPARE(TestFiles::everything(local("m")), (QStringList{"a.bin", "sub"}));
    QCOMPARE(TestFiles::everything(local("m/sub")), (QStringList{"b.bin", "deeper"}));
    QCOMPARE(TestFiles::everything(local("m/sub/deeper")), QStringList{"c.iso"});
    QCOMPARE(TestFiles::everything(m_dir->path()), QStringList{"m"});
    // Every directory once; never the parent, another host, a page or a file outside.
    QStringList asked = m_server->requestedPaths();
    // Up to four transfers run at once, so the order of requests is not fixed; sorting makes the
    // comparison depend on the set of paths and on duplicates alone.
    std::sort(asked.begin(), asked.end());
    QCOMPARE(asked, (QStringList{"/m/", "/m/a.bin", "/m/sub/", "/m/sub/b.bin", "/m/sub/deeper/",
                                 "/m/sub/deeper/c.iso"}));
    // Pages and files alike say who asks.
    for (const TestHttpServer::Request &r : m_server->requests())
        QVERIFY2(r.header("User-Agent").startsWith("Tessarin/"), r.requestLine.constData());
    QVERIFY(s.tree);
    QCOMPARE(s.stats.TotalFiles, 3);
    QCOMPARE(s.stats.TotalErrors, 0);
    QCOMPARE(s.directoriesRead, 3);
    QVERIFY(s.report.endsWith(QLatin1String("Errors Detected  : 0\r\nDirectories read : 3")));
    const QStringList lines = logLines();
    QCOMPARE(lines.first(), QStringLiteral("File transfer of 1 started on T"));
    // Files are named by their path below the chosen directory.
    for (const char *name : {"m/a.bin", "m/sub/b.bin", "m/sub/deeper/c.iso"})
        QVERIFY2(lines.contains(QStringLiteral("Copying file %1 COMPLETED at T").arg(name)), name);
    QCOMPARE(lines.last(), QStringLiteral("All files copied"));
}

void tst_BatchRun::depthLimit_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QStringList>("files");
    QTest::addRow("1: its own files") << 1 << QStringList{"m/a.bin"};
    QTest::addRow("2") << 2 << QStringList{"m/a.bin", "m/sub/b.bin"};
    QTest::addRow("3: all") << 3 << QStringList{"m/a.bin", "m/sub/b.bin", "m/sub/deeper/c.iso"};
}

void tst_BatchRun::depthLimit()
{
    QFETCH(int, depth);
    QFETCH(QStringList, files);
    serveTree();
    m_settings.tree.depth = depth;
    const BatchRun::Summary s = run({directory("m/")});
    QCOMPARE(s.stats.TotalFiles, files.size());
    for (const QString &f : files)
        QVERIFY2(QFile::exists(local(f)), qPrintable(f));
    QCOMPARE(s.directoriesRead, depth);
}

void tst_BatchRun::directoryGuard()
{
    serveTree();
    // The tree has three directories: /m/ and /m/sub/ use up the limit, and deeper/ is not asked
    // for. The early end of the walk is told three times, in the summary, the report and the log.
    m_settings.tree.maxDirectories = 2;
    const BatchRun::Summary s = run({directory("m/")});
    QVERIFY(s.directoryLimitReached);
    QCOMPARE(s.directoriesRead, 2);
    QVERIFY(!m_server->requestedPaths().contains(QStringLiteral("/m/sub/deeper/")));
    QVERIFY(s.report.endsWith(QLatin1String("Directory limit of 2 reached: the walk ended there")));
    const QStringList lines = logLines();
    QVERIFY(lines.contains(
        QStringLiteral("Directory limit of 2 reached at T: no further directory was read")));
}

void tst_BatchRun::filterAtEveryLevel()
{
    serveTree();
    // The pattern is applied to files and not to directories: "m" and "sub" do not match it, yet
    // the walk has to pass through both to find c.iso.
    m_settings.tree.filter = QStringLiteral("*.iso");
    const BatchRun::Summary s = run({directory("m/")});
    QCOMPARE(s.stats.TotalFiles, 1);
    QCOMPARE(readFile(local("m/sub/deeper/c.iso")), bytes("ccc"));
    QVERIFY(!QFile::exists(local("m/a.bin")));
    QVERIFY(!QFile::exists(local("m/sub/b.bin")));
}

void tst_BatchRun::refusedDirectoryName()
{
    // Percent-decoded, the first directory name holds a control character and the second is
    // "../../x", which would climb out of the target folder. Both are refused by name, before a
    // request or a folder is made for them, and count as one error each; a.bin beside them is
    // still copied.
    m_server->route(QStringLiteral("/m/"),
                    TestHttpServer::page(listing({"a.bin", "bad%01name/", "..%2F..%2Fx/"})));
    m_server->route(QStringLiteral("/m/a.bin"), TestHttpServer::file("a"));
    const BatchRun::Summary s = run({directory("m/")});
    QCOMPARE(readFile(local("m/a.bin")), QByteArray("a"));
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/m/", "/m/a.bin"}));
    QCOMPARE(s.stats.TotalErrors, 2);
    const QStringList lines = logLines();
    QVERIFY(lines.contains(QStringLiteral("Reading directory m/bad%01name/ FAILED at T "
                                          "(Bad file name or number: \"bad%01name\" is not a "
                                          "file name)")));
    QCOMPARE(TestFiles::everything(m_dir->path()), QStringList{"m"});
}

void tst_BatchRun::symlinkWhereADirectoryGoes()
{
    serveTree();
    QTemporaryDir elsewhere;
    QVERIFY(QDir().mkpath(local("m")));
    QVERIFY(QFile::link(elsewhere.path(), local("m/sub")));
    const BatchRun::Summary s = run({directory("m/")});
    QCOMPARE(readFile(local("m/a.bin")), bytes("a"));
    QCOMPARE(TestFiles::everything(elsewhere.path()), QStringList{}); // nothing written through
    // The link is noticed before the page is asked for, so one error stands for the whole branch
    // and the files below it are not counted.
    QVERIFY(!m_server->requestedPaths().contains(QStringLiteral("/m/sub/")));
    QCOMPARE(s.stats.TotalFiles, 1);
    QCOMPARE(s.stats.TotalErrors, 1);
    QVERIFY(logLines().contains(QStringLiteral("Reading directory m/sub/ FAILED at T (a symbolic "
                                               "link stands where the directory %1 goes)")
                                    .arg(local("m/sub"))));
}

void tst_BatchRun::cancelAllDuringTheWalk()
{
    serveTree();
    // The second level's page is slow: Cancel All comes while it is on its way.
    TestHttpServer::Response slow = TestHttpServer::page(listing({"b.bin", "deeper/"}));
    slow.headerDelayMs = 3000;
    m_server->route(QStringLiteral("/m/sub/"), slow);
    // cancelAll() is called from the server's signal, while run() is waiting in its event loop.
    // The test on m_run keeps the handler quiet outside of a run, as the connection lasts until
    // the server is destroyed.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [this](const QString &path) {
        if (path == QLatin1String("/m/sub/") && m_run)
            m_run->cancelAll();
    });
    QElapsedTimer timer;
    timer.start();
    const BatchRun::Summary s = run({directory("m/")});
    QVERIFY(s.cancelled);
    QVERIFY(timer.elapsed() < 2500); // at once, not after the slow page
    QVERIFY(!m_server->requestedPaths().contains(QStringLiteral("/m/sub/b.bin")));
    QVERIFY(!m_server->requestedPaths().contains(QStringLiteral("/m/sub/deeper/")));
}

void tst_BatchRun::notAllCopied()
{
    serveTree();
    m_server->route(QStringLiteral("/m/sub/"), TestHttpServer::status(404));
    // An unreadable page is one error line; the walk goes on with the rest.
    const BatchRun::Summary s = run({directory("m/")});
    QCOMPARE(readFile(local("m/a.bin")), bytes("a"));
    QCOMPARE(s.stats.TotalErrors, 1);
    const QStringList lines = logLines();
    QCOMPARE(lines.filter(QStringLiteral("FAILED")),
             QStringList{"Reading directory m/sub/ FAILED at T (HTTP 404 Not Found)"});
    // The closing line is about files that could not be copied. An unread directory is an error in
    // the totals and not such a file, so this line and TotalErrors = 1 go together.
    QCOMPARE(lines.last(), QStringLiteral("All files copied"));
}

// The log's "started at" is the local time of the file's turn, in a time zone far from UTC.
void tst_BatchRun::startedAtLocalTime()
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "TST-5:45"); // UTC+5:45, named by its rule: no time-zone file needed
    ::tzset();
    // A failed check returns early, so the restoring is tied to the scope; tzset() has to follow
    // the change for the C library to take it up.
    auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        ::tzset();
    });
    m_server->route(QStringLiteral("/d/a.bin"), TestHttpServer::file(bytes("a")));
    run({{"d/a.bin", "d/a.bin", "a.bin", false}});
    const QDateTime now = QDateTime::currentDateTime();
    const QString log = QString::fromUtf8(readFile(logPath()));
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("Copying file d/a.bin started at (\\d\\d:\\d\\d:\\d\\d) "))
            .match(log);
    QVERIFY2(m.hasMatch(), qPrintable(log));
    // The line names the weekday, not the day: its time of day is compared.
    const QTime logged = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
    QVERIFY2(logged.isValid(), qPrintable(m.captured(1)));
    // Within a minute of the local clock (UTC would be 5:45 off).
    const int apart = qAbs(logged.secsTo(now.time()));
    // Around midnight the plain difference misleads: 23:59:50 against 00:00:05 gives 86385
    // seconds, and 86400 - 86385 = 15 is the real gap. A time logged in UTC would be 20700 seconds
    // off, far beyond the limit of 60.
    QVERIFY2(qMin(apart, 86400 - apart) < 60,
             qPrintable(m.captured(1) + QStringLiteral(" / ") + now.toString(Qt::ISODate)));
}

QTEST_GUILESS_MAIN(tst_BatchRun)
#include "tst_batchrun.moc"
