#include "NginxServer.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include "net/HTTPClient.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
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
    QStringList accessLog() const { return m_nginx.accessLog(); }

    NginxServer m_nginx;
    quint16 m_port = 0;
    quint16 m_narrowPort = 0; // the same files, at most NarrowStreams streams per connection
    quint16 m_shortPort = 0;  // the same files, ShortConnection requests per connection
};

namespace {

constexpr int QueueFiles = 100;
constexpr int NarrowStreams = 8;
constexpr int ShortConnection = 30;
constexpr qint64 QueueFileSize = 40'000;

} // namespace

void tst_http2::initTestCase()
{
    for (int i = 0; i < 8; ++i)
        QVERIFY(m_nginx.addFile(QStringLiteral("f%1.bin").arg(i),
                                TestHttpServer::generatedData(i, 300'000)));
    // Sent slowly (nginx's limit_rate), so that the requests at once show in the log.
    for (int i = 0; i < QueueFiles; ++i)
        QVERIFY(m_nginx.addFile(QStringLiteral("q/%1.bin").arg(i),
                                TestHttpServer::generatedData(i * 7, QueueFileSize)));
    QVERIFY(m_nginx.addFile(QStringLiteral("index.html"), "<a href=\"f0.bin\">f0</a>"));

    m_port = TestFiles::closedPort();
    m_narrowPort = TestFiles::closedPort();
    while (m_narrowPort == m_port)
        m_narrowPort = TestFiles::closedPort();
    m_shortPort = TestFiles::closedPort();
    while (m_shortPort == m_port || m_shortPort == m_narrowPort)
        m_shortPort = TestFiles::closedPort();
    const QString slow = QStringLiteral("        location /q/ { limit_rate 160k; }\n");
    const QString failure = m_nginx.start(
        NginxServer::tlsServer(m_port, slow) +
            NginxServer::tlsServer(
                m_narrowPort,
                QStringLiteral("        http2_max_concurrent_streams %1;\n").arg(NarrowStreams) +
                    slow) +
            NginxServer::tlsServer(
                m_shortPort,
                QStringLiteral("        keepalive_requests %1;\n").arg(ShortConnection) + slow),
        m_port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    TransferEngine::shared()->setExtraTrustedCertificates(TestHttpServer::trustedCertificatePem());
}

void tst_http2::cleanupTestCase()
{
    TransferEngine::shared()->setExtraTrustedCertificates({});
}

void tst_http2::init()
{
    m_nginx.clearAccessLog();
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
    QTest::addColumn<int>("server"); // 0: allows 128 streams, 1: allows 8, 2: short connections
    QTest::addColumn<int>("mostStreams"); // per connection
    QTest::addRow("a server that allows 128: our cap") << 0 << int(TransferQueue::MaxStreams);
    QTest::addRow("a server that allows 8") << 1 << NarrowStreams;
    // A connection that closes after so many requests says nothing of the streams allowed.
    QTest::addRow("a server that ends each connection after 30 requests") << 2 << ShortConnection;
}

// The queue over HTTP/2: many files at once on one connection, never more streams than the
// server allows or our cap, counted in the server's log; every file byte for byte.
void tst_http2::queueStreams()
{
    QFETCH(int, server);
    QFETCH(int, mostStreams);
    const quint16 port = server == 0 ? m_port : server == 1 ? m_narrowPort : m_shortPort;
    QTemporaryDir target;
    TransferQueue queue;
    queue.setMaxTransfers(4);
    int mostRunning = 0;
    int finished = 0;
    int mostRunningLate = 0; // once as many files have ended as the first connection carried
    connect(&queue, &TransferQueue::started, this, [&] {
        mostRunning = qMax(mostRunning, queue.runningCount());
        if (finished >= ShortConnection)
            mostRunningLate = qMax(mostRunningLate, queue.runningCount());
    });
    connect(&queue, &TransferQueue::finished, this, [&] { ++finished; });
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
    if (server == 0) {
        QCOMPARE(events.size(), 1); // one connection
    } else if (server == 2) {
        QVERIFY(events.size() >= QueueFiles / ShortConnection);
        // Still many at once once the first connections have ended.
        QVERIFY2(mostRunningLate > ShortConnection / 2,
                 QByteArray::number(mostRunningLate).constData());
    } else {
        // The cap learnt stays: the queue does not count as running files that libcurl holds
        // back for want of a stream.
        QVERIFY2(mostRunningLate <= NarrowStreams,
                 QByteArray::number(mostRunningLate).constData());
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
