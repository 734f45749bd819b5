/*
 * Runs the transfer status window through its life: loading, the copy animation, the two cancel
 * buttons, and the list of running files. Each test starts from a loaded main window built by
 * init(), then reaches the single status window through frmTransfer::instance() or the main
 * window. File states go in through showFiles() and are read back from the model and the view's
 * geometry, while clicks and keys come from UserInput. Questions are answered by m_prompt, so an
 * answer has to be queued before the action that asks. Tests that need a request in progress use a
 * local server that stalls partway through a body.
 */
#include "core/AppInfo.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/BatchRun.h"
#include "net/HTTPClient.h"
#include "ui/PlainText.h"
#include "ui/RunningFileDelegate.h"
#include "ui/RunningFilesModel.h"
#include "ui/Twips.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Qt Test runs the private slots in the order declared here and calls init() and cleanup() around
// each one, once per data row where a matching _data slot supplies rows.
class tst_TransferWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layout();
    void clip_data();
    void clip();
    void cancelButtons_data();
    void cancelButtons();
    void cancelYesStopsTheRunningRequest();
    void onlyTheButtonsCloseIt();
    void rowsShowTheRunningFiles();
    void manyRowsScroll();
    void cancelOneFileFromItsRow_data();
    void cancelOneFileFromItsRow();

private:
    // The clip is put beside the test executable because that is where AppInfo::findDataFile()
    // picks it up; clip() checks this before it loads the window.
    QString clipBesideExecutable() const
    {
        return AppInfo::joinPath(QCoreApplication::applicationDirPath(), QStringLiteral("mv.an"));
    }

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_main;
};

void tst_TransferWindow::init()
{
    // The order matters to cleanup(), which takes these down in exactly the reverse order:
    // settings, globals, prompt and main window here, main window first and settings last there.
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_main = std::make_unique<frmClient>();
    m_main->Form_Load();
}

void tst_TransferWindow::cleanup()
{
    // The status window goes first, while the main window and the globals still exist. Qt Test
    // calls cleanup() after a failed check too, so a clip copied by a test that stopped early does
    // not leak into the next one.
    frmTransfer::unload();
    QFile::remove(clipBesideExecutable());
    m_main.reset();
    m_prompt.reset();
    ReleaseGlobals();
    m_settings.reset();
}

