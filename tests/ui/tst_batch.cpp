/*
 * Drives batch downloads through the main window against a local HTTP server and checks what a run
 * leaves behind: requests, files, report, log and the state of the windows. A test typically sets
 * up routes, lists and selects entries, queues the answers to expected prompts, starts the copy
 * and waits until batchRun() is null. To act in the middle of a run, tests hook the server's
 * requestReceived signal or a prompt's callback. init() sets one file at a time, no retries and
 * the rename policy, so a test that needs other options must set them before it starts the batch.
 */
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/BatchRun.h"
#include "net/HTTPClient.h"
#include "ui/LocalLists.h"
#include "ui/PaintPacing.h"
#include "ui/RunningFileDelegate.h"
#include "ui/SoundPlayer.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

using TestFiles::closedPort;
using TestFiles::readFile;

// Bytes that a text-mode or truncating copy would spoil: every byte value, and more.
QByteArray binary(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // 7 and 256 share no factor, so 256 bytes in a row take each value once before the pattern
    // repeats. With seed 1 it begins 1, 8, 15; another seed shifts it, which tells files apart
    // that were swapped.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// Replaces a file that exists; its directory must be there already. The data is flushed when f is
// destroyed on return, so the caller can start a batch at once.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The base class owns the window, the local directory, the settings and the prompt. The private
// helpers hide the steps common to the runs, and the server is made anew for each test so that its
// request list starts empty.
class tst_Batch : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void severalFiles();
    void nothingSelected_data();
    void nothingSelected();
    void existingFile_data();
    void existingFile();
    void renameTwice();
    void linkAtTheTarget_data();
    void linkAtTheTarget();
    void cancelAllOnlyForSeveralFiles_data();
    void cancelAllOnlyForSeveralFiles();
    void logOfACompleteBatch();
    void failedFiles();
    void singleCancel();
    void cancelAllDuringRequest();
    void cancelAllBetweenFiles();
    void cancelAllAnsweredNo();
    void minimisedWindow();
    void logOnWithEmptyLogFile();
    void logThatCannotBeOpened();
    void abortLeavesTheWindowUsable();
    void soundNeverHangs_data();
    void soundNeverHangs();
    void clipLength();
    void endToEndThroughTheMainWindow();
    void namesFromAServerListing();
    void serverNamesTheFiles();
    void fetchesInTheOrderShown();
    void severalAtOnce();
    void captionNamesAFileStillArriving();
    void retriedFileIsResumed();
    void brokenFileIsFinishedByTheNextBatch();
    void cancelOneOfSeveral();
    void cancelAllWhileSeveralRun();
    void cancelAllWhileWaitingToRetry();
    void windowsPaintAtMostOncePerFrame();
    void mainWindowCancelDuringABatch();
    void nothingBeginsWhileCancelIsAsked();
    void optionsApplyToARunningBatch();
    void checkedFilesMarkedInTheWindow();

private:
    // The key is the link, which the log prints and the address is built from; the text is the
    // name listed and used for the file on disk. They differ in tests such as failedFiles(), where
    // "../../evil" is listed as "..".
    void addFile(const QString &key, const QString &text, bool selected = true)
    {
        m_main->remoteEntries->add(key, text, IconKind::File);
        // A new entry goes to the end of the model, so its index is the count less one.
        if (selected)
            m_main->remoteEntries->setSelected(m_main->remoteEntries->count() - 1, true);
    }
    // Runs a batch whose report is answered with OK; returns the report's text.
    QString runBatch()
    {
        // The report's answer goes behind whatever the test queued itself, so a question about
        // cancelling must be queued before this call. A run that ends without a report would leave
        // this answer unused and fail VERIFY_PROMPT.
        m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
        m_main->cmdCopy_Click();
        waitForBatch();
        // Searched from the newest question back: a test with two runs gets the second report, and
        // other questions asked on the way are passed over. Without a report the result is an
        // empty string.
        for (auto it = m_prompt->asked.crbegin(); it != m_prompt->asked.crend(); ++it)
            if (it->text.startsWith(QLatin1String("Transfer Report")))
                return it->text;
        return {};
    }
    // Lines count from 1: 4 is the files, 5 the bytes, 6 the time and 7 the errors. A line past
    // the end gives an empty string, so a short report fails a comparison instead of crashing.
    static QString reportLine(const QString &report, int line)
    {
        return report.split(QStringLiteral("\r\n")).value(line - 1);
    }
    // The button starts a batch run and returns; the window follows the run to its report.
    bool waitForBatch()
    {
        // The wait also runs the event loop that the batch needs to make progress. batchRun()
        // turns null when the run is over, report included.
        return QTest::qWaitFor([&] { return !m_main->batchRun(); }, 60000);
    }
    // For runs that show no report, or whose report the test queues itself with a callback;
    // runBatch() would queue an answer of its own.
    void copyAndWait()
    {
        m_main->cmdCopy_Click();
        QVERIFY(waitForBatch());
    }
    QString local(const QString &name) const { return m_dir->filePath(name); }
    QString logPath() const { return m_dir->filePath(QStringLiteral("log/transfer.log")); }
    void useLog()
    {
        // The log gets a directory of its own, so counts of the files in the download directory
        // leave it out. It has to be made here: a log in a missing directory brings up an error
        // box.
        QDir(m_dir->path()).mkpath(QStringLiteral("log"));
        objOptions->setLog(true);
        objOptions->setLogFile(logPath());
    }
    // The log's lines against patterns in which <T1> and <T2> stand for the two times.
    void compareLog(const QStringList &patterns)
    {
        const QByteArray bytes = readFile(logPath());
        // A log ends with a complete line. The split therefore leaves an empty last piece, which
        // is removed before the lines are counted.
        QVERIFY2(bytes.endsWith("\r\n"), bytes.constData());
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        // Checked before the loop, which uses one index for both lists.
        QCOMPARE(lines.size(), patterns.size());
        for (int i = 0; i < lines.size(); ++i) {
            // Placeholders become patterns; everything else is matched literally.
            static const QRegularExpression placeholder(QStringLiteral("<T1>|<T2>|<ANY>"));
            // Matches text such as "14:05 Mon/Jan/2030". <T1> is the same with two more digits and
            // a colon in front, so the two forms cannot stand in for each other.
            const QString t2 = QStringLiteral("\\d\\d:\\d\\d [A-Z][a-z]{2}/[A-Z][a-z]{2}/\\d{4}");
            QString re;
            qsizetype from = 0;
            // The pattern is taken apart at its placeholders: the text since the last one is
            // escaped, then the expression for the placeholder follows. In "Copying file a.bin
            // started at <T1>" the dot matches only a dot, and the text after the placeholder is
            // empty.
            for (auto it = placeholder.globalMatch(patterns[i]); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                re += QRegularExpression::escape(patterns[i].mid(from, m.capturedStart() - from));
                re += m.captured() == QLatin1String("<T1>")   ? QStringLiteral("\\d\\d:") + t2
                      : m.captured() == QLatin1String("<T2>") ? t2
                                                              : QStringLiteral(".+");
                from = m.capturedEnd();
            }
            // The rest behind the last placeholder, or the whole pattern when it has none.
            re += QRegularExpression::escape(patterns[i].mid(from));
            // Anchored at both ends, so a reason or a "(stored as ...)" that the pattern does not
            // name makes the line fail.
            const QRegularExpression exact(QRegularExpression::anchoredPattern(re));
            QVERIFY2(exact.match(lines[i]).hasMatch(),
                     qPrintable(QStringLiteral("line %1: \"%2\" is not \"%3\"")
                                    .arg(i + 1)
                                    .arg(lines[i], patterns[i])));
        }
    }
    // The state every batch leaves behind.
    void verifyIdleAfterBatch()
    {
        // Called after the run, this checks that what the batch switched for its own use is back:
        // status panels, buttons, the wait cursor and the transfer window. A step missed on one
        // way out, such as a cancel, would show here.
        QCOMPARE(m_main->pnlStatus->panelText(1), QStringLiteral("Status : All Done"));
        QCOMPARE(m_main->pnlStatus->panelText(3), QStringLiteral("Tessarin"));
        QVERIFY(!m_main->TransferActive);
        QVERIFY(!frmTransfer::loaded());
        QVERIFY(m_main->cmdCopy->isEnabled());
        QVERIFY(m_main->cmbSiteList->isEnabled());
        // Override cursors are kept on a stack, so null means that each one set during the run was
        // also restored.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!m_main->HTTPClient->Blocking());
        QCOMPARE(TransferStats.TotalFiles, 0); // reset after the report
        QCOMPARE(TransferStats.TotalBytes, 0);
    }

    std::unique_ptr<TestHttpServer> m_server;
};

void tst_Batch::init()
{
    QVERIFY(openMainWindow());
    m_server = std::make_unique<TestHttpServer>();
    // Downloads go to the directory shown in the local list, so it has to be the temporary one
    // before a batch is started.
    QCOMPARE(m_main->fileLocal->path(), m_dir->path());
    // Entries added by hand come from no page, so the page address is set here. A key of "a.bin"
    // then means /dir/a.bin, while "/pub/c.bin" starts from the server's root.
    m_main->CurrentURL = m_server->url(QStringLiteral("/")).toString();
    m_main->PageURL = m_server->url(QStringLiteral("/dir/"));
    // A fault that would leave a request hanging fails the test instead of stalling it.
    objOptions->setTimeOut(15000);
    // With neither skip nor overwrite set, a file whose name is taken is stored under a changed
    // name.
    objOptions->setSkipFile(false);
    objOptions->setOverwrite(false);
    objOptions->setLog(false);
    objOptions->setLogFile(QString());
    objOptions->setPlaySound(false);
    // One file at a time and no retries, as the batch has always run: its lines, its order,
    // its figures. The tests of several at once and of retries set their own.
    objOptions->setSimultaneousTransfers(1);
    objOptions->setRetries(0);
}

void tst_Batch::cleanup()
{
    // The window must be gone before its server and before the environment it lives in.
    closeWindows();
    m_server.reset();
    releaseWindowEnvironment();
}

