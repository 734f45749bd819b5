#include "core/AppInfo.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/BatchRun.h"
#include "net/HTTPClient.h"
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

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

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
    void cancelOneFileFromItsRow_data();
    void cancelOneFileFromItsRow();

private:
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
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_main = std::make_unique<frmClient>();
    m_main->Form_Load();
}

void tst_TransferWindow::cleanup()
{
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
    frmTransfer *w = frmTransfer::instance();
    QVERIFY(w);
    QCOMPARE(frmTransfer::loaded(), w);
    QVERIFY(!w->isVisible()); // loaded, not shown
    QVERIFY(!w->isModal());
    QCOMPARE(w->windowTitle(), QStringLiteral("Transfer Status"));
    const Qt::WindowFlags flags = w->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->cmdCancel->text(), QStringLiteral("&Cancel"));
    QCOMPARE(w->cmdCancelAll->text(), QStringLiteral("Cancel &All"));
    QVERIFY(!w->cmdCancelAll->isEnabled());
    QCOMPARE(w->prgTransfer->geometry(), Twips::rect(120, 840, 7560, 255));
    QVERIFY(w->lblStatus->wordWrap());
    QCOMPARE(w->lblStatus->textFormat(), Qt::PlainText);
    QCOMPARE(w->lblTotal->textFormat(), Qt::PlainText);
    // A row for each file that may run at once, one under the other, hidden while unused;
    // the buttons below the last, inside the window.
    QCOMPARE(w->rows.size(), int(objOptions->SimultaneousTransfers()));
    int bottom = w->lblStatus->geometry().bottom();
    for (const frmTransfer::FileRow &row : std::as_const(w->rows)) {
        QCOMPARE(row.lblFile->textFormat(), Qt::PlainText);
        QVERIFY(row.lblFile->geometry().top() > bottom);
        QVERIFY(!row.lblFile->isVisibleTo(w));
        QVERIFY(!row.cmdCancelFile->isVisibleTo(w));
        QVERIFY(!row.lblFile->geometry().intersects(row.lblBytes->geometry()));
        bottom = row.prgFile->geometry().bottom();
    }
    QVERIFY(w->lblTotal->geometry().top() > bottom);
    QVERIFY(w->cmdCancel->geometry().top() > w->lblTotal->geometry().bottom());
    QCOMPARE(w->cmdCancel->geometry().top(), w->cmdCancelAll->geometry().top());
    QVERIFY(w->cmdCancel->geometry().right() < w->cmdCancelAll->geometry().left());
    QVERIFY(w->rect().contains(w->cmdCancelAll->geometry()));
    QCOMPARE(w->lblCopy->text(), QStringLiteral("Copying File(s)"));
    QVERIFY(w->lblCopy->font().bold());
    QCOMPARE(w->lblCopy->font().pointSizeF(), 13.5);
    // Centred on the screen when loaded.
    const QRect screen = w->screen()->geometry();
    QVERIFY(qAbs(w->geometry().center().x() - screen.center().x()) <= 2);

    frmTransfer::unload();
    QVERIFY(!frmTransfer::loaded());
    frmTransfer::unload(); // unloading an unloaded window does nothing
}

void tst_TransferWindow::clip_data()
{
    QTest::addColumn<QString>("clip"); // "" none, "shipped", or "broken"
    QTest::addColumn<bool>("playing");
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
    QFile::remove(target);
    if (clip == QLatin1String("shipped")) {
        QVERIFY(QFile::copy(QStringLiteral(TESSARIN_SOURCE_DIR "/resources/mv.an"), target));
    } else if (clip == QLatin1String("broken")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an animation");
    }
    QVERIFY2(AppInfo::findDataFile(QStringLiteral("mv.an")) ==
                 (clip.isEmpty() ? QString() : target),
             "a clip installed elsewhere would be found");
    if (!box.isEmpty())
        m_prompt->expect(box, Prompt::Ignore);

    frmTransfer *w = frmTransfer::instance();
    w->show();
    VERIFY_PROMPT(*m_prompt);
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
    w->follow(&run);
    w->cmdCancelAll->setEnabled(true);
    QVERIFY(UserInput::activate(w));
    m_main->progressFiles->setMaximum(3);
    m_main->progressFiles->setValue(2);
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Answer(answer));

    QPushButton *button = all ? w->cmdCancelAll : w->cmdCancel;
    if (how == QLatin1String("access key")) {
        UserInput::key(all ? Qt::Key_A : Qt::Key_C, Qt::AltModifier);
    } else if (how == QLatin1String("Space")) {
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
    QCOMPARE(m_main->progressFiles->value(), stillLoaded ? 2 : 0);
    if (!stillLoaded) {
        QVERIFY(!w || !w->isVisible());
        QVERIFY(frmTransfer::instance() != nullptr);
    }
}

