/*
 * Checks the main window, its status panels, the quit questions, the tray and the splash box by
 * calling their handlers directly. Most cases queue the expected questions and answers in a
 * ScriptedPrompt, build a frmClient, act on it and end with VERIFY_PROMPT. init() gives each case
 * its own settings and globals, and cleanup() takes them down again. Ending the program is made
 * visible as a thrown ShutDownCalled, so a case that lets it happen must catch it and create the
 * globals anew.
 */
#include "core/AppInfo.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/LocalLists.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmSplash.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Carries no data: its type alone tells a catch block that the shutdown handler was reached, and
// the throw brings control back to the test while the process lives on.
struct ShutDownCalled
{
};

// Writes to the store that init() has set up. A case that wants the window to show a stored value
// calls this before Form_Load, which is where the values are read.
void storeValue(const QString &section, const QString &key, const QString &value)
{
    settingsStore().save(AppInfo::applicationName(), section, key, value);
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadShowsIdleWindow();
    void proxyPanelFollowsStoredProxy();
    void setStatus_data();
    void setStatus();
    void setStatusOnMissingPanelIsTrapped();
    void buttonStateSwitchesOnlyTheBusyControls();
    void quitQuestions_data();
    void quitQuestions();
    void closingWhileReceivingAsksFirst();
    void exitWhileReceivingGoesToTheTray();
    void unknownToolbarKeyDoesNothing();
    void resetStatusClearsFigures();
    void formCenterAndIsFormLoaded();
    void splashClosesOnCornerDoubleClick();

private:
    // Lives from init() to cleanup(), longer than the globals that are created and released
    // between the two.
    std::unique_ptr<TestSettings> m_settings;
};

// The settings come first, so that CreateGlobals already runs against the test's own store.
void tst_MainWindow::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    // The handler leaves by an exception and so does not return to the code that called it; what
    // follows the call in Form_Unload is skipped.
    setShutDownHandler([] { throw ShutDownCalled{}; });
}

// Undoes init() in reverse order. The globals must still exist here, which is why the cases that
// go through a shutdown create them again.
void tst_MainWindow::cleanup()
{
    ReleaseGlobals();
    m_settings.reset();
}