void tst_Batch::severalFiles()
{
    // The sizes add up to the report's figure: 70000 + 1234 + 1 = 71,235.
    const QByteArray a = binary(70000, 1), b = binary(1234, 2), c = binary(1, 3);
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file(a));
    m_server->route(QStringLiteral("/dir/sub/größe datei#1.bin"), TestHttpServer::file(b));
    m_server->route(QStringLiteral("/pub/c.bin"), TestHttpServer::file(c));
    m_server->route(QStringLiteral("/dir/skipped.bin"), TestHttpServer::file("not asked"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    // A directory and a page are selected along with the files, and one file is left unselected.
    // Of the six entries the batch may take three, and the progress bar's maximum below is 3 as
    // well.
    m_main->remoteEntries->add(QStringLiteral("sub/"), QStringLiteral("sub/"), IconKind::Dir);
    m_main->remoteEntries->setSelected(1, true);
    m_main->remoteEntries->add(QStringLiteral("p.htm"), QStringLiteral("p.htm"),
                               IconKind::Hyperlink);
    m_main->remoteEntries->setSelected(2, true);
    addFile(QStringLiteral("skipped.bin"), QStringLiteral("skipped.bin"), false);
    // The link as a page writes it: a raw "#" would begin its fragment.
    m_main->remoteEntries->add(QStringLiteral("sub/größe datei#1.bin"),
                               QStringLiteral("größe datei#1.bin"), IconKind::File,
                               QStringLiteral("sub/größe datei%231.bin"));
    m_main->remoteEntries->setSelected(m_main->remoteEntries->count() - 1, true);
    addFile(QStringLiteral("/pub/c.bin"), QStringLiteral("c.bin"));

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // The server gives decoded paths, so "%23" shows as "#". The path also proves that the "#" was
    // sent as part of the name and did not cut the address short.
    QCOMPARE(
        m_server->requestedPaths(),
        (QStringList{"/dir/a.bin", QStringLiteral("/dir/sub/größe datei#1.bin"), "/pub/c.bin"}));
    QCOMPARE(readFile(local("a.bin")), a);
    QCOMPARE(readFile(local(QStringLiteral("größe datei#1.bin"))), b);
    QCOMPARE(readFile(local("c.bin")), c);
    // Exactly three files: nothing temporary is left beside them.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 3);
    // The time varies from run to run, so its value is taken from the report itself: "Time Taken
    // (mins): " is 19 characters long and mid(19) gives what follows. The check after this one
    // limits that value to 0 or 1.
    QCOMPARE(report, QStringLiteral("Transfer Report\r\n===============\r\n\r\n"
                                    "Files transfered : 3\r\n"
                                    "Bytes transfered : 71,235\r\n"
                                    "Time Taken (mins): %1\r\n"
                                    "Errors Detected  : 0")
                         .arg(reportLine(report, 6).mid(19)));
    QVERIFY(QRegularExpression(QStringLiteral("^Time Taken \\(mins\\): [01]$"))
                .match(reportLine(report, 6))
                .hasMatch());
    QCOMPARE(m_prompt->asked.last().title, QStringLiteral("Tessarin"));
    QCOMPARE(m_prompt->asked.last().buttons, Prompt::OkOnly);
    QCOMPARE(m_prompt->asked.last().icon, Prompt::NoIcon);
    QCOMPARE(m_main->progressFiles->maximum(), 3);
    QCOMPARE(m_main->progressFiles->value(), 3);
    QCOMPARE(m_main->fileLocal->count(), 3); // the list shows the new files
    // The bodies of downloaded files must not be collected as if they were a page.
    QVERIFY(m_main->ResponseText.isEmpty());
    verifyIdleAfterBatch();
}

void tst_Batch::nothingSelected_data()
{
    QTest::addColumn<bool>("withOtherKinds");
    QTest::addRow("empty list") << false;
    QTest::addRow("only directories and pages selected") << true;
}

void tst_Batch::nothingSelected()
{
    QFETCH(bool, withOtherKinds);
    // The file is listed but not selected in both rows, so even "empty list" has an entry in the
    // model. The other kinds then take the indexes 1 and 2.
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"), false);
    if (withOtherKinds) {
        m_main->remoteEntries->add(QStringLiteral("d/"), QStringLiteral("d/"), IconKind::Dir);
        m_main->remoteEntries->add(QStringLiteral("p.htm"), QStringLiteral("p.htm"),
                                   IconKind::Hyperlink);
        m_main->remoteEntries->setSelected(1, true);
        m_main->remoteEntries->setSelected(2, true);
    }
    // Logging is on so that the missing log file below means something: a batch with no file to
    // fetch ends before it opens its log.
    useLog();
    copyAndWait();
    VERIFY_PROMPT(*m_prompt);
    // Not even a report is shown. The status panel alone tells the user why nothing happened.
    QVERIFY(m_prompt->asked.isEmpty());
    QCOMPARE(m_main->pnlStatus->panelText(1),
             QStringLiteral("Status : No Files selected for transfer"));
    QVERIFY(m_main->cmdCopy->isEnabled());
    QVERIFY(!frmTransfer::loaded());
    QVERIFY(!QFile::exists(logPath()));
    QVERIFY(m_server->requestedPaths().isEmpty());
}

void tst_Batch::existingFile_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QByteArray>("original"); // a.txt afterwards
    QTest::addColumn<QByteArray>("renamed");  // a.tx_ afterwards, empty when absent
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("counts"); // files transfered / errors
    // A file skipped counts as transferred and as an error too, hence "1/1", although nothing is
    // asked of the server.
    QTest::addRow("skip") << true << false << QByteArray("old") << QByteArray() << false << "1/1";
    QTest::addRow("skip wins over overwrite")
        << true << true << QByteArray("old") << QByteArray() << false << "1/1";
    QTest::addRow("overwrite") << false << true << QByteArray("new!") << QByteArray() << true
                               << "1/0";
    // Renaming swaps the last letter of the extension for an underscore: a.txt stays and the
    // download becomes a.tx_.
    QTest::addRow("rename") << false << false << QByteArray("old") << QByteArray("new!") << true
                            << "1/0";
}

void tst_Batch::existingFile()
{
    QFETCH(bool, skip);
    QFETCH(bool, overwrite);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, renamed);
    QFETCH(bool, requested);
    QFETCH(QString, counts);
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("new!"));
    // The name is taken before the batch starts, which is what brings the policy into play.
    writeFile(local("a.txt"), "old");
    addFile(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    objOptions->setSkipFile(skip);
    objOptions->setOverwrite(overwrite);
    useLog();

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local("a.txt")), original);
    // Checked in both directions: the changed name must exist under the rename policy and must not
    // appear under the others.
    QCOMPARE(QFile::exists(local("a.tx_")), !renamed.isEmpty());
    if (!renamed.isEmpty())
        QCOMPARE(readFile(local("a.tx_")), renamed);
    QCOMPARE(m_server->requestedPaths().size(), requested ? 1 : 0);
    // counts holds two figures, so "1/0" gives "1" for the files here and "0" for the errors
    // further down.
    QCOMPARE(reportLine(report, 4),
             QStringLiteral("Files transfered : ") + counts.section('/', 0, 0));
    QCOMPARE(reportLine(report, 7),
             QStringLiteral("Errors Detected  : ") + counts.section('/', 1, 1));
    if (skip) {
        // Nothing received: the figure is empty; the log has the started line only.
        QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : "));
        compareLog({"File transfer of 1 started on <T1>", "", "Copying file a.txt started at <T1>",
                    " ", "1 file not copied"});
    } else {
        // The four bytes of "new!". The size of the file that was there before plays no part.
        QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : 4"));
        // A file stored under another name than its listed one says so.
        compareLog({"File transfer of 1 started on <T1>", "", "Copying file a.txt started at <T1>",
                    overwrite ? "Copying file a.txt COMPLETED at <T1>"
                              : "Copying file a.txt COMPLETED at <T1> (stored as a.tx_)",
                    " ", " ", "All files copied"});
    }
    verifyIdleAfterBatch();
}

void tst_Batch::renameTwice()
{
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("first"));
    writeFile(local("a.txt"), "mine");
    addFile(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    runBatch();
    QCOMPARE(readFile(local("a.tx_")), QByteArray("first"));
    // The second batch finds the changed name taken too: a name of its own, nothing lost.
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("second, longer"));
    // The entry is not selected again: this run relies on the selection having outlived the first
    // one.
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // a.txt and a.tx_ are both taken by now, so a number goes in before the changed extension.
    // Three files in all, each with its own content.
    QCOMPARE(readFile(local("a (2).tx_")), QByteArray("second, longer"));
    QCOMPARE(readFile(local("a.tx_")), QByteArray("first"));
    QCOMPARE(readFile(local("a.txt")), QByteArray("mine"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 3);
}

void tst_Batch::linkAtTheTarget_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("dangling"); // the link points nowhere
    // Three policies with two kinds of link make six rows.
    for (bool dangling : {false, true}) {
        const char *to = dangling ? "pointing nowhere" : "to a file elsewhere";
        QTest::addRow("skip, link %s", to) << true << false << dangling;
        QTest::addRow("overwrite, link %s", to) << false << true << dangling;
        QTest::addRow("rename, link %s", to) << false << false << dangling;
    }
}

// A symbolic link where a file goes is an existing file like any other for the policy; it
// is never written through, so the file it points to stays as it was.
void tst_Batch::linkAtTheTarget()
{
    QFETCH(bool, skip);
    QFETCH(bool, overwrite);
    QFETCH(bool, dangling);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("precious"));
    // A dangling link is made by leaving its target out; creating a link does not need the target
    // to exist.
    if (!dangling)
        writeFile(outside, "precious");
    QVERIFY(QFile::link(outside, local(QStringLiteral("a.txt"))));
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("new!"));
    addFile(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    objOptions->setSkipFile(skip);
    objOptions->setOverwrite(overwrite);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // readFile() gives "<missing>" when there is no file. Writing through the dangling link would
    // create "precious", which this check and the next would both notice.
    QCOMPARE(readFile(outside), dangling ? QByteArray("<missing>") : QByteArray("precious"));
    QCOMPARE(TestFiles::everything(elsewhere.path()),
             dangling ? QStringList() : QStringList{"precious"});
    // Asked with isSymLink(), which looks at the link itself. exists() follows the link and says
    // false for a dangling one, so it could not tell a kept link from a removed one.
    const QFileInfo target(local(QStringLiteral("a.txt")));
    if (overwrite && !skip) {
        QVERIFY(!target.isSymLink()); // the link itself was replaced
        QCOMPARE(readFile(target.filePath()), QByteArray("new!"));
    } else {
        QVERIFY(target.isSymLink());
        QCOMPARE(target.symLinkTarget(), outside);
    }
    // Under the rename policy even a dangling link counts as a taken name, so the download goes to
    // a.tx_ beside it.
    QCOMPARE(QFileInfo::exists(local(QStringLiteral("a.tx_"))), !skip && !overwrite);
    if (!skip && !overwrite)
        QCOMPARE(readFile(local(QStringLiteral("a.tx_"))), QByteArray("new!"));
    // Skipping is decided before a request is made, also for a dangling link, and counts as one
    // error.
    QCOMPARE(m_server->requestedPaths().size(), skip ? 0 : 1);
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : ") + (skip ? "1" : "0"));
}

