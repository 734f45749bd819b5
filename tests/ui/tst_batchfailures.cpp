// A batch whose files do not all arrive: failures counted and logged, files tried again or
// finished by a later batch, and every way of cancelling one file or all of them.
#include "core/clsOptions.h"
#include "net/HTTPClient.h"
#include "net/TransferQueue.h"
#include "ui/LocalLists.h"
#include "ui/RunningFileDelegate.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"

#include "BatchFixture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

using TestFiles::closedPort;
using TestFiles::readFile;

} // namespace

// Each test sets up answers on the local server, adds files to the list and calls runBatch, which
// comes back with the report once the batch is over. Whatever the user does in between has to be
// planned before that call: a handler on requestReceived starts a timer, and the timer presses the
// button while runBatch is still on the stack. Questions are scripted with expect in the same way.
// Afterwards the report, the log and the files on disk are compared, since the three count a
// cancelled file differently.
class tst_BatchFailures : public QObject, protected BatchFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cancelAllOnlyForSeveralFiles_data();
    void cancelAllOnlyForSeveralFiles();
    void failedFiles();
    void singleCancel();
    void cancelAllDuringRequest();
    void cancelAllBetweenFiles();
    void cancelAllAnsweredNo();
    void retriedFileIsResumed();
    void brokenFileIsFinishedByTheNextBatch();
    void cancelOneOfSeveral();
    void cancelAllWhileSeveralRun();
    void cancelAllWhileWaitingToRetry();
    void mainWindowCancelDuringABatch();
    void nothingBeginsWhileCancelIsAsked();
};

void tst_BatchFailures::init()
{
    openBatchWindow();
}

// Qt Test calls this after a failed test too, so a check that returns early from a test needs no
// clearing up of its own.
void tst_BatchFailures::cleanup()
{
    closeBatchWindow();
}

void tst_BatchFailures::cancelAllOnlyForSeveralFiles_data()
{
    QTest::addColumn<int>("files");
    QTest::addRow("one file") << 1;
    QTest::addRow("two files") << 2;
}

void tst_BatchFailures::cancelAllOnlyForSeveralFiles()
{
    QFETCH(int, files);
    QList<bool> enabled;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        m_server->route(QStringLiteral("/dir/") + name, TestHttpServer::file("x"));
        addFile(name, name);
    }
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        // Noted while the request is being served, because the window belongs to the running
        // batch. A missing window is noted as false.
        enabled << (frmTransfer::loaded() && frmTransfer::loaded()->cmdCancelAll->isEnabled());
    });
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // One file gives {false}, two give {true, true}. The length is compared as well, so each file
    // must have been asked for exactly once.
    QCOMPARE(enabled, QList<bool>(files, files > 1));
}