// Stored values go in first, then Form_Load is expected to turn them into the title, panels, menus
// and site list of a window that has nothing to do yet.
void tst_MainWindow::loadShowsIdleWindow()
{
    // Only numbers 8 and 9 are stored. The list must then hold exactly two rows, in number order,
    // with no blank rows for the numbers below them.
    storeValue(QStringLiteral("Favourites"), QStringLiteral("RecentFile8"), QStringLiteral("http://a/"));
    storeValue(QStringLiteral("Favourites"), QStringLiteral("RecentFile9"), QStringLiteral("http://b/"));
    storeValue(QStringLiteral("Options"), QStringLiteral("Accuracy"), QStringLiteral("3"));
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    QVERIFY(w.isVisible());
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("Tessarin ")));
    QVERIFY(w.windowTitle().endsWith(QStringLiteral("(v1.97)")));
    QCOMPARE(w.pnlStatus->panelText(1), QStringLiteral("Status : Idle"));
    QCOMPARE(w.pnlStatus->panelText(2), QStringLiteral("Proxy : None"));
    QCOMPARE(w.pnlStatus->panelText(3), QStringLiteral("Tessarin"));
    QCOMPARE(DisplayMode, qint16(2));
    QCOMPARE(objParser->Accuracy(), qint16(3));
    // The site box starts empty, so there is nothing to connect to; the other three need a page or
    // a list that has not been fetched yet.
    QVERIFY(!w.cmdConnect->isEnabled());
    QVERIFY(!w.cmdCopy->isEnabled());
    QVERIFY(!w.cmdViewSource->isEnabled());
    QVERIFY(!w.itmParseAgain->isEnabled());
    // DisplayMode counts from 1 and the menu items from 0: mode 2 goes with the item at index 1.
    QVERIFY(w.itmViewType[1]->isChecked());
    QVERIFY(!w.itmViewType[0]->isChecked());
    QCOMPARE(w.cmbSiteList->currentText(), QString());
    QCOMPARE(w.cmbSiteList->count(), 2);
    QCOMPARE(w.cmbSiteList->itemText(0), QStringLiteral("http://a/"));
    QCOMPARE(w.cmbSiteList->itemText(1), QStringLiteral("http://b/"));
    // The menus carry their shortcuts.
    QCOMPARE(w.itmConnect->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    QCOMPARE(w.itmCancel->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
    QCOMPARE(w.itmRefresh->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(w.itmProxyAddress->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    QCOMPARE(w.itmOptions->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    for (const char *key : {"EXIT", "CONNECT", "CANCEL", "PROXY", "OPTIONS", "TASKBAR", "HELP"})
        QVERIFY2(w.toolbarButton(QString::fromLatin1(key)), key);
    QCOMPARE(w.toolbarButton(QStringLiteral("CANCEL"))->toolTip(), QStringLiteral("Cancel Transfer"));
    // Typing a site enables Connect.
    w.cmbSiteList->setEditText(QStringLiteral("  host  "));
    // Blanks around a name do not matter, but blanks alone count as no site: the first text leaves
    // "host", the next one leaves nothing.
    QVERIFY(w.cmdConnect->isEnabled());
    w.cmbSiteList->setEditText(QStringLiteral("   "));
    QVERIFY(!w.cmdConnect->isEnabled());
    VERIFY_PROMPT(p);
}

// The counterpart of the "Proxy : None" check above: with the proxy switched on, panel 2 names the
// host. The switch is stored as the text "True", not as a number.
void tst_MainWindow::proxyPanelFollowsStoredProxy()
{
    storeValue(QStringLiteral("Proxy"), QStringLiteral("Enabled"), QStringLiteral("True"));
    storeValue(QStringLiteral("Proxy"), QStringLiteral("Host"), QStringLiteral("cache.lan"));
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    QCOMPARE(w.pnlStatus->panelText(2), QStringLiteral("Proxy : cache.lan"));
    VERIFY_PROMPT(p);
}

// `panel` is the number passed to SetStatus and `shownIn` the panel that is read back. They differ
// for 0: "  Idle  " is trimmed, gets "Status : " in front and lands in panel 1. Numbers 2 and 3
// write to the panel of that number without a prefix.
void tst_MainWindow::setStatus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("shownIn");
    QTest::addColumn<QString>("shown");
    QTest::addRow("panel 0 trims and prefixes") << "  Idle  " << 0 << 1 << "Status : Idle";
    QTest::addRow("panel 3 no prefix") << "Tessarin" << 3 << 3 << "Tessarin";
    QTest::addRow("panel 3 trims") << " [file 1 of 2] " << 3 << 3 << "[file 1 of 2]";
    QTest::addRow("panel 2 no prefix") << "Proxy : None" << 2 << 2 << "Proxy : None";
}

// The window is built but Form_Load is not called, so the panels have to exist from construction
// on.
void tst_MainWindow::setStatus()
{
    QFETCH(QString, text);
    QFETCH(int, panel);
    QFETCH(int, shownIn);
    QFETCH(QString, shown);
    ScriptedPrompt p;
    frmClient w;
    SetStatus(w.pnlStatus, text, panel);
    QCOMPARE(w.pnlStatus->panelText(shownIn), shown);
    VERIFY_PROMPT(p);
}

// Panel 4 is past the last one. SetStatus must not let the error out to its caller: it reports it
// as a question that names the form and the routine, and returns once that is answered with
// Ignore.
void tst_MainWindow::setStatusOnMissingPanelIsTrapped()
{
    ScriptedPrompt p;
    p.expect(QStringLiteral("in Tessarin: frmClient: SetStatus"), Prompt::Ignore);
    frmClient w;
    SetStatus(w.pnlStatus, QStringLiteral("x"), 4);
    VERIFY_PROMPT(p);
}

// Runs the controls through busy and idle. A control added to the window belongs either in the
// `switched` list or among those that stay usable during a transfer.
void tst_MainWindow::buttonStateSwitchesOnlyTheBusyControls()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    // Without a site name Connect would be disabled for a reason of its own, and the check that it
    // stays usable while busy would fail.
    w.cmbSiteList->setEditText(QStringLiteral("host"));
    const QList<QObject *> switched = {
        w.cmdCopy, w.dirLocal, w.driveLocal, w.fileLocal, w.mnuOptions, w.mnuView, w.itmConnect,
        w.mnuHelp, w.mnuPopup, w.mnuPopupFile, w.mnuIconMenu, w.cmbSiteList,
        w.toolbarButton(QStringLiteral("CONNECT")), w.toolbarButton(QStringLiteral("PROXY")),
        w.toolbarButton(QStringLiteral("OPTIONS")), w.toolbarButton(QStringLiteral("TASKBAR")),
        w.toolbarButton(QStringLiteral("HELP"))};
    // Actions, menus and widgets share no base class with isEnabled(), hence the casts. QMenu is
    // tried before QWidget because it is one too. A menu counts as enabled only if its entry in
    // the parent menu is enabled as well, so turning off either of the two is enough to count as
    // disabled.
    auto enabled = [](QObject *o) {
        if (auto *a = qobject_cast<QAction *>(o))
            return a->isEnabled();
        if (auto *m = qobject_cast<QMenu *>(o))
            return m->isEnabled() && m->menuAction()->isEnabled();
        return qobject_cast<QWidget *>(o)->isEnabled();
    };
    w.ButtonState(false);
    for (QObject *o : switched)
        QVERIFY2(!enabled(o), qPrintable(o->objectName() + o->metaObject()->className()));
    // Usable while busy.
    QVERIFY(w.cmdConnect->isEnabled());
    QVERIFY(w.itmCancel->isEnabled());
    QVERIFY(w.itmExit->isEnabled());
    QVERIFY(w.mnuSite->menuAction()->isEnabled());
    QVERIFY(w.toolbarButton(QStringLiteral("EXIT"))->isEnabled());
    QVERIFY(w.toolbarButton(QStringLiteral("CANCEL"))->isEnabled());
    QVERIFY(w.txtFilter->isEnabled());
    QVERIFY(w.lvwRemoteFiles->isEnabled());
    QVERIFY(w.rbDisplayOptions[0]->isEnabled());

    // This switches everything on; it does not bring back the earlier state. cmdCopy is disabled
    // after Form_Load and yet enabled from here on.
    w.ButtonState(true);
    for (QObject *o : switched)
        QVERIFY(enabled(o));
    QVERIFY(w.cmdCopy->isEnabled()); // even with an empty remote list
    VERIFY_PROMPT(p);
}

void tst_MainWindow::quitQuestions_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");
    QTest::addRow("No keeps the window") << int(Prompt::No) << false;
    QTest::addRow("Yes ends the program") << int(Prompt::Yes) << true;
}

// With no request running there is one question. No sets `cancel` and the window stays; Yes
// reaches the shutdown handler, whose exception leaves `cancel` false. Exactly one of the two must
// happen, which the two comparisons with `ends` check.
void tst_MainWindow::quitQuestions()
{
    QFETCH(int, answer);
    QFETCH(bool, ends);
    ScriptedPrompt p;
    p.expect(QStringLiteral("Are you sure you wish to quit?"), Prompt::Answer(answer));
    frmClient w;
    w.Form_Load();
    bool cancel = false;
    bool endedProgram = false;
    try {
        w.Form_Unload(cancel);
    } catch (const ShutDownCalled &) {
        endedProgram = true;
        // The window is destroyed and cleanup() runs after this point, and both then find globals
        // in place.
        CreateGlobals(); // ShutDown released them
    }
    QCOMPARE(endedProgram, ends);
    QCOMPARE(cancel, !ends);
    VERIFY_PROMPT(p);
    QCOMPARE(p.asked[0].buttons, Prompt::YesNo);
    QCOMPARE(p.asked[0].icon, Prompt::NoIcon);
    QCOMPARE(p.asked[0].title, QStringLiteral("Tessarin"));
}

namespace {
// A server that accepts and never answers: the client stays busy receiving.
struct SilentServer
{
    // Owns the sockets it hands out, as their QObject parent. The list below holds plain pointers
    // and must not delete them.
    QTcpServer server;
    QList<QTcpSocket *> sockets;
    SilentServer()
    {
        // No port is given, so the system picks a free one; url() reads it back and is meaningful
        // only after this call.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (server.hasPendingConnections())
                sockets << server.nextPendingConnection();
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); }
};
} // namespace