void tst_Batch::cancelAllOnlyForSeveralFiles_data()
{
    QTest::addColumn<int>("files");
    QTest::addRow("one file") << 1;
    QTest::addRow("two files") << 2;
}

void tst_Batch::cancelAllOnlyForSeveralFiles()
{
    QFETCH(int, files);
    QList<bool> enabled;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        m_server->route(QStringLiteral("/dir/") + name, TestHttpServer::file("x"));
        addFile(name, name);
    }
    // The signal comes while a file is being fetched, when the transfer window should be up. The
    // lambda refers to a local list, so no request may arrive after the function returns;
    // runBatch() waits for the end of the run first.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        enabled << (frmTransfer::loaded() && frmTransfer::loaded()->cmdCancelAll->isEnabled());
    });
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // One sample for each request: {false} for one file, {true, true} for two. A missing transfer
    // window also gives false, so the two-file row checks that it is there.
    QCOMPARE(enabled, QList<bool>(files, files > 1));
}

void tst_Batch::logOfACompleteBatch()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("aaa"));
    // The second link leads outside the page's directory. The log then prints the whole link, not
    // the short name from the list.
    m_server->route(QStringLiteral("/x/b c.bin"), TestHttpServer::file("bbbb"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("/x/b c.bin"), QStringLiteral("b c.bin"));
    useLog();
    // Were the new log written behind the old text, the first line would not match and the
    // comparison would fail.
    writeFile(logPath(), QByteArray(10000, 'o')); // the last batch's log is replaced
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // Each file ends with a line holding one space. The end of the batch adds another before its
    // summary, so two of them follow the last file.
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ",
                "Copying file /x/b c.bin started at <T1>",
                "Copying file /x/b c.bin COMPLETED at <T1>", " ", " ", "All files copied"});
    // The option stays as it was.
    QVERIFY(objOptions->Log());
}

void tst_Batch::checkedFilesMarkedInTheWindow()
{
    // The page lists a SHA256SUMS the user did not select: it is read once, the good file
    // gets its mark, the corrupted one (one byte flipped) its mismatch; the report counts both.
    const QByteArray good = binary(5000, 4), bad = binary(6000, 5);
    QByteArray flipped = bad;
    // One bit changes and the length does not, so neither the size nor the status of the response
    // gives the damage away; only the checksum can.
    flipped[100] = char(flipped[100] ^ 1);
    m_server->route(QStringLiteral("/dir/good.bin"), TestHttpServer::file(good));
    m_server->route(QStringLiteral("/dir/bad.bin"), TestHttpServer::file(flipped));
    // The usual layout of such a list: the hash in hex, two spaces, the name. The line for bad.bin
    // holds the hash of the undamaged bytes, while the server sends the flipped ones.
    m_server->route(
        QStringLiteral("/dir/SHA256SUMS"),
        TestHttpServer::file(
            QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex() + "  good.bin\n" +
            QCryptographicHash::hash(bad, QCryptographicHash::Sha256).toHex() + "  bad.bin\n"));
    addFile(QStringLiteral("SHA256SUMS"), QStringLiteral("SHA256SUMS"), false);
    addFile(QStringLiteral("good.bin"), QStringLiteral("good.bin"));
    addFile(QStringLiteral("bad.bin"), QStringLiteral("bad.bin"));
    // One retry, so that the mismatch also shows what happens to a bad copy: the file is fetched a
    // second time before it is given up.
    objOptions->setRetries(1);
    useLog();
    QStringList marks;
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_main->cmdCopy_Click();
    // The run exists as soon as the click returns, which the connection below depends on.
    QVERIFY(m_main->batchRun());
    // After the window's own handler: what the mark shows once each file ended.
    connect(m_main->batchRun(), &BatchRun::fileEnded, this, [&] {
        // The window may be gone by the time a file ends, so the pointer is tested before its
        // label is read.
        if (frmTransfer *w = frmTransfer::loaded())
            marks << w->lblVerified->text();
    });
    QVERIFY(waitForBatch());
    VERIFY_PROMPT(*m_prompt);
    // Two marks although bad.bin was fetched twice: an attempt that is retried does not count as
    // the file's end. The figures in brackets are running totals, 1 and 0 first, then 1 and 1.
    QCOMPARE(marks,
             (QStringList{
                 QStringLiteral("\u2714 good.bin verified SHA-256 (1 verified, 0 mismatched)"),
                 QStringLiteral("\u2718 bad.bin: SHA-256 mismatch (1 verified, 1 mismatched)")}));
    // The list of hashes is fetched once and before the files, although it was not selected.
    // bad.bin appears twice, for its first try and its one retry.
    QCOMPARE(m_server->requestedPaths(),
             (QStringList{"/dir/SHA256SUMS", "/dir/good.bin", "/dir/bad.bin", "/dir/bad.bin"}));
    QCOMPARE(readFile(local("good.bin")), good);
    QVERIFY(!QFile::exists(local("bad.bin")));
    // The damaged bytes are kept under a name of their own, so nobody takes them for the file that
    // was asked for.
    QCOMPARE(readFile(local("bad.bin.corrupt")), flipped);
    const QString report = m_prompt->asked.last().text;
    // Two more lines follow the seven usual ones when files were checked. The mismatch counts both
    // as a general error and as a checksum error.
    QVERIFY2(report.endsWith(QLatin1String("Errors Detected  : 1\r\nFiles verified   : 1\r\n"
                                           "Checksum errors  : 1")),
             qPrintable(report));
    const QString log = QString::fromUtf8(readFile(logPath()));
    QVERIFY(log.contains(QLatin1String("Copying file good.bin COMPLETED at ")));
    QVERIFY(log.contains(QLatin1String(" (verified SHA-256)\r\n")));
    QVERIFY(log.contains(QLatin1String("Copying file bad.bin FAILED at ")));
    // Only the beginning of the reason is compared; the hash that follows is left out.
    QVERIFY(log.contains(QLatin1String("(SHA-256 mismatch: SHA256SUMS gives ")));
    verifyIdleAfterBatch();
}

void tst_Batch::failedFiles()
{
    m_server->route(QStringLiteral("/dir/ok.bin"), TestHttpServer::file("fine"));
    m_server->route(QStringLiteral("/dir/gone.bin"), TestHttpServer::status(404, "no such file"));
    TestHttpServer::Response dropped = TestHttpServer::file(QByteArray(50000, 'd'));
    // The server closes the connection after 1000 of the 50000 bytes it announced, so the client
    // can tell that the file is not whole.
    dropped.dropAfter = 1000;
    m_server->route(QStringLiteral("/dir/cut.bin"), dropped);
    // A file that was already there is untouched by a download that failed.
    objOptions->setOverwrite(true);
    // With overwrite on, the old file may be replaced, but only by a complete download. The 404
    // must leave "kept" in place.
    writeFile(local("gone.bin"), "kept");
    // A whole address as the key sends this entry to a port where nothing listens, which makes the
    // connection itself fail.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x.bin").arg(closedPort());
    addFile(QStringLiteral("gone.bin"), QStringLiteral("gone.bin"));
    // The listed name ".." cannot be a file name, so this entry fails over its name. The link
    // climbs out of the directory as well, and the check for "../evil" shows that nothing was
    // written there.
    addFile(QStringLiteral("../../evil"), QStringLiteral(".."));
    addFile(refused, QStringLiteral("x.bin"));
    addFile(QStringLiteral("cut.bin"), QStringLiteral("cut.bin"));
    addFile(QStringLiteral("ok.bin"), QStringLiteral("ok.bin"));
    useLog();

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local("gone.bin")), QByteArray("kept"));
    QVERIFY(!QFile::exists(local("x.bin")));
    QVERIFY(!QFile::exists(local("cut.bin")));
    QCOMPARE(readFile(local("ok.bin")), QByteArray("fine"));
    // Hidden files count too, so a part left over from cut.bin would make it three. The two are
    // gone.bin and ok.bin; the log lies in its own directory.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(!QFile::exists(QDir(m_dir->path()).absoluteFilePath("../evil")));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    // Four different failures, namely the status, the name, the refused connection and the cut
    // one, and none of them keeps ok.bin at the end from being fetched.
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 4"));
    // <ANY> stands where the reason depends on the system's or the network library's wording.
    // Where the program words it, the text is compared in full.
    compareLog({"File transfer of 5 started on <T1>", "", "Copying file gone.bin started at <T1>",
                "Copying file gone.bin FAILED at <T1> (HTTP 404 Not Found)", " ",
                "Copying file ../../evil started at <T1>",
                "Copying file ../../evil FAILED at <T1> (Bad file name or number: \"..\" is not a "
                "file name)",
                " ", "Copying file " + refused + " started at <T1>",
                "Copying file " + refused + " FAILED at <T1> (<ANY>)", " ",
                "Copying file cut.bin started at <T1>",
                "Copying file cut.bin FAILED at <T1> (<ANY>)", " ",
                "Copying file ok.bin started at <T1>", "Copying file ok.bin COMPLETED at <T1>", " ",
                " ", "4 files not copied"});
    verifyIdleAfterBatch();
}

