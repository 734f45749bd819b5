/*
 * Runs one batch of 100 files through the main window and checks the transfer window while they
 * are under way. The server is started once and sends slowly, so that many files overlap; the case
 * then compares the rows with a snapshot of the batch, cancels one file with its button and waits
 * for the end. What counts afterwards is the content of the local directory, the figures in the
 * report and the server's log.
 */
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "net/BatchRun.h"
#include "net/TransferEngine.h"
#include "ui/LocalLists.h"
#include "ui/RunningFileDelegate.h"
#include "ui/RunningFilesModel.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"

#include "MainWindowFixture.h"
#include "NginxServer.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QFile>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A batch of many files from a real HTTP/2 server (nginx over TLS on 127.0.0.1): more of them
// run at once than the window has rows for, each has its row with its figures, and the
// button of one row cancels that file alone.
class tst_ManyRunning final : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void everyRunningFileHasItsRow();

private:
    // Other numbers below depend on these two: the text "of 200.0 KiB", the minimum of 64 rows and
    // the 99 files in the report.
    static constexpr int Files = 100;
    static constexpr qint64 FileSize = 200 * 1024;

    NginxServer m_nginx;
    // Chosen in initTestCase() and then used by init() for the address of the site.
    quint16 m_port = 0;
};

void tst_ManyRunning::initTestCase()
{
    // The content follows from the index and the size alone, so the final comparison can generate
    // it again instead of keeping 100 files in memory.
    for (int i = 0; i < Files; ++i)
        QVERIFY(m_nginx.addFile(QStringLiteral("q/%1.bin").arg(i),
                                TestHttpServer::generatedData(i, FileSize)));
    // The port has to be known before the start because it is written into the server's
    // configuration. At 32 KiB a second for each request, a file of 200 KiB takes about 6 seconds.
    m_port = TestFiles::closedPort();
    // Sent slowly, so that the files run together for a few seconds.
    const QString failure =
        m_nginx.start(NginxServer::tlsServer(
                          m_port, QStringLiteral("        location /q/ { limit_rate 32k; }\n")),
                      m_port);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The engine is shared by the whole process. It must accept the test server's certificate
    // before the first transfer, and cleanupTestCase() takes that back.
    TransferEngine::shared()->setExtraTrustedCertificates(TestHttpServer::trustedCertificatePem());
}

void tst_ManyRunning::cleanupTestCase()
{
    TransferEngine::shared()->setExtraTrustedCertificates({});
}

void tst_ManyRunning::init()
{
    QVERIFY(openMainWindow());
    const QString site = QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
    m_main->CurrentURL = site;
    // No page is requested in this test, so the address a page would have left behind is set by
    // hand. The closing slash matters: "0.bin" resolves to /q/0.bin with it and to /0.bin without
    // it.
    m_main->PageURL = QUrl(site + QStringLiteral("q/"));
    objOptions->setTimeOut(30000);
    objOptions->setSkipFile(false);
    objOptions->setOverwrite(false);
    objOptions->setLog(false);
    objOptions->setLogFile(QString());
    objOptions->setPlaySound(false);
    // A cancelled or failed file is then final, and the report's counts can be foretold.
    objOptions->setRetries(0);
    objOptions->setSimultaneousTransfers(4);
}

// The windows go first, while the settings and globals they use still exist.
void tst_ManyRunning::cleanup()
{
    closeWindows();
    releaseWindowEnvironment();
}

