// A batch through the window from start to report: the files arrive whole and are counted,
// the transfer window and the main window follow it (several files at once too, drawn at a
// bounded pace), the log and the chime at its end, and options changed while it runs.
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "net/BatchRun.h"
#include "ui/LocalLists.h"
#include "ui/PaintPacing.h"
#include "ui/SoundPlayer.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "BatchFixture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

using TestFiles::readFile;

} // namespace

class tst_BatchProgress : public QObject, protected BatchFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void severalFiles();
    void logOfACompleteBatch();
    void minimisedWindow();
    void logOnWithEmptyLogFile();
    void logThatCannotBeOpened();
    void abortLeavesTheWindowUsable();
    void soundNeverHangs_data();
    void soundNeverHangs();
    void clipLength();
    void endToEndThroughTheMainWindow();
    void severalAtOnce();
    void captionNamesAFileStillArriving();
    void windowsPaintAtMostOncePerFrame();
    void optionsApplyToARunningBatch();
    void checkedFilesMarkedInTheWindow();
};

void tst_BatchProgress::init()
{
    openBatchWindow();
}

void tst_BatchProgress::cleanup()
{
    closeBatchWindow();
}

void tst_BatchProgress::severalFiles()
{
    const QByteArray a = binary(70000, 1), b = binary(1234, 2), c = binary(1, 3);
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file(a));
    m_server->route(QStringLiteral("/dir/sub/größe datei#1.bin"), TestHttpServer::file(b));
    m_server->route(QStringLiteral("/pub/c.bin"), TestHttpServer::file(c));
    m_server->route(QStringLiteral("/dir/skipped.bin"), TestHttpServer::file("not asked"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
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

    QCOMPARE(
        m_server->requestedPaths(),
        (QStringList{"/dir/a.bin", QStringLiteral("/dir/sub/größe datei#1.bin"), "/pub/c.bin"}));
    QCOMPARE(readFile(local("a.bin")), a);
    QCOMPARE(readFile(local(QStringLiteral("größe datei#1.bin"))), b);
    QCOMPARE(readFile(local("c.bin")), c);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 3);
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
    QVERIFY(m_main->ResponseText.isEmpty());
    verifyIdleAfterBatch();
}

void tst_BatchProgress::logOfACompleteBatch()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("aaa"));
    m_server->route(QStringLiteral("/x/b c.bin"), TestHttpServer::file("bbbb"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("/x/b c.bin"), QStringLiteral("b c.bin"));
    useLog();
    writeFile(logPath(), QByteArray(10000, 'o')); // the last batch's log is replaced
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ",
                "Copying file /x/b c.bin started at <T1>",
                "Copying file /x/b c.bin COMPLETED at <T1>", " ", " ", "All files copied"});
    // The option stays as it was.
    QVERIFY(objOptions->Log());
}

void tst_BatchProgress::checkedFilesMarkedInTheWindow()
{
    // The page lists a SHA256SUMS the user did not select: it is read once, the good file
    // gets its mark, the corrupted one (one byte flipped) its mismatch; the report counts both.
    const QByteArray good = binary(5000, 4), bad = binary(6000, 5);
    QByteArray flipped = bad;
    flipped[100] = char(flipped[100] ^ 1);
    m_server->route(QStringLiteral("/dir/good.bin"), TestHttpServer::file(good));
    m_server->route(QStringLiteral("/dir/bad.bin"), TestHttpServer::file(flipped));
    m_server->route(
        QStringLiteral("/dir/SHA256SUMS"),
        TestHttpServer::file(
            QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex() + "  good.bin\n" +
            QCryptographicHash::hash(bad, QCryptographicHash::Sha256).toHex() + "  bad.bin\n"));
    addFile(QStringLiteral("SHA256SUMS"), QStringLiteral("SHA256SUMS"), false);
    addFile(QStringLiteral("good.bin"), QStringLiteral("good.bin"));
    addFile(QStringLiteral("bad.bin"), QStringLiteral("bad.bin"));
    objOptions->setRetries(1);
    useLog();
    QStringList marks;
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_main->cmdCopy_Click();
    QVERIFY(m_main->batchRun());
    // After the window's own handler: what the mark shows once each file ended.
    connect(m_main->batchRun(), &BatchRun::fileEnded, this, [&] {
        if (frmTransfer *w = frmTransfer::loaded())
            marks << w->lblVerified->text();
    });
    QVERIFY(waitForBatch());
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(marks,
             (QStringList{
                 QStringLiteral("\u2714 good.bin verified SHA-256 (1 verified, 0 mismatched)"),
                 QStringLiteral("\u2718 bad.bin: SHA-256 mismatch (1 verified, 1 mismatched)")}));
    QCOMPARE(m_server->requestedPaths(),
             (QStringList{"/dir/SHA256SUMS", "/dir/good.bin", "/dir/bad.bin", "/dir/bad.bin"}));
    QCOMPARE(readFile(local("good.bin")), good);
    QVERIFY(!QFile::exists(local("bad.bin")));
    QCOMPARE(readFile(local("bad.bin.corrupt")), flipped);
    const QString report = m_prompt->asked.last().text;
    QVERIFY2(report.endsWith(QLatin1String("Errors Detected  : 1\r\nFiles verified   : 1\r\n"
                                           "Checksum errors  : 1")),
             qPrintable(report));
    const QString log = QString::fromUtf8(readFile(logPath()));
    QVERIFY(log.contains(QLatin1String("Copying file good.bin COMPLETED at ")));
    QVERIFY(log.contains(QLatin1String(" (verified SHA-256)\r\n")));
    QVERIFY(log.contains(QLatin1String("Copying file bad.bin FAILED at ")));
    QVERIFY(log.contains(QLatin1String("(SHA-256 mismatch: SHA256SUMS gives ")));
    verifyIdleAfterBatch();
}

