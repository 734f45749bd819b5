// The command line as a user runs it: the program itself as a process, against the test
// server and a real nginx on 127.0.0.1, with its own throw-away settings directory.
#include "NginxServer.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include "core/AppInfo.h"
#include "core/IniSettingsStore.h"
#include "net/PartialDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using TestFiles::readFile;

// Every file below a directory, hidden ones included, as relative paths in order.
QStringList allFiles(const QString &root)
{
    QStringList files;
    // Only files are listed, so an empty directory left behind does not show. Hidden and system
    // entries are included so that leftovers such as dot files or dangling links are noticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order, and the tests compare the list with literal ones.
    files.sort();
    return files;
}

struct Outcome {
    // Stays -1 when the program does not start, does not end in time or crashes; no test expects
    // that value, so each of these fails the comparison of the status.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// Each test starts the built program as a child process and judges it by exit status, output,
// files on disk and the requests the server saw. The server lives in the test's own process and
// answers from its event loop, so waits for the child must keep that loop running. The temporary
// directories are new for each test and data row, while the server, its routes and nginx are
// shared by all of them.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, and init() again before each test function and each
    // of its data rows.
    void initTestCase();
    void init();

    // Qt Test pairs a function with its rows by name: usage_data() fills the table that usage()
    // fetches from, so the two are renamed together.
    void usage_data();
    void usage();
    void copiesFilesOnAPipe();
    void failedFileExitsOne();
    void failureBesideAnUnchangedFile();
    void closedOutputEndsNothing();
    void settingsCarryOverAndStayUnchanged();
    void urlsFromStandardInput();
    void duplicateIsANote_data();
    void duplicateIsANote();
    void urlTakenWhole_data();
    void urlTakenWhole();
    void interruptKeepsThePartAndResumes_data();
    void interruptKeepsThePartAndResumes();
    void stopWhileReadingStandardInput_data();
    void stopWhileReadingStandardInput();
    void passwordNeverWritten();
    void loginInTheUrlNeverShown_data();
    void loginInTheUrlNeverShown();
    void progressLineOnATerminal();
    void treeFromNginx();
    void treeDirectoryFailureTold();
    void filesOfAPage();
    void acceptAlikeInEveryMode_data();
    void acceptAlikeInEveryMode();
    void pageChecksumListVerifies();

private:
    QProcessEnvironment environment() const;
    Outcome runProgram(const QStringList &arguments, const QByteArray &input = {},
                       const QProcessEnvironment &env = {});
    void startNginx();

    // Held by pointer so that init() can replace them; giving up the old object also deletes its
    // directory from disk.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Routes and recorded requests outlast a test, so a test that counts requests clears them
    // first, and a path that needs another answer is routed again.
    TestHttpServer m_server;
    quint16 m_nginxPort = 0;
    NginxServer m_nginx;
};

QProcessEnvironment tst_CommandLine::environment() const
{
    // The child's settings live in this test's own directory, never the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The home and the XDG variables are both redirected: a lookup through either ends in the
    // temporary home, and init() makes the matching "config/Tessarin" directory there.
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->filePath(QStringLiteral("cache")));
    // No display at all: the command line must not need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

Outcome tst_CommandLine::runProgram(const QStringList &arguments, const QByteArray &input,
                                    const QProcessEnvironment &env)
{
    QProcess p;
    // An environment given here replaces the default one as a whole. A caller that wants one more
    // variable starts from environment() and adds to it, or the child would lose the redirected
    // home.
    p.setProcessEnvironment(env.isEmpty() ? environment() : env);
    // Relative targets such as "-d D", and downloads without a -d, land in the test's own
    // directory.
    p.setWorkingDirectory(m_dir->path());
    p.start(QStringLiteral(TESSARIN_PROGRAM), arguments);
    Outcome o;
    // Returns with status -1, which the caller's comparison reports.
    if (!p.waitForStarted(10000))
        return o;
    p.write(input);
    // The child sees the end of its input after the given bytes. With "-i -" it would otherwise
    // wait for more lines until the timeout below.
    p.closeWriteChannel();
    // The test server answers from this event loop: wait with it running.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
        // The process is killed and waited for before its output is read, so that the warning
        // holds all it wrote.
        p.kill();
        p.waitForFinished();
        qWarning() << "still running:" << arguments << p.readAllStandardOutput()
                   << p.readAllStandardError();
        return o;
    }
    // After a crash exitCode() means nothing, so the crash is turned into -1.
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

void tst_CommandLine::initTestCase()
{
    // Checked first, so that a missing build shows as one clear failure instead of one in each
    // test.
    QVERIFY(QFileInfo(QStringLiteral(TESSARIN_PROGRAM)).isExecutable());
    m_server.route(QStringLiteral("/a.bin"), TestHttpServer::generated(300000));
    m_server.route(QStringLiteral("/b.txt"), TestHttpServer::file("bee\n", "text/plain"));
    m_server.route(QStringLiteral("/missing.bin"), TestHttpServer::status(404));
    // Makes /p001.dat to /p012.dat. Each body is its own number without padding, so a file stored
    // under a neighbour's name is noticed.
    for (int i = 1; i <= 12; ++i)
        m_server.route(QStringLiteral("/p%1.dat").arg(i, 3, 10, QLatin1Char('0')),
                       TestHttpServer::file(QByteArray::number(i)));
    startNginx();
}

void tst_CommandLine::init()
{
    // Runs before each row, so what one row downloads cannot count in the next.
    m_home = std::make_unique<QTemporaryDir>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_dir->isValid());
    // A test can store settings here before the program has ever run.
    QVERIFY(QDir(m_home->path()).mkpath(QStringLiteral("config/Tessarin")));
}

