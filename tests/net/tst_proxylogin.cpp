// A real HTTP proxy that asks for a login (tinyproxy with BasicAuth, started here on a free
// 127.0.0.1 port): its 407 is answered like a site's 401, with a box that names the proxy,
// for plain http and for a tunnel to https alike; the answer is kept in memory for the proxy
// and sent to it only.
#include "TestFiles.h"
#include "TestHttpServer.h"

#include "ScriptedPrompt.h"

#include "net/CredentialStore.h"
#include "net/HTTPClient.h"
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The account tinyproxy is started with: initTestCase writes these two values into its BasicAuth
// line, so a change here changes both sides together.
const Prompt::Login Right{QStringLiteral("ann"), QStringLiteral("s3cret")};
// Same user as the right login, so only the password makes the proxy refuse it.
const Prompt::Login Wrong{QStringLiteral("ann"), QStringLiteral("guess")};

// What one request left behind: errors holds the text of each Error signal seen while fetch ran,
// empty when none came.
struct Result {
    HTTPClient::Outcome outcome;
    QString text;
    QStringList errors;
};

// Turns the signal-driven client into one blocking call: it connects, starts the request, then
// runs the event loop until DocEnd arrives or 15 seconds pass. The login box is answered inside
// that loop, so the prompt must be scripted before the call.
Result fetch(HTTPClient &client, const QUrl &url)
{
    Result r{HTTPClient::Outcome::None, {}, {}};
    bool ended = false;
    // Receiver of both connections. The lambdas hold references to locals of this call while the
    // client lives on and may be fetched with again; destroying context on return disconnects
    // them.
    QObject context;
    QObject::connect(&client, &HTTPClient::DocOutput, &context,
                     [&](const HTTPClient::DocumentOutput &d) {
                         // The body may come in several pieces, so they are joined in the order of
                         // arrival.
                         if (d.State == HTTPClient::DocData)
                             r.text += d.GetData();
                         ended = ended || d.State == HTTPClient::DocEnd;
                     });
    QObject::connect(&client, &HTTPClient::Error, &context,
                     [&](int, const QString &description) { r.errors.append(description); });
    client.GetDoc(url.toString());
    // A timeout only warns; the outcome read below is then whatever the client has so far, and the
    // caller's comparison has to catch it.
    if (!QTest::qWaitFor([&] { return ended; }, 15000))
        qWarning("the request did not end");
    r.outcome = client.LastOutcome();
    return r;
}

} // namespace

class tst_ProxyLogin final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void pageAsksOnceForTheProxy_data();
    void pageAsksOnceForTheProxy();
    void wrongThenRight();
    void cancelledIsNoFailure_data();
    void cancelledIsNoFailure();
    void keptLoginAsksNothing();
    void batchFilesAskOnce();

private:
    void useProxy(HTTPClient &client) const
    {
        client.setProxyEnabled(true);
        client.setProxyHost(QStringLiteral("127.0.0.1"));
        client.setProxyPort(m_port);
    }
    QUrl proxyUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    QString proxyText() const
    {
        return QStringLiteral("The proxy http://127.0.0.1:%1 asks for a user name and a "
                              "password.")
            .arg(m_port);
    }

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the process object goes before the
    // directory that holds its configuration and pid file.
    std::unique_ptr<QProcess> m_proxy;
    // Gathers all output since the start, because the line waited for may arrive split over
    // several reads; it is also the message shown when the wait fails.
    QByteArray m_proxyOutput;
    quint16 m_port = 0;
};

