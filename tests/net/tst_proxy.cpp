/*
 * Sends HTTPClient requests through a running tinyproxy to a local test server and checks the
 * outcome, the received data and the exact or leading error text. One proxy process is started
 * before the first test and ended after the last; the tests that go through it share its port and
 * its collected log. A test sets up its own server and client, points the client at a proxy, and
 * then either waits in fetch for the signals of a document or makes a blocking request that saves
 * to a file. Proof of the route taken comes from the Via header at the server and from the proxy's
 * log.
 */
#include "TestFiles.h"
#include "TestHttpServer.h"

#include "net/HTTPClient.h"
#include "net/TransferEngine.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Serves two needs: a port for tinyproxy to listen on, and one where no proxy answers.
const auto freePort = TestFiles::closedPort;

// Runs a document request to its end and says how it went.
struct Result {
    HTTPClient::Outcome outcome;
    // The DocData pieces joined in the order they arrived.
    QString text;
    // One entry per Error signal, so a test can also see that a failure was reported just once.
    QStringList errors;
};

// Connects before the request starts so that no signal is missed, then runs the event loop until
// DocEnd. It may be called again with the same client, since nothing stays connected after it
// returns.
Result fetch(HTTPClient &client, const QUrl &url)
{
    Result r{HTTPClient::Outcome::None, {}, {}};
    bool ended = false;
    // Declared after the locals the lambdas capture, so it is destroyed first and cuts the
    // connections while those locals still exist.
    QObject context;
    QObject::connect(&client, &HTTPClient::DocOutput, &context,
                     [&](const HTTPClient::DocumentOutput &d) {
                         if (d.State == HTTPClient::DocData)
                             r.text += d.GetData();
                         // Once set it stays set, whatever signals follow the end.
                         ended = ended || d.State == HTTPClient::DocEnd;
                     });
    QObject::connect(&client, &HTTPClient::Error, &context,
                     [&](int, const QString &description) { r.errors.append(description); });
    client.GetDoc(url.toString());
    // After 15 seconds this warns and goes on; the caller's checks then judge whatever state the
    // client is in.
    if (!QTest::qWaitFor([&] { return ended; }, 15000))
        qWarning("the request did not end");
    r.outcome = client.LastOutcome();
    return r;
}

} // namespace

// A real HTTP proxy (tinyproxy, started here with its own configuration on a free
// 127.0.0.1 port) between the client and the test server.
class tst_proxy final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageThroughTheProxy();
    void fileThroughTheProxy();
    void httpsThroughTheProxy();
    void faultsThroughTheProxy_data();
    void faultsThroughTheProxy();
    void untrustedCertificateThroughTheProxy();
    void proxyRefusesUnreachableSite();
    void proxyNotRunning();
    void invalidProxyPort();
    void disabledProxyIsNotUsed();

private:
    void useProxy(HTTPClient &client, quint16 port) const;

    // Holds the proxy's configuration and PID file, so it has to outlive the process.
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_proxy;
    // Grows over the whole run and is not cleared between tests. The checks therefore look for
    // text with the test server's port in it, not just for a CONNECT or GET.
    QByteArray m_proxyOutput;
    // Set once by initTestCase, before any test uses it.
    quint16 m_port = 0;
};

// Writes the configuration, starts the proxy and returns when it accepts connections. If a step
// fails, QtTest does not run the tests.
void tst_proxy::initTestCase()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty())
        QFAIL("tinyproxy is not installed: run scripts/setup.sh (Debian package tinyproxy)");
    QVERIFY(m_dir.isValid());
    m_port = freePort();
    const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The 30 second time-out is far above the 400 ms the stall test gives the client, so there the
    // client gives up first and its own message is seen.
    f.write(QStringLiteral("Port %1\n"
                           "Listen 127.0.0.1\n"
                           "Timeout 30\n"
                           "Allow 127.0.0.1\n"
                           "MaxClients 20\n"
                           "LogLevel Info\n"
                           "PidFile \"%2\"\n")
                .arg(m_port)
                .arg(m_dir.filePath(QStringLiteral("tinyproxy.pid")))
                .toUtf8());
    // Closing flushes the text to disk; tinyproxy reads the file as soon as it starts.
    f.close();

    m_proxy = std::make_unique<QProcess>();
    // With both channels merged, readAll gets the log whether it goes to standard output or
    // standard error.
    m_proxy->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_proxy.get(), &QProcess::readyRead, this,
            [this] { m_proxyOutput += m_proxy->readAll(); });
    // With -d tinyproxy stays in the foreground, so the QProcess is the proxy itself: its output
    // can be read, and terminate reaches it.
    m_proxy->start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
    QVERIFY2(m_proxy->waitForStarted(5000), qPrintable(m_proxy->errorString()));
    // A started process is not yet a listening one. This waits for the log line that says so, and
    // shows the output collected so far if it does not come within 10 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(m_proxyOutput.contains("Accepting connections"),
                              m_proxyOutput.constData(), 10000);
}