void tst_CommandLine::usage_data()
{
    // A row holds the arguments, the expected exit status and a text that each of the two outputs
    // must contain. Requests for help or the version end with 0, and arguments that cannot be used
    // end with 2.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outHas");
    QTest::addColumn<QString>("errHas");

    QTest::addRow("help names get") << QStringList{"--help"} << 0 << "get URL"
                                    << "";
    QTest::addRow("help of get") << QStringList{"get", "-h"} << 0 << "--existing"
                                 << "";
    // Taken from the same function the program can use, so a new version number needs no change
    // here.
    QTest::addRow("version") << QStringList{"--version"} << 0 << AppInfo::versionText() << "";
    QTest::addRow("no command") << QStringList{"-q"} << 2 << ""
                                << "no command";
    QTest::addRow("unknown command") << QStringList{"fetch", "http://127.0.0.1/"} << 2 << ""
                                     << "unknown command";
    QTest::addRow("get without URL") << QStringList{"get"} << 2 << ""
                                     << "needs a URL";
    QTest::addRow("unknown option") << QStringList{"get", "--frob", "http://127.0.0.1/a"} << 2 << ""
                                    << "frob";
    QTest::addRow("bad policy") << QStringList{"get", "--existing", "maybe", "http://127.0.0.1/a"}
                                << 2 << ""
                                << "skip, overwrite, rename, newer";
    QTest::addRow("password refused")
        << QStringList{"get", "--password", "x", "http://127.0.0.1/a"} << 2 << ""
        << "never taken from the command line";
    QTest::addRow("no URL") << QStringList{"get", "ftp://127.0.0.1/a"} << 2 << ""
                            << "not an http or https URL";
    // Zero transfers at once is below the smallest useful number, and the message must name the
    // long form of the option although the short one was given.
    QTest::addRow("too many at once")
        << QStringList{"get", "-j", "0", "http://127.0.0.1/a"} << 2 << ""
        << "--simultaneous";
    QTest::addRow("bad rate") << QStringList{"get", "--limit-rate", "5G", "http://127.0.0.1/a"} << 2
                              << ""
                              << "--limit-rate";
    // With both ends counted, 0 to 10000 is 10001 numbers, one more than the 10000 the message has
    // to name.
    QTest::addRow("range too long") << QStringList{"get", "http://127.0.0.1/[0-10000]"} << 2 << ""
                                    << "10000";
}

void tst_CommandLine::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, outHas);
    QFETCH(QString, errHas);
    const Outcome o = runProgram(arguments);
    QCOMPARE(o.status, status);
    // The whole output is passed as the failure message, so a mismatch shows what the program
    // really said.
    QVERIFY2(QString::fromLocal8Bit(o.out).contains(outHas), o.out.constData());
    QVERIFY2(QString::fromLocal8Bit(o.err).contains(errHas), o.err.constData());
    // Neither the help nor a refused command line may leave a file behind.
    QCOMPARE(allFiles(m_dir->path()), QStringList());
}

void tst_CommandLine::copiesFilesOnAPipe()
{
    // Neither "into" nor "into/here" exists, so the program has to make both levels. The option
    // stands after the URLs, which must work as well as before them.
    const Outcome o =
        runProgram({QStringLiteral("get"), m_server.url(QStringLiteral("/a.bin")).toString(),
                    m_server.url(QStringLiteral("/b.txt")).toString(), QStringLiteral("-d"),
                    QStringLiteral("into/here")});
    QCOMPARE(o.status, 0);
    const QString into = m_dir->filePath(QStringLiteral("into/here"));
    QCOMPARE(readFile(into + QStringLiteral("/a.bin")), TestHttpServer::generatedData(0, 300000));
    QCOMPARE(readFile(into + QStringLiteral("/b.txt")), QByteArray("bee\n"));
    // Not a terminal: one plain line per file, nothing redrawn, then the report's figures.
    QVERIFY2(!o.out.contains('\r'), o.out.constData());
    QVERIFY2(o.out.contains("copied a.bin (300000 bytes)\n"), o.out.constData());
    QVERIFY2(o.out.contains("copied b.txt (4 bytes)\n"), o.out.constData());
    // The report is matched to the letter, spelling and spacing included, so a change of its
    // wording in the program has to be made here too.
    QVERIFY2(o.out.contains("Files transfered : 2"), o.out.constData());
    QVERIFY2(o.err.isEmpty(), o.err.constData());
}

void tst_CommandLine::failedFileExitsOne()
{
    // The failing URL stands first, so the arrival of b.txt shows that one failure does not end
    // the run.
    const Outcome o = runProgram({QStringLiteral("get"), QStringLiteral("-q"),
                                  m_server.url(QStringLiteral("/missing.bin")).toString(),
                                  m_server.url(QStringLiteral("/b.txt")).toString()});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains("failed missing.bin: HTTP 404"), o.err.constData());
    QVERIFY2(o.out.isEmpty(), o.out.constData()); // quiet: errors only
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("b.txt"))), QByteArray("bee\n"));
    // The body of a 404 answer must not be stored under the name of the file asked for.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("missing.bin"))));
}