void tst_Batch::singleCancel()
{
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 's'));
    // The server sends 2000 bytes and then goes quiet, so b.bin is sure to be still under way when
    // the button is pressed.
    stalled.stallAfter = 2000;
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), stalled);
    m_server->route(QStringLiteral("/dir/c.bin"), TestHttpServer::file("c"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    addFile(QStringLiteral("c.bin"), QStringLiteral("c.bin"));
    useLog();
    bool reopened = false;
    // Starts at -1, a value the bar does not show, so a click that never came cannot pass for a
    // bar at 0.
    int progressAfterCancel = -1;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path == QLatin1String("/dir/b.bin")) {
            // The click waits a moment so that it happens outside the server's own signal and
            // after the first bytes have gone out.
            QTimer::singleShot(100, this, [&] {
                QVERIFY(frmTransfer::loaded());
                QVERIFY(frmTransfer::loaded()->cmdCancelAll->isEnabled());
                frmTransfer::loaded()->cmdCancel->click();
                progressAfterCancel = m_main->progressFiles->value();
            });
        } else if (path == QLatin1String("/dir/c.bin")) {
            // By the request for c.bin the transfer window must be up again, visible and naming
            // the new file; cancelling b.bin must not have closed it for good.
            frmTransfer *w = frmTransfer::loaded();
            reopened =
                w && w->isVisible() && w->lblStatus->text() == QLatin1String("Copying c.bin");
        }
    });
    // Queued ahead of the report's answer, which runBatch() adds: questions are answered in the
    // order they are expected.
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // The bar reads 0 right after the cancel and 3 at the end, so the cancelled file counts as
    // dealt with.
    QCOMPARE(progressAfterCancel, 0);
    QVERIFY(reopened);
    QCOMPARE(readFile(local("a.bin")), QByteArray("a"));
    QVERIFY(!QFile::exists(local("b.bin"))); // nothing half-written
    QCOMPARE(readFile(local("c.bin")), QByteArray("c"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // A file cancelled alone gets a closing line with its reason and the batch goes on. Cancel All
    // leaves the line out, as the next test shows.
    compareLog({"File transfer of 3 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Copying file b.bin started at <T1>",
                "Copying file b.bin FAILED at <T1> (Cancelled)", " ",
                "Copying file c.bin started at <T1>", "Copying file c.bin COMPLETED at <T1>", " ",
                " ", "1 file not copied"});
    QCOMPARE(m_main->progressFiles->value(), 3);
    verifyIdleAfterBatch();
}

void tst_Batch::cancelAllDuringRequest()
{
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 's'));
    stalled.stallAfter = 2000;
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), stalled);
    m_server->route(QStringLiteral("/dir/c.bin"), TestHttpServer::file("c"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    addFile(QStringLiteral("c.bin"), QStringLiteral("c.bin"));
    useLog();
    // The sound is on to show that a cancelled batch also gets past its playing and on to the
    // report.
    objOptions->setPlaySound(true);
    objOptions->setSoundFile(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav"));
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path == QLatin1String("/dir/b.bin"))
            QTimer::singleShot(100, this, [] {
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // c.bin was waiting its turn and is never asked for.
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/dir/a.bin", "/dir/b.bin"}));
    QVERIFY(!QFile::exists(local("b.bin")));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    // One error, for b.bin, while the log says "2 files not copied": that figure is what is
    // missing from the three, so it takes in c.bin, which never began.
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // b.bin has its started line and no closing one; the summary follows directly.
    compareLog({"File transfer of 3 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Copying file b.bin started at <T1>",
                " ", "2 files not copied"});
    verifyIdleAfterBatch(); // the sound's end was reached too
}

void tst_Batch::cancelAllBetweenFiles()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file("b"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    useLog();
    // The file list is refreshed after the file, while no request runs.
    bool clicked = false;
    // Rows come into the local list when it is refreshed after a.bin, which is the moment between
    // two files. The flag keeps later rows from pressing the button again, and the test for the
    // window ignores refreshes outside the transfer.
    connect(m_main->fileLocal->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        if (clicked || !frmTransfer::loaded())
            return;
        clicked = true;
        // Proves that the click really falls between requests; with one under way this would only
        // repeat the test before.
        QVERIFY(!m_main->HTTPClient->Busy());
        frmTransfer::loaded()->cmdCancelAll->click();
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QVERIFY(clicked);
    // b.bin must not be asked for, although no request was there to be stopped.
    QCOMPARE(m_server->requestedPaths(), QStringList{"/dir/a.bin"});
    // The cancel comes before a.bin is added to the totals, so the report gives 0 files while the
    // log shows it as COMPLETED.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 0"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
    // With no file running, the log gets a line of its own for the cancel, with the shorter form
    // of the time.
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Transfer cancelled on <T2>", " ",
                "1 file not copied"});
    verifyIdleAfterBatch();
}

void tst_Batch::cancelAllAnsweredNo()
{
    TestHttpServer::Response slow = TestHttpServer::file(QByteArray(20000, 's'));
    // 20 pieces of 1000 bytes, 50 ms apart, take about a second, and the click comes 50 ms after
    // the request. The question is therefore asked and answered while data is still arriving.
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 50; // still arriving when the button is pressed
    m_server->route(QStringLiteral("/dir/a.bin"), slow);
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file("b"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path == QLatin1String("/dir/a.bin"))
            QTimer::singleShot(50, this, [] {
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::No);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local("a.bin")), QByteArray(20000, 's'));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    // 20000 bytes of a.bin and 1 of b.bin: answering No loses nothing that came in while the
    // question was up.
    QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : 20,001"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
}

void tst_Batch::minimisedWindow()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file("b"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    m_main->showMinimized();
    // The window system reports the change in its own time, so the state is waited for. Starting
    // the batch sooner could still find a normal window.
    QTRY_VERIFY(m_main->isMinimisedState());
    QStringList seen;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        frmTransfer *w = frmTransfer::loaded();
        // Two strings for each request: the transfer window's caption and the panel of the main
        // window. "<unloaded>" keeps a missing window apart from one with an empty caption.
        seen << (w ? w->lblStatus->text() : QStringLiteral("<unloaded>"))
             << m_main->pnlStatus->panelText(3);
    });
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // Two files give two pairs. While the window is minimised, neither text is changed to name the
    // file.
    QCOMPARE(seen, (QStringList{"", "Tessarin", "", "Tessarin"}));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b")); // the batch itself went on
}

void tst_Batch::logOnWithEmptyLogFile()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setLog(true);
    objOptions->setLogFile(QString());
    // Taken beforehand, so the comparison after the run shows that the download is the only new
    // entry and that no log was written under some other name.
    const QStringList before =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // A log without a file name cannot be kept, so the batch switches the option off and runs on
    // without asking.
    QVERIFY(!objOptions->Log());
    // In memory only: the settings store has not been written.
    QVERIFY(!QFile::exists(m_settings->filePath()));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             before + QStringList{"a.bin"});
    QCOMPARE(readFile(local("a.bin")), QByteArray("a"));
}

void tst_Batch::logThatCannotBeOpened()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setLog(true);
    // The directory "missing" is never created, so opening the log fails before the first file.
    objOptions->setLogFile(m_dir->filePath(QStringLiteral("missing/transfer.log")));
    // One box with the reason; after Ignore the batch runs without a log.
    m_prompt->expect(QStringLiteral("Path not found"), Prompt::Ignore);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->asked.first().title, QStringLiteral("Tessarin Error"));
    // The message ends with the place the error came from, here the click that started the batch.
    QVERIFY(m_prompt->asked.first().text.endsWith(QLatin1String(": frmClient: cmdCopy_Click")));
    QCOMPARE(readFile(local("a.bin")), QByteArray("a"));
    // Ignore costs only the log; the file is fetched and counted as usual.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    verifyIdleAfterBatch();
}

void tst_Batch::abortLeavesTheWindowUsable()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setLog(true);
    objOptions->setLogFile(m_dir->filePath(QStringLiteral("missing/transfer.log")));
    m_prompt->expect(QStringLiteral("Path not found"), Prompt::Abort);
    // After Abort there is no report, so runBatch() would wait in vain for its question to be
    // asked; this helper queues nothing.
    copyAndWait();
    VERIFY_PROMPT(*m_prompt); // left at once: no report
    QVERIFY(m_server->requestedPaths().isEmpty());
    // Abort leaves the batch half-way through its start. What had been switched by then has to be
    // put back on this path too.
    QVERIFY(!m_main->TransferActive);
    QVERIFY(!frmTransfer::loaded());
    QVERIFY(m_main->cmdCopy->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // The next site request collects its page again.
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page("<a href=\"a.bin\">a</a>"));
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    // The page has been read when this call returns, so its text can be checked at once. Left in
    // the state of a batch, the window would not collect it.
    m_main->cmdConnect_Click();
    QVERIFY(m_main->ResponseText.contains(QLatin1String("a.bin")));
}

void tst_Batch::soundNeverHangs_data()
{
    QTest::addColumn<QString>("file");
    // One playable file and three that cannot be played: wrong content, no such file and no name.
    // The batch must come to its end with each.
    QTest::addRow("the shipped chime")
        << QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav");
    QTest::addRow("not a wave file") << QStringLiteral(TESSARIN_SOURCE_DIR "/resources/mv.an");
    QTest::addRow("missing file") << QStringLiteral("/nonexistent/Complete.wav");
    QTest::addRow("no file named") << QString();
}

void tst_Batch::soundNeverHangs()
{
    QFETCH(QString, file);
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setPlaySound(true);
    objOptions->setSoundFile(file);
    // Twice in a row: the player is configured anew each time.
    runBatch();
    // The same entry again; under the rename policy the second copy goes beside the first, so the
    // repeat raises no question.
    runBatch();
    VERIFY_PROMPT(*m_prompt); // no box, whatever the file
    verifyIdleAfterBatch();
}

