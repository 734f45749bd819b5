#include "TestFiles.h"
#include "TestHttpServer.h"

#include "net/HTTPClient.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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
};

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
    QFile page(m_dir.filePath(QStringLiteral("www/index.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<a href=\"f0.bin\">f0</a>");
    page.close();

    m_port = TestFiles::closedPort();
    const QString data = QStringLiteral(TESSARIN_TEST_DATA);
    const QString d = m_dir.path();
    QFile config(m_dir.filePath(QStringLiteral("nginx.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("daemon off;\n"
                                "master_process off;\n"
                                "worker_processes 1;\n"
                                "pid %1/nginx.pid;\n"
                                "error_log %1/error.log;\n"
                                "events { worker_connections 64; }\n"
                                "http {\n"
                                "    log_format conn '$connection $server_protocol $uri';\n"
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
                                "    }\n"
                                "}\n")
                     .arg(d)
                     .arg(m_port)
                     .arg(data)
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

QTEST_GUILESS_MAIN(tst_http2)
#include "tst_http2.moc"