void tst_ProxyLogin::initTestCase()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty())
        QFAIL("tinyproxy is not installed: run scripts/setup.sh (Debian package tinyproxy)");
    QVERIFY(m_dir.isValid());
    // Chosen before the proxy runs, since the configuration, the clients and the expected box text
    // all need the same number.
    m_port = TestFiles::closedPort();
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The port fills %1 alone; the other three go in by one arg call, which replaces %2 to %4 in a
    // single pass, so a percent sign in the temporary path is not taken for a placeholder. The
    // last line becomes "BasicAuth ann s3cret".
    f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                           "MaxClients 20\nLogLevel Info\nPidFile \"%2\"\nBasicAuth %3 %4\n")
                .arg(m_port)
                .arg(m_dir.filePath(QStringLiteral("tinyproxy.pid")), Right.user, Right.password)
                .toUtf8());
    // Closing flushes the text to disk before tinyproxy reads it.
    f.close();
    m_proxy = std::make_unique<QProcess>();
    m_proxy->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_proxy.get(), &QProcess::readyRead, this,
            [this] { m_proxyOutput += m_proxy->readAll(); });
    // With -d tinyproxy stays in the foreground, so this QProcess remains its parent, reads its
    // log and can end it.
    m_proxy->start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
    QVERIFY2(m_proxy->waitForStarted(5000), qPrintable(m_proxy->errorString()));
    // A started process is not yet a listening one: a request sent before this line appears could
    // be refused.
    QTRY_VERIFY2_WITH_TIMEOUT(m_proxyOutput.contains("Accepting connections"),
                              m_proxyOutput.constData(), 10000);
    TransferEngine::shared()->setExtraTrustedCertificates(TestHttpServer::trustedCertificatePem());
}

void tst_ProxyLogin::cleanupTestCase()
{
    TransferEngine::shared()->setExtraTrustedCertificates({});
    // Also runs when initTestCase failed, so m_proxy may still be null, for instance when
    // tinyproxy was not found.
    if (m_proxy && m_proxy->state() != QProcess::NotRunning) {
        m_proxy->terminate();
        if (!m_proxy->waitForFinished(5000))
            m_proxy->kill();
    }
}

// Runs after each test and each data row. The shared engine outlives them, and a login left in it
// would keep the next row's box from appearing.
void tst_ProxyLogin::cleanup()
{
    TransferEngine::shared()->credentials()->clear();
    TransferEngine::shared()->proxyCredentials()->clear();
}

void tst_ProxyLogin::pageAsksOnceForTheProxy_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addRow("http") << false;
    QTest::addRow("https, through a tunnel") << true;
}

// The 407 gets the login box, naming the proxy; the next request through it asks nothing.
void tst_ProxyLogin::pageAsksOnceForTheProxy()
{
    QFETCH(bool, secure);
    TestHttpServer server(secure ? TestHttpServer::Scheme::Https : TestHttpServer::Scheme::Http);
    server.route(QStringLiteral("/a"), TestHttpServer::page("page a"));
    server.route(QStringLiteral("/b"), TestHttpServer::page("page b"));
    ScriptedPrompt p;
    // One answer for two requests: the second check of the prompt, after page b, shows that no
    // further box came.
    p.expectLogin(Right);
    HTTPClient client;
    useProxy(client);
    const Result a = fetch(client, server.url(QStringLiteral("/a")));
    QCOMPARE(a.outcome, HTTPClient::Outcome::Succeeded);
    QCOMPARE(a.text, QStringLiteral("page a"));
    VERIFY_PROMPT(p);
    // value(0) gives an empty string when no box appeared, so the check fails instead of reading
    // past the list.
    QVERIFY2(p.loginTexts.value(0).startsWith(proxyText()), qPrintable(p.loginTexts.value(0)));
    if (!secure)
        QVERIFY(p.loginTexts.value(0).contains(QLatin1String("Realm: ")));

    const Result b = fetch(client, server.url(QStringLiteral("/b")));
    QCOMPARE(b.outcome, HTTPClient::Outcome::Succeeded);
    QCOMPARE(b.text, QStringLiteral("page b"));
    VERIFY_PROMPT(p);
    // The proxy's login went to the proxy, never to the site.
    for (const TestHttpServer::Request &r : server.requests())
        QVERIFY(r.header("Authorization").isEmpty() && r.header("Proxy-Authorization").isEmpty());
    // The site's own store must stay empty as well, or the proxy's login could later be offered to
    // the site.
    QVERIFY(!TransferEngine::shared()->credentials()->find(server.url(), QString()).has_value());
}

void tst_ProxyLogin::wrongThenRight()
{
    TestHttpServer server;
    server.route(QStringLiteral("/a"), TestHttpServer::page("page a"));
    ScriptedPrompt p;
    // Answers are used in this order, so the second box, loginTexts.value(1), is the one that must
    // open with the refusal.
    p.expectLogin(Wrong).expectLogin(Right);
    HTTPClient client;
    useProxy(client);
    const Result a = fetch(client, server.url(QStringLiteral("/a")));
    QCOMPARE(a.outcome, HTTPClient::Outcome::Succeeded);
    VERIFY_PROMPT(p);
    QVERIFY(p.loginTexts.value(1).startsWith(
        QStringLiteral("The user name or password was not accepted.\n") + proxyText()));
}