void tst_Batch::clipLength()
{
    QCOMPARE(SoundPlayer::clipLength(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav")),
             qint64(900));
    // -1 stands for a length that cannot be told, whether the file is no wave file or does not
    // exist.
    QCOMPARE(SoundPlayer::clipLength(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/mv.an")), -1);
    QCOMPARE(SoundPlayer::clipLength(QStringLiteral("/nonexistent.wav")), -1);
    // A header that claims more sound than the file holds counts what is there.
    QByteArray wav = readFile(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav"));
    // 22050 samples of 2 bytes are 44100 bytes a second, and a tenth of that is 4410. With the 44
    // bytes of header the file is 4454 bytes long, while the header still announces the full clip.
    wav.truncate(44 + 22050 * 2 / 10); // 100 ms of 16-bit mono at 22050 Hz
    writeFile(local("short.wav"), wav);
    QCOMPARE(SoundPlayer::clipLength(local("short.wav")), qint64(100));
    SoundPlayer player;
    // Asked only where there is no audio output. With one, the result depends on the machine.
    if (!SoundPlayer::hasAudioOutput())
        QVERIFY(!player.playToEnd(local("short.wav"))); // nothing to play on: at once
}

void tst_Batch::endToEndThroughTheMainWindow()
{
    const QByteArray a = binary(3000, 5), b = binary(1500, 6);
    m_server->route(QStringLiteral("/site/"),
                    TestHttpServer::page("<html><body>\n"
                                         "<a href=\"a.bin\">a</a>\n"
                                         "<a href=\"docs/\">docs</a>\n"
                                         "<a href=\"b%20c.bin\">b c</a>\n"
                                         "<a href=\"more.html\">more</a>\n"
                                         "<a href=\"unwanted.bin\">u</a>\n"
                                         "</body></html>\n"));
    m_server->route(QStringLiteral("/site/a.bin"), TestHttpServer::file(a));
    m_server->route(QStringLiteral("/site/b c.bin"), TestHttpServer::file(b));
    // Takes back the addresses that init() set by hand, so here they can only come from connecting
    // to the page.
    m_main->PageURL = QUrl();
    m_main->CurrentURL.clear();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/site/")).toString());
    m_main->cmdConnect_Click();
    VERIFY_PROMPT(*m_prompt);

    QTreeView *list = m_main->lvwRemoteFiles;
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    // The names are looked up by their place in this list next; a missing one would give row -1
    // and a click on nothing.
    QVERIFY2(shown.contains("a.bin") && shown.contains("b c.bin") && shown.contains("docs/"),
             qPrintable(shown.join(", ")));
    auto rowOf = [&](const QString &text) { return int(shown.indexOf(text)); };
    // The user's selection: two files and a directory, which the batch passes over.
    for (const QString &text :
         {QStringLiteral("a.bin"), QStringLiteral("docs/"), QStringLiteral("b c.bin")}) {
        // visualRect() gives coordinates within the viewport, so the click goes there. Ctrl adds
        // the row to the selection where a plain click would replace it.
        const QRect r = list->visualRect(list->model()->index(rowOf(text), 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
    QVERIFY(m_main->cmdCopy->isEnabled());

    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    // Forgets the request for the page, so that the list below holds the batch's requests alone.
    m_server->clearRequests();
    QTest::mouseClick(m_main->cmdCopy, Qt::LeftButton);
    QVERIFY(waitForBatch());
    QVERIFY2(!m_server->requestedPaths().isEmpty(),
             "clicking \"<< Copy\" started no batch: the button is not connected to cmdCopy_Click");
    VERIFY_PROMPT(*m_prompt);

    // The directory was selected and passed over; the page and unwanted.bin were not selected. The
    // links are fetched in the page's order, with the space decoded.
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/site/a.bin", "/site/b c.bin"}));
    QCOMPARE(readFile(local("a.bin")), a);
    QCOMPARE(readFile(local("b c.bin")), b);
    QCOMPARE(m_prompt->asked.last().text,
             QStringLiteral("Transfer Report\r\n===============\r\n\r\n"
                            "Files transfered : 2\r\n"
                            "Bytes transfered : 4,500\r\n"
                            "Time Taken (mins): %1\r\n"
                            "Errors Detected  : 0")
                 .arg(reportLine(m_prompt->asked.last().text, 6).mid(19)));
    QCOMPARE(m_main->fileLocal->count(), 2);
    verifyIdleAfterBatch();

    // The files were no pages: the listed page is still there to filter and re-parse.
    QVERIFY(m_main->ResponseText.contains(QStringLiteral("unwanted.bin")));
    // Parsing again works from the page's stored text, without a new request. The same number of
    // entries shows that the batch did not overwrite that text.
    const int listed = m_main->remoteEntries->count();
    m_main->itmParseAgain_Click();
    QCOMPARE(m_main->remoteEntries->count(), listed);
    VERIFY_PROMPT(*m_prompt); // no "Cannot read remote site data" question
}

// Links that name no file ("get/latest") arrive under the names their responses give
// (Content-Disposition); a name the server gives that may not be used leaves the file under
// its link's name, as does a response without one. The log names both.
void tst_Batch::serverNamesTheFiles()
{
    const QByteArray report = binary(5000, 1);
    const QByteArray rates = binary(3000, 2);
    const QByteArray plain = binary(2000, 3);
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page("<a href=\"get/latest\">a</a>\n"
                                                                  "<a href=\"get/euro\">b</a>\n"
                                                                  "<a href=\"get/evil\">c</a>\n"
                                                                  "<a href=\"plain.bin\">d</a>\n"));
    // Served under the name the response gives, never the link's.
    const auto named = [](const QByteArray &body, const QByteArray &disposition) {
        TestHttpServer::Response response = TestHttpServer::file(body);
        response.headers.append(QPair<QByteArray, QByteArray>("Content-Disposition", disposition));
        return response;
    };
    m_server->route(QStringLiteral("/dir/get/latest"),
                    named(report, "attachment; filename=\"report-2026.pdf\""));
    m_server->route(QStringLiteral("/dir/get/euro"),
                    named(rates, "attachment; filename*=UTF-8''%E2%82%AC%20rates.csv"));
    // ".." would be a directory, not a file. The name is turned down and the last part of the
    // link, "evil", takes its place.
    m_server->route(QStringLiteral("/dir/get/evil"), named("never", "attachment; filename=\"..\""));
    m_server->route(QStringLiteral("/dir/plain.bin"), TestHttpServer::file(plain));
    objOptions->setSimultaneousTransfers(1);
    useLog();

    // Cleared so that relative links are resolved against the page just loaded and not against the
    // address from init().
    m_main->PageURL = QUrl();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    m_main->cmdConnect_Click();
    QCOMPARE(m_main->remoteEntries->count(), 4);
    for (int row = 0; row < 4; ++row)
        m_main->remoteEntries->setSelected(row, true);
    const QString text = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local(QStringLiteral("report-2026.pdf"))), report);
    QCOMPARE(readFile(local(QStringLiteral("\u20ac rates.csv"))), rates);
    QCOMPARE(readFile(local(QStringLiteral("plain.bin"))), plain);
    QCOMPARE(readFile(local(QStringLiteral("evil"))), QByteArray("never"));
    // Files only, so the log's directory is left out. Sorting goes by character code, which puts
    // the euro sign behind the Latin letters.
    QStringList onDisk = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort();
    QCOMPARE(onDisk, (QStringList{"evil", "plain.bin", "report-2026.pdf", "\u20ac rates.csv"}));
    QCOMPARE(reportLine(text, 4), QStringLiteral("Files transfered : 4"));
    // A refused name is no error: the file arrives under the other name and its log line gives the
    // reason.
    QCOMPARE(reportLine(text, 7), QStringLiteral("Errors Detected  : 0"));
    compareLog({"File transfer of 4 started on <T1>", "", "Copying file get/latest started at <T1>",
                "Copying file get/latest COMPLETED at <T1> (stored as report-2026.pdf)", " ",
                "Copying file get/euro started at <T1>",
                "Copying file get/euro COMPLETED at <T1> (stored as \u20ac rates.csv)", " ",
                "Copying file get/evil started at <T1>",
                "Copying file get/evil COMPLETED at <T1> (the server's name \"..\" refused, "
                "stored under the link's name)",
                " ", "Copying file plain.bin started at <T1>",
                "Copying file plain.bin COMPLETED at <T1>", " ", " ", "All files copied"});
}

// A listing page as real servers write it (nginx's, Apache's and Python's escaping mixed):
// the files are listed and stored under their decoded names, each request carries the
// link's escapes, and names that are unsafe as they stand are refused or made safe.
void tst_Batch::namesFromAServerListing()
{
    // One row feeds the page, the route, the expected list, the file on disk and the log, so a new
    // name needs only a new row here and its target in the list of requests.
    struct File {
        const char *href; // as the page writes it
        QString name;     // listed as
        QString stored;   // stored under; empty: refused
    };
    // Names are decoded once: "percent%2541.txt" becomes "percent%41.txt", and a second pass would
    // make it "percentA.txt". "&amp;" is undone as HTML first. A leading dot becomes an underscore
    // on disk, and the name with a line break is refused.
    const QList<File> files = {
        {"C%23%20notes.txt", QStringLiteral("C# notes.txt"), QStringLiteral("C# notes.tx_")},
        {"100%25%20real.bin", QStringLiteral("100% real.bin"), QStringLiteral("100% real.bin")},
        {"what%3f.bin", QStringLiteral("what?.bin"), QStringLiteral("what?.bin")},
        {"x&amp;y.txt", QStringLiteral("x&y.txt"), QStringLiteral("x&y.txt")},
        {"plus%2Bsign.txt", QStringLiteral("plus+sign.txt"), QStringLiteral("plus+sign.txt")},
        {"a;b%3Bc.txt", QStringLiteral("a;b;c.txt"), QStringLiteral("a;b;c.txt")},
        {"%3Cb%3Ebold.bin", QStringLiteral("<b>bold.bin"), QStringLiteral("<b>bold.bin")},
        {"percent%2541.txt", QStringLiteral("percent%41.txt"), QStringLiteral("percent%41.txt")},
        {"caps%41%7a.txt", QStringLiteral("capsAz.txt"), QStringLiteral("capsAz.txt")},
        {"%C3%A9t%C3%A9.bin", QStringLiteral("\u00e9t\u00e9.bin"),
         QStringLiteral("\u00e9t\u00e9.bin")},
        {"back%5Cslash.txt", QStringLiteral("back\\slash.txt"), QStringLiteral("back\\slash.txt")},
        {".bashrc", QStringLiteral(".bashrc"), QStringLiteral("_bashrc")},
        {"new%0Aline.bin", QStringLiteral("new\nline.bin"), QString()},
    };
    QByteArray page = "<html><body><pre>\n";
    QHash<QString, QByteArray> content;
    int seed = 1;
    for (const File &f : files) {
        page += "<a href=\"" + QByteArray(f.href) + "\">x</a>\n";
        // Size and pattern both depend on the seed: 1037 bytes for the first file, 1074 for the
        // second. A body stored under the wrong name cannot match.
        const QByteArray bytes = binary(1000 + 37 * seed, seed);
        ++seed;
        content.insert(f.name, bytes);
        // Routes are found by the decoded path, so one route answers whichever way the link is
        // escaped.
        m_server->route(QStringLiteral("/dir/") + f.name, TestHttpServer::file(bytes));
    }
    page += "</pre></body></html>\n";
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page(page));
    // An older "C# notes.txt" is kept; the new one goes beside it (rename policy).
    writeFile(local(QStringLiteral("C# notes.txt")), "older");
    useLog();

    m_main->PageURL = QUrl();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    m_main->cmdConnect_Click();
    QStringList listed;
    for (const RemoteEntry &e : m_main->remoteEntries->entries())
        listed << e.text;
    QStringList names;
    for (const File &f : files)
        names << f.name;
    // Same names in the same order as in the page, the one with the line break included: it is
    // listed and refused only when it is to be stored.
    QCOMPARE(listed, names);
    // Every file, chosen as the user does: into the list, then Ctrl+A.
    QVERIFY(UserInput::activate(m_main.get()));
    UserInput::click(m_main->lvwRemoteFiles);
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    // All 13 count as files to transfer, the refused one too, which is why the log begins with 13
    // and the report ends with one error.
    QCOMPARE(TransferRules::transferableCount(m_main->remoteEntries->entries()),
             qsizetype(files.size()));

    m_server->clearRequests();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // The requests: the links' own escapes as written (as a browser sends them), the refused
    // name never.
    QStringList targets;
    // Uses the raw target as it was sent. The decoded paths would look the same for "%3f" and
    // "%3F" and hide an address that was escaped anew.
    for (const auto &r : m_server->requests())
        targets << QString::fromLatin1(r.target);
    // Twelve targets for 13 links. The lower-case "%3f" and "%7a" stay as the page had them, and a
    // needless escape such as "%41" is not undone.
    QCOMPARE(targets,
             (QStringList{"/dir/C%23%20notes.txt", "/dir/100%25%20real.bin", "/dir/what%3f.bin",
                          "/dir/x&y.txt", "/dir/plus%2Bsign.txt", "/dir/a;b%3Bc.txt",
                          "/dir/%3Cb%3Ebold.bin", "/dir/percent%2541.txt", "/dir/caps%41%7a.txt",
                          "/dir/%C3%A9t%C3%A9.bin", "/dir/back%5Cslash.txt", "/dir/.bashrc"}));
    // The files, byte for byte, and nothing else.
    QStringList expectedOnDisk = {QStringLiteral("C# notes.txt")};
    for (const File &f : files) {
        if (f.stored.isEmpty())
            continue;
        QCOMPARE(readFile(local(f.stored)), content.value(f.name));
        expectedOnDisk << f.stored;
    }
    QCOMPARE(readFile(local(QStringLiteral("C# notes.txt"))), QByteArray("older"));
    QStringList onDisk = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort();
    expectedOnDisk.sort();
    QCOMPARE(onDisk, expectedOnDisk);

    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 12"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    QStringList log = {"File transfer of 13 started on <T1>", ""};
    for (const File &f : files) {
        // The log shows names in their visible form, which matters for the one with a line break:
        // written raw it would split its line.
        const QString name = RemoteName::visible(f.name);
        log << "Copying file " + name + " started at <T1>";
        // The three ways a file can end in this log: refused, stored under a changed name, or
        // stored under its listed name, which needs no remark.
        if (f.stored.isEmpty())
            log << "Copying file " + name + " FAILED at <T1> (Bad file name or number: \"" + name +
                       "\" is not a file name)";
        else if (f.stored != f.name) // a leading "." or the rename policy
            log << "Copying file " + name + " COMPLETED at <T1> (stored as " + f.stored + ")";
        else
            log << "Copying file " + name + " COMPLETED at <T1>";
        log << " ";
    }
    compareLog(log << " "
                   << "1 file not copied");
}

void tst_Batch::fetchesInTheOrderShown()
{
    // Mixed case and numbers of different length, in an order that is neither sorted up nor down,
    // so page order and sort order cannot be confused.
    const QStringList names{"b10.bin", "B2.bin", "a1.bin", "c.bin", "a10.bin"};
    QByteArray listing = "<html><body>\n<a href=\"sub/\">sub</a>\n";
    for (const QString &name : names) {
        listing += "<a href=\"" + name.toUtf8() + "\">" + name.toUtf8() + "</a>\n";
        m_server->route(QStringLiteral("/site/") + name, TestHttpServer::file(name.toUtf8()));
    }
    m_server->route(QStringLiteral("/site/"), TestHttpServer::page(listing + "</body></html>"));
    m_main->PageURL = QUrl();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/site/")).toString());
    m_main->cmdConnect_Click();
    VERIFY_PROMPT(*m_prompt);

    QTreeView *list = m_main->lvwRemoteFiles;
    QHeaderView *header = list->header();
    // A point 10 pixels into the first column's header, clear of the edge where a press would
    // resize the column.
    const QPoint nameHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
    auto shown = [list](int column) {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, column).data().toString();
        return texts;
    };
    // Sorted by name, down: the directory first, then the files from the last name.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
    // Numbers compare by value and case is ignored: going down, b10 comes before B2 and a10 before
    // a1. Plain character order would place them differently.
    const QStringList order{"c.bin", "b10.bin", "B2.bin", "a10.bin", "a1.bin"};
    QCOMPARE(shown(0), QStringList{"sub/"} + order);
    // Read before the list is sorted again; the directory's row is dropped, as it is not fetched.
    const QStringList urls = shown(1).mid(1);

    // Everything selected from the keyboard.
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    // A click in a row gives the list the keyboard focus that Ctrl+A needs.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    // Five files and the directory; the batch passes over the latter and logs 5.
    QCOMPARE(m_main->pnlStatus->note(), QStringLiteral("6 entries, 6 selected"));

    // While the first file arrives the user sorts the list again: the batch keeps the
    // order it started with.
    bool resorted = false;
    // The handler runs when the first request arrives, with the batch already under way. This
    // third click on the header ends the sorting.
    m_server->route(QStringLiteral("/site/c.bin"), [&](const TestHttpServer::Request &) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
        resorted = true;
        return TestHttpServer::file("c.bin");
    });
    useLog();
    m_server->clearRequests();
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    QTest::mouseClick(m_main->cmdCopy, Qt::LeftButton);
    QVERIFY(waitForBatch());
    VERIFY_PROMPT(*m_prompt);
    // Without this, a handler that never ran would leave the order unchanged and the test would
    // pass without showing anything.
    QVERIFY(resorted);
    QCOMPARE(shown(0).mid(1), names); // the page's order again, as the user asked

    QStringList paths, fetched;
    for (const QString &name : order)
        paths << QStringLiteral("/site/") + name;
    QCOMPARE(m_server->requestedPaths(), paths);
    // Each file came from the URL its row showed.
    for (const TestHttpServer::Request &r : m_server->requests())
        fetched << m_server->url(QString::fromLatin1(r.target)).toString();
    // Rows and requests are compared pair by pair, which catches a batch that takes the right
    // names with the addresses of other rows.
    QCOMPARE(fetched, urls);
    for (const QString &name : order)
        QCOMPARE(readFile(local(name)), name.toUtf8());

    QStringList log{"File transfer of 5 started on <T1>", ""};
    for (const QString &name : order)
        log << QStringLiteral("Copying file %1 started at <T1>").arg(name)
            << QStringLiteral("Copying file %1 COMPLETED at <T1>").arg(name) << " ";
    log << " "
        << "All files copied";
    compareLog(log);
    verifyIdleAfterBatch();
}

// Several files at once through the window: every file whole, never more requests at once
// than the option says (and that many used), the files asked for in the list's order, each
// file's lines together in the log in the order the files ended, the main bar counting
// finished files, the transfer window showing the files running.
// With several at once, "Copying" names a file still arriving: the slow file begun first
// is named again once the quick one begun after it has ended.
void tst_Batch::captionNamesAFileStillArriving()
{
    objOptions->setSimultaneousTransfers(2);
    TestHttpServer::Response slow = TestHttpServer::file(TestHttpServer::generatedData(1, 40000));
    // 40 pieces, 20 ms apart, take about 0.8 s, long enough for quick.bin to begin and end in the
    // meantime.
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 20;
    m_server->route(QStringLiteral("/dir/slow.bin"), slow);
    m_server->route(QStringLiteral("/dir/quick.bin"), TestHttpServer::file("quick"));
    addFile(QStringLiteral("slow.bin"), QStringLiteral("slow.bin"));
    addFile(QStringLiteral("quick.bin"), QStringLiteral("quick.bin"));

    QStringList afterQuick; // the captions seen once quick.bin is on the disk
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        frmTransfer *w = frmTransfer::loaded();
        // The file shows up under its own name once it is complete, so from then on only slow.bin
        // is still arriving.
        if (w && QFileInfo::exists(local(QStringLiteral("quick.bin"))))
            afterQuick << w->lblStatus->text();
    });
    watch.start();
    runBatch();
    watch.stop();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local(QStringLiteral("slow.bin"))), TestHttpServer::generatedData(1, 40000));
    QVERIFY2(!afterQuick.isEmpty(), "the slow file ended before the quick one");
    // Only the last caption is compared: the first samples may be taken before the window has
    // caught up with the end of quick.bin.
    QCOMPARE(afterQuick.last(), QStringLiteral("Copying slow.bin"));
}