void tst_CommandLine::failureBesideAnUnchangedFile()
{
    // The second run finds a.bin current (no error) and missing.bin still missing.
    const QStringList arguments{QStringLiteral("get"),
                                QStringLiteral("--existing"),
                                QStringLiteral("newer"),
                                m_server.url(QStringLiteral("/a.bin")).toString(),
                                m_server.url(QStringLiteral("/missing.bin")).toString(),
                                QStringLiteral("-d"),
                                QStringLiteral("D")};
    // Both runs share the target directory D: the first one copies a.bin, and the second one finds
    // that copy.
    for (int run = 1; run <= 2; ++run) {
        const Outcome o = runProgram(arguments);
        QCOMPARE(o.status, 1);
        QVERIFY2(o.err.contains("failed missing.bin: HTTP 404"), o.err.constData());
        // The count is 1 in both runs, so the skipped a.bin of the second run is not an error.
        QVERIFY2(o.out.contains("Errors Detected  : 1"), o.out.constData());
        if (run == 2) // the reason the file was left alone: not that it merely exists
            QVERIFY2(o.out.contains("skipped a.bin (unchanged)"), o.out.constData());
    }
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("D/a.bin"))),
             TestHttpServer::generatedData(0, 300000));
}

void tst_CommandLine::closedOutputEndsNothing()
{
    // The reader of the output goes away after its first line; the run goes on to its end.
    for (int i = 1; i <= 50; ++i)
        m_server.route(QStringLiteral("/many/f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                       TestHttpServer::file(QByteArray::number(i)));
    // Kept out of D, whose files are counted below, and read at the end because the pipe no longer
    // shows how the run went.
    const QString log = m_home->filePath(QStringLiteral("run.log"));
    // `head -1` closes the pipe after one line, and a later write by the program can raise
    // SIGPIPE, which would end it with status 141 (128 + 13) if it were not handled. PIPESTATUS[0]
    // is the program's own status, where $? would be that of head. With -j1 the files go one by
    // one, so f001 is the first line.
    const QString command =
        QStringLiteral(
            "'%1' get '%2' -d D --log '%3' -j1 | head -1; echo \"status=${PIPESTATUS[0]}\"")
            .arg(QStringLiteral(TESSARIN_PROGRAM),
                 m_server.url(QStringLiteral("/many/f[001-050].bin")).toString(), log);
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir->path());
    // PIPESTATUS is a bash array, so a plain sh would not do.
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    QVERIFY(p.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 60000);
    const QByteArray out = p.readAllStandardOutput();
    // The output holds the one line head let through and then the echoed status.
    QVERIFY2(out.startsWith("copied f001.bin") && out.contains("\nstatus=0\n"), out.constData());
    // All 50 files are there although nobody read past the first line.
    QCOMPARE(allFiles(m_dir->filePath(QStringLiteral("D"))).size(), 50);
    QVERIFY2(readFile(log).trimmed().endsWith("All files copied"), readFile(log).constData());
}

void tst_CommandLine::settingsCarryOverAndStayUnchanged()
{
    // The window's choice "skip a file that exists" carries over to the command line.
    {
        // Writes into the directory the child finds through XDG_CONFIG_HOME. The inner block ends
        // the store's life before the file is read and the program runs.
        IniSettingsStore store(m_home->filePath(QStringLiteral("config/Tessarin")));
        store.save(AppInfo::applicationName(), QStringLiteral("Options"),
                   QStringLiteral("SkipFile"), QStringLiteral("True"));
    }
    // The file is found by listing the directory, so its name need not be known here. With an
    // empty directory value(0) gives a default entry with an empty path, which the check below
    // catches.
    const QString settings = QDir(m_home->filePath(QStringLiteral("config/Tessarin")))
                                 .entryInfoList(QDir::Files)
                                 .value(0)
                                 .filePath();
    QVERIFY(!settings.isEmpty());
    // Kept to compare byte by byte after three runs, two of them with an option that differs from
    // the stored choice.
    const QByteArray before = readFile(settings);
    // Its content differs from the "bee" the server sends, so each run shows whether the file was
    // kept or replaced.
    QFile old(m_dir->filePath(QStringLiteral("b.txt")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QString url = m_server.url(QStringLiteral("/b.txt")).toString();
    Outcome o = runProgram({QStringLiteral("get"), url});
    QCOMPARE(o.status, 0); // skipped by the policy: no failure
    QVERIFY2(o.out.contains("skipped b.txt (exists)"), o.out.constData());
    QCOMPARE(readFile(old.fileName()), QByteArray("old"));
    // An option wins for this run only.
    o = runProgram({QStringLiteral("get"), QStringLiteral("--existing=rename"), url});
    QCOMPARE(o.status, 0);
    QCOMPARE(readFile(old.fileName()), QByteArray("old"));
    // With "rename" the new copy goes to b.tx_, the last letter replaced, and the old file keeps
    // its name and content.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("b.tx_"))), QByteArray("bee\n"));
    o = runProgram(
        {QStringLiteral("get"), QStringLiteral("--existing"), QStringLiteral("overwrite"), url});
    // The stored choice is still to skip, so a replaced file shows that the option won over it.
    QCOMPARE(o.status, 0);
    QCOMPARE(readFile(old.fileName()), QByteArray("bee\n"));
    QCOMPARE(readFile(settings), before);
    // The program may not add a second settings file beside the first either.
    QCOMPARE(
        QDir(m_home->filePath(QStringLiteral("config/Tessarin"))).entryList(QDir::Files).size(), 1);
}

void tst_CommandLine::urlsFromStandardInput()
{
    const QByteArray input =
        "# a list\n" + m_server.url(QStringLiteral("/p[001-012].dat")).toEncoded() +
        "\nnot a url at all\n\n" + m_server.url(QStringLiteral("/b.txt")).toEncoded() + "\n";
    const Outcome o = runProgram({QStringLiteral("get"), QStringLiteral("-i"), QStringLiteral("-"),
                                  QStringLiteral("-j"), QStringLiteral("3")},
                                 input);
    // The junk line is told and counts as not done; everything else arrived.
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains("-:3: skipped (no http or https URL): not a url at all"),
             o.err.constData());
    // A comment line is passed over in silence, unlike the junk line.
    QVERIFY2(!o.err.contains("a list"), o.err.constData());
    // The range written with padded ends has to give padded names, p001 to p012, each with its own
    // content.
    for (int i = 1; i <= 12; ++i)
        QCOMPARE(
            readFile(m_dir->filePath(QStringLiteral("p%1.dat").arg(i, 3, 10, QLatin1Char('0')))),
            QByteArray::number(i));
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("b.txt"))), QByteArray("bee\n"));
}