void tst_BatchProgress::minimisedWindow()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file("b"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    m_main->showMinimized();
    QTRY_VERIFY(m_main->isMinimisedState());
    QStringList seen;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        frmTransfer *w = frmTransfer::loaded();
        seen << (w ? w->lblStatus->text() : QStringLiteral("<unloaded>"))
             << m_main->pnlStatus->panelText(3);
    });
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(seen, (QStringList{"", "Tessarin", "", "Tessarin"}));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b")); // the batch itself went on
}

void tst_BatchProgress::logOnWithEmptyLogFile()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setLog(true);
    objOptions->setLogFile(QString());
    const QStringList before =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(!objOptions->Log());
    // In memory only: the settings store has not been written.
    QVERIFY(!QFile::exists(m_settings->filePath()));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             before + QStringList{"a.bin"});
    QCOMPARE(readFile(local("a.bin")), QByteArray("a"));
}

void tst_BatchProgress::logThatCannotBeOpened()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setLog(true);
    objOptions->setLogFile(m_dir->filePath(QStringLiteral("missing/transfer.log")));
    // One box with the reason; after Ignore the batch runs without a log.
    m_prompt->expect(QStringLiteral("Path not found"), Prompt::Ignore);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->asked.first().title, QStringLiteral("Tessarin Error"));
    QVERIFY(m_prompt->asked.first().text.endsWith(QLatin1String(": frmClient: cmdCopy_Click")));
    QCOMPARE(readFile(local("a.bin")), QByteArray("a"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    verifyIdleAfterBatch();
}

void tst_BatchProgress::abortLeavesTheWindowUsable()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setLog(true);
    objOptions->setLogFile(m_dir->filePath(QStringLiteral("missing/transfer.log")));
    m_prompt->expect(QStringLiteral("Path not found"), Prompt::Abort);
    copyAndWait();
    VERIFY_PROMPT(*m_prompt); // left at once: no report
    QVERIFY(m_server->requestedPaths().isEmpty());
    QVERIFY(!m_main->TransferActive);
    QVERIFY(!frmTransfer::loaded());
    QVERIFY(m_main->cmdCopy->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // The next site request collects its page again.
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page("<a href=\"a.bin\">a</a>"));
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    m_main->cmdConnect_Click();
    QVERIFY(m_main->ResponseText.contains(QLatin1String("a.bin")));
}

void tst_BatchProgress::soundNeverHangs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addRow("the shipped chime")
        << QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav");
    QTest::addRow("not a wave file") << QStringLiteral(TESSARIN_SOURCE_DIR "/resources/mv.an");
    QTest::addRow("missing file") << QStringLiteral("/nonexistent/Complete.wav");
    QTest::addRow("no file named") << QString();
}

void tst_BatchProgress::soundNeverHangs()
{
    QFETCH(QString, file);
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    objOptions->setPlaySound(true);
    objOptions->setSoundFile(file);
    // Twice in a row: the player is configured anew each time.
    runBatch();
    runBatch();
    VERIFY_PROMPT(*m_prompt); // no box, whatever the file
    verifyIdleAfterBatch();
}

