#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "net/BatchRun.h"
#include "ui/LocalLists.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using TestFiles::readFile;

// Copying a directory as a tree through the window, from a real server's listings (nginx
// with autoindex, started here on a free port of 127.0.0.1).
class tst_TreeCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void copyTreeFromTheKeyboard();
    void plainCopyNeverWalks();

private:
    void put(const QString &path, const QByteArray &bytes)
    {
        const QString full = m_www.filePath(QStringLiteral("www/") + path);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString local(const QString &path) const { return m_dir->filePath(path); }
    void connectTo(const QString &path)
    {
        m_main->cmbSiteList->setEditText(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
        m_main->cmdConnect_Click();
    }

    QTemporaryDir m_www;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_nginx;
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_main;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_TreeCopy::initTestCase()
{
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (program.isEmpty())
        QFAIL("nginx is not installed: run scripts/setup.sh (Debian package nginx-light)");
    QVERIFY(m_www.isValid());
    put(QStringLiteral("pub/other.txt"), "other");
    put(QStringLiteral("pub/mirror/a.txt"), TestHttpServer::generatedData(1, 5000));
    put(QStringLiteral("pub/mirror/sub/b.bin"), TestHttpServer::generatedData(2, 70000));
    put(QStringLiteral("pub/mirror/sub/deep/c d.bin"), TestHttpServer::generatedData(3, 123));
    put(QStringLiteral("pub/mirror/sub/deep/x/y.txt"), "four levels");

    m_port = TestFiles::closedPort();
    const QString d = m_www.path();
    QFile config(m_www.filePath(QStringLiteral("nginx.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("daemon off;\n"
                                "master_process off;\n"
                                "worker_processes 1;\n"
                                "pid %1/nginx.pid;\n"
                                "error_log %1/error.log;\n"
                                "events { worker_connections 64; }\n"
                                "http {\n"
                                "    access_log off;\n"
                                "    client_body_temp_path %1;\n"
                                "    proxy_temp_path %1;\n"
                                "    fastcgi_temp_path %1;\n"
                                "    uwsgi_temp_path %1;\n"
                                "    scgi_temp_path %1;\n"
                                "    server {\n"
                                "        listen 127.0.0.1:%2;\n"
                                "        root %1/www;\n"
                                "        autoindex on;\n"
                                "    }\n"
                                "}\n")
                     .arg(d)
                     .arg(m_port)
                     .toUtf8());
    config.close();
    m_nginx = std::make_unique<QProcess>();
    m_nginx->setProcessChannelMode(QProcess::MergedChannels);
    m_nginx->start(program, {QStringLiteral("-p"), d, QStringLiteral("-e"),
                             m_www.filePath(QStringLiteral("error.log")), QStringLiteral("-c"),
                             config.fileName()});
    QVERIFY2(m_nginx->waitForStarted(5000), qPrintable(m_nginx->errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            return probe.waitForConnected(200);
        }(),
        readFile(m_www.filePath(QStringLiteral("error.log"))).constData(), 10000);
}

void tst_TreeCopy::cleanupTestCase()
{
    if (m_nginx && m_nginx->state() != QProcess::NotRunning) {
        m_nginx->terminate();
        if (!m_nginx->waitForFinished(5000))
            m_nginx->kill();
    }
}

void tst_TreeCopy::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_main = std::make_unique<frmClient>();
    m_main->Form_Load();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_main->dirLocal->setPath(m_dir->path());
    objOptions->setPlaySound(false);
    objOptions->setLog(true);
    objOptions->setLogFile(m_www.filePath(QStringLiteral("transfer.log")));
    objOptions->setTreeDepth(3);
}

void tst_TreeCopy::cleanup()
{
    frmTransfer::unload();
    m_main.reset();
    m_dir.reset();
    m_prompt.reset();
    ReleaseGlobals();
    m_settings.reset();
}

// Ctrl+A selects the parent, the tree and a file; Ctrl+T copies the file and the tree (three
// levels as the option says), never the parent; the window shows the walk as it goes.
void tst_TreeCopy::copyTreeFromTheKeyboard()
{
    connectTo(QStringLiteral("/pub/"));
    VERIFY_PROMPT(*m_prompt);
    QTreeView *list = m_main->lvwRemoteFiles;
    QVERIFY(m_main->remoteEntries->count() >= 2);
    m_main->show();
    QVERIFY(UserInput::activate(m_main.get()));
    UserInput::click(list);
    QTRY_COMPARE(QApplication::focusWidget(), list);
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    QStringList shownTotals;
    QStringList counters;
    connect(m_main.get(), &frmClient::batchEnded, this, [] {});
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    UserInput::key(Qt::Key_T, Qt::ControlModifier);
    QVERIFY(m_main->batchRun());
    QVERIFY(m_main->batchRun()->isTree());
    connect(m_main->batchRun(), &BatchRun::progressed, this, [&] {
        if (frmTransfer *w = frmTransfer::loaded())
            shownTotals << w->lblTotal->text();
        counters << m_main->pnlStatus->panelText(3);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->batchRun(), 60000);
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local("other.txt")), QByteArray("other"));
    QCOMPARE(readFile(local("mirror/a.txt")), TestHttpServer::generatedData(1, 5000));
    QCOMPARE(readFile(local("mirror/sub/b.bin")), TestHttpServer::generatedData(2, 70000));
    QCOMPARE(readFile(local("mirror/sub/deep/c d.bin")), TestHttpServer::generatedData(3, 123));
    QVERIFY(!QFile::exists(local("mirror/sub/deep/x"))); // a fourth level
    QCOMPARE(TestFiles::everything(m_dir->path()), (QStringList{"mirror", "other.txt"}));
    const QString report = m_prompt->asked.last().text;
    QVERIFY2(report.contains(QLatin1String("Files transfered : 4\r\n")), qPrintable(report));
    QVERIFY(report.contains(QLatin1String("Errors Detected  : 0\r\nDirectories read : 3")));
    QVERIFY(!shownTotals.isEmpty());
    QVERIFY2(shownTotals.last().contains(QLatin1String("directories scanned, ")),
             qPrintable(shownTotals.join('|')));
    QVERIFY2(!counters.filter(QStringLiteral(" directories]")).isEmpty(),
             qPrintable(counters.join('|')));
    const QString log = QString::fromUtf8(readFile(objOptions->LogFile()));
    QVERIFY(log.contains(QLatin1String("Copying file mirror/sub/deep/c d.bin COMPLETED at ")));
    QVERIFY(log.endsWith(QLatin1String("\r\n \r\nAll files copied\r\n")));
    QCOMPARE(m_main->pnlStatus->panelText(1), QStringLiteral("Status : All Done"));
    QVERIFY(m_main->cmdCopy->isEnabled());
}

// "<< Copy" with everything selected copies the files and walks nothing.
void tst_TreeCopy::plainCopyNeverWalks()
{
    connectTo(QStringLiteral("/pub/"));
    for (int i = 0; i < m_main->remoteEntries->count(); ++i)
        m_main->remoteEntries->setSelected(i, true);
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_main->cmdCopy_Click();
    QVERIFY(m_main->batchRun());
    QVERIFY(!m_main->batchRun()->isTree());
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->batchRun(), 60000);
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(TestFiles::everything(m_dir->path()), QStringList{"other.txt"});
}

QTEST_MAIN(tst_TreeCopy)
#include "tst_treecopy.moc"
