#include "TestFiles.h"
#include "TestHttpServer.h"

#include "net/HTTPClient.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

// A real HTTP/2 server (nginx over TLS, started here with its own configuration on a free
// 127.0.0.1 port and the test certificate): HTTP/2 is chosen by ALPN, and transfers started
// together share one connection.
class tst_http2 final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void severalFilesShareOneConnection();
    void clientOverHttp2();
    void queueStreams_data();
    void queueStreams();

private:
    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    QStringList accessLog() const
    {
        return QString::fromUtf8(TestFiles::readFile(m_dir.filePath(QStringLiteral("access.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_nginx;
    quint16 m_port = 0;
    quint16 m_narrowPort = 0; // the same files, at most NarrowStreams streams per connection
};

namespace {

constexpr int QueueFiles = 100;
constexpr int NarrowStreams = 8;
constexpr qint64 QueueFileSize = 40'000;

} // namespace

void tst_http2::initTestCase()
{
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (program.isEmpty())
        QFAIL("nginx is not installed: run scripts/setup.sh (Debian package nginx-light)");
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath(QStringLiteral("www"));
    for (int i = 0; i < 8; ++i) {
        QFile f(m_dir.filePath(QStringLiteral("www/f%1.bin").arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestHttpServer::generatedData(i, 300'000));
    }
    // Sent slowly (nginx's limit_rate), so that the requests at once show in the log.
    QDir(m_dir.path()).mkpath(QStringLiteral("www/q"));
    for (int i = 0; i < QueueFiles; ++i) {
        QFile f(m_dir.filePath(QStringLiteral("www/q/%1.bin").arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestHttpServer::generatedData(i * 7, QueueFileSize));
    }
    QFile page(m_dir.filePath(QStringLiteral("www/index.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<a href=\"f0.bin\">f0</a>");
    page.close();

    m_port = TestFiles::closedPort();
    m_narrowPort = TestFiles::closedPort();
    while (m_narrowPort == m_port)
        m_narrowPort = TestFiles::closedPort();
    const QString data = QStringLiteral(TESSARIN_TEST_DATA);
    const QString d = m_dir.path();
    QFile config(m_dir.filePath(QStringLiteral("nginx.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral(
            "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid %1/nginx.pid;\n"
            "error_log %1/error.log;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "    log_format conn '$connection $server_protocol $uri $msec $request_time';\n"
            "    access_log %1/access.log conn;\n"
            "    client_body_temp_path %1;\n"
            "    proxy_temp_path %1;\n"
            "    fastcgi_temp_path %1;\n"
            "    uwsgi_temp_path %1;\n"
            "    scgi_temp_path %1;\n"
            "    server {\n"
            "        listen 127.0.0.1:%2 ssl http2;\n"
            "        ssl_certificate %3/testserver-cert.pem;\n"
            "        ssl_certificate_key %3/testserver-key.pem;\n"
            "        root %1/www;\n"
            "        location /q/ { limit_rate 160k; }\n"
            "    }\n"
            "    server {\n"
            "        listen 127.0.0.1:%4 ssl http2;\n"
            "        http2_max_concurrent_streams %5;\n"
            "        ssl_certificate %3/testserver-cert.pem;\n"
            "        ssl_certificate_key %3/testserver-key.pem;\n"
            "        root %1/www;\n"
            "        location /q/ { limit_rate 160k; }\n"
            "    }\n"
            "}\n")
            .arg(d)
            .arg(m_port)
            .arg(data)
            .arg(m_narrowPort)
            .arg(NarrowStreams)
            .toUtf8());
    config.close();

    m_nginx = std::make_unique<QProcess>();
    m_nginx->setProcessChannelMode(QProcess::MergedChannels);
    m_nginx->start(program, {QStringLiteral("-p"), d, QStringLiteral("-e"),
                             m_dir.filePath(QStringLiteral("error.log")), QStringLiteral("-c"),
                             config.fileName()});
    QVERIFY2(m_nginx->waitForStarted(5000), qPrintable(m_nginx->errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            return probe.waitForConnected(200);
        }(),
        TestFiles::readFile(m_dir.filePath(QStringLiteral("error.log"))).constData(), 10000);
    TransferEngine::shared()->setExtraTrustedCertificates(TestHttpServer::trustedCertificatePem());
}

void tst_http2::cleanupTestCase()
{
    TransferEngine::shared()->setExtraTrustedCertificates({});
    if (m_nginx && m_nginx->state() != QProcess::NotRunning) {
        m_nginx->terminate();
        if (!m_nginx->waitForFinished(5000))
            m_nginx->kill();
    }
}

void tst_http2::init()
{
    QFile::resize(m_dir.filePath(QStringLiteral("access.log")), 0);
}

void tst_http2::severalFilesShareOneConnection()
{
    std::vector<std::unique_ptr<Transfer>> transfers;
    QList<QByteArray> bodies(8);
    int ends = 0;
    for (int i = 0; i < 8; ++i) {
        auto t = std::make_unique<Transfer>();
        t->setUrl(QUrl(url(QStringLiteral("/f%1.bin").arg(i))));
        t->setSink([&bodies, i](QByteArrayView b) {
            bodies[i] += b;
            return true;
        });
        connect(t.get(), &Transfer::finished, this, [&] { ++ends; });
        transfers.push_back(std::move(t));
    }
    for (auto &t : transfers)
        t->start();
    QTRY_COMPARE_WITH_TIMEOUT(ends, 8, 20000);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(transfers[i]->error(), Transfer::Error::None);
        QCOMPARE(transfers[i]->httpVersion(), QByteArray("HTTP/2"));
        QCOMPARE(transfers[i]->statusCode(), 200);
        QCOMPARE(bodies[i], TestHttpServer::generatedData(i, 300'000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(accessLog().size(), 8, 5000);
    QStringList connections;
    for (const QString &line : accessLog()) {
        QCOMPARE(line.section(QLatin1Char(' '), 1, 1), QStringLiteral("HTTP/2.0"));
        connections.append(line.section(QLatin1Char(' '), 0, 0));
    }
    connections.removeDuplicates();
    QCOMPARE(connections.size(), 1);
}

// The program's client over HTTP/2: a page, a file, a missing file (no reason phrase in
// HTTP/2, so the status alone).
void tst_http2::clientOverHttp2()
{
    HTTPClient client;
    QString text;
    QStringList errors;
    connect(&client, &HTTPClient::DocOutput, this, [&](const HTTPClient::DocumentOutput &d) {
        if (d.State == HTTPClient::DocData)
            text += d.GetData();
    });
    connect(&client, &HTTPClient::Error, this,
            [&](int, const QString &description) { errors.append(description); });
    client.setBlocking(true);
    client.GetDoc(url(QStringLiteral("/")));
    QCOMPARE(client.LastOutcome(), HTTPClient::Outcome::Succeeded);
    QCOMPARE(text, QStringLiteral("<a href=\"f0.bin\">f0</a>"));

    QTemporaryDir target;
    const QString file = target.filePath(QStringLiteral("f3.bin"));
    client.GetDoc(url(QStringLiteral("/f3.bin")), {}, file);
    QCOMPARE(client.LastOutcome(), HTTPClient::Outcome::Succeeded);
    QCOMPARE(TestFiles::readFile(file), TestHttpServer::generatedData(3, 300'000));

    client.GetDoc(url(QStringLiteral("/missing.bin")), {}, target.filePath(QStringLiteral("m")));
    QCOMPARE(client.LastOutcome(), HTTPClient::Outcome::Failed);
    QCOMPARE(errors, QStringList{QStringLiteral("HTTP 404")});
    QCOMPARE(TestFiles::everything(target.path()), QStringList{QStringLiteral("f3.bin")});
    for (const QString &line : accessLog())
        QCOMPARE(line.section(QLatin1Char(' '), 1, 1), QStringLiteral("HTTP/2.0"));
}

void tst_http2::queueStreams_data()
{
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<int>("mostStreams"); // per connection
    QTest::addRow("a server that allows 128: our cap") << false << int(TransferQueue::MaxStreams);
    QTest::addRow("a server that allows 8") << true << NarrowStreams;
}

// The queue over HTTP/2: many files at once on one connection, never more streams than the
// server allows or our cap, counted in the server's log; every file byte for byte.
void tst_http2::queueStreams()
{
    QFETCH(bool, narrow);
    QFETCH(int, mostStreams);
    const quint16 port = narrow ? m_narrowPort : m_port;
    QTemporaryDir target;
    TransferQueue queue;
    queue.setMaxTransfers(4);
    int mostRunning = 0;
    connect(&queue, &TransferQueue::started, this,
            [&] { mostRunning = qMax(mostRunning, queue.runningCount()); });
    for (int i = 0; i < QueueFiles; ++i) {
        TransferQueue::Job job;
        job.url = QUrl(QStringLiteral("https://127.0.0.1:%1/q/%2.bin").arg(port).arg(i));
        job.target = target.filePath(QStringLiteral("%1.bin").arg(i));
        job.syncOnCommit = false;
        queue.enqueue(job);
    }
    QSignalSpy idle(&queue, &TransferQueue::idle);
    QVERIFY(idle.wait(60000));
    for (int i = 0; i < QueueFiles; ++i)
        QCOMPARE(TestFiles::readFile(target.filePath(QStringLiteral("%1.bin").arg(i))),
                 TestHttpServer::generatedData(i * 7, QueueFileSize));
    QVERIFY(queue.speaksHttp2(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port))));
    QVERIFY2(mostRunning > 4 && mostRunning <= TransferQueue::MaxStreams,
             QByteArray::number(mostRunning).constData());

    // Requests at once on each connection, from the log: each ends at $msec after
    // $request_time.
    QTRY_COMPARE_WITH_TIMEOUT(accessLog().size(), QueueFiles, 5000);
    QHash<QString, QList<QPair<qint64, int>>> events; // by connection: (ms, +1 or -1)
    for (const QString &line : accessLog()) {
        const QStringList f = line.split(QLatin1Char(' '));
        QCOMPARE(f.value(1), QStringLiteral("HTTP/2.0"));
        const qint64 end = qint64(f.value(3).toDouble() * 1000);
        const qint64 begin = end - qint64(f.value(4).toDouble() * 1000);
        events[f.value(0)] << qMakePair(begin, 1) << qMakePair(end, -1);
    }
    int most = 0;
    for (auto &list : events) {
        // An end before a begin of the same millisecond.
        std::sort(list.begin(), list.end());
        int now = 0;
        for (const auto &[at, step] : list)
            most = qMax(most, now += step);
    }
    qInfo("%d at once in the queue; at the server %d at most on one of %d connections", mostRunning,
          most, int(events.size()));
    QVERIFY2(most <= mostStreams, QByteArray::number(most).constData());
    QVERIFY2(most > 4, QByteArray::number(most).constData());
    if (!narrow) {
        QCOMPARE(events.size(), 1); // one connection
    } else {
        // Connections open at once, each from its first request's begin to its last one's
        // end: a connection the server closed may be followed by another.
        QList<QPair<qint64, int>> spans;
        for (const auto &list : std::as_const(events))
            spans << qMakePair(list.first().first, 1) << qMakePair(list.last().first, -1);
        std::sort(spans.begin(), spans.end());
        int open = 0;
        int mostOpen = 0;
        for (const auto &[at, step] : spans)
            mostOpen = qMax(mostOpen, open += step);
        QVERIFY2(mostOpen <= 4, QByteArray::number(mostOpen).constData());
    }
}

QTEST_GUILESS_MAIN(tst_http2)
#include "tst_http2.moc"