void tst_proxy::cleanupTestCase()
{
    // The pointer is null when initTestCase stopped before making the process. The proxy is first
    // asked to end, and killed if it has not done so after 5 seconds.
    if (m_proxy && m_proxy->state() != QProcess::NotRunning) {
        m_proxy->terminate();
        if (!m_proxy->waitForFinished(5000))
            m_proxy->kill();
    }
}

// The port is a parameter so that tests can also name one where nothing listens, or the invalid
// port 0.
void tst_proxy::useProxy(HTTPClient &client, quint16 port) const
{
    client.setProxyEnabled(true);
    client.setProxyHost(QStringLiteral("127.0.0.1"));
    client.setProxyPort(port);
}

void tst_proxy::pageThroughTheProxy()
{
    TestHttpServer server;
    server.route(QStringLiteral("/dir/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    HTTPClient client;
    useProxy(client, m_port);
    const Result r = fetch(client, server.url(QStringLiteral("/dir/")));
    QCOMPARE(r.outcome, HTTPClient::Outcome::Succeeded);
    QCOMPARE(r.text, QStringLiteral("<a href=\"a.zip\">a</a>"));
    QCOMPARE(server.requests().size(), 1);
    // The proxy says it was there.
    QVERIFY2(server.requests().first().header("Via").contains("tinyproxy"),
             server.requests().first().header("Via").constData());
    // A plain http request names the full URL to the proxy, not just the path, and that is what
    // the log shows.
    QVERIFY(m_proxyOutput.contains("GET " + server.url(QStringLiteral("/dir/")).toEncoded()));
}

void tst_proxy::fileThroughTheProxy()
{
    // 3145745 bytes: too much for a single read, and the odd 17 make the last piece an uneven one.
    const qint64 size = 3 * 1024 * 1024 + 17;
    TestHttpServer server;
    server.route(QStringLiteral("/f.bin"), TestHttpServer::generated(size));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("f.bin"));
    HTTPClient client;
    useProxy(client, m_port);
    // A blocking GetDoc returns when the transfer is over, so the outcome and the file can be
    // checked straight away, without fetch.
    client.setBlocking(true);
    client.GetDoc(server.url(QStringLiteral("/f.bin")).toString(), {}, target);
    QCOMPARE(client.LastOutcome(), HTTPClient::Outcome::Succeeded);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
             TestHttpServer::generatedSha256(size));
    QVERIFY(server.requests().first().header("Via").contains("tinyproxy"));
}

void tst_proxy::httpsThroughTheProxy()
{
    TestHttpServer secure(TestHttpServer::Scheme::Https);
    secure.route(QStringLiteral("/"), TestHttpServer::page("secret page"));
    TransferEngine::shared()->setExtraTrustedCertificates(TestHttpServer::trustedCertificatePem());
    // The engine is shared by the whole program. The guard takes the certificate back even when a
    // check returns early; if it stayed, the untrusted certificate test further down would no
    // longer fail as it expects.
    auto restore = qScopeGuard([] { TransferEngine::shared()->setExtraTrustedCertificates({}); });

    HTTPClient client;
    useProxy(client, m_port);
    const Result r = fetch(client, secure.url());
    QCOMPARE(r.outcome, HTTPClient::Outcome::Succeeded);
    QCOMPARE(r.text, QStringLiteral("secret page"));
    // Tunnelled: the proxy saw a CONNECT, not the request inside.
    QVERIFY(m_proxyOutput.contains("CONNECT 127.0.0.1:" + QByteArray::number(secure.port())));
}