// Goes through four stages: start the batch, compare rows with running files, cancel the last row,
// check the outcome. The stages depend on timing, so the first three wait for a state instead of
// assuming it.
void tst_ManyRunning::everyRunningFileHasItsRow()
{
    for (int i = 0; i < Files; ++i) {
        const QString name = QStringLiteral("%1.bin").arg(i);
        m_main->remoteEntries->add(name, name, IconKind::File);
        m_main->remoteEntries->setSelected(m_main->remoteEntries->count() - 1, true);
    }
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_main->cmdCopy_Click();

    // Over the one HTTP/2 connection far more than the 4 connections run at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        frmTransfer::loaded() && frmTransfer::loaded()->files->rowCount() >= 64, 30000);
    frmTransfer *w = frmTransfer::loaded();
    // The rows follow the batch with a delay, so the whole comparison is repeated until it holds
    // once. Equal sets mean both that no running file lacks a row and that no row is left over
    // from a finished file.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Every file the batch runs has a row with its figures, once the window caught up.
            const BatchRun::Snapshot s = m_main->batchRun()->snapshot();
            QSet<quint64> running;
            for (const BatchRun::FileState &f : s.running)
                running.insert(f.id);
            QSet<quint64> shown;
            bool progress = false;
            for (int row = 0; row < w->files->rowCount(); ++row) {
                const QModelIndex index = w->files->index(row);
                shown.insert(index.data(RunningFilesModel::IdRole).toULongLong());
                const QString figures = index.data(RunningFilesModel::FiguresRole).toString();
                if (!figures.contains(QLatin1String(" of 200.0 KiB")))
                    return false;
                progress = progress || index.data(RunningFilesModel::PermilleRole).toInt() > 0;
            }
            return shown == running && shown.size() >= 64 && progress;
        }(),
        10000);
    // Two digits fit the 64 or more files that were just seen running.
    QVERIFY(w->lblTotal->text().contains(QRegularExpression(QStringLiteral(" \\d\\d running, "))));

    // The last row (which files run by then depends on the server's pace), scrolled to,
    // and its button.
    const int row = w->files->rowCount() - 1;
    const QModelIndex index = w->files->index(row);
    // Kept as text, because the row is gone once the file is cancelled and the name is needed
    // until the end.
    const QString cancelled = index.data(Qt::DisplayRole).toString();
    QVERIFY2(cancelled.endsWith(QLatin1String(".bin")), qPrintable(cancelled));
    // The last row lies outside the visible part, which shows that there are more rows than the
    // window has room for.
    QVERIFY(!w->lstFiles->viewport()->rect().contains(w->lstFiles->visualRect(index)));
    // Both answers are queued before the click: the first question follows from the click, the
    // report comes when the batch ends.
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel ") + cancelled +
                         QLatin1Char('?'),
                     Prompt::Yes);
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    w->lstFiles->scrollTo(index);
    QTRY_VERIFY(w->lstFiles->viewport()->rect().contains(w->lstFiles->visualRect(index)));
    QVERIFY(UserInput::activate(w));
    // The button's place is worked out from the row's rectangle after scrolling; the one from
    // before would point outside the list.
    UserInput::clickAt(w->lstFiles->viewport(),
                       RunningFileDelegate::cancelRect(w->lstFiles->visualRect(index)).center());
    // batchRun() turns null when the batch is over, which is the sign that files and report are
    // final.
    QVERIFY(QTest::qWaitFor([&] { return !m_main->batchRun(); }, 60000));
    VERIFY_PROMPT(*m_prompt);

    QStringList expected;
    for (int i = 0; i < Files; ++i) {
        const QString name = QStringLiteral("%1.bin").arg(i);
        if (name == cancelled) {
            QVERIFY(!QFile::exists(m_dir->filePath(name)));
            continue;
        }
        expected << name;
        QCOMPARE(TestFiles::readFile(m_dir->filePath(name)),
                 TestHttpServer::generatedData(i, FileSize));
    }
    // Comparing the full listing also catches a leftover that no name in `expected` accounts for.
    // Both sides are sorted as text, where "10.bin" comes before "2.bin".
    QStringList present = TestFiles::everything(m_dir->path());
    present.sort();
    expected.sort();
    QCOMPARE(present, expected);
    const QString report = m_prompt->asked.last().text;
    // The cancelled file counts as an error: 100 files make 99 transferred and 1 error.
    QVERIFY2(report.contains(QStringLiteral("Files transfered : 99")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Errors Detected  : 1")), qPrintable(report));
    // The second field of each log line is the protocol, so a single request that fell back to an
    // older one fails here.
    for (const QString &line : m_nginx.accessLog())
        QCOMPARE(line.section(QLatin1Char(' '), 1, 1), QStringLiteral("HTTP/2.0"));
}

QTEST_MAIN(tst_ManyRunning)
#include "tst_manyrunning.moc"