// A running request puts a question of its own in front of the usual one. The same window is
// closed twice, first refused and then confirmed, so the request must survive the first attempt.
void tst_MainWindow::closingWhileReceivingAsksFirst()
{
    SilentServer server;
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.HTTPClient->GetDoc(server.url());
    // GetDoc returns before the request is over, and the server's silence then keeps Busy() true
    // for as long as the case needs it.
    QTRY_VERIFY(w.HTTPClient->Busy());

    // No to the busy question: the window stays and the second question is not asked.
    p.expect(QStringLiteral("receiving data at the moment"), Prompt::No);
    bool cancel = false;
    w.Form_Unload(cancel);
    QVERIFY(cancel);
    QVERIFY(w.HTTPClient->Busy());
    VERIFY_PROMPT(p);
    QCOMPARE(p.asked.last().icon, Prompt::Question);

    // Yes to both: the request is cancelled and the program ends.
    p.expect(QStringLiteral("receiving data at the moment"), Prompt::Yes);
    // Both answers are queued before the one Form_Unload call, in the order in which the questions
    // come.
    p.expect(QStringLiteral("Are you sure you wish to quit?"), Prompt::Yes);
    cancel = false;
    bool ended = false;
    try {
        w.Form_Unload(cancel);
    } catch (const ShutDownCalled &) {
        ended = true;
        CreateGlobals();
    }
    QVERIFY(ended);
    QVERIFY(!w.HTTPClient->Busy());
    VERIFY_PROMPT(p);
}