void tst_proxy::faultsThroughTheProxy_data()
{
    // The word picks the branch in faultsThroughTheProxy that builds the bad response.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // how the error begins; empty: succeeds
    // The connection that went away is the proxy's, whoever ended it.
    QTest::addRow("dropped mid-body") << "drop"
                                      << "Connection through the proxy 127.0.0.1:";
    QTest::addRow("stalled past the time-out") << "stall"
                                               << "Timed out: nothing arrived for 400 ms";
    QTest::addRow("404") << "404"
                         << "HTTP 404 Not Found";
    QTest::addRow("500") << "500"
                         << "HTTP 500 Internal Server Error";
    QTest::addRow("redirect loop") << "loop"
                                   << "Too many redirects";
    // The empty text marks the one row that has to succeed.
    QTest::addRow("far larger than announced") << "larger" << QString();
}

// The faults of a site behind the real proxy end as they do without it, and the proxy's
// connection serves the next file afterwards.
void tst_proxy::faultsThroughTheProxy()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    TestHttpServer server;
    // The starting point for drop, stall and larger, which change one property of it; the other
    // rows replace it altogether.
    TestHttpServer::Response bad = TestHttpServer::generated(400'000);
    if (fault == QLatin1String("drop")) {
        // The connection ends after 50,000 of the 400,000 bytes, so the client can tell that the
        // document is incomplete.
        bad.dropAfter = 50'000;
    } else if (fault == QLatin1String("stall")) {
        // Sends 20,000 bytes and then nothing, with the connection left open, so that a time-out
        // is what ends the request.
        bad.stallAfter = 20'000;
    } else if (fault == QLatin1String("404") || fault == QLatin1String("500")) {
        // The word of the row is itself the status number.
        bad = TestHttpServer::status(fault.toInt(), "<html>error page</html>");
    } else if (fault == QLatin1String("loop")) {
        // The page redirects to itself, so following it never arrives anywhere.
        bad = TestHttpServer::redirect("/bad");
    } else if (fault == QLatin1String("larger")) {
        // Announces 1000 bytes while the body has 400,000.
        bad.announcedLength = 1000;
    }
    server.route(QStringLiteral("/bad"), bad);
    server.route(QStringLiteral("/good"), TestHttpServer::file("good file"));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("f.bin"));
    // Creates the target as an empty file; the temporary QFile closes it again at the end of the
    // statement.
    QVERIFY(QFile(target).open(QIODevice::WriteOnly));
    HTTPClient client;
    useProxy(client, m_port);
    // The 400 returns in the error text the stall row expects, so the two must be changed
    // together.
    client.setTimeout(2, 400);
    QStringList errors;
    connect(&client, &HTTPClient::Error, this,
            [&](int, const QString &description) { errors.append(description); });
    client.setBlocking(true);
    client.GetDoc(server.url(QStringLiteral("/bad")).toString(), {}, target);
    if (error.isEmpty()) {
        // As HTTP says: the announced length is the document.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u',')));
        QCOMPARE(client.LastOutcome(), HTTPClient::Outcome::Succeeded);
        QCOMPARE(TestFiles::readFile(target), TestHttpServer::generatedData(0, 1000));
    } else {
        // One fault gives one report, even though both the proxy and the site are involved.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
        QCOMPARE(TestFiles::readFile(target), QByteArray()); // the old (empty) file untouched
    }
    QVERIFY(server.requests().first().header("Via").contains("tinyproxy"));

    // Uses the same client and target as the failed request. Comparing the whole file also shows
    // that the nine new bytes replaced the 1000 left by the "larger" row instead of overwriting
    // their beginning.
    client.GetDoc(server.url(QStringLiteral("/good")).toString(), {}, target);
    QCOMPARE(client.LastOutcome(), HTTPClient::Outcome::Succeeded);
    QCOMPARE(TestFiles::readFile(target), QByteArray("good file"));
}

// Through the tunnel, the site's certificate is checked as without a proxy.
void tst_proxy::untrustedCertificateThroughTheProxy()
{
    // No extra certificate is trusted here, in contrast to httpsThroughTheProxy, so the same kind
    // of server must be refused.
    TestHttpServer secure(TestHttpServer::Scheme::Https);
    secure.route(QStringLiteral("/"), TestHttpServer::page("secret page"));
    HTTPClient client;
    useProxy(client, m_port);
    const Result r = fetch(client, secure.url());
    QCOMPARE(r.outcome, HTTPClient::Outcome::Failed);
    // Nothing of the page may be handed out before the certificate has been accepted.
    QVERIFY(r.text.isEmpty());
    QCOMPARE(r.errors.size(), 1);
    QVERIFY2(r.errors.first().contains(QStringLiteral("certificate")),
             qPrintable(r.errors.first()));
    // Shows that the proxy was asked for the tunnel, so the request did get as far as the proxy.
    QVERIFY(m_proxyOutput.contains("CONNECT 127.0.0.1:" + QByteArray::number(secure.port())));
}