void tst_TransferWindow::layout()
{
    QVERIFY(!frmTransfer::loaded());
    // instance() loads the window on demand, whereas loaded() reports the current one or null and
    // creates nothing. That is why loaded() is used for the checks before and after.
    frmTransfer *w = frmTransfer::instance();
    QVERIFY(w);
    QCOMPARE(frmTransfer::loaded(), w);
    QVERIFY(!w->isVisible()); // loaded, not shown
    QVERIFY(!w->isModal());
    QCOMPARE(w->windowTitle(), QStringLiteral("Transfer Status"));
    const Qt::WindowFlags flags = w->windowFlags();
    // The window type is a value within the mask, not a single bit: Qt::Tool shares bits with
    // Qt::Dialog and Qt::Popup, so a plain test of flags & Qt::Tool would accept those as well.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->cmdCancel->text(), QStringLiteral("&Cancel"));
    QCOMPARE(w->cmdCancelAll->text(), QStringLiteral("Cancel &All"));
    QVERIFY(!w->cmdCancelAll->isEnabled());
    QCOMPARE(w->prgTransfer->geometry(), Twips::rect(120, 840, 7560, 255));
    QVERIFY(w->lblStatus->wordWrap());
    // Plain text format keeps markup in a file name or status from being interpreted by the label.
    QCOMPARE(w->lblStatus->textFormat(), Qt::PlainText);
    QCOMPARE(w->lblTotal->textFormat(), Qt::PlainText);
    // A list with room for a row for each file that may run at once (at least
    // MinVisibleRows), empty until files run; a row's parts beside and under each other;
    // the buttons below, inside the window.
    QCOMPARE(w->files->rowCount(), 0);
    QVERIFY(w->lstFiles->geometry().top() > w->lblStatus->geometry().bottom());
    // The option is read here as the window read it on loading, so a test that wants another
    // number of rows has to set it before calling instance().
    const int rows =
        qMax(int(frmTransfer::MinVisibleRows), int(objOptions->SimultaneousTransfers()));
    // maximumViewportSize() is the viewport as it would be without scroll bars, so the expected
    // height is exactly rows times the row height.
    const QSize inside = w->lstFiles->maximumViewportSize();
    QCOMPARE(inside.height(), rows * RunningFileDelegate::rowHeight());
    // A made-up row at the origin is enough, because the delegate works out each part from the
    // rectangle it is given. Name and figures share the upper part, the bar and the cancel button
    // lie side by side.
    const QRect row(QPoint(0, 0), QSize(inside.width(), RunningFileDelegate::rowHeight()));
    for (const QRect &part :
         {RunningFileDelegate::nameRect(row), RunningFileDelegate::figuresRect(row),
          RunningFileDelegate::barRect(row), RunningFileDelegate::cancelRect(row)})
        QVERIFY(row.contains(part));
    QVERIFY(!RunningFileDelegate::nameRect(row).intersects(RunningFileDelegate::figuresRect(row)));
    QVERIFY(!RunningFileDelegate::barRect(row).intersects(RunningFileDelegate::cancelRect(row)));
    QVERIFY(RunningFileDelegate::barRect(row).top() > RunningFileDelegate::nameRect(row).bottom());
    QVERIFY(w->lblTotal->geometry().top() > w->lstFiles->geometry().bottom());
    QVERIFY(w->cmdCancel->geometry().top() > w->lblTotal->geometry().bottom());
    QCOMPARE(w->cmdCancel->geometry().top(), w->cmdCancelAll->geometry().top());
    QVERIFY(w->cmdCancel->geometry().right() < w->cmdCancelAll->geometry().left());
    QVERIFY(w->rect().contains(w->cmdCancelAll->geometry()));
    QCOMPARE(w->lblCopy->text(), QStringLiteral("Copying File(s)"));
    QVERIFY(w->lblCopy->font().bold());
    QCOMPARE(w->lblCopy->font().pointSizeF(), 13.5);
    // Centred on the screen when loaded.
    const QRect screen = w->screen()->geometry();
    // Two pixels of slack allow for rounding when a width is halved. Only the horizontal centre is
    // compared.
    QVERIFY(qAbs(w->geometry().center().x() - screen.center().x()) <= 2);

    frmTransfer::unload();
    QVERIFY(!frmTransfer::loaded());
    frmTransfer::unload(); // unloading an unloaded window does nothing
}

void tst_TransferWindow::clip_data()
{
    QTest::addColumn<QString>("clip"); // "" none, "shipped", or "broken"
    QTest::addColumn<bool>("playing");
    // Text of the question that a bad clip raises; clip() hands it to the scripted prompt before
    // the window is loaded.
    QTest::addColumn<QString>("box");
    QTest::addRow("no clip") << "" << false << "";
    QTest::addRow("shipped clip") << "shipped" << true << "";
    QTest::addRow("clip that cannot be played") << "broken" << false << "cannot be played";
}