// Exit during a request puts the window out of the way and lets the request go on, unlike
// Form_Unload, which asks.
void tst_MainWindow::exitWhileReceivingGoesToTheTray()
{
    SilentServer server;
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.HTTPClient->GetDoc(server.url());
    QTRY_VERIFY(w.HTTPClient->Busy());
    w.itmExit_Click();
    // Into the notification area, or, on a desktop without one, minimised in the taskbar.
    QTRY_VERIFY(objTrayIcon->InTray() || w.isMinimized());
    QVERIFY(w.HTTPClient->Busy()); // the request goes on
    // The request would otherwise still wait for an answer when the window is destroyed at the end
    // of the case.
    w.HTTPClient->Cancel();
    VERIFY_PROMPT(p); // no question was asked
}

void tst_MainWindow::unknownToolbarKeyDoesNothing()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.tlbHTTPClient_ButtonClick(QStringLiteral("exit")); // keys compare with letter case
    w.tlbHTTPClient_ButtonClick(QStringLiteral("NOSUCHKEY"));
    QVERIFY(w.isVisible());
    QCOMPARE(w.pnlStatus->panelText(1), QStringLiteral("Status : Idle"));
    VERIFY_PROMPT(p);
}

// The starting figures are chosen so that a missed reset shows: 5000000000 does not fit in 32
// bits, and a start time left alone would be 600 seconds off where 1 is allowed.
void tst_MainWindow::resetStatusClearsFigures()
{
    TransferStats.TotalFiles = 4;
    TransferStats.TotalBytes = 5000000000LL;
    TransferStats.TotalErrors = 2;
    TransferStats.StartTime = QDateTime::currentDateTime().addSecs(-600);
    Reset_Status();
    QCOMPARE(TransferStats.TotalFiles, 0);
    QCOMPARE(TransferStats.TotalBytes, 0);
    QCOMPARE(TransferStats.TotalErrors, 0);
    QVERIFY(qAbs(TransferStats.StartTime.secsTo(QDateTime::currentDateTime())) <= 1);
    QVERIFY(TransferStats.StartTime.secsTo(TransferStats.EndTime) <= 1);
}

// The odd sizes pin down the rounding. On a screen of 1920 by 1080 at the origin, x is (1920 -
// 301) / 2 = 809 and y is (1080 - 201) / 2 = 439. The whole screen counts, including any part a
// taskbar takes.
void tst_MainWindow::formCenterAndIsFormLoaded()
{
    QWidget probe;
    probe.setObjectName(QStringLiteral("frmProbe"));
    probe.resize(301, 201);
    form_center(&probe);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(probe.x(), screen.left() + (screen.width() - 301) / 2);
    QCOMPARE(probe.y(), screen.top() + (screen.height() - 201) / 2);

    // The second argument asks for a visible window: the probe exists but has not been shown, so
    // it is found with false and not with true until show() is called.
    QVERIFY(IsFormLoaded(QStringLiteral("frmProbe"), false));
    QVERIFY(!IsFormLoaded(QStringLiteral("frmProbe"), true));
    QVERIFY(!IsFormLoaded(QStringLiteral("frmprobe"), false)); // letter case counts
    probe.show();
    QVERIFY(IsFormLoaded(QStringLiteral("frmProbe"), true));
}

// exec() blocks until the box closes, and Timer1 would close it after 5 seconds. Ending in under 4
// proves that the double click did it.
void tst_MainWindow::splashClosesOnCornerDoubleClick()
{
    frmSplash splash;
    QCOMPARE(splash.lblProductName->text(), QStringLiteral("Tessarin (v1.97)"));
    QCOMPARE(splash.Timer1->interval(), 5000);
    QVERIFY(splash.Timer1->isSingleShot());
    // Queued before exec() and delivered by the event loop that exec() runs; a click sent directly
    // here would arrive before the box is up.
    QTimer::singleShot(0, &splash, [&] {
        QTest::mouseDClick(splash.lblHideForm, Qt::LeftButton);
    });
    QElapsedTimer t;
    t.start();
    splash.exec();
    QVERIFY(t.elapsed() < 4000);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