void tst_proxy::proxyRefusesUnreachableSite()
{
    // The server lives just long enough to be given a port. After the inner block nothing listens
    // there, and the proxy cannot reach the site.
    quint16 closed;
    {
        TestHttpServer gone;
        closed = gone.port();
    }
    HTTPClient client;
    useProxy(client, m_port);
    const Result r = fetch(client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed)));
    QCOMPARE(r.outcome, HTTPClient::Outcome::Failed);
    // The proxy's own error page is not taken for the site.
    QVERIFY(r.text.isEmpty());
    QCOMPARE(r.errors.size(), 1);
    // Any 5xx status will do, as the choice is the proxy's.
    QVERIFY2(r.errors.first().startsWith(QStringLiteral("HTTP 5")), qPrintable(r.errors.first()));

    // An https site is asked for through a tunnel, which the proxy cannot open.
    const Result tunnel = fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(closed)));
    QCOMPARE(tunnel.outcome, HTTPClient::Outcome::Failed);
    QVERIFY(tunnel.text.isEmpty());
    // Here the message is compared in full: it names the proxy with its port, the site with its
    // port, and the status the proxy gave to the CONNECT.
    QCOMPARE(tunnel.errors,
             QStringList{QStringLiteral("The proxy 127.0.0.1:%1 refused a tunnel to 127.0.0.1:%2: "
                                        "HTTP 500")
                             .arg(m_port)
                             .arg(closed)});
}

void tst_proxy::proxyNotRunning()
{
    TestHttpServer server;
    server.route(QStringLiteral("/"), TestHttpServer::page("x"));
    HTTPClient client;
    // No proxy was started on this port, so connecting to it is refused. The server itself is
    // running and could have answered a direct request.
    const quint16 port = freePort();
    useProxy(client, port);
    const Result r = fetch(client, server.url());
    QCOMPARE(r.outcome, HTTPClient::Outcome::Failed);
    QCOMPARE(r.errors,
             QStringList{QStringLiteral("Connection to the proxy 127.0.0.1:%1 refused").arg(port)});
    QVERIFY(server.requests().isEmpty()); // never went around the proxy
}

void tst_proxy::invalidProxyPort()
{
    TestHttpServer server;
    server.route(QStringLiteral("/"), TestHttpServer::page("x"));
    HTTPClient client;
    // Port 0 cannot be connected to. It is reported as a wrong setting, not as a failed
    // connection, and must not lead to a direct request.
    useProxy(client, 0);
    const Result r = fetch(client, server.url());
    QCOMPARE(r.outcome, HTTPClient::Outcome::Failed);
    QCOMPARE(r.errors, QStringList{QStringLiteral("The proxy port 0 is not a valid port")});
    QVERIFY(server.requests().isEmpty());
}

void tst_proxy::disabledProxyIsNotUsed()
{
    TestHttpServer server;
    server.route(QStringLiteral("/"), TestHttpServer::page("direct"));
    HTTPClient client;
    useProxy(client, m_port);
    // Host and port stay set, so the switch alone decides. The missing Via header shows that the
    // request went directly.
    client.setProxyEnabled(false);
    QCOMPARE(fetch(client, server.url()).outcome, HTTPClient::Outcome::Succeeded);
    QVERIFY(server.requests().first().header("Via").isEmpty());
    // Enabled without a host is no proxy either.
    client.setProxyEnabled(true);
    // A host of blanks counts as none, even with the proxy enabled and a valid port set.
    client.setProxyHost(QStringLiteral("  "));
    QCOMPARE(fetch(client, server.url()).outcome, HTTPClient::Outcome::Succeeded);
    // The server has two requests by now; the last is the one made with the blank host.
    QVERIFY(server.requests().last().header("Via").isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed; its event loop delivers the
// signals that fetch waits for.
QTEST_GUILESS_MAIN(tst_proxy)
#include "tst_proxy.moc"