void tst_BatchProgress::clipLength()
{
    QCOMPARE(SoundPlayer::clipLength(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav")),
             qint64(900));
    QCOMPARE(SoundPlayer::clipLength(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/mv.an")), -1);
    QCOMPARE(SoundPlayer::clipLength(QStringLiteral("/nonexistent.wav")), -1);
    // A header that claims more sound than the file holds counts what is there.
    QByteArray wav = readFile(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/Complete.wav"));
    wav.truncate(44 + 22050 * 2 / 10); // 100 ms of 16-bit mono at 22050 Hz
    writeFile(local("short.wav"), wav);
    QCOMPARE(SoundPlayer::clipLength(local("short.wav")), qint64(100));
    SoundPlayer player;
    if (!SoundPlayer::hasAudioOutput())
        QVERIFY(!player.playToEnd(local("short.wav"))); // nothing to play on: at once
}

void tst_BatchProgress::endToEndThroughTheMainWindow()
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
    m_main->PageURL = QUrl();
    m_main->CurrentURL.clear();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/site/")).toString());
    m_main->cmdConnect_Click();
    VERIFY_PROMPT(*m_prompt);

    QTreeView *list = m_main->lvwRemoteFiles;
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    QVERIFY2(shown.contains("a.bin") && shown.contains("b c.bin") && shown.contains("docs/"),
             qPrintable(shown.join(", ")));
    auto rowOf = [&](const QString &text) { return int(shown.indexOf(text)); };
    // The user's selection: two files and a directory, which the batch passes over.
    for (const QString &text :
         {QStringLiteral("a.bin"), QStringLiteral("docs/"), QStringLiteral("b c.bin")}) {
        const QRect r = list->visualRect(list->model()->index(rowOf(text), 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
    QVERIFY(m_main->cmdCopy->isEnabled());

    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_server->clearRequests();
    QTest::mouseClick(m_main->cmdCopy, Qt::LeftButton);
    QVERIFY(waitForBatch());
    QVERIFY2(!m_server->requestedPaths().isEmpty(),
             "clicking \"<< Copy\" started no batch: the button is not connected to cmdCopy_Click");
    VERIFY_PROMPT(*m_prompt);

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
    const int listed = m_main->remoteEntries->count();
    m_main->itmParseAgain_Click();
    QCOMPARE(m_main->remoteEntries->count(), listed);
    VERIFY_PROMPT(*m_prompt); // no "Cannot read remote site data" question
}

// Several files at once through the window: every file whole, never more requests at once
// than the option says (and that many used), the files asked for in the list's order, each
// file's lines together in the log in the order the files ended, the main bar counting
// finished files, the transfer window showing the files running.
// With several at once, "Copying" names a file still arriving: the slow file begun first
// is named again once the quick one begun after it has ended.
void tst_BatchProgress::captionNamesAFileStillArriving()
{
    objOptions->setSimultaneousTransfers(2);
    TestHttpServer::Response slow = TestHttpServer::file(TestHttpServer::generatedData(1, 40000));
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
        if (w && QFileInfo::exists(local(QStringLiteral("quick.bin"))))
            afterQuick << w->lblStatus->text();
    });
    watch.start();
    runBatch();
    watch.stop();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local(QStringLiteral("slow.bin"))), TestHttpServer::generatedData(1, 40000));
    QVERIFY2(!afterQuick.isEmpty(), "the slow file ended before the quick one");
    QCOMPARE(afterQuick.last(), QStringLiteral("Copying slow.bin"));
}

void tst_BatchProgress::severalAtOnce()
{
    objOptions->setSimultaneousTransfers(4);
    const int count = 10;
    QStringList order;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        // Sizes that make later files end before earlier ones.
        TestHttpServer::Response r =
            TestHttpServer::file(TestHttpServer::generatedData(i, 4000 + 3000 * ((i * 7) % 5)));
        r.chunkSize = 1000;
        r.chunkDelayMs = 10;
        m_server->route(QStringLiteral("/dir/") + name, r);
        addFile(name, name);
        order << QStringLiteral("/dir/") + name;
    }
    useLog();
    int mostRows = 0;
    QList<int> bar;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        bar << m_main->progressFiles->value();
        if (frmTransfer *w = frmTransfer::loaded())
            mostRows = qMax(mostRows, w->files->rowCount());
    });
    // While the report is up, the status shows the whole of the file that arrived last, as
    // a single download ends, not a figure from before its end.
    QString statusAtReport;
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok,
                     [&] { statusAtReport = m_main->pnlStatus->panelText(1); });
    copyAndWait();
    const QString report = m_prompt->asked.isEmpty() ? QString() : m_prompt->asked.last().text;
    VERIFY_PROMPT(*m_prompt);
    const QRegularExpressionMatch whole =
        QRegularExpression(QStringLiteral("^Status : Transferred (\\d+) of (\\d+)$"))
            .match(statusAtReport);
    QVERIFY2(whole.hasMatch() && whole.captured(1) == whole.captured(2) &&
                 (whole.captured(1).toInt() - 4000) % 3000 == 0,
             qPrintable(statusAtReport));

    QCOMPARE(m_server->requestedPaths(), order);
    QCOMPARE(m_server->maxInFlight(), 4);
    QVERIFY2(mostRows >= 2, qPrintable(QString::number(mostRows)));
    for (int i = 0; i < count; ++i)
        QCOMPARE(readFile(local(QStringLiteral("f%1.bin").arg(i))),
                 TestHttpServer::generatedData(i, 4000 + 3000 * ((i * 7) % 5)));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 10"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
    QCOMPARE(m_main->progressFiles->value(), count);
    for (int i = 1; i < bar.size(); ++i)
        QVERIFY(bar[i] >= bar[i - 1] && bar[i] <= count);

    // Each file's three lines together; the files in the order they ended.
    const QStringList lines =
        QString::fromUtf8(readFile(logPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 3 * count + 2); // the empty line is skipped here
    QStringList ended;
    for (int i = 0; i < count; ++i) {
        const QString started = lines[1 + 3 * i];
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
    QStringList sorted = ended;
    sorted.sort();
    QCOMPARE(sorted, QStringList(order).replaceInStrings(QStringLiteral("/dir/"), QString()));
    QVERIFY2(ended != sorted, "no file ended before an earlier one: the test shows nothing");
    verifyIdleAfterBatch();
}

namespace {

// When each window is drawn (its update request reaches it), and when the transfer window's
// list of files draws itself.
class PaintTimes final : public QObject
{
public:
    PaintTimes() { m_clock.start(); }
    QHash<QObject *, QList<qint64>> times;
    QPointer<QObject> list; // the list's viewport, once the window is there

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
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
void tst_BatchProgress::windowsPaintAtMostOncePerFrame()
{
    objOptions->setSimultaneousTransfers(8);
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
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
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
            paints.list = fileList;
            mostRows = qMax(mostRows, w->files->rowCount());
        }
    });
    const QString report = runBatch();
    qApp->removeEventFilter(&paints);
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 300"));
    QVERIFY(transferWindow && fileList);
    QVERIFY2(mostRows >= 2, qPrintable(QString::number(mostRows))); // the list had rows to draw
    for (QObject *window : {static_cast<QObject *>(m_main.get()), transferWindow, fileList}) {
        const QList<qint64> times = paints.times.value(window);
        QVERIFY2(times.size() >= 3, qPrintable(QString::number(times.size())));
        // The last drawing shows the batch's end at once: the pacing ends with the batch.
        for (int i = 1; i < times.size() - 1; ++i)
            QVERIFY2(
                times[i] - times[i - 1] >= (PaintPacing::FrameMs - 1) * 1000,
                qPrintable(
                    QStringLiteral("%1 µs between two drawings").arg(times[i] - times[i - 1])));
    }
}