void tst_BatchFailures::failedFiles()
{
    m_server->route(QStringLiteral("/dir/ok.bin"), TestHttpServer::file("fine"));
    m_server->route(QStringLiteral("/dir/gone.bin"), TestHttpServer::status(404, "no such file"));
    TestHttpServer::Response dropped = TestHttpServer::file(QByteArray(50000, 'd'));
    // The connection ends after 1000 of the 50000 bytes.
    dropped.dropAfter = 1000;
    m_server->route(QStringLiteral("/dir/cut.bin"), dropped);
    // A file that was already there is untouched by a download that failed.
    objOptions->setOverwrite(true);
    writeFile(local("gone.bin"), "kept");
    // Served from another port than the test server's, so this file fails on connecting and not on
    // an answer.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x.bin").arg(closedPort());
    addFile(QStringLiteral("gone.bin"), QStringLiteral("gone.bin"));
    // The local name is the bad one here: \"..\" would lead out of the directory, and the log
    // below shows it refused as no file name.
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
    // gone.bin and ok.bin. Hidden files are counted, so a part left over from cut.bin would make
    // three. It was sent without an ETag or ranges, unlike the file in
    // brokenFileIsFinishedByTheNextBatch, whose part is kept.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(!QFile::exists(QDir(m_dir->path()).absoluteFilePath("../evil")));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 4"));
    // The reasons for the 404 and the bad name are compared word for word; those of the refused
    // and the dropped connection are left open with <ANY>. All four failures are followed by the
    // next file, so the batch reaches ok.bin.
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

void tst_BatchFailures::singleCancel()
{
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 's'));
    // The answer stops after 2000 of 100000 bytes, which keeps b.bin under way until the timer
    // presses the button. A small complete file could be finished by then.
    stalled.stallAfter = 2000;
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), stalled);
    m_server->route(QStringLiteral("/dir/c.bin"), TestHttpServer::file("c"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    addFile(QStringLiteral("c.bin"), QStringLiteral("c.bin"));
    useLog();
    bool reopened = false;
    // A value the bar cannot show, so that the 0 expected later proves the click took place.
    int progressAfterCancel = -1;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&](const QString &path) {
        if (path == QLatin1String("/dir/b.bin")) {
            QTimer::singleShot(100, this, [&] {
                QVERIFY(frmTransfer::loaded());
                QVERIFY(frmTransfer::loaded()->cmdCancelAll->isEnabled());
                // The question is asked and answered within click(), so the next line already
                // reads the bar as it stands after the Yes.
                frmTransfer::loaded()->cmdCancel->click();
                progressAfterCancel = m_main->progressFiles->value();
            });
        } else if (path == QLatin1String("/dir/c.bin")) {
            // The request for c.bin is the proof that the batch went on, and at that moment the
            // window must be visible again and name the new file.
            frmTransfer *w = frmTransfer::loaded();
            reopened =
                w && w->isVisible() && w->lblStatus->text() == QLatin1String("Copying c.bin");
        }
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // The bar stands at 0 right after the cancel although a.bin has arrived, and at 3 when the
    // batch is over.
    QCOMPARE(progressAfterCancel, 0);
    QVERIFY(reopened);
    QCOMPARE(readFile(local("a.bin")), QByteArray("a"));
    QVERIFY(!QFile::exists(local("b.bin"))); // nothing half-written
    QCOMPARE(readFile(local("c.bin")), QByteArray("c"));
    // Two arrived and one cancelled make up the three files: a file cancelled on its own counts as
    // an error and gets a FAILED line in the log.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    compareLog({"File transfer of 3 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Copying file b.bin started at <T1>",
                "Copying file b.bin FAILED at <T1> (Cancelled)", " ",
                "Copying file c.bin started at <T1>", "Copying file c.bin COMPLETED at <T1>", " ",
                " ", "1 file not copied"});
    // The cancelled file counts as dealt with, so the bar still reaches the full number.
    QCOMPARE(m_main->progressFiles->value(), 3);
    verifyIdleAfterBatch();
}

void tst_BatchFailures::cancelAllDuringRequest()
{
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 's'));
    // Keeps b.bin unfinished, so that Cancel All meets a running request.
    stalled.stallAfter = 2000;
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), stalled);
    m_server->route(QStringLiteral("/dir/c.bin"), TestHttpServer::file("c"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    addFile(QStringLiteral("c.bin"), QStringLiteral("c.bin"));
    useLog();
    // With a sound set, the batch has one more step to go through at its end, and a cancelled
    // batch has to get through it too.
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

    // c.bin was never asked for.
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/dir/a.bin", "/dir/b.bin"}));
    QVERIFY(!QFile::exists(local("b.bin")));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // Report and log count differently after Cancel All. The report has one error, b.bin, which
    // was stopped. The log has no FAILED line for it and gives 2 files not copied: b.bin and
    // c.bin, which never began.
    compareLog({"File transfer of 3 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Copying file b.bin started at <T1>",
                " ", "2 files not copied"});
    verifyIdleAfterBatch(); // the sound's end was reached too
}

void tst_BatchFailures::cancelAllBetweenFiles()
{
    m_server->route(QStringLiteral("/dir/a.bin"), TestHttpServer::file("a"));
    m_server->route(QStringLiteral("/dir/b.bin"), TestHttpServer::file("b"));
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    useLog();
    // The file list is refreshed after the file, while no request runs.
    bool clicked = false;
    connect(m_main->fileLocal->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        // Rows can be inserted more than once, and also while no transfer window exists. Only the
        // first time during the batch may click, since a single question is scripted.
        if (clicked || !frmTransfer::loaded())
            return;
        clicked = true;
        // Makes sure the click really falls between two files; with a request running this would
        // be the case of cancelAllDuringRequest.
        QVERIFY(!m_main->HTTPClient->Busy());
        frmTransfer::loaded()->cmdCancelAll->click();
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QVERIFY(clicked);
    QCOMPARE(m_server->requestedPaths(), QStringList{"/dir/a.bin"});
    // The click comes from inside the refresh that follows a.bin, and the report expected then has
    // neither a transfer nor an error, while the log already has a.bin as COMPLETED.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 0"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
    // The line \"Transfer cancelled\" is expected here, where no file was running. In
    // cancelAllDuringRequest, where one was, the log has no such line.
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Transfer cancelled on <T2>", " ",
                "1 file not copied"});
    verifyIdleAfterBatch();
}

