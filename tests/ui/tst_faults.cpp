// Faults a real network and a real disk produce, tried through the main window against
// servers on 127.0.0.1: each shows a clear error, leaves no partial file, leaves an
// existing local file as it was, keeps the window responsive, and the next request works.
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/HTTPClient.h"
#include "ui/LocalLists.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace {

using TestFiles::closedPort;
using TestFiles::everything;
using TestFiles::readFile;
using TestFiles::writeFile;

const QByteArray OldCopy = "the old copy";
const char *const ErrorsQuestion = "Errors were detected during the transfer process";

// A small file system of its own, so that "full" and "read-only" are real. Mounting needs
// root, which the test machines have; without it the test fails and says why.
class SmallFileSystem final
{
public:
    explicit SmallFileSystem(const QString &where, const QByteArray &size) : m_where(where)
    {
        const QByteArray options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_where).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_where;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

class tst_Faults final : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedFileInABatch_data();
    void failedFileInABatch();
    void farLargerThanAnnounced();
    void nothingShowsWhileArriving();
    void connectionIsReused_data();
    void connectionIsReused();
    void proxyDown();
    void targetDirectory_data();
    void targetDirectory();
    void latin1Page_data();
    void latin1Page();
    void nameNotInUtf8OnTheServer();

private:
    void addFile(const QString &key, const QString &text)
    {
        m_main->remoteEntries->add(key, text, IconKind::File);
        m_main->remoteEntries->setSelected(m_main->remoteEntries->count() - 1, true);
    }
    // A batch whose report is answered with OK; returns the report.
    QString runBatch()
    {
        m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
        m_main->cmdCopy_Click();
        // A batch that never ends has no report.
        if (!QTest::qWaitFor([&] { return !m_main->batchRun(); }, 60000))
            return QString();
        return m_prompt->asked.isEmpty() ? QString() : m_prompt->asked.last().text;
    }
    // What the status bar showed whenever the client reported an error.
    void recordErrorsShown()
    {
        // Connected after the window's own handler, so it sees what that handler wrote.
        connect(m_main->HTTPClient, &HTTPClient::Error, this,
                [this] { m_shown.append(m_main->pnlStatus->panelText(1)); });
    }
    // The window is usable again, and a site request through it works.
    void verifyNextRequestWorks()
    {
        QVERIFY(!m_main->TransferActive);
        QVERIFY(!m_main->HTTPClient->Busy());
        QVERIFY(m_main->cmdCopy->isEnabled() || m_main->remoteEntries->count() == 0);
        QVERIFY(m_main->cmbSiteList->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!frmTransfer::loaded());
        m_server->route(QStringLiteral("/next/"),
                        TestHttpServer::page("<a href=\"n1.zip\">1</a><a href=\"n2.zip\">2</a>"));
        m_main->HTTPClient->ClearErrors();
        m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/next/")).toString());
        m_main->cmdConnect_Click();
        QCOMPARE(m_main->HTTPClient->ErrorCount(), 0);
        QCOMPARE(m_main->remoteEntries->count(), 2);
        QVERIFY(m_main->cmdCopy->isEnabled());
    }
    QString local(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<TestHttpServer> m_server;
    QStringList m_shown;
};

void tst_Faults::init()
{
    QVERIFY(openMainWindow());
    m_server = std::make_unique<TestHttpServer>();
    m_main->CurrentURL = m_server->url(QStringLiteral("/dir/")).toString();
    m_main->PageURL = m_server->url(QStringLiteral("/dir/"));
    // A fault that would leave a request hanging fails the test instead of stalling it.
    objOptions->setTimeOut(15000);
    objOptions->setSkipFile(false);
    objOptions->setOverwrite(true); // a download would replace an existing file
    objOptions->setLog(false);
    objOptions->setPlaySound(false);
    // Each fault's own end, several files at once as the options give by default; retries
    // are tried elsewhere.
    objOptions->setSimultaneousTransfers(clsOptions::DefaultSimultaneousTransfers);
    objOptions->setRetries(0);
    m_shown.clear();
    recordErrorsShown();
}

void tst_Faults::cleanup()
{
    closeWindows();
    m_server.reset();
    releaseWindowEnvironment();
}

void tst_Faults::failedFileInABatch_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // how the error begins
    QTest::addRow("connection dropped mid-body")
        << "drop"
        << "Connection closed by the server after 50000 of 400000 bytes";
    QTest::addRow("server stalls past the time-out") << "stall"
                                                     << "Timed out: nothing arrived for 400 ms";
    QTest::addRow("404") << "404"
                         << "HTTP 404 Not Found";
    QTest::addRow("500") << "500"
                         << "HTTP 500 Internal Server Error";
    QTest::addRow("redirect loop") << "loop"
                                   << "Too many redirects";
}