void tst_Batch::severalAtOnce()
{
    objOptions->setSimultaneousTransfers(4);
    const int count = 10;
    QStringList order;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        // Sizes that make later files end before earlier ones.
        TestHttpServer::Response r =
            TestHttpServer::file(TestHttpServer::generatedData(i, 4000 + 3000 * ((i * 7) % 5)));
        // Sizes follow (i * 7) % 5: f0 to f4 have 4000, 10000, 16000, 7000 and 13000 bytes, then
        // it repeats. At 1000 bytes every 10 ms, f3 is done before f1 and f2, which were begun
        // earlier.
        r.chunkSize = 1000;
        r.chunkDelayMs = 10;
        m_server->route(QStringLiteral("/dir/") + name, r);
        addFile(name, name);
        order << QStringLiteral("/dir/") + name;
    }
    useLog();
    int mostRows = 0;
    QList<int> bar;
    // Sampled at each request: the bar's value, to be checked for going backwards, and the number
    // of rows in the transfer window, of which the largest is kept.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        bar << m_main->progressFiles->value();
        if (frmTransfer *w = frmTransfer::loaded())
            mostRows = qMax(mostRows, w->files->rowCount());
    });
    // While the report is up, the status shows the whole of the file that arrived last, as
    // a single download ends, not a figure from before its end.
    QString statusAtReport;
    // The callback runs while the report is on the screen; after it is closed the status says "All
    // Done" and the figure is gone.
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok,
                     [&] { statusAtReport = m_main->pnlStatus->panelText(1); });
    // The report is already queued above with its callback, so the helper that queues none is
    // used.
    copyAndWait();
    const QString report = m_prompt->asked.isEmpty() ? QString() : m_prompt->asked.last().text;
    VERIFY_PROMPT(*m_prompt);
    const QRegularExpressionMatch whole =
        QRegularExpression(QStringLiteral("^Status : Transferred (\\d+) of (\\d+)$"))
            .match(statusAtReport);
    // Both figures must be equal and the size one that was served: less 4000, it divides by 3000.
    // A total over several files, such as 4000 + 10000, would fail that.
    QVERIFY2(whole.hasMatch() && whole.captured(1) == whole.captured(2) &&
                 (whole.captured(1).toInt() - 4000) % 3000 == 0,
             qPrintable(statusAtReport));

    QCOMPARE(m_server->requestedPaths(), order);
    // Exactly 4: fewer would mean that slots stay unused, more that the limit is broken.
    QCOMPARE(m_server->maxInFlight(), 4);
    QVERIFY2(mostRows >= 2, qPrintable(QString::number(mostRows)));
    for (int i = 0; i < count; ++i)
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 4000 + 3000 * ((i * 7) % 5)));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 10"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
    QCOMPARE(m_main->progressFiles->value(), count);
    // Finished files can only increase, and not beyond the ten there are.
    for (int i = 1; i < bar.size(); ++i)
        QVERIFY(bar[i] >= bar[i - 1] && bar[i] <= count);

    // Each file's three lines together; the files in the order they ended.
    const QStringList lines =
        QString::fromUtf8(readFile(logPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One heading, three lines for each of the ten files and two at the end: 33. The lines with a
    // single space are not empty and so stay in the list.
    QCOMPARE(lines.size(), 1 + 3 * count + 2); // the empty line is skipped here
    QStringList ended;
    for (int i = 0; i < count; ++i) {
        const QString started = lines[1 + 3 * i];
        // The third word of the line is the name, which works because these names hold no spaces.
        // Building both expected lines from it proves that they belong to the same file.
        const QString name = started.section(QLatin1Char(' '), 2, 2);
        QVERIFY2(started.startsWith(QStringLiteral("Copying file ") + name +
                                    QStringLiteral(" started at ")),
                 qPrintable(started));
        QVERIFY2(lines[2 + 3 * i].startsWith(QStringLiteral("Copying file ") + name +
                                             QStringLiteral(" COMPLETED at ")),
                 qPrintable(lines[2 + 3 * i]));
        QCOMPARE(lines[3 + 3 * i], QStringLiteral(" "));
        ended << name;
    }
    // With one digit in each name, sorted order is the order of the list. The comparison shows
    // that each file ended exactly once.
    QStringList sorted = ended;
    sorted.sort();
    QCOMPARE(sorted, QStringList(order).replaceInStrings(QStringLiteral("/dir/"), QString()));
    QVERIFY2(ended != sorted, "no file ended before an earlier one: the test shows nothing");
    verifyIdleAfterBatch();
}

// A file whose connection drops half-way is tried again and asks only for the rest; the
// log says so between its start and its end.
void tst_Batch::retriedFileIsResumed()
{
    objOptions->setRetries(2);
    const QByteArray bytes = TestHttpServer::generatedData(11, 120'000);
    int asked = 0;
    // The answer depends on how often it was asked: the first time the connection drops half-way,
    // the second time the file comes whole. The ETag and the support for ranges let the client ask
    // for the rest of the same file.
    m_server->route(QStringLiteral("/dir/big.bin"), [&](const TestHttpServer::Request &) {
        TestHttpServer::Response r = TestHttpServer::file(bytes);
        r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"e1\"")));
        r.ranges = true;
        if (asked++ == 0)
            r.dropAfter = 60'000;
        return r;
    });
    addFile(QStringLiteral("big.bin"), QStringLiteral("big.bin"));
    useLog();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local("big.bin")), bytes);
    QCOMPARE(m_server->requests().size(), 2);
    // The 60000 bytes received have the numbers 0 to 59999, so the rest begins at 60000.
    QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=60000-"));
    // Looks at hidden files as well: once the file is whole, nothing of its earlier part remains.
    QCOMPARE(TestFiles::everything(m_dir->path()), (QStringList{"big.bin", "log"}));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    // The file's full size, with the first half not counted twice over the two tries.
    QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : 120,000"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
    // The retry is noted between the start and the end and says how much had come. It is no error,
    // so the batch still ends with "All files copied".
    compareLog({"File transfer of 1 started on <T1>", "", "Copying file big.bin started at <T1>",
                "Copying file big.bin RETRY 1 of 2 at <T1> (Connection closed by the server "
                "after 60000 of 120000 bytes; next try in 1 s)",
                "Copying file big.bin COMPLETED at <T1>", " ", " ", "All files copied"});
    verifyIdleAfterBatch();
}