// Program Options may be opened during a batch; its transfer options apply to the batch at
// once: one file at a time becomes several.
void tst_BatchProgress::optionsApplyToARunningBatch()
{
    for (const char *name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        TestHttpServer::Response slow = TestHttpServer::file(QByteArray(6000, name[0]));
        slow.chunkSize = 1000;
        slow.chunkDelayMs = 60;
        m_server->route(QStringLiteral("/dir/") + QLatin1String(name), slow);
        addFile(QLatin1String(name), QLatin1String(name));
    }
    bool optionsOpen = false, proxyClosed = false, copyClosed = false;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path != QLatin1String("/dir/a.bin"))
            return;
        optionsOpen = m_main->itmOptions->isEnabled() && m_main->mnuView->isEnabled();
        proxyClosed = !m_main->itmProxyAddress->isEnabled();
        copyClosed = !m_main->cmdCopy->isEnabled() && !m_main->itmCopyTree->isEnabled();
        objOptions->setSimultaneousTransfers(4);
        m_main->applyTransferSettings(); // what the dialog's Apply does
    });
    m_server->resetMaxInFlight();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(optionsOpen);
    QVERIFY(proxyClosed);
    QVERIFY(copyClosed);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 4"));
    QVERIFY2(m_server->maxInFlight() >= 3, qPrintable(QString::number(m_server->maxInFlight())));
    verifyIdleAfterBatch();
    QVERIFY(m_main->itmProxyAddress->isEnabled()); // given back after the batch
}

QTEST_MAIN(tst_BatchProgress)
#include "tst_batchprogress.moc"