// A response far larger than its announced length: HTTP takes the announced length as the
// document, so the file is those bytes, as any HTTP client reads it. The rest must not reach the
// next document on that connection: the next file arrives whole all the same.
void tst_Faults::farLargerThanAnnounced()
{
    TestHttpServer::Response bad = TestHttpServer::generated(400'000);
    bad.announcedLength = 1000;
    bad.keepAlive = true;
    m_server->route(QStringLiteral("/dir/a.bin"), bad);
    const QByteArray last = TestHttpServer::generatedData(7, 5000);
    TestHttpServer::Response after = TestHttpServer::file(last);
    after.keepAlive = true;
    m_server->route(QStringLiteral("/dir/last.bin"), after);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("last.bin"), QStringLiteral("last.bin"));
    runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(m_main->HTTPClient->ErrorCount(), 0);
    QCOMPARE(readFile(local("a.bin")), TestHttpServer::generatedData(0, 1000));
    QCOMPARE(readFile(local("last.bin")), last);
    QCOMPARE(everything(m_dir->path()), (QStringList{"a.bin", "last.bin"}));
    verifyNextRequestWorks();
}

// One faulty file between two good ones, over a connection the client keeps open: the
// faulty one is an error and leaves the old copy alone, the good ones arrive whole.
void tst_Faults::failedFileInABatch()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    const QByteArray first = TestHttpServer::generatedData(0, 3000);
    const QByteArray last = TestHttpServer::generatedData(7, 5000);
    TestHttpServer::Response before = TestHttpServer::file(first);
    before.keepAlive = true;
    TestHttpServer::Response after = TestHttpServer::file(last);
    after.keepAlive = true;
    m_server->route(QStringLiteral("/dir/first.bin"), before);
    m_server->route(QStringLiteral("/dir/last.bin"), after);

    TestHttpServer::Response bad = TestHttpServer::generated(400'000);
    bad.keepAlive = true;
    if (fault == QLatin1String("drop")) {
        bad.dropAfter = 50'000;
    } else if (fault == QLatin1String("stall")) {
        bad.stallAfter = 20'000;
        objOptions->setTimeOut(400);
    } else if (fault == QLatin1String("404") || fault == QLatin1String("500")) {
        bad = TestHttpServer::status(fault.toInt());
        bad.keepAlive = true;
    } else if (fault == QLatin1String("loop")) {
        bad = TestHttpServer::redirect("/dir/a.bin");
        bad.keepAlive = true;
    }
    m_server->route(QStringLiteral("/dir/a.bin"), bad);
    QVERIFY(writeFile(local("a.bin"), OldCopy));
    addFile(QStringLiteral("first.bin"), QStringLiteral("first.bin"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("last.bin"), QStringLiteral("last.bin"));

    // Window events keep running while a request hangs.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    const QString report = runBatch();
    ticker.stop();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(m_main->HTTPClient->ErrorCount(), 1);
    const QString description = m_main->HTTPClient->ErrorDescription(1);
    QVERIFY2(description.startsWith(error), qPrintable(description));
    QCOMPARE(m_shown, QStringList{QStringLiteral("Status : Error : ") + description});
    QVERIFY2(report.contains(QStringLiteral("Errors Detected  : 1")), qPrintable(report));
    QCOMPARE(readFile(local("a.bin")), OldCopy);
    QCOMPARE(readFile(local("first.bin")), first);
    QCOMPARE(readFile(local("last.bin")), last);
    QCOMPARE(everything(m_dir->path()), (QStringList{"a.bin", "first.bin", "last.bin"}));
    QCOMPARE(m_main->fileLocal->count(), 3);
    if (fault == QLatin1String("stall"))
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    verifyNextRequestWorks();
}

// A download in progress has no name in the directory, and the old copy stays as it is
// until the new one is complete: a program killed in the middle leaves nothing behind.
void tst_Faults::nothingShowsWhileArriving()
{
    const QByteArray body = TestHttpServer::generatedData(0, 200'000);
    TestHttpServer::Response slow = TestHttpServer::file(body);
    slow.chunkSize = 20'000;
    slow.chunkDelayMs = 20;
    m_server->route(QStringLiteral("/dir/a.bin"), slow);
    QVERIFY(writeFile(local("a.bin"), OldCopy));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    int looks = 0;
    QStringList seen;
    QByteArray during;
    connect(m_main->transferQueue, &TransferQueue::progressed, this, [&] {
        ++looks;
        seen += everything(m_dir->path());
        during = readFile(local("a.bin"));
    });
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(looks >= 3);
    seen.removeDuplicates();
    QCOMPARE(seen, QStringList{"a.bin"});
    QCOMPARE(during, OldCopy);
    QCOMPARE(readFile(local("a.bin")), body);
}

void tst_Faults::connectionIsReused_data()
{
    QTest::addColumn<int>("atOnce");
    QTest::addRow("one at a time") << 1;
    QTest::addRow("four at once") << 4;
}

// Small files over kept-alive connections, as a server allows it: one connection for each
// file running at once, each serving file after file.
void tst_Faults::connectionIsReused()
{
    QFETCH(int, atOnce);
    objOptions->setSimultaneousTransfers(qint16(atOnce));
    for (int i = 0; i < 12; ++i) {
        TestHttpServer::Response r = TestHttpServer::file(QByteArray(100 + i, 'x'));
        r.keepAlive = true;
        m_server->route(QStringLiteral("/dir/%1.bin").arg(i), r);
        addFile(QStringLiteral("%1.bin").arg(i), QStringLiteral("%1.bin").arg(i));
    }
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_server->requests().size(), 12);
    QVERIFY2(m_server->acceptedConnections() <= atOnce,
             qPrintable(QString::number(m_server->acceptedConnections())));
    for (const TestHttpServer::Request &r : m_server->requests())
        QVERIFY(r.header("Connection").toLower() != "close");
    QCOMPARE(everything(m_dir->path()).size(), 12);
}

void tst_Faults::proxyDown()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("new"));
    QVERIFY(writeFile(local("a.bin"), OldCopy));
    const quint16 port = closedPort();
    objOptions->setProxyHost(QStringLiteral("127.0.0.1"));
    objOptions->setProxyPort(port);
    objOptions->setProxyEnable(true);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    runBatch();
    VERIFY_PROMPT(*m_prompt);

    const QString refused =
        QStringLiteral("Connection to the proxy 127.0.0.1:%1 refused").arg(port);
    QCOMPARE(m_shown, QStringList{QStringLiteral("Status : Error : ") + refused});
    QCOMPARE(readFile(local("a.bin")), OldCopy);
    QCOMPARE(everything(m_dir->path()), QStringList{"a.bin"});
    QVERIFY(m_server->requests().isEmpty());

    // Without the proxy the same window fetches again.
    objOptions->setProxyEnable(false);
    m_main->applyTransferSettings();
    verifyNextRequestWorks();
}