void tst_TransferWindow::clip()
{
    QFETCH(QString, clip);
    QFETCH(bool, playing);
    QFETCH(QString, box);
    const QString target = clipBesideExecutable();
    // QFile::copy() does not overwrite, so a leftover file would make the copy below fail.
    QFile::remove(target);
    if (clip == QLatin1String("shipped")) {
        QVERIFY(QFile::copy(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/mv.an"), target));
    } else if (clip == QLatin1String("broken")) {
        // The file object lives in this block alone: its destructor closes the file, so the bytes
        // are on disk before the window tries to read them.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an animation");
    }
    QVERIFY2(AppInfo::findDataFile(QStringLiteral("mv.an")) ==
                 (clip.isEmpty() ? QString() : target),
             "a clip installed elsewhere would be found");
    // Queued before the window exists, so the answer is ready whether loading or showing it raises
    // the question.
    if (!box.isEmpty())
        m_prompt->expect(box, Prompt::Ignore);

    frmTransfer *w = frmTransfer::instance();
    w->show();
    VERIFY_PROMPT(*m_prompt);
    // The caption and the animation stand in for each other: exactly one of them is visible, and a
    // clip that fails to play falls back to the caption.
    QCOMPARE(w->lblCopy->isVisible(), !playing);
    QCOMPARE(w->animCopy->isVisible(), playing);
    if (playing) {
        QVERIFY(w->clip);
        QVERIFY(w->clip->frameCount() > 1);
        QCOMPARE(w->clip->state(), QMovie::Running);
        QCOMPARE(w->clip->loopCount(), -1); // repeats until the window goes
        QMovie *movie = w->clip;
        frmTransfer::unload();
        QCOMPARE(movie->state(), QMovie::NotRunning);
    }
}

void tst_TransferWindow::cancelButtons_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("tag"); // "CANCEL_ALL": the run it follows ends
    QTest::addColumn<bool>("stillLoaded");
    QTest::addColumn<QString>("how"); // a click, the access key, or Space on the focused button
    // In these rows Yes unloads the window for either button and No keeps it. The run itself is
    // marked cancelled just in the rows tagged CANCEL_ALL.
    QTest::addRow("cancel, yes") << false << int(Prompt::Yes) << "" << false << "click";
    QTest::addRow("cancel, no") << false << int(Prompt::No) << "" << true << "click";
    QTest::addRow("cancel all, yes")
        << true << int(Prompt::Yes) << "CANCEL_ALL" << false << "click";
    QTest::addRow("cancel all, no") << true << int(Prompt::No) << "" << true << "click";
    QTest::addRow("Alt+C, yes") << false << int(Prompt::Yes) << "" << false << "access key";
    QTest::addRow("Alt+A, yes") << true << int(Prompt::Yes) << "CANCEL_ALL" << false
                                << "access key";
    QTest::addRow("Space on Cancel All, no") << true << int(Prompt::No) << "" << true << "Space";
}

void tst_TransferWindow::cancelButtons()
{
    QFETCH(bool, all);
    QFETCH(int, answer);
    QFETCH(QString, tag);
    QFETCH(bool, stillLoaded);
    QFETCH(QString, how);
    // Unloading deletes the window: it is looked at through a guard afterwards.
    QPointer<frmTransfer> w = m_main->transferWindow();
    // The window cancels through the run it follows.
    BatchRun run(m_main->transferQueue, BatchRun::Settings());
    // Without this the window would have no link to the local run, and isCancelled() below would
    // say nothing about the button.
    w->follow(&run);
    // The button starts disabled, as layout() checks, and a disabled button takes neither clicks
    // nor its access key.
    w->cmdCancelAll->setEnabled(true);
    // UserInput::key() names no target widget, so the window has to be active for the keys to
    // arrive there.
    QVERIFY(UserInput::activate(w));
    // Two of three files done gives the bar a value that differs from 0, so the check below can
    // tell a reset from an untouched bar.
    m_main->progressFiles->setMaximum(3);
    m_main->progressFiles->setValue(2);
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Answer(answer));

    QPushButton *button = all ? w->cmdCancelAll : w->cmdCancel;
    if (how == QLatin1String("access key")) {
        // The letters follow from the ampersands in the captions that layout() checks: "&Cancel"
        // gives Alt+C and "Cancel &All" gives Alt+A.
        UserInput::key(all ? Qt::Key_A : Qt::Key_C, Qt::AltModifier);
    } else if (how == QLatin1String("Space")) {
        // Space presses the focused button, so focus is first moved to it with Tab, which also
        // proves that the keyboard can reach it.
        QVERIFY(UserInput::tabTo(button));
        UserInput::key(Qt::Key_Space);
    } else {
        UserInput::click(button);
    }

    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->asked.last().title, QStringLiteral("Tessarin"));
    QCOMPARE(m_prompt->asked.last().buttons, Prompt::YesNo);
    QCOMPARE(m_prompt->asked.last().icon, Prompt::Warning);
    QCOMPARE(run.isCancelled(), tag == QLatin1String("CANCEL_ALL"));
    QCOMPARE(frmTransfer::loaded() != nullptr, stillLoaded);
    // After Yes the main window's file count is back at 0; after No it still shows 2.
    QCOMPARE(m_main->progressFiles->value(), stillLoaded ? 2 : 0);
    if (!stillLoaded) {
        // The guard is null once the window has been deleted, and otherwise the window must at
        // least be hidden. Asking for the instance again has to work after an unload; cleanup()
        // unloads that new one.
        QVERIFY(!w || !w->isVisible());
        QVERIFY(frmTransfer::instance() != nullptr);
    }
}