void tst_CommandLine::duplicateIsANote_data()
{
    // `ranges` chooses between two overlapping ranges as arguments and one URL repeated on
    // standard input; `quiet` adds -q.
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<bool>("quiet");
    QTest::addRow("list") << false << false;
    QTest::addRow("list, quiet") << false << true;
    QTest::addRow("overlapping ranges") << true << false;
}

void tst_CommandLine::duplicateIsANote()
{
    QFETCH(bool, ranges);
    QFETCH(bool, quiet);
    QStringList arguments{QStringLiteral("get")};
    if (quiet)
        arguments << QStringLiteral("-q");
    QByteArray input;
    if (ranges) {
        // 001 to 005 and 003 to 006 share 003, 004 and 005: nine URLs are given and six of them
        // differ, hence the 6 below.
        arguments << m_server.url(QStringLiteral("/p[001-005].dat")).toString()
                  << m_server.url(QStringLiteral("/p[003-006].dat")).toString();
    } else {
        arguments << QStringLiteral("-i") << QStringLiteral("-");
        input = m_server.url(QStringLiteral("/b.txt")).toEncoded() + "\n" +
                m_server.url(QStringLiteral("/b.txt")).toEncoded() + "\n";
    }
    // The server still remembers the requests of earlier tests, which would spoil the count below.
    m_server.clearRequests();
    const Outcome o = runProgram(arguments, input);
    QCOMPARE(o.status, 0);
    QVERIFY2(o.err.isEmpty(), o.err.constData());
    // The note belongs on standard output and is left out with -q; in neither case is it an error
    // or a change of the exit status.
    QCOMPARE(o.out.contains("given twice, fetched once"), !quiet);
    QCOMPARE(allFiles(m_dir->path()).size(), ranges ? 6 : 1);
    // Counting files alone would miss a file fetched twice and overwritten. The count also means
    // one request per file, with no separate query ahead of it.
    QCOMPARE(m_server.requests().size(), ranges ? 6 : 1);
}

void tst_CommandLine::urlTakenWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("list");
    // Marks that end or cut a URL inside a sentence belong to a URL given on its own.
    const QStringList names{
        "it's.txt", "say\"hi\".txt", "tick`.txt", "x{1}.txt", "a|b.txt", "up^.txt", "end.",
        "end,",     "end;",          "end:",      "end!",     "end?x",   "end)"};
    for (const QString &name : names) {
        // Each name is tried twice, as an argument and as a line of a list, because both ways must
        // take the URL whole.
        QTest::addRow("argument %s", qPrintable(name)) << name << false;
        QTest::addRow("list %s", qPrintable(name)) << name << true;
    }
}

void tst_CommandLine::urlTakenWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, list);
    // The shorter names answer too: a URL cut short would fetch the wrong file.
    const QString path = QStringLiteral("/marks/") + name.section(u'?', 0, 0);
    // The path is the name up to a question mark, since the rest is a query: "end?x" is served at
    // /marks/end.
    m_server.route(path, TestHttpServer::file("whole"));
    // For "end?x" the path is itself one of the short names, so that one is left out; otherwise
    // the "cut" answer would replace the right one.
    for (const QString &cut : {QStringLiteral("/marks/it"), QStringLiteral("/marks/end"),
                               QStringLiteral("/marks/say"), QStringLiteral("/marks/a")})
        if (cut != path)
            m_server.route(cut, TestHttpServer::file("cut"));
    m_server.clearRequests();
    // The name is appended as plain text and not through QUrl, so the marks reach the program as
    // typed and not percent-encoded.
    const QString url = m_server.url(QStringLiteral("/marks/")).toString() + name;
    // The list line gets two leading blanks, which must not become part of the URL.
    const Outcome o =
        list ? runProgram({QStringLiteral("get"), QStringLiteral("-i"), QStringLiteral("-")},
                          "  " + url.toUtf8() + "\n")
             : runProgram({QStringLiteral("get"), url});
    QCOMPARE(o.status, 0);
    // Exactly one request for the full path: a shortened URL would show here even if the program
    // went on to ask for the right one.
    QCOMPARE(m_server.requestedPaths(), QStringList{path});
    const QStringList files = allFiles(m_dir->path());
    QCOMPARE(files.size(), 1);
    // The local name may differ from the remote one, so the single file is taken from the listing.
    QCOMPARE(readFile(m_dir->filePath(files.first())), QByteArray("whole"));
}

void tst_CommandLine::interruptKeepsThePartAndResumes_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("Ctrl+C") << int(SIGINT);
    QTest::addRow("SIGTERM") << int(SIGTERM);
}