void tst_BatchFailures::cancelAllAnsweredNo()
{
    TestHttpServer::Response slow = TestHttpServer::file(QByteArray(20000, 's'));
    // 20000 bytes in pieces of 1000 are 20 pieces, and with 50 ms between them the file takes
    // about a second. The click comes 50 ms after the request.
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

    // Complete in spite of the question: asking must not damage or stop the file that is arriving.
    QCOMPARE(readFile(local("a.bin")), QByteArray(20000, 's'));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    // 20,000 bytes of a.bin and the single byte of b.bin.
    QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : 20,001"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
}

// A file whose connection drops half-way is tried again and asks only for the rest; the
// log says so between its start and its end.
void tst_BatchFailures::retriedFileIsResumed()
{
    // Two further tries after the first, which is the 2 in \"RETRY 1 of 2\" in the log.
    objOptions->setRetries(2);
    const QByteArray bytes = TestHttpServer::generatedData(11, 120'000);
    int asked = 0;
    m_server->route(QStringLiteral("/dir/big.bin"), [&](const TestHttpServer::Request &) {
        TestHttpServer::Response r = TestHttpServer::file(bytes);
        // Both answers carry the same ETag, which tells the client that the file has not changed
        // and that the rest fits the bytes it already has.
        r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"e1\"")));
        r.ranges = true;
        // Only the first answer is cut short; the second is sent to its end.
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
    // Byte positions start at 0, so the 60000 bytes received are 0 to 59999 and the next one
    // wanted is 60000.
    QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=60000-"));
    // No part is left beside the finished file; \"log\" comes from useLog.
    QCOMPARE(TestFiles::everything(m_dir->path()), (QStringList{"big.bin", "log"}));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    // The file is counted once, as 60,000 bytes from each of the two connections, and the dropped
    // try adds no error.
    QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : 120,000"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 0"));
    compareLog({"File transfer of 1 started on <T1>", "", "Copying file big.bin started at <T1>",
                "Copying file big.bin RETRY 1 of 2 at <T1> (Connection closed by the server "
                "after 60000 of 120000 bytes; next try in 1 s)",
                "Copying file big.bin COMPLETED at <T1>", " ", " ", "All files copied"});
    verifyIdleAfterBatch();
}