void tst_TransferWindow::cancelYesStopsTheRunningRequest()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'x'));
    // The server stops after 1000 of the 100000 bytes, so the request is certain to be unfinished
    // when the button is clicked.
    stalled.stallAfter = 1000;
    server.route(QStringLiteral("/big.bin"), stalled);
    // The spy is set up before the request starts, so the signal cannot slip by before wait()
    // listens.
    QSignalSpy requested(&server, &TestHttpServer::requestReceived);

    frmTransfer *w = m_main->transferWindow(); // the main window's, which follows its requests
    w->show();
    // GetDoc() is called directly on the client here, so the test sets this flag itself and clears
    // it at the end.
    m_main->TransferActive = true;
    m_main->HTTPClient->GetDoc(server.url(QStringLiteral("/big.bin")).toString());
    QVERIFY(requested.wait(5000));
    QVERIFY(m_main->HTTPClient->Busy());
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    VERIFY_PROMPT(*m_prompt);
    // The client may need the event loop to wind the request down, so this polls instead of
    // checking once.
    QTRY_VERIFY(!m_main->HTTPClient->Busy());
    QCOMPARE(m_main->HTTPClient->LastOutcome(), HTTPClient::Outcome::Cancelled);
    m_main->TransferActive = false;
}

void tst_TransferWindow::onlyTheButtonsCloseIt()
{
    frmTransfer *w = frmTransfer::instance();
    QVERIFY(UserInput::activate(w));
    UserInput::key(Qt::Key_Escape);
    QVERIFY(w->isVisible());
    // close() returns false when the widget refuses the close event. This covers closing by the
    // window system, which also arrives as a close event.
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(frmTransfer::loaded(), w);
    VERIFY_PROMPT(*m_prompt);
}

void tst_TransferWindow::rowsShowTheRunningFiles()
{
    // Set before the window loads, since the list takes its height from this option. With 3, all
    // three rows below must fit without scrolling.
    objOptions->setSimultaneousTransfers(3);
    frmTransfer *w = frmTransfer::instance();
    w->show();
    frmTransfer::FileState known;
    known.id = 7;
    known.name = QStringLiteral("<b>bold</b>.zip"); // a name from a page, shown as it is
    // Half of the total: 1572864 of 3145728 bytes, shown as 1.5 MiB of 3.0 MiB and as 500 in the
    // permille role.
    known.received = 3 * 1024 * 1024 / 2;
    known.total = 3 * 1024 * 1024;
    known.rate = 850 * 1024;
    frmTransfer::FileState unknown;
    unknown.id = 8;
    unknown.name = QStringLiteral("stream.bin");
    // No total is set, and the default stands for an unknown size: the figures say so and the
    // permille role gives -1.
    unknown.received = 512;
    frmTransfer::FileState waiting;
    waiting.id = 9;
    waiting.name = QStringLiteral("busy.bin");
    waiting.received = 2048;
    waiting.total = 4096;
    waiting.waiting = true;
    waiting.retry = 1;
    waiting.retries = 3;
    // A file between two tries shows the retry count and the wait in place of a rate. The 1500 ms
    // appear as 2 s, so the part second is not cut off.
    waiting.retryInMs = 1500;
    w->showFiles({known, unknown, waiting});
    RunningFilesModel *m = w->files;
    QCOMPARE(m->rowCount(), 3);
    // Reads through the model index as the view does, so the checks cover what is really
    // displayed.
    const auto cell = [&](int row, int role) { return m->index(row).data(role); };
    QCOMPARE(cell(0, Qt::DisplayRole).toString(), known.name);
    // Qt tool tips detect rich text by themselves, so the name has to pass through
    // PlainText::toolTip() or its tags would be rendered.
    QCOMPARE(cell(0, Qt::ToolTipRole).toString(), PlainText::toolTip(known.name));
    QCOMPARE(cell(0, RunningFilesModel::FiguresRole).toString(),
             QStringLiteral("1.5 MiB of 3.0 MiB, 850.0 KiB/s"));
    QCOMPARE(cell(0, RunningFilesModel::PermilleRole).toInt(), 500);
    QCOMPARE(cell(1, RunningFilesModel::FiguresRole).toString(),
             QStringLiteral("512 bytes of unknown"));
    QCOMPARE(cell(1, RunningFilesModel::PermilleRole).toInt(), -1); // busy, no false figure
    QCOMPARE(cell(2, RunningFilesModel::FiguresRole).toString(),
             QStringLiteral("2.0 KiB of 4.0 KiB, retry 1 of 3 in 2 s"));
    for (int row = 0; row < 3; ++row)
        QVERIFY(w->lstFiles->viewport()->rect().contains(w->lstFiles->visualRect(m->index(row))));
    // The longest figures fit whole in a row's place for them.
    waiting.received = 999 * 1024 * 1024 + 1;
    // One byte over 999 MiB still reads 999.0 MiB, and 120000 ms reads 120 s. The ids are the same
    // as before, so the three rows are updated in place.
    waiting.total = 1000 * 1024 * 1024;
    waiting.retry = 10;
    waiting.retries = 10;
    waiting.retryInMs = 120'000;
    w->showFiles({known, unknown, waiting});
    const QString longest = QStringLiteral("999.0 MiB of 1000.0 MiB, retry 10 of 10 in 120 s");
    QCOMPARE(cell(2, RunningFilesModel::FiguresRole).toString(), longest);
    // The width comes from the row as really laid out in the view and the text is measured with
    // the list's own font, so a change to either can make this fail.
    const QRect figures = RunningFileDelegate::figuresRect(w->lstFiles->visualRect(m->index(2)));
    QVERIFY2(w->lstFiles->fontMetrics().horizontalAdvance(longest) <= figures.width(),
             qPrintable(QString::number(figures.width())));
    // Files end: the others keep their order and the rows left over go; a new file comes
    // at the end.
    frmTransfer::FileState next = known;
    next.id = 10;
    next.name = QStringLiteral("next.bin");
    // The rows held 7, 8 and 9. File 7 is no longer in the list, so 8 and 9 move up in their old
    // order and 10 is appended: 8, 9, 10, although the argument lists 9, 10, 8.
    w->showFiles({waiting, next, unknown});
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(cell(0, RunningFilesModel::IdRole).toULongLong(), quint64(8));
    QCOMPARE(cell(1, RunningFilesModel::IdRole).toULongLong(), quint64(9));
    QCOMPARE(cell(2, RunningFilesModel::IdRole).toULongLong(), quint64(10));
    QCOMPARE(cell(2, Qt::DisplayRole).toString(), QStringLiteral("next.bin"));
    // The row chosen stays with its file; when the file ends no other file is chosen in its
    // place (Delete would cancel that one).
    w->lstFiles->setCurrentIndex(m->index(1)); // 9
    w->showFiles({unknown, next});
    QVERIFY(!w->lstFiles->selectionModel()->hasSelection());
    QVERIFY(!w->lstFiles->currentIndex().isValid());
    // The rows are now 8 and 10. When 8 ends, 10 moves from row 1 to row 0, and the current index
    // has to move with it.
    w->lstFiles->setCurrentIndex(m->index(1)); // 10
    w->showFiles({next});
    QCOMPARE(w->lstFiles->currentIndex().row(), 0);
    QCOMPARE(w->lstFiles->currentIndex().data(RunningFilesModel::IdRole).toULongLong(),
             quint64(10));
    w->showFiles({});
    QCOMPARE(m->rowCount(), 0);
    VERIFY_PROMPT(*m_prompt);
}