void tst_CommandLine::interruptKeepsThePartAndResumes()
{
    QFETCH(int, signalNumber);
    // 4 MiB in chunks of 16 KiB is 256 chunks, and at 20 ms each the download takes about 5 s.
    // That leaves time to send a signal in the middle of it.
    const qint64 size = 4 * 1024 * 1024;
    TestHttpServer::Response slow = TestHttpServer::generated(size);
    // Both answers allow ranges and carry the same ETag, so the second run may continue the part
    // of the first.
    slow.ranges = true;
    slow.headers.append(
        qMakePair(QByteArray("ETag"), QByteArray("\"big-1\""))); // what a resumed request names
    slow.chunkSize = 16 * 1024;
    slow.chunkDelayMs = 20;
    m_server.route(QStringLiteral("/big.bin"), slow);
    const QString url = m_server.url(QStringLiteral("/big.bin")).toString();
    const QString target = m_dir->filePath(QStringLiteral("big.bin"));
    // The test takes the part's name from the function in net/PartialDownload.h, so it need not
    // repeat the naming rule.
    const QString kept = PartialDownload::pathFor(target);

    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir->path());
    const QString log = m_home->filePath(QStringLiteral("run.log"));
    p.start(QStringLiteral(TESSARIN_PROGRAM),
            {QStringLiteral("get"), url, QStringLiteral("--log"), log});
    QVERIFY(p.waitForStarted(10000));
    // The signal must come while data is under way. A file that does not exist yet has size 0, so
    // this waits both for the part to appear and for more than 64 KiB in it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(kept).size() > 64 * 1024, 20000);
    ::kill(pid_t(p.processId()), signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 20000);
    // A normal exit means the program caught the signal and ended by itself; a process killed by
    // the signal would count as crashed.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The shell's convention: 130 for SIGINT (2) and 143 for SIGTERM (15).
    QCOMPARE(p.exitCode(), 128 + signalNumber);
    // The log was closed as a cancelled batch closes it.
    QVERIFY2(readFile(log).trimmed().endsWith("1 file not copied"), readFile(log).constData());
    // Nothing half-written under the file's name; the part is kept for the next run.
    QVERIFY(!QFile::exists(target));
    // Measured after the process has ended, when the part no longer grows; the resumed request
    // must begin at this very offset.
    const qint64 part = QFileInfo(kept).size();
    QVERIFY(part > 0 && part < size);

    // The same bytes and ETag as before but without the delay, so the second run is quick.
    TestHttpServer::Response fast = TestHttpServer::generated(size);
    fast.ranges = true;
    fast.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"big-1\"")));
    m_server.route(QStringLiteral("/big.bin"), fast);
    m_server.clearRequests();
    const Outcome o = runProgram({QStringLiteral("get"), url});
    QCOMPARE(o.status, 0);
    // The whole file is compared, so a gap or an overlap where the two runs meet would show.
    QCOMPARE(readFile(target), TestHttpServer::generatedData(0, size));
    QVERIFY(!QFile::exists(kept));
    // A single request: the program went straight to the missing bytes and did not fetch the file
    // again from its start.
    QCOMPARE(m_server.requests().size(), 1);
    // A part of 81920 bytes, for instance, has to give a header that begins with "bytes=81920".
    QVERIFY2(
        m_server.requests().first().header("Range").startsWith("bytes=" + QByteArray::number(part)),
        m_server.requests().first().header("Range").constData());
}

void tst_CommandLine::stopWhileReadingStandardInput_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("Ctrl+C") << int(SIGINT);
    QTest::addRow("SIGTERM") << int(SIGTERM);
}

void tst_CommandLine::stopWhileReadingStandardInput()
{
    QFETCH(int, signalNumber);
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir->path());
    // Started by hand because runProgram() closes the input, while here it has to stay open.
    p.start(QStringLiteral(TESSARIN_PROGRAM),
            {QStringLiteral("get"), QStringLiteral("-i"), QStringLiteral("-")});
    QVERIFY(p.waitForStarted(10000));
    // A line given, the list not ended: the program waits for more.
    p.write(m_server.url(QStringLiteral("/b.txt")).toEncoded() + "\n");
    // Its stop handler is in place once the process catches the signal.
    const auto catches = [&]() -> bool {
        QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
        // If the status cannot be read the answer is false, and the wait below asks again until
        // its time is up.
        if (!status.open(QIODevice::ReadOnly))
            return false;
        // SigCgt is a hexadecimal mask of the caught signals in which signal n has bit n - 1:
        // SIGINT (2) is 0x2 and SIGTERM (15) is 0x4000. Shifting right by n - 1 brings that bit to
        // the lowest place.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1U;
        return false;
    };
    // A signal sent before the handler is in place would simply kill the process, and the test
    // would fail now and then depending on timing.
    QTRY_VERIFY_WITH_TIMEOUT(catches(), 20000);
    ::kill(pid_t(p.processId()), signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 20000);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + signalNumber);
    // The URL read before the signal is not fetched: the list was not complete, so no download had
    // begun.
    QCOMPARE(allFiles(m_dir->path()), QStringList());
}

