#include "core/AppInfo.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/HTTPClient.h"
#include "ui/Twips.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class tst_TransferWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void layout();
    void clip_data();
    void clip();
    void loadClearsCancelAllRequest();
    void cancelButtons_data();
    void cancelButtons();
    void cancelYesStopsTheRunningRequest();
    void onlyTheButtonsCloseIt();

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
    QCOMPARE(w->size(), QSize(Twips::toPixels(4275), Twips::toPixels(2415)));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->cmdCancel->text(), QStringLiteral("&Cancel"));
    QCOMPARE(w->cmdCancelAll->text(), QStringLiteral("Cancel &All"));
    QVERIFY(!w->cmdCancelAll->isEnabled());
    QCOMPARE(w->cmdCancel->geometry(), Twips::rect(480, 1920, 1215, 375));
    QCOMPARE(w->cmdCancelAll->geometry(), Twips::rect(2400, 1920, 1215, 375));
    QCOMPARE(w->prgTransfer->geometry(), Twips::rect(120, 840, 3975, 255));
    QCOMPARE(w->lblStatus->geometry(), Twips::rect(120, 1200, 3975, 615));
    QVERIFY(w->lblStatus->wordWrap());
    QCOMPARE(w->lblStatus->textFormat(), Qt::PlainText);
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

void tst_TransferWindow::loadClearsCancelAllRequest()
{
    m_main->Tag = QStringLiteral("CANCEL_ALL");
    frmTransfer::instance();
    QCOMPARE(m_main->Tag, QString());
    // Touching the window while loaded does not load it again.
    m_main->Tag = QStringLiteral("CANCEL_ALL");
    frmTransfer::instance()->cmdCancelAll->setEnabled(true);
    QCOMPARE(m_main->Tag, QStringLiteral("CANCEL_ALL"));
}

void tst_TransferWindow::cancelButtons_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("tag");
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
    frmTransfer *w = frmTransfer::instance();
    w->cmdCancelAll->setEnabled(true);
    QVERIFY(UserInput::activate(w));
    m_main->progressFiles->setMaximum(3);
    m_main->progressFiles->setValue(2);
    // A request left over from a No answer is withdrawn by either button.
    m_main->Tag = all ? QString() : QStringLiteral("CANCEL_ALL");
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
    if (answer == Prompt::Yes && !all)
        tag = QStringLiteral("CANCEL_ALL"); // a single Cancel leaves the Tag alone
    QCOMPARE(m_main->Tag, tag);
    QCOMPARE(frmTransfer::loaded() != nullptr, stillLoaded);
    QCOMPARE(m_main->progressFiles->value(), stillLoaded ? 2 : 0);
    if (!stillLoaded) {
        QVERIFY(!w->isVisible());
        // The next touch loads a fresh window, which clears the request again.
        QVERIFY(frmTransfer::instance() != nullptr);
        QCOMPARE(m_main->Tag, QString());
    }
}

void tst_TransferWindow::cancelYesStopsTheRunningRequest()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::file(QByteArray(100000, 'x'));
    stalled.stallAfter = 1000;
    server.route(QStringLiteral("/big.bin"), stalled);
    QSignalSpy requested(&server, &TestHttpServer::requestReceived);

    frmTransfer *w = frmTransfer::instance();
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

QTEST_MAIN(tst_TransferWindow)
#include "tst_transferwindow.moc"