// More files than rows: the list scrolls, and a row drawn after scrolling shows its file.
void tst_TransferWindow::manyRowsScroll()
{
    objOptions->setSimultaneousTransfers(4);
    frmTransfer *w = frmTransfer::instance();
    w->show();
    // The scroll bar and row rectangles depend on a real layout, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QList<frmTransfer::FileState> running;
    for (int i = 0; i < 200; ++i) {
        frmTransfer::FileState f;
        // Ids run from 1 to 200 while rows run from 0 to 199. The last row has 19900 of 20000
        // bytes, which gives the 995 permille checked below.
        f.id = quint64(i + 1);
        f.name = QStringLiteral("file%1.bin").arg(i);
        f.received = i * 100;
        f.total = 20'000;
        running << f;
    }
    w->showFiles(running);
    QCOMPARE(w->files->rowCount(), 200);
    QScrollBar *bar = w->lstFiles->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    const QModelIndex last = w->files->index(199);
    w->lstFiles->scrollTo(last);
    QTRY_VERIFY(w->lstFiles->viewport()->rect().contains(w->lstFiles->visualRect(last)));
    // Maps the row's rectangle back to an index, so drawing and hit testing must agree after
    // scrolling; a click would otherwise reach another file's row.
    QCOMPARE(w->lstFiles->indexAt(w->lstFiles->visualRect(last).center()), last);
    QCOMPARE(last.data(RunningFilesModel::PermilleRole).toInt(), 995);
    VERIFY_PROMPT(*m_prompt);
}

void tst_TransferWindow::cancelOneFileFromItsRow_data()
{
    QTest::addColumn<int>("answer");
    // Chooses between clicking the row's cancel button and pressing Delete on the selected row;
    // both must ask the same question.
    QTest::addColumn<bool>("byKey");
    QTest::addRow("yes") << int(Prompt::Yes) << false;
    QTest::addRow("no") << int(Prompt::No) << false;
    QTest::addRow("Delete on the row, yes") << int(Prompt::Yes) << true;
}