void tst_CommandLine::passwordNeverWritten()
{
    const QString secret = QStringLiteral("s3cr3t-Pw-7781");
    // The file is given out only for this name and password, so its arrival below proves that the
    // password was read and used.
    m_server.route(QStringLiteral("/locked.bin"),
                   m_server.basicAuth(QStringLiteral("vault"), QStringLiteral("ann"), secret,
                                      TestHttpServer::file("inside")));
    // Built on the default environment because runProgram() takes the given one in place of its
    // own.
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("TESSARIN_TEST_PASSWORD"), secret);
    // Placed in the working directory, so the search through both directories below covers the log
    // as well.
    const QString log = m_dir->filePath(QStringLiteral("run.log"));
    const QStringList arguments{QStringLiteral("get"),
                                QStringLiteral("--user"),
                                QStringLiteral("ann"),
                                QStringLiteral("--password-env"),
                                QStringLiteral("TESSARIN_TEST_PASSWORD"),
                                QStringLiteral("--log"),
                                log,
                                m_server.url(QStringLiteral("/locked.bin")).toString()};
    // Guards the test's own premise: only the name of the variable is on the command line.
    QVERIFY(!arguments.join(u' ').contains(secret));
    const Outcome o = runProgram(arguments, {}, env);
    QCOMPARE(o.status, 0);
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("locked.bin"))), QByteArray("inside"));
    QVERIFY(!o.out.contains(secret.toUtf8()) && !o.err.contains(secret.toUtf8()));
    // An empty log would pass the search below without proving anything.
    QVERIFY(QFileInfo(log).size() > 0);
    // Looks through the working directory and the home, hidden files included, so settings, caches
    // and leftover parts are searched too.
    for (const QString &root : {m_dir->path(), m_home->path()})
        for (const QString &file : allFiles(root))
            QVERIFY2(!readFile(QDir(root).filePath(file)).contains(secret.toUtf8()),
                     qPrintable(file));

    // Without the variable, and without a terminal to ask on: a usage error, nothing fetched.
    const Outcome missing =
        runProgram({QStringLiteral("get"), QStringLiteral("--user"), QStringLiteral("ann"),
                    QStringLiteral("-d"), QStringLiteral("none"),
                    m_server.url(QStringLiteral("/locked.bin")).toString()});
    // Here no variable is named and standard input is a closed pipe, so there is nowhere to get a
    // password from, and the run ends with the usage status 2.
    QCOMPARE(missing.status, 2);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("none/locked.bin"))));
}

void tst_CommandLine::loginInTheUrlNeverShown_data()
{
    // The three ways a URL with a login gets in: as an argument, as a line of a list and as a page
    // whose links are fetched.
    QTest::addColumn<QString>("mode");
    QTest::addRow("argument") << "argument";
    QTest::addRow("list") << "list";
    QTest::addRow("page") << "page";
}

void tst_CommandLine::loginInTheUrlNeverShown()
{
    QFETCH(QString, mode);
    const QString secret = QStringLiteral("s3cret-In-Url-4410");
    // Wraps an answer so that the whole of /vault/ asks for the same login, the page and the
    // missing directory included.
    const auto locked = [&](const TestHttpServer::Response &r) {
        return m_server.basicAuth(QStringLiteral("vault"), QStringLiteral("bob"), secret, r);
    };
    m_server.route(QStringLiteral("/vault/a.bin"), locked(TestHttpServer::file("inside")));
    m_server.route(QStringLiteral("/vault/"),
                   locked(TestHttpServer::page("<a href=\"a.bin\">a</a>")));
    m_server.route(QStringLiteral("/vault/gone/"), locked(TestHttpServer::status(404)));
    // The login becomes part of the URL itself. resolved() keeps it, so "./" gives /vault/ and
    // "gone/" gives /vault/gone/, both with the same user and password.
    QUrl withLogin = m_server.url(QStringLiteral("/vault/a.bin"));
    withLogin.setUserName(QStringLiteral("bob"));
    withLogin.setPassword(secret);
    const QString log = m_home->filePath(QStringLiteral("run.log"));
    QStringList arguments{QStringLiteral("get"), QStringLiteral("--log"), log};
    QByteArray input;
    int status = 0;
    if (mode == QLatin1String("argument")) {
        arguments << withLogin.toString();
    } else if (mode == QLatin1String("list")) {
        arguments << QStringLiteral("-i") << QStringLiteral("-");
        // A line skipped as no URL is named on standard error, its login's password left out.
        input = withLogin.toEncoded() + "\nftp://bob:" + secret.toUtf8() + "@127.0.0.1/x.bin\n";
        // The ftp line counts as not done, so the run ends with 1 although a.bin arrives.
        status = 1;
    } else {
        // A page that lists the file, and one that is not there: the failure names its URL.
        arguments << QStringLiteral("--from-page")
                  << withLogin.resolved(QUrl(QStringLiteral("./"))).toString()
                  << withLogin.resolved(QUrl(QStringLiteral("gone/"))).toString();
        // The page that is not there makes the run fail, while the other page still delivers its
        // file.
        status = 1;
    }
    // Makes sure the password really was handed over in clear, or its absence from the output
    // would mean nothing.
    QVERIFY(arguments.join(u' ').contains(secret) || input.contains(secret.toUtf8()));
    const Outcome o = runProgram(arguments, input);
    QCOMPARE(o.status, status);
    // Fetched with the login written in the URL.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("a.bin"))), QByteArray("inside"));
    // The header has to be there on the last request too; in page mode a login that was not
    // carried over from the page would show here or in the missing file.
    QVERIFY(m_server.requests().last().header("Authorization").startsWith("Basic "));
    const QByteArray logged = readFile(log);
    // Shows that the log has something in it before it is searched.
    QVERIFY2(logged.contains("a.bin"), logged.constData());
    // Both outputs and the log are searched, since a URL can be printed in each of them.
    for (const QByteArray &text : {o.out, o.err, logged})
        QVERIFY2(!text.contains(secret.toUtf8()), text.constData());
    // The failure still has to tell which page is meant, so leaving the URL out altogether would
    // not pass.
    if (mode == QLatin1String("page"))
        QVERIFY2(o.err.contains("/vault/gone/: HTTP 404"), o.err.constData());
    // Only the password is dropped: the user name stays, so that the line can be recognised in the
    // list.
    if (mode == QLatin1String("list"))
        QVERIFY2(o.err.contains("-:2: skipped (no http or https URL): ftp://bob@127.0.0.1/x.bin"),
                 o.err.constData());
}