void tst_Faults::targetDirectory_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // the end of the error text
    QTest::addRow("a directory in the way") << "directory"
                                            << "It is a directory";
    QTest::addRow("read-only file system") << "read-only"
                                           << "Read-only file system";
    QTest::addRow("file system full") << "full"
                                      << "No space left on device";
}

void tst_Faults::targetDirectory()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QByteArray big = TestHttpServer::generatedData(0, 600'000);
    const QByteArray small = TestHttpServer::generatedData(3, 2000);
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file(big));
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file(small));

    QString target = m_dir->path();
    std::unique_ptr<SmallFileSystem> mounted;
    if (fault == QLatin1String("directory")) {
        QVERIFY(QDir(target).mkpath(QStringLiteral("a.bin/inside")));
    } else {
        target = m_dir->filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(target));
        // Room for the old copy and the small file, not for the large one.
        mounted = std::make_unique<SmallFileSystem>(target, "256k");
        QVERIFY2(mounted->mounted(),
                 qPrintable(QStringLiteral("mounting a tmpfs (needs root): ") + mounted->error()));
        QVERIFY(writeFile(target + QStringLiteral("/a.bin"), OldCopy));
        if (fault == QLatin1String("read-only"))
            QVERIFY(mounted->makeReadOnly());
    }
    m_main->dirLocal->setPath(target);
    const QStringList before = everything(target);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    const QString aPath = target + QStringLiteral("/a.bin");
    QVERIFY(m_main->HTTPClient->ErrorCount() >= 1);
    const QString description = m_main->HTTPClient->ErrorDescription(1);
    QVERIFY2(description.startsWith(QStringLiteral("Cannot write ") + aPath) &&
                 description.endsWith(reason),
             qPrintable(description));
    QCOMPARE(m_shown.value(0), QStringLiteral("Status : Error : ") + description);
    if (fault == QLatin1String("directory"))
        QCOMPARE(everything(aPath), QStringList{"inside"});
    else
        QCOMPARE(readFile(aPath), OldCopy);
    if (fault == QLatin1String("read-only")) {
        // Nothing can be written there: the second file fails the same way.
        QCOMPARE(m_main->HTTPClient->ErrorCount(), 2);
        QCOMPARE(everything(target), before);
    } else {
        // The space the failed file took is free again: the next file fits.
        QCOMPARE(m_main->HTTPClient->ErrorCount(), 1);
        QCOMPARE(readFile(target + QStringLiteral("/b.bin")), small);
        QCOMPARE(everything(target), (QStringList{"a.bin", "b.bin"}));
    }
    QVERIFY2(report.contains(QStringLiteral("Errors Detected  : ")), qPrintable(report));
    m_main->dirLocal->setPath(m_dir->path()); // off the mount before it goes
    verifyNextRequestWorks();
}