// A file that failed for good is kept, hidden: the local list, the log and the report count
// no such file. The next batch of the same file asks for the rest.
void tst_Batch::brokenFileIsFinishedByTheNextBatch()
{
    const QByteArray bytes = TestHttpServer::generatedData(12, 90'000);
    TestHttpServer::Response broken = TestHttpServer::file(bytes);
    broken.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"e2\"")));
    broken.ranges = true;
    // With no retries set by init(), the first break at 30000 of 90000 bytes is final.
    broken.dropAfter = 30'000;
    m_server->route(QStringLiteral("/dir/a.bin"), broken);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    useLog();
    QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 0"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // The user's list leaves the hidden part out; it must not look like a finished download.
    QCOMPARE(m_main->fileLocal->count(), 0);
    QVERIFY(!QFileInfo::exists(local("a.bin")));
    // The part and its description, both hidden.
    const QStringList hidden = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(hidden.size(), 2);
    for (const QString &name : hidden)
        QVERIFY(name.startsWith(QLatin1Char('.')));

    // With -1 the connection is no longer dropped. The ETag is unchanged, which tells the client
    // that its part still belongs to this file.
    broken.dropAfter = -1;
    m_server->route(QStringLiteral("/dir/a.bin"), broken);
    report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(readFile(local("a.bin")), bytes);
    // The second batch starts where the first one broke off, although it knows of it only from
    // what was kept on the disk.
    QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=30000-"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    // Part and description are both gone once the file is complete.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bin"});
    QCOMPARE(m_main->fileLocal->count(), 1);
    verifyIdleAfterBatch();
}

// The button of one row during a batch of several at once: that file is cancelled (its
// lines say so), the others arrive, the window stays.
void tst_Batch::cancelOneOfSeveral()
{
    objOptions->setSimultaneousTransfers(3);
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) {
        // Each file is filled with the first letter of its own name, so mixed-up data would show.
        TestHttpServer::Response r = TestHttpServer::file(QByteArray(30000, name[0]));
        r.chunkSize = 1000;
        r.chunkDelayMs = 20;
        if (name[0] == 'b') {
            // b.bin stops after 2000 bytes and would hang until the time limit. The others need
            // about 0.6 s, so all three are running when the button is pressed after 150 ms.
            r.stallAfter = 2000;
            r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"b\"")));
        }
        m_server->route(QStringLiteral("/dir/") + QLatin1String(name), r);
        addFile(QLatin1String(name), QLatin1String(name));
    }
    useLog();
    bool clicked = false;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path != QLatin1String("/dir/b.bin"))
            return;
        QTimer::singleShot(150, this, [&] {
            frmTransfer *w = frmTransfer::loaded();
            QVERIFY(w);
            // The row is found by name, because its place depends on which files are running.
            for (int row = 0; row < w->files->rowCount(); ++row)
                if (w->files->files().at(row).name == QLatin1String("b.bin")) {
                    QVERIFY(UserInput::activate(w));
                    const QRect place = w->lstFiles->visualRect(w->files->index(row));
                    // The button is drawn by the delegate and is no widget, so its place is worked
                    // out from the row's rectangle and the click goes to the viewport.
                    UserInput::clickAt(w->lstFiles->viewport(),
                                       RunningFileDelegate::cancelRect(place).center());
                    clicked = true;
                    QCOMPARE(frmTransfer::loaded(), w);
                    return;
                }
        });
    });
    // The question names the file. That sets it apart from the one for Cancel All, which asks
    // without a name.
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel b.bin?"), Prompt::Yes);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(clicked);
    QCOMPARE(readFile(local("a.bin")), QByteArray(30000, 'a'));
    QCOMPARE(readFile(local("c.bin")), QByteArray(30000, 'c'));
    // Cancelled on purpose, b.bin leaves no part behind, although its ETag would have allowed it
    // to be resumed.
    QCOMPARE(TestFiles::everything(m_dir->path()), (QStringList{"a.bin", "c.bin", "log"}));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    const QString log = QString::fromUtf8(readFile(logPath()));
    // The file's lines stand directly behind one another. They are searched for anywhere in the
    // log, because the order in which the three end is not fixed.
    QVERIFY2(log.contains(QRegularExpression(
                 QStringLiteral("Copying file b.bin started at [^\r]+\r\nCopying file b.bin "
                                "FAILED at [^\r]+ \\(Cancelled\\)\r\n \r\n"))),
             qPrintable(log));
    verifyIdleAfterBatch();
}