void tst_CommandLine::progressLineOnATerminal()
{
    // `script` gives the program a pseudo-terminal as its standard output.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // A missing tool is a failure and not a skip, so the check cannot drop out unnoticed.
    if (script.isEmpty())
        QFAIL("script is not installed (Debian package bsdutils)");
    // 600000 bytes in chunks of 32 KiB make 19 chunks, which at 15 ms each last about 0.3 s, so
    // that the progress line has something to show while the file is under way.
    TestHttpServer::Response paced = TestHttpServer::generated(600000);
    paced.chunkSize = 32 * 1024;
    paced.chunkDelayMs = 15;
    m_server.route(QStringLiteral("/paced.bin"), paced);
    // The command goes through a shell, so the path and the URLs are put in single quotes.
    const QString command = QStringLiteral("'%1' get '%2' '%3'")
                                .arg(QStringLiteral(TESSARIN_PROGRAM),
                                     m_server.url(QStringLiteral("/paced.bin")).toString(),
                                     m_server.url(QStringLiteral("/b.txt")).toString());
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_dir->path());
    // -q leaves out the tool's own messages, -e passes on the exit status of the command, and -c
    // names the command. The recording goes to /dev/null because the output is read from the pipe.
    p.start(script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    QVERIFY(p.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 60000);
    // This is the program's status only because of -e.
    QCOMPARE(p.exitCode(), 0);
    const QByteArray shown = p.readAllStandardOutput();
    // Redrawn in place: carriage returns and the erase to the line's end, no per-file lines.
    QVERIFY2(shown.contains("\r") && shown.contains("\x1b[K"), shown.constData());
    // The total counts both files, the small b.txt as well as the paced one.
    QVERIFY2(shown.contains("/2 files"), shown.constData());
    QVERIFY2(!shown.contains("copied "), shown.constData());
    QVERIFY2(shown.contains("Files transfered : 2"), shown.constData());
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("paced.bin"))),
             TestHttpServer::generatedData(0, 600000));
}

void tst_CommandLine::startNginx()
{
    // QVERIFY returns from the lambda only: a file that cannot be written is recorded as a
    // failure, but the lines after the call still run.
    const auto put = [&](const QString &path, const QByteArray &bytes) {
        QVERIFY(m_nginx.addFile(path, bytes));
    };
    put(QStringLiteral("pub/a.txt"), TestHttpServer::generatedData(1, 5000));
    put(QStringLiteral("pub/sub/b.bin"), TestHttpServer::generatedData(2, 70000));
    // Lies one level below what the tree test's depth lets in, and its name has a space, which a
    // link has to encode.
    put(QStringLiteral("pub/sub/deep/c d.bin"), TestHttpServer::generatedData(3, 123));
    // Links to two files in different directories and to one directory, so page mode has something
    // to leave out.
    put(QStringLiteral("list.html"), "<a href=\"pub/a.txt\">a</a> <a href=\"pub/sub/b.bin\">b</a>"
                                     " <a href=\"pub/\">dir</a>");
    // Plain HTTP with nginx's own directory listings.
    m_nginxPort = TestFiles::closedPort();
    // The port goes in twice, into the configuration and as an argument of start(). arg() replaces
    // only numbered places such as %1, so %ROOT% passes through it unchanged.
    const QString failure = m_nginx.start(QStringLiteral("    server {\n"
                                                         "        listen 127.0.0.1:%1;\n"
                                                         "        root %ROOT%/www;\n"
                                                         "        autoindex on;\n"
                                                         "    }\n")
                                              .arg(m_nginxPort),
                                          m_nginxPort);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_CommandLine::treeFromNginx()
{
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(m_nginxPort);
    // Depth 2 takes in pub/ (level 1) and pub/sub/ (level 2). pub/sub/deep/ would be level 3, so
    // its file "c d.bin" is missing from the expected list.
    const Outcome o =
        runProgram({QStringLiteral("get"), QStringLiteral("--tree"), base + QStringLiteral("pub/"),
                    QStringLiteral("-d"), QStringLiteral("D"), QStringLiteral("--depth"),
                    QStringLiteral("2")});
    QCOMPARE(o.status, 0);
    const QString d = m_dir->filePath(QStringLiteral("D"));
    // The tree is stored under the name of its start directory, hence "pub/" in front of each
    // path.
    QCOMPARE(allFiles(d), (QStringList{"pub/a.txt", "pub/sub/b.bin"}));
    QCOMPARE(readFile(d + QStringLiteral("/pub/a.txt")), TestHttpServer::generatedData(1, 5000));
    QCOMPARE(readFile(d + QStringLiteral("/pub/sub/b.bin")),
             TestHttpServer::generatedData(2, 70000));
    // pub/ and pub/sub/; the directory beyond the depth is not read and so not counted.
    QVERIFY2(o.out.contains("Directories read : 2"), o.out.constData());
}

void tst_CommandLine::treeDirectoryFailureTold()
{
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(m_nginxPort);
    // The address is well formed and only the server can tell that the directory is missing, so
    // this is a failed run (1) and not a usage error (2).
    Outcome o =
        runProgram({QStringLiteral("get"), QStringLiteral("--tree"),
                    base + QStringLiteral("nosuch/"), QStringLiteral("-d"), QStringLiteral("D")});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains("failed directory nosuch/: HTTP 404"), o.err.constData());

    // A site's root is no directory a tree can be named after: said before anything is asked.
    o = runProgram({QStringLiteral("get"), QStringLiteral("--tree"), base, QStringLiteral("-d"),
                    QStringLiteral("R")});
    QCOMPARE(o.status, 2);
    QVERIFY2(o.err.contains("not the root itself"), o.err.constData());
    // Not even the target directory is made when the arguments are refused.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("R"))));
}