void tst_Faults::latin1Page_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("declared") << QByteArray("text/html; charset=ISO-8859-1");
    QTest::addRow("undeclared") << QByteArray("text/html");
}

// A page in Latin-1: its names are read as the page means them, listed, and fetched.
void tst_Faults::latin1Page()
{
    QFETCH(QByteArray, contentType);
    m_server->route(QStringLiteral("/site/"),
                    TestHttpServer::page("<html><body>\n<a href=\"caf\xe9.zip\">caf\xe9</a>\n"
                                         "<a href=\"d\xe9j\xe0 vu.txt\">d\xe9j\xe0</a>\n"
                                         "</body></html>\n",
                                         contentType));
    const QByteArray cafe = "coffee", deja = "again";
    m_server->route(QStringLiteral("/site/caf\u00e9.zip"), TestHttpServer::file(cafe));
    m_server->route(QStringLiteral("/site/d\u00e9j\u00e0 vu.txt"), TestHttpServer::file(deja));
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/site/")).toString());
    m_main->cmdConnect_Click();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_main->remoteEntries->count(), 2);
    QCOMPARE(m_main->remoteEntries->at(0).text, QStringLiteral("caf\u00e9.zip"));
    QCOMPARE(m_main->remoteEntries->at(1).text, QStringLiteral("d\u00e9j\u00e0 vu.txt"));

    m_main->remoteEntries->setSelected(0, true);
    m_main->remoteEntries->setSelected(1, true);
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_main->HTTPClient->ErrorCount(), 0);
    QCOMPARE(readFile(local(QStringLiteral("caf\u00e9.zip"))), cafe);
    QCOMPARE(readFile(local(QStringLiteral("d\u00e9j\u00e0 vu.txt"))), deja);
}

// The server's file name holds the Latin-1 byte E9, which is no UTF-8: its listing links
// to it as "caf%E9.zip" (as nginx writes it) and shows the raw byte. The link keeps that
// escape and the request passes it on, so the file arrives under the name the list shows.
void tst_Faults::nameNotInUtf8OnTheServer()
{
    m_server->route(QStringLiteral("/dir/"),
                    TestHttpServer::page("<html><body><pre>\n"
                                         "<a href=\"caf%E9.zip\">caf\xe9.zip</a>\n"
                                         "<a href=\"plain.zip\">plain.zip</a>\n"
                                         "</pre></body></html>\n",
                                         "text/html; charset=utf-8"));
    m_server->route(QStringLiteral("/dir/plain.zip"), TestHttpServer::file("plain"));
    // The file is there, under its own bytes.
    m_server->route(QStringLiteral("/dir/caf\ufffd.zip"), [](const TestHttpServer::Request &r) {
        return r.target == "/dir/caf%E9.zip" ? TestHttpServer::file("latin")
                                             : TestHttpServer::status(404);
    });
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    m_main->cmdConnect_Click();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_main->remoteEntries->count(), 2);
    m_main->remoteEntries->setSelected(0, true);
    m_main->remoteEntries->setSelected(1, true);
    m_server->clearRequests();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(m_server->requests().first().target, QByteArray("/dir/caf%E9.zip"));
    QCOMPARE(m_main->HTTPClient->ErrorCount(), 0);
    const QStringList stored = everything(m_dir->path());
    QCOMPARE(stored.size(), 2);
    QVERIFY2(stored.contains(QStringLiteral("plain.zip")), qPrintable(stored.join(", ")));
    QVERIFY2(report.contains(QStringLiteral("Errors Detected  : 0")), qPrintable(report));
    verifyNextRequestWorks();
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