// A file that failed for good is kept, hidden: the local list, the log and the report count
// no such file. The next batch of the same file asks for the rest.
void tst_BatchFailures::brokenFileIsFinishedByTheNextBatch()
{
    const QByteArray bytes = TestHttpServer::generatedData(12, 90'000);
    TestHttpServer::Response broken = TestHttpServer::file(bytes);
    broken.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"e2\"")));
    // With ranges and an ETag the server lets a later request continue this file, which is what
    // makes the part worth keeping.
    broken.ranges = true;
    broken.dropAfter = 30'000;
    m_server->route(QStringLiteral("/dir/a.bin"), broken);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    useLog();
    QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 0"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // The part is on disk but the list of local files must not show it.
    QCOMPARE(m_main->fileLocal->count(), 0);
    QVERIFY(!QFileInfo::exists(local("a.bin")));
    // The part and its description, both hidden.
    const QStringList hidden = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(hidden.size(), 2);
    for (const QString &name : hidden)
        QVERIFY(name.startsWith(QLatin1Char('.')));

    // Turns the drop off, so the same route now sends everything it is asked for.
    broken.dropAfter = -1;
    m_server->route(QStringLiteral("/dir/a.bin"), broken);
    // The list still holds a.bin, so the second batch needs no addFile.
    report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(readFile(local("a.bin")), bytes);
    // The first batch received bytes 0 to 29999, so the second continues at 30000. Comparing the
    // whole content above shows that the two pieces were joined correctly.
    QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=30000-"));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 1"));
    // Hidden files are included: once a.bin is complete, both the part and its description are
    // gone.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bin"});
    QCOMPARE(m_main->fileLocal->count(), 1);
    verifyIdleAfterBatch();
}

// The button of one row during a batch of several at once: that file is cancelled (its
// lines say so), the others arrive, the window stays.
void tst_BatchFailures::cancelOneOfSeveral()
{
    // All three files run side by side, so the row has to be cancelled while its neighbours are
    // still arriving.
    objOptions->setSimultaneousTransfers(3);
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) {
        TestHttpServer::Response r = TestHttpServer::file(QByteArray(30000, name[0]));
        // 30 pieces with 20 ms between them take about 600 ms, so a.bin and c.bin are still
        // running when the click comes at 150 ms. b.bin stalls after 2000 bytes and cannot finish
        // before it.
        r.chunkSize = 1000;
        r.chunkDelayMs = 20;
        if (name[0] == 'b') {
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
            // The row is found by its name, so the test does not depend on the order in which the
            // window lists the files.
            for (int row = 0; row < w->files->rowCount(); ++row)
                if (w->files->files().at(row).name == QLatin1String("b.bin")) {
                    QVERIFY(UserInput::activate(w));
                    // visualRect gives viewport coordinates, so the click has to go to the
                    // viewport and not to the list itself. The delegate that owns the button also
                    // says where it is, and the test needs no pixel numbers of its own.
                    const QRect place = w->lstFiles->visualRect(w->files->index(row));
                    UserInput::clickAt(w->lstFiles->viewport(),
                                       RunningFileDelegate::cancelRect(place).center());
                    clicked = true;
                    // The same window as before the click: cancelling one row neither closes nor
                    // replaces it.
                    QCOMPARE(frmTransfer::loaded(), w);
                    return;
                }
        });
    });
    // The question names the file, unlike the one for the whole batch.
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel b.bin?"), Prompt::Yes);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(clicked);
    QCOMPARE(readFile(local("a.bin")), QByteArray(30000, 'a'));
    QCOMPARE(readFile(local("c.bin")), QByteArray(30000, 'c'));
    // Everything in the directory is listed, so no part of b.bin remains. A cancelled file is
    // given up, although it was sent with an ETag like the one whose part is kept after a failure.
    QCOMPARE(TestFiles::everything(m_dir->path()), (QStringList{"a.bin", "c.bin", "log"}));
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    const QString log = QString::fromUtf8(readFile(logPath()));
    // Only the lines of b.bin are checked, because the test does not settle in which order the
    // three files end. Its FAILED line must follow its start directly, with no line of another
    // file between them.
    QVERIFY2(log.contains(QRegularExpression(
                 QStringLiteral("Copying file b.bin started at [^\r]+\r\nCopying file b.bin "
                                "FAILED at [^\r]+ \\(Cancelled\\)\r\n \r\n"))),
             qPrintable(log));
    verifyIdleAfterBatch();
}