void tst_CommandLine::filesOfAPage()
{
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(m_nginxPort);
    const Outcome o = runProgram({QStringLiteral("get"), QStringLiteral("--from-page"),
                                  base + QStringLiteral("list.html"), QStringLiteral("--accept"),
                                  QStringLiteral(".bin")});
    QCOMPARE(o.status, 0);
    // a.txt is left out by --accept, and the link to pub/ is no file. b.bin lands directly in the
    // working directory, without the "pub/sub" of its address, because only a tree copy keeps
    // directories.
    QCOMPARE(allFiles(m_dir->path()), QStringList{"b.bin"});
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("b.bin"))),
             TestHttpServer::generatedData(2, 70000));
}

void tst_CommandLine::acceptAlikeInEveryMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QStringList>("files");

    const QStringList bins{"b.bin"};
    const QStringList both{"a.txt", "b.bin"};
    // Three modes with three patterns each make nine rows, which expect the same choice of files
    // from a pattern whatever the mode.
    for (const QString mode : {"plain", "tree", "page"}) {
        // Tree mode stores files with their directories, so the plain names are turned into the
        // paths they have there; the other two modes use them as they are.
        const auto tree = [&](const QStringList &names) {
            QStringList out;
            for (const QString &n : names)
                out << (n == QLatin1String("a.txt") ? "pub/a.txt" : "pub/sub/b.bin");
            return mode == QLatin1String("tree") ? out : names;
        };
        // The pattern is tried with a wildcard, as a bare extension and as a lone star that lets
        // everything through.
        QTest::addRow("%s *.bin", qPrintable(mode)) << mode << "*.bin" << tree(bins);
        QTest::addRow("%s bin", qPrintable(mode)) << mode << "bin" << tree(bins);
        QTest::addRow("%s *", qPrintable(mode)) << mode << "*" << tree(both);
    }
}

void tst_CommandLine::acceptAlikeInEveryMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, accept);
    QFETCH(QStringList, files);
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(m_nginxPort);
    QStringList arguments{QStringLiteral("get"), QStringLiteral("--accept"), accept,
                          QStringLiteral("-d"), QStringLiteral("D")};
    // Each mode is offered a.txt and b.bin, so a difference in the result can only come from how
    // it applies --accept. In plain mode the filter works on the URLs given by hand.
    if (mode == QLatin1String("plain"))
        arguments << base + QStringLiteral("pub/a.txt") << base + QStringLiteral("pub/sub/b.bin");
    else if (mode == QLatin1String("tree"))
        arguments << QStringLiteral("--tree") << QStringLiteral("--depth") << QStringLiteral("2")
                  << base + QStringLiteral("pub/");
    else
        arguments << QStringLiteral("--from-page") << base + QStringLiteral("list.html");
    const Outcome o = runProgram(arguments);
    QCOMPARE(o.status, 0);
    // allFiles() returns sorted paths, and the expected lists are written in that order.
    QCOMPARE(allFiles(m_dir->filePath(QStringLiteral("D"))), files);
}

void tst_CommandLine::pageChecksumListVerifies()
{
    // The page lists a checksum list that --accept leaves out: it is still what the files
    // are checked against.
    const QByteArray good = TestHttpServer::generatedData(0, 40000);
    const QByteArray sent = TestHttpServer::generatedData(1, 30000);
    // One bit of byte 7 is turned, so the length stays the same and only the checksum can tell
    // that the file is wrong.
    QByteArray flipped = sent;
    flipped[7] = char(flipped[7] ^ 1);
    // Gives the digest in lower-case hex; with two blanks and the file name after it this is the
    // line format of sha256sum.
    const auto sha = [](const QByteArray &b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
    };
    m_server.route(QStringLiteral("/sums/"),
                   TestHttpServer::page("<a href=\"SHA256SUMS\">s</a> <a href=\"good.bin\">g</a> "
                                        "<a href=\"bad.bin\">b</a>"));
    // The line for bad.bin holds the checksum of the intact bytes, while the route below serves
    // the changed ones.
    m_server.route(QStringLiteral("/sums/SHA256SUMS"),
                   TestHttpServer::file(sha(good) + "  good.bin\n" + sha(sent) + "  bad.bin\n"));
    m_server.route(QStringLiteral("/sums/good.bin"), TestHttpServer::file(good));
    m_server.route(QStringLiteral("/sums/bad.bin"), TestHttpServer::file(flipped));
    const Outcome o = runProgram({QStringLiteral("get"), QStringLiteral("--from-page"),
                                  m_server.url(QStringLiteral("/sums/")).toString(),
                                  QStringLiteral("--accept"), QStringLiteral(".bin")});
    // One file that fails its check is enough for a failed run, although the other one is copied
    // and verified.
    QCOMPARE(o.status, 1);
    QVERIFY2(o.out.contains("copied good.bin (40000 bytes, verified SHA-256)"), o.out.constData());
    QVERIFY2(o.err.contains("failed bad.bin: SHA-256 mismatch"), o.err.constData());
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("good.bin"))), good);
    // A file that fails its check must not be left under its final name, where it would pass for a
    // good copy.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("bad.bin"))));
    // The checksum list was fetched for checking only; --accept did not choose it, so it is not
    // stored.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("SHA256SUMS"))));
}

// Runs with a QCoreApplication: the server needs an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