// The button of a row cancels that file alone, after the usual question; the window stays.
void tst_TransferWindow::cancelOneFileFromItsRow()
{
    QFETCH(int, answer);
    QFETCH(bool, byKey);
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'x'));
    // Both bodies stall after 1000 bytes, so neither file can end by itself and any file that ends
    // was cancelled.
    stalled.stallAfter = 1000;
    server.route(QStringLiteral("/a.bin"), stalled);
    server.route(QStringLiteral("/b.bin"), stalled);
    QTemporaryDir dir;
    TransferQueue *queue = m_main->transferQueue;
    // Both files come from one server, so the limit per host has to be 2 as well as the overall
    // limit and the run's atOnce. With a lower one the second file would wait and the checks for
    // two running files would time out.
    queue->setMaxTransfers(2);
    queue->setMaxPerHost(2);
    BatchRun::Settings settings;
    settings.directory = dir.path();
    settings.atOnce = 2;
    BatchRun run(queue, settings);
    QList<TransferQueue::JobId> ended;
    connect(&run, &BatchRun::fileEnded, this,
            [&](TransferQueue::JobId id, const TransferQueue::Result &) { ended << id; });
    run.start({{"a.bin", "a.bin", "a.bin", false}, {"b.bin", "b.bin", "b.bin", false}},
              server.url(QStringLiteral("/")));
    QTRY_COMPARE(server.requests().size(), 2);
    QTRY_COMPARE(run.snapshot().running.size(), 2);
    QList<TransferQueue::JobId> ids;
    for (const BatchRun::FileState &f : run.snapshot().running)
        ids << f.id;
    // The snapshot may list the two files in either order. After the swap ids[0] belongs to a.bin
    // and ids[1] to b.bin.
    if (run.snapshot().running.first().name != QLatin1String("a.bin"))
        std::swap(ids[0], ids[1]);
    frmTransfer *w = frmTransfer::instance();
    // The row's cancel goes through the run being followed, so the ids shown in the rows have to
    // be this run's job ids.
    w->follow(&run);
    w->show();
    frmTransfer::FileState a, b;
    a.id = ids[0];
    a.name = QStringLiteral("a.bin");
    b.id = ids[1];
    b.name = QStringLiteral("b.bin");
    w->showFiles({a, b});
    // The question names the file: rows change while it is asked.
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel b.bin?"),
                     Prompt::Answer(answer));
    QVERIFY(UserInput::activate(w));
    // visualRect() is in viewport coordinates, which is why the clicks are aimed at viewport() and
    // not at the list itself. Row 1 is b.bin.
    const QRect row = w->lstFiles->visualRect(w->files->index(1));
    if (byKey) {
        // The row taken as a click takes it, then Delete.
        UserInput::clickAt(w->lstFiles->viewport(), RunningFileDelegate::nameRect(row).center());
        // Delete goes to the focused widget, so the click must have given the list focus as well
        // as selected the row.
        QCOMPARE(QApplication::focusWidget(), w->lstFiles);
        UserInput::key(Qt::Key_Delete);
    } else {
        UserInput::clickAt(w->lstFiles->viewport(), RunningFileDelegate::cancelRect(row).center());
    }
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->asked.last().icon, Prompt::Warning);
    QCOMPARE(frmTransfer::loaded(), w);
    if (answer == Prompt::Yes) {
        // The end arrives by signal, possibly later, so it is awaited. Just b.bin may end, and
        // a.bin must still be in the queue.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first(), ids[1]);
        QVERIFY(queue->contains(ids[0]));
    } else {
        QVERIFY(queue->contains(ids[0]) && queue->contains(ids[1]));
    }
    // The run has to finish before the directory is checked, because partial files may exist until
    // then. Connecting before cancelAll() means that an immediate finish is noticed too.
    bool finished = false;
    connect(&run, &BatchRun::finished, this, [&] { finished = true; });
    run.cancelAll();
    QTRY_VERIFY(finished);
    QVERIFY(TestFiles::everything(dir.path()).isEmpty());
}

// Supplies main() with the application object. The moc output is included below because a Q_OBJECT
// class defined in a .cpp file needs its definition visible there.
QTEST_MAIN(tst_TransferWindow)
#include "tst_transferwindow.moc"