void tst_TransferWindow::cancelYesStopsTheRunningRequest()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'x'));
    stalled.stallAfter = 1000;
    server.route(QStringLiteral("/big.bin"), stalled);
    QSignalSpy requested(&server, &TestHttpServer::requestReceived);

    frmTransfer *w = m_main->transferWindow(); // the main window's, which follows its requests
    w->show();
    m_main->TransferActive = true;
    m_main->HTTPClient->GetDoc(server.url(QStringLiteral("/big.bin")).toString());
    QVERIFY(requested.wait(5000));
    QVERIFY(m_main->HTTPClient->Busy());
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    VERIFY_PROMPT(*m_prompt);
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
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(frmTransfer::loaded(), w);
    VERIFY_PROMPT(*m_prompt);
}

void tst_TransferWindow::rowsShowTheRunningFiles()
{
    objOptions->setSimultaneousTransfers(3);
    frmTransfer *w = frmTransfer::instance();
    w->show();
    QCOMPARE(w->rows.size(), 3);
    frmTransfer::FileState known;
    known.id = 7;
    known.name = QStringLiteral("<b>bold</b>.zip"); // a name from a page, shown as it is
    known.received = 3 * 1024 * 1024 / 2;
    known.total = 3 * 1024 * 1024;
    known.rate = 850 * 1024;
    frmTransfer::FileState unknown;
    unknown.id = 8;
    unknown.name = QStringLiteral("stream.bin");
    unknown.received = 512;
    frmTransfer::FileState waiting;
    waiting.id = 9;
    waiting.name = QStringLiteral("busy.bin");
    waiting.received = 2048;
    waiting.total = 4096;
    waiting.waiting = true;
    waiting.retry = 1;
    waiting.retries = 3;
    waiting.retryInMs = 1500;
    w->showFiles({known, unknown, waiting});
    QCOMPARE(w->rows[0].lblFile->text(), known.name);
    QCOMPARE(w->rows[0].lblBytes->text(), QStringLiteral("1.5 MiB of 3.0 MiB, 850.0 KiB/s"));
    QCOMPARE(w->rows[0].prgFile->value() * 2, w->rows[0].prgFile->maximum());
    QCOMPARE(w->rows[1].lblBytes->text(), QStringLiteral("512 bytes of unknown"));
    QCOMPARE(w->rows[1].prgFile->maximum(), 0); // busy, no false figure
    QCOMPARE(w->rows[2].lblBytes->text(),
             QStringLiteral("2.0 KiB of 4.0 KiB, retry 1 of 3 in 2 s"));
    for (const frmTransfer::FileRow &row : std::as_const(w->rows))
        QVERIFY(row.lblFile->isVisible() && row.cmdCancelFile->isVisible());
    // The longest figures fit whole.
    waiting.received = 999 * 1024 * 1024 + 1;
    waiting.total = 1000 * 1024 * 1024;
    waiting.retry = 10;
    waiting.retries = 10;
    waiting.retryInMs = 120'000;
    w->showFiles({known, unknown, waiting});
    QCOMPARE(w->rows[2].lblBytes->text(),
             QStringLiteral("999.0 MiB of 1000.0 MiB, retry 10 of 10 in 120 s"));
    // Files end: a file keeps its row, the rows left over go; a new file takes a free row.
    w->showFiles({unknown});
    QCOMPARE(w->rows[1].id, quint64(8));
    QVERIFY(w->rows[1].lblFile->isVisible());
    QVERIFY(!w->rows[0].lblFile->isVisible() && !w->rows[2].cmdCancelFile->isVisible());
    frmTransfer::FileState next = known;
    next.id = 10;
    next.name = QStringLiteral("next.bin");
    w->showFiles({unknown, next});
    QCOMPARE(w->rows[0].id, quint64(10));
    QCOMPARE(w->rows[0].lblFile->text(), QStringLiteral("next.bin"));
    QCOMPARE(w->rows[1].id, quint64(8));
    VERIFY_PROMPT(*m_prompt);
}

void tst_TransferWindow::cancelOneFileFromItsRow_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("yes") << int(Prompt::Yes);
    QTest::addRow("no") << int(Prompt::No);
}

// The button of a row cancels that file alone, after the usual question; the window stays.
void tst_TransferWindow::cancelOneFileFromItsRow()
{
    QFETCH(int, answer);
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'x'));
    stalled.stallAfter = 1000;
    server.route(QStringLiteral("/a.bin"), stalled);
    server.route(QStringLiteral("/b.bin"), stalled);
    QTemporaryDir dir;
    TransferQueue *queue = m_main->transferQueue;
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
    if (run.snapshot().running.first().name != QLatin1String("a.bin"))
        std::swap(ids[0], ids[1]);
    frmTransfer *w = frmTransfer::instance();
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
    UserInput::click(w->rows[1].cmdCancelFile);
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->asked.last().icon, Prompt::Warning);
    QCOMPARE(frmTransfer::loaded(), w);
    if (answer == Prompt::Yes) {
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first(), ids[1]);
        QVERIFY(queue->contains(ids[0]));
    } else {
        QVERIFY(queue->contains(ids[0]) && queue->contains(ids[1]));
    }
    bool finished = false;
    connect(&run, &BatchRun::finished, this, [&] { finished = true; });
    run.cancelAll();
    QTRY_VERIFY(finished);
    QVERIFY(TestFiles::everything(dir.path()).isEmpty());
}

QTEST_MAIN(tst_TransferWindow)
#include "tst_transferwindow.moc"