// Cancel All while four files run: each of them ends with its beginning in the log and
// counts as an error; no further file is asked for.
void tst_Batch::cancelAllWhileSeveralRun()
{
    objOptions->setSimultaneousTransfers(4);
    for (int i = 0; i < 6; ++i) {
        TestHttpServer::Response r = TestHttpServer::file(QByteArray(100000, 's'));
        r.stallAfter = 1000;
        m_server->route(QStringLiteral("/dir/s%1.bin").arg(i), r);
        addFile(QStringLiteral("s%1.bin").arg(i), QStringLiteral("s%1.bin").arg(i));
    }
    useLog();
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        // The fourth request fills the last free place, so from here on four files run and two
        // wait.
        if (m_server->requests().size() == 4)
            QTimer::singleShot(100, this, [] {
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    // The places that the cancel sets free must not be given to s4.bin and s5.bin.
    QCOMPARE(m_server->requests().size(), 4);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 0"));
    // Four files were stopped and count as errors. The log's "6 files not copied" adds the two
    // that never began.
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 4"));
    compareLog({"File transfer of 6 started on <T1>", "", "Copying file s0.bin started at <T1>",
                "Copying file s1.bin started at <T1>", "Copying file s2.bin started at <T1>",
                "Copying file s3.bin started at <T1>", " ", "6 files not copied"});
    QCOMPARE(TestFiles::everything(m_dir->path()), QStringList{"log"});
    verifyIdleAfterBatch();
}

// Cancel All while the files wait to be tried again (the server asked for a minute): the
// waits end at once.
void tst_Batch::cancelAllWhileWaitingToRetry()
{
    objOptions->setSimultaneousTransfers(4);
    objOptions->setRetries(3);
    TestHttpServer::Response busy = TestHttpServer::status(503);
    // The server names a delay of 60 seconds, far longer than the test allows, so only a wait that
    // was cut short can pass.
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("60")));
    m_server->route(QStringLiteral("/dir/a.bin"), busy);
    m_server->route(QStringLiteral("/dir/b.bin"), busy);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    useLog();
    QElapsedTimer clock;
    qint64 clickedAt = -1;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        // After the second request both files have had their 503 or are about to; 300 ms later
        // both should be waiting.
        if (m_server->requests().size() == 2)
            QTimer::singleShot(300, this, [&] {
                // Two started and none running is the state this test is about: files that are
                // under way but have no request that could be aborted.
                QVERIFY(m_main->transferQueue->startedCount() == 2);
                QCOMPARE(m_main->transferQueue->runningCount(), 0); // both wait
                clickedAt = clock.elapsed();
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    clock.start();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(clickedAt >= 0);
    // Measured from the click to the end of the run, report included. Five seconds leaves room for
    // a slow machine and is still far from the 60.
    QVERIFY2(clock.elapsed() - clickedAt < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_server->requests().size(), 2);
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 2"));
    // Each file's retry stands below its start, even though the two ran at the same time: lines
    // are grouped by file.
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin RETRY 1 of 3 at <T1> (HTTP 503 Service Unavailable; next try "
                "in 60 s)",
                "Copying file b.bin started at <T1>",
                "Copying file b.bin RETRY 1 of 3 at <T1> (HTTP 503 Service Unavailable; next try "
                "in 60 s)",
                " ", "2 files not copied"});
    verifyIdleAfterBatch();
}

namespace {

// When each window is drawn (its update request reaches it), and when the transfer window's
// list of files draws itself.
class PaintTimes final : public QObject
{
public:
    PaintTimes() { m_clock.start(); }
    // Microseconds since the object was made, kept for each widget. The widgets serve only as
    // keys.
    QHash<QObject *, QList<qint64>> times;
    QPointer<QObject> list; // the list's viewport, once the window is there

protected:
    // Watches without interfering: it is installed on the application and so sees the events of
    // all objects, and by returning false it lets each of them go on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window is redrawn through one update request however many of its parts changed, so
        // that event is counted for windows. The list is counted by its paint events. The widget
        // test has to come before the cast.
        if ((event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
             static_cast<QWidget *>(watched)->isWindow()) ||
            (event->type() == QEvent::Paint && list && watched == list))
            times[watched] << m_clock.nsecsElapsed() / 1000;
        return false;
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

// Hundreds of small files ending one after another: the main window and the
// transfer window are drawn at most once per pacing interval each, and are drawn.
void tst_Batch::windowsPaintAtMostOncePerFrame()
{
    objOptions->setSimultaneousTransfers(8);
    // 300 files, eight at a time, are about 38 rounds, each with ends that ask for the windows to
    // be redrawn. Without pacing there would be far more drawings than frames.
    for (int i = 0; i < 300; ++i) {
        TestHttpServer::Response r = TestHttpServer::file(QByteArray(100, char('a' + i % 26)));
        r.keepAlive = true;
        // Long enough in all for several drawings of each window.
        r.chunkSize = 50;
        r.chunkDelayMs = 10;
        m_server->route(QStringLiteral("/dir/%1.txt").arg(i), r);
        addFile(QStringLiteral("%1.txt").arg(i), QStringLiteral("%1.txt").arg(i));
    }
    m_main->show();
    // A window that is not on the screen is not drawn, and there would be nothing to measure.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // Qt calls the filter installed last first, so one that is added after this one can hold an
    // event back before it is counted here.
    PaintTimes paints;
    // Installed before the batch's own pacing, so it sees what the pacing lets through.
    qApp->installEventFilter(&paints);
    QObject *transferWindow = nullptr;
    QObject *fileList = nullptr;
    int mostRows = 0;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        frmTransfer *w = frmTransfer::loaded();
        transferWindow = w;
        if (w) {
            fileList = w->lstFiles->viewport();
            // The transfer window exists only during the batch, so its list can be named only from
            // within the run.
            paints.list = fileList;
            mostRows = qMax(mostRows, w->files->rowCount());
        }
    });
    const QString report = runBatch();
    // Taken out as soon as the run is over, so later drawings do not count.
    qApp->removeEventFilter(&paints);
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 300"));
    QVERIFY(transferWindow && fileList);
    QVERIFY2(mostRows >= 2, qPrintable(QString::number(mostRows))); // the list had rows to draw
    // The transfer window is gone by now. Its pointer and the list's are used only to look up the
    // times and are not followed.
    for (QObject *window : {static_cast<QObject *>(m_main.get()), transferWindow, fileList}) {
        const QList<qint64> times = paints.times.value(window);
        // Three drawings are the least that leave a gap to measure once the last one is left out.
        // It also catches pacing that holds back every drawing.
        QVERIFY2(times.size() >= 3, qPrintable(QString::number(times.size())));
        // The last drawing shows the batch's end at once: the pacing ends with the batch.
        for (int i = 1; i < times.size() - 1; ++i)
            QVERIFY2(
                times[i] - times[i - 1] >= (PaintPacing::FrameMs - 1) * 1000,
                qPrintable(
                    QStringLiteral("%1 µs between two drawings").arg(times[i] - times[i - 1])));
    }
}

// The main window's Cancel command during a batch cancels the file running, as the transfer
// window's Cancel does, and leaves that window alone; the batch goes on.
void tst_Batch::mainWindowCancelDuringABatch()
{
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 's'));
    // a.bin stops after 2000 bytes, so it is still under way when the command comes 100 ms later.
    stalled.stallAfter = 2000;
    m_server->route(QStringLiteral("/dir/a.bin"), stalled);
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file("b"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    useLog();
    bool windowStayed = false;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path == QLatin1String("/dir/a.bin"))
            QTimer::singleShot(100, this, [&] {
                // The same pointer before and after shows that the window was neither closed nor
                // replaced by a new one.
                frmTransfer *before = frmTransfer::loaded();
                m_main->itmCancel->trigger();
                windowStayed = before && frmTransfer::loaded() == before;
            });
    });
    // This command asks its own question, with other words than the transfer window's.
    m_prompt->expect(QStringLiteral("Application is currently connected & busy"), Prompt::Yes);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(windowStayed);
    QVERIFY(!QFile::exists(local("a.bin")));
    // Only the running file was cancelled; the next one was still fetched.
    QCOMPARE(readFile(local("b.bin")), QByteArray("b"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin FAILED at <T1> (Cancelled)", " ",
                "Copying file b.bin started at <T1>", "Copying file b.bin COMPLETED at <T1>", " ",
                " ", "1 file not copied"});
    verifyIdleAfterBatch();
}

// While Cancel All is asked the files under way go on, but none begins: a file that ends
// meanwhile is not followed by the next. After Yes the file that ended is logged, then the
// request, then the file it stopped.
void tst_Batch::nothingBeginsWhileCancelIsAsked()
{
    objOptions->setSimultaneousTransfers(3);
    TestHttpServer::Response slow = TestHttpServer::file(QByteArray(8000, 'a'));
    // 8 pieces at 30 ms are about 0.24 s for a.bin and 12 are 0.36 s for a2.bin. b.bin stops for
    // good. The click comes 50 ms after b.bin's request, so the first two end while the question
    // is open.
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 30;
    TestHttpServer::Response slower = TestHttpServer::file(QByteArray(12000, 'A'));
    slower.chunkSize = 1000;
    slower.chunkDelayMs = 30;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'b'));
    stalled.stallAfter = 1000;
    m_server->route(QStringLiteral("/dir/a.bin"), slow);
    m_server->route(QStringLiteral("/dir/a2.bin"), slower);
    m_server->route(QStringLiteral("/dir/b.bin"), stalled);
    for (const char *name : {"a.bin", "a2.bin", "b.bin", "c.bin", "d.bin"}) {
        // c.bin and d.bin get routes although they must not be asked for; if one did begin, it
        // would succeed and show up in the counts.
        if (name[0] >= 'c')
            m_server->route(QStringLiteral("/dir/") + QLatin1String(name),
                            TestHttpServer::file(name));
        addFile(QLatin1String(name), QLatin1String(name));
    }
    useLog();
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path == QLatin1String("/dir/b.bin"))
            QTimer::singleShot(50, this, [] {
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    // The user answers once a.bin and a2.bin have arrived. Had nothing held them back, the
    // next files would have begun in the step that ended each.
    int beganWhileAsked = -1;
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes, [&] {
        // The wait keeps events running while the question is up, so the downloads go on. a2.bin
        // is the longer of the two, so a.bin has ended as well by then.
        QTRY_VERIFY(QFile::exists(local("a2.bin")));
        beganWhileAsked = m_main->transferQueue->startedCount();
    });
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    // Of the three begun, two have ended and left the count. A file let in behind them would make
    // it 2 or 3.
    QCOMPARE(beganWhileAsked, 1); // b.bin alone
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/dir/a.bin", "/dir/a2.bin", "/dir/b.bin"}));
    QCOMPARE(readFile(local("a.bin")), QByteArray(8000, 'a'));
    QCOMPARE(readFile(local("a2.bin")), QByteArray(12000, 'A'));
    // Cancel All takes effect with the answer: a.bin and a2.bin came while the question was
    // asked and are counted; b.bin, under way at the answer, was stopped.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // The two files that ended come first, each with its closing line. b.bin has only its start,
    // and the 3 not copied are b, c and d.
    compareLog({"File transfer of 5 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Copying file a2.bin started at <T1>",
                "Copying file a2.bin COMPLETED at <T1>", " ", "Copying file b.bin started at <T1>",
                " ", "3 files not copied"});
    verifyIdleAfterBatch();
}

// Program Options may be opened during a batch; its transfer options apply to the batch at
// once: one file at a time becomes several.
void tst_Batch::optionsApplyToARunningBatch()
{
    for (const char *name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        TestHttpServer::Response slow = TestHttpServer::file(QByteArray(6000, name[0]));
        // Six pieces at 60 ms give each file about 0.36 s, so a.bin is still running when the new
        // limit lets the others in.
        slow.chunkSize = 1000;
        slow.chunkDelayMs = 60;
        m_server->route(QStringLiteral("/dir/") + QLatin1String(name), slow);
        addFile(QLatin1String(name), QLatin1String(name));
    }
    bool optionsOpen = false, proxyClosed = false, copyClosed = false;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path != QLatin1String("/dir/a.bin"))
            return;
        // Sampled during the run: the options can be reached, while the proxy address and the
        // commands that would start another copy are closed.
        optionsOpen = m_main->itmOptions->isEnabled() && m_main->mnuView->isEnabled();
        proxyClosed = !m_main->itmProxyAddress->isEnabled();
        copyClosed = !m_main->cmdCopy->isEnabled() && !m_main->itmCopyTree->isEnabled();
        // Changing the stored option alone would not reach the running batch; the call below hands
        // it over.
        objOptions->setSimultaneousTransfers(4);
        m_main->applyTransferSettings(); // what the dialog's Apply does
    });
    // Starts the measurement afresh, so that the figure at the end belongs to this batch.
    m_server->resetMaxInFlight();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(optionsOpen);
    QVERIFY(proxyClosed);
    QVERIFY(copyClosed);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 4"));
    // Three is enough to show that the limit was raised from one. Asking for four would fail if
    // a.bin ended before the last file began.
    QVERIFY2(m_server->maxInFlight() >= 3, qPrintable(QString::number(m_server->maxInFlight())));
    verifyIdleAfterBatch();
    QVERIFY(m_main->itmProxyAddress->isEnabled()); // given back after the batch
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file, so the generated code for its signals and slots is included behind it.
QTEST_MAIN(tst_Batch)
#include "tst_batch.moc"
