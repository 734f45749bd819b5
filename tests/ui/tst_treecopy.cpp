/*
 * Runs the client window against a live nginx and checks what reaches the disk, the report, the
 * log and the labels. One server and its files, set up once in initTestCase, serve both tests,
 * while init and cleanup open and close a window around each of them. A test connects, selects
 * rows, starts a copy and then waits until batchRun() turns null, which it takes as the end of the
 * run. Only then does it compare the local files.
 */
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "net/BatchRun.h"
#include "ui/LocalLists.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "MainWindowFixture.h"
#include "NginxServer.h"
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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using TestFiles::readFile;

// Copying a directory as a tree through the window, from a real server's listings (nginx
// with autoindex, started here on a free port of 127.0.0.1).
class tst_TreeCopy : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void copyTreeFromTheKeyboard();
    void plainCopyNeverWalks();

private:
    // A failing QVERIFY leaves only this helper: the failure is recorded, but initTestCase goes on
    // to its next line.
    void put(const QString &path, const QByteArray &bytes)
    {
        QVERIFY(m_nginx.addFile(path, bytes));
    }
    QString local(const QString &path) const { return m_dir->filePath(path); }
    void connectTo(const QString &path)
    {
        m_main->cmbSiteList->setEditText(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
        m_main->cmdConnect_Click();
    }

    NginxServer m_nginx;
    quint16 m_port = 0;
};

// Counted from /pub/, mirror is level one, sub two, deep three and x four, so a depth of 3 must
// reach "c d.bin" but not y.txt. The space in that name also tests that an escaped link becomes a
// plain file name again.
void tst_TreeCopy::initTestCase()
{
    put(QStringLiteral("pub/other.txt"), "other");
    put(QStringLiteral("pub/mirror/a.txt"), TestHttpServer::generatedData(1, 5000));
    put(QStringLiteral("pub/mirror/sub/b.bin"), TestHttpServer::generatedData(2, 70000));
    put(QStringLiteral("pub/mirror/sub/deep/c d.bin"), TestHttpServer::generatedData(3, 123));
    put(QStringLiteral("pub/mirror/sub/deep/x/y.txt"), "four levels");
    // The port is chosen first because both the server's configuration and start() need it.
    m_port = TestFiles::closedPort();
    const QString failure = m_nginx.start(
        NginxServer::plainServer(m_port, QStringLiteral("        autoindex on;\n")), m_port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_TreeCopy::init()
{
    QVERIFY(openMainWindow());
    objOptions->setPlaySound(false);
    objOptions->setLog(true);
    // The log lies in the server's directory, not in the local one, whose contents the tests
    // compare name by name.
    objOptions->setLogFile(QDir(m_nginx.path()).filePath(QStringLiteral("transfer.log")));
    objOptions->setTreeDepth(3);
}

void tst_TreeCopy::cleanup()
{
    closeWindows();
    releaseWindowEnvironment();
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
    // Ctrl+A and Ctrl+T go to whatever has the focus, so the window must be active and the list
    // clicked before any key is sent.
    QVERIFY(UserInput::activate(m_main.get()));
    UserInput::click(list);
    QTRY_COMPARE(QApplication::focusWidget(), list);
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    QStringList shownTotals;
    QStringList counters;
    connect(m_main.get(), &frmClient::batchEnded, this, [] {});
    // The answer is queued before the copy starts, since the report comes up while the test is
    // still waiting for the run to end.
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    UserInput::key(Qt::Key_T, Qt::ControlModifier);
    // The run must still exist when the key press returns, because the lambda below is connected
    // to it. Its two lists are captured by reference and have to outlive the run.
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
    // The four files are other.txt, a.txt, b.bin and "c d.bin"; the three directories are mirror,
    // sub and deep. Directory x, beyond the depth, counts in neither figure.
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
    // Selects every row through the model, the mirror directory included, so its absence from the
    // local directory shows that the copy passed it over.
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