// Cancel All while four files run: each of them ends with its beginning in the log and
// counts as an error; no further file is asked for.
void tst_BatchFailures::cancelAllWhileSeveralRun()
{
    objOptions->setSimultaneousTransfers(4);
    for (int i = 0; i < 6; ++i) {
        TestHttpServer::Response r = TestHttpServer::file(QByteArray(100000, 's'));
        // None of the files can finish, so the four that begin hold all four places until the
        // cancel.
        r.stallAfter = 1000;
        m_server->route(QStringLiteral("/dir/s%1.bin").arg(i), r);
        addFile(QStringLiteral("s%1.bin").arg(i), QStringLiteral("s%1.bin").arg(i));
    }
    useLog();
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        // The fourth request means that every place is taken. The count passes 4 only if a fifth
        // file is asked for, so the button is pressed once.
        if (m_server->requests().size() == 4)
            QTimer::singleShot(100, this, [] {
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_server->requests().size(), 4);
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 0"));
    // Four files were stopped and count as errors. The log says 6 files not copied, because it
    // adds the two that never began.
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 4"));
    compareLog({"File transfer of 6 started on <T1>", "", "Copying file s0.bin started at <T1>",
                "Copying file s1.bin started at <T1>", "Copying file s2.bin started at <T1>",
                "Copying file s3.bin started at <T1>", " ", "6 files not copied"});
    // None of the four stopped files leaves a part behind.
    QCOMPARE(TestFiles::everything(m_dir->path()), QStringList{"log"});
    verifyIdleAfterBatch();
}

// Cancel All while the files wait to be tried again (the server asked for a minute): the
// waits end at once.
void tst_BatchFailures::cancelAllWhileWaitingToRetry()
{
    // More places than files, so both are asked for at once and both can be waiting at the same
    // time.
    objOptions->setSimultaneousTransfers(4);
    objOptions->setRetries(3);
    TestHttpServer::Response busy = TestHttpServer::status(503);
    // Given in seconds. The client takes the server's figure for its wait, as \"next try in 60 s\"
    // in the log shows.
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("60")));
    m_server->route(QStringLiteral("/dir/a.bin"), busy);
    m_server->route(QStringLiteral("/dir/b.bin"), busy);
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"));
    addFile(QStringLiteral("b.bin"), QStringLiteral("b.bin"));
    useLog();
    QElapsedTimer clock;
    qint64 clickedAt = -1;
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&] {
        // Both files have been asked for by then, and the 300 ms leave time for the two answers to
        // arrive and the waits to begin.
        if (m_server->requests().size() == 2)
            QTimer::singleShot(300, this, [&] {
                // A file waiting for its next try still counts as started but not as running, so
                // the queue is not finished although no request is open.
                QVERIFY(m_main->transferQueue->startedCount() == 2);
                QCOMPARE(m_main->transferQueue->runningCount(), 0); // both wait
                clickedAt = clock.elapsed();
                if (frmTransfer *w = frmTransfer::loaded())
                    w->cmdCancelAll->click();
            });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    // Started before the batch because the timer reads it while runBatch is still running.
    clock.start();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(clickedAt >= 0);
    // The limit lies far below the 60 seconds asked for, so a wait that was sat out to its end
    // would show.
    QVERIFY2(clock.elapsed() - clickedAt < 5000, qPrintable(QString::number(clock.elapsed())));
    // One request for each file: ending a wait must not set off the try it was waiting for.
    QCOMPARE(m_server->requests().size(), 2);
    // Both count as errors although neither was in the middle of a request, since both had begun.
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 2"));
    compareLog({"File transfer of 2 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin RETRY 1 of 3 at <T1> (HTTP 503 Service Unavailable; next try "
                "in 60 s)",
                "Copying file b.bin started at <T1>",
                "Copying file b.bin RETRY 1 of 3 at <T1> (HTTP 503 Service Unavailable; next try "
                "in 60 s)",
                " ", "2 files not copied"});
    verifyIdleAfterBatch();
}