void tst_ProxyLogin::cancelledIsNoFailure_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addRow("http") << false;
    QTest::addRow("https, through a tunnel") << true;
}

// Cancelling the box ends the request as cancelled: no error to report.
void tst_ProxyLogin::cancelledIsNoFailure()
{
    QFETCH(bool, secure);
    TestHttpServer server(secure ? TestHttpServer::Scheme::Https : TestHttpServer::Scheme::Http);
    server.route(QStringLiteral("/a"), TestHttpServer::page("page a"));
    ScriptedPrompt p;
    // No login stands for the box being cancelled.
    p.expectLogin(std::nullopt);
    HTTPClient client;
    useProxy(client);
    const Result a = fetch(client, server.url(QStringLiteral("/a")));
    VERIFY_PROMPT(p);
    QCOMPARE(a.outcome, HTTPClient::Outcome::Cancelled);
    QCOMPARE(a.errors, QStringList());
    QCOMPARE(client.ErrorCount(), 0);
    // The site saw nothing in either row: the proxy passes no request on before it has a login.
    QVERIFY(server.requests().isEmpty());
}

// A login kept for the proxy (typed with its host in the proxy dialog) is sent at once.
void tst_ProxyLogin::keptLoginAsksNothing()
{
    TestHttpServer server;
    server.route(QStringLiteral("/a"), TestHttpServer::page("page a"));
    // Stored under the proxy's address with an empty realm, as no 407 has named one yet; it must
    // still be found for the first request.
    TransferEngine::shared()->proxyCredentials()->remember(proxyUrl(), QString(), Right);
    // Nothing is scripted, so any box would be one too many.
    ScriptedPrompt p;
    HTTPClient client;
    useProxy(client);
    const Result a = fetch(client, server.url(QStringLiteral("/a")));
    QCOMPARE(a.outcome, HTTPClient::Outcome::Succeeded);
    VERIFY_PROMPT(p);
}

// Files of a batch through the proxy: one question for all of them.
void tst_ProxyLogin::batchFilesAskOnce()
{
    TestHttpServer server;
    for (int i = 0; i < 6; ++i)
        server.route(QStringLiteral("/f%1").arg(i),
                     TestHttpServer::file(TestHttpServer::generatedData(i, 10000)));
    QTemporaryDir dir;
    ScriptedPrompt p;
    p.expectLogin(Right);
    // An engine of its own: no connection or login left from the other tests.
    TransferEngine engine;
    TransferQueue queue(&engine);
    // Three of the six files run at once, so several can meet the 407 before the single box is
    // answered; that one answer has to serve them and the files still queued.
    queue.setMaxTransfers(3);
    queue.setProxy(QStringLiteral("127.0.0.1"), m_port);
    int completed = 0;
    connect(&queue, &TransferQueue::finished, this,
            [&](TransferQueue::JobId, const TransferQueue::Result &r) {
                // Adds 1 for a completed file and 0 for any other outcome, so a failed file leaves
                // the total below 6.
                completed += r.outcome == TransferQueue::Outcome::Completed;
            });
    QSignalSpy idle(&queue, &TransferQueue::idle);
    for (int i = 0; i < 6; ++i) {
        TransferQueue::Job j;
        j.url = server.url(QStringLiteral("/f%1").arg(i));
        j.target = dir.filePath(QStringLiteral("f%1").arg(i));
        j.syncOnCommit = false;
        queue.enqueue(j);
    }
    // wait counts only an emission made while it runs the event loop, so the whole batch has to
    // finish within these 20 seconds.
    QVERIFY(idle.wait(20000));
    VERIFY_PROMPT(p);
    QCOMPARE(completed, 6);
    // The data is generated again from the same index, so a file saved under another's name or cut
    // short would show.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(TestFiles::readFile(dir.filePath(QStringLiteral("f%1").arg(i))),
                 TestHttpServer::generatedData(i, 10000));
}

QTEST_MAIN(tst_ProxyLogin)
#include "tst_proxylogin.moc"