// The main window's Cancel command during a batch cancels the file running, as the transfer
// window's Cancel does, and leaves that window alone; the batch goes on.
void tst_BatchFailures::mainWindowCancelDuringABatch()
{
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 's'));
    // Holds a.bin at 2000 bytes so that there is a running file to cancel after 100 ms.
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
                frmTransfer *before = frmTransfer::loaded();
                m_main->itmCancel->trigger();
                // Comparing the pointers shows that it is the very same window. The check for null
                // keeps two missing windows from passing as equal.
                windowStayed = before && frmTransfer::loaded() == before;
            });
    });
    // The main window asks its own question here, not the one of the transfer window's Cancel
    // button.
    m_prompt->expect(QStringLiteral("Application is currently connected & busy"), Prompt::Yes);
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(windowStayed);
    QVERIFY(!QFile::exists(local("a.bin")));
    QCOMPARE(readFile(local("b.bin")), QByteArray("b"));
    // The same count as for a file cancelled from the transfer window: one error, and the next
    // file arrives.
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
void tst_BatchFailures::nothingBeginsWhileCancelIsAsked()
{
    // a.bin, a2.bin and b.bin take the three places, so c.bin can begin only when one of them
    // ends.
    objOptions->setSimultaneousTransfers(3);
    TestHttpServer::Response slow = TestHttpServer::file(QByteArray(8000, 'a'));
    // 8 pieces with 30 ms between them take about 240 ms, and the 12 of a2.bin about 360 ms. The
    // question comes up 50 ms after b.bin is asked for, so both are still arriving and end while
    // it is open.
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 30;
    TestHttpServer::Response slower = TestHttpServer::file(QByteArray(12000, 'A'));
    slower.chunkSize = 1000;
    slower.chunkDelayMs = 30;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'b'));
    // b.bin never ends by itself, which leaves one file under way for the Yes to stop.
    stalled.stallAfter = 1000;
    m_server->route(QStringLiteral("/dir/a.bin"), slow);
    m_server->route(QStringLiteral("/dir/a2.bin"), slower);
    m_server->route(QStringLiteral("/dir/b.bin"), stalled);
    for (const char *name : {"a.bin", "a2.bin", "b.bin", "c.bin", "d.bin"}) {
        // The first three have their routes already. c.bin and d.bin could be served at once, so
        // only the open question keeps them from beginning.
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
    // The user answers once a.bin and a2.bin have arrived (the window counts them done: a
    // file is done once its name is given). Had nothing held them back, the next files
    // would have begun in the step that ended each.
    int beganWhileAsked = -1;
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes, [&] {
        // Waits with the event loop running, so the transfers go on behind the open question. The
        // Yes is given only after this function has returned.
        QTRY_COMPARE(m_main->batchRun()->snapshot().done, 2);
        QVERIFY(QFile::exists(local("a2.bin")));
        beganWhileAsked = m_main->transferQueue->startedCount();
    });
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);
    // Files that have ended no longer count as started. Had c.bin taken a free place, this would
    // be 2 or more.
    QCOMPARE(beganWhileAsked, 1); // b.bin alone
    QCOMPARE(m_server->requestedPaths(), (QStringList{"/dir/a.bin", "/dir/a2.bin", "/dir/b.bin"}));
    QCOMPARE(readFile(local("a.bin")), QByteArray(8000, 'a'));
    QCOMPARE(readFile(local("a2.bin")), QByteArray(12000, 'A'));
    // Cancel All takes effect with the answer: a.bin and a2.bin came while the question was
    // asked and are counted; b.bin, under way at the answer, was stopped.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 2"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    // a2.bin began before a.bin ended, yet its lines stand after those of a.bin: the log keeps the
    // lines of one file together. The 3 files not copied are b.bin, which has a start but no
    // FAILED line, and c.bin and d.bin, which never began.
    compareLog({"File transfer of 5 started on <T1>", "", "Copying file a.bin started at <T1>",
                "Copying file a.bin COMPLETED at <T1>", " ", "Copying file a2.bin started at <T1>",
                "Copying file a2.bin COMPLETED at <T1>", " ", "Copying file b.bin started at <T1>",
                " ", "3 files not copied"});
    verifyIdleAfterBatch();
}

QTEST_MAIN(tst_BatchFailures)
#include "tst_batchfailures.moc"
