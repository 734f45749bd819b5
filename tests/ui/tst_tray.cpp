/*
 * Checks how the main window moves between the taskbar and the notification area, and what the
 * icon's menu items do meanwhile. init() plugs a FakeArea into the global objTrayIcon, so a
 * minimised window adds its icon there, and act() sends mouse codes back along the same path. Most
 * tests minimise the window, act on the icon or a menu item, then compare the window's state with
 * the icon's. The menu and the About box block their caller, so a timer has to be armed beforehand
 * to act while they are open.
 */
#include "core/AppInfo.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/NotificationArea.h"
#include "ui/clsTrayicon.h"
#include "ui/frmAbout.h"
#include "ui/frmClient.h"
#include "ui/frmOptions.h"
#include "ui/frmProxy.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// Thrown by the handler that init() installs, so a shutdown that a test did not expect breaks it
// off instead of letting it run on.
struct ShutDownCalled {
};

// A notification area for tests: records the icon and lets the test act on it.
class FakeArea final : public NotificationArea
{
public:
    bool available = true;
    bool shown = false;
    // Counted separately from shown, so that an icon added twice, or removed and added again, can
    // be told from one added once.
    int adds = 0;
    int removes = 0;
    QString tip;

    bool isAvailable() const override { return available; }
    void addIcon(const QIcon &, const QString &t) override
    {
        shown = true;
        ++adds;
        tip = t;
    }
    void removeIcon() override
    {
        shown = false;
        ++removes;
    }
    // Delivers a mouse code through the base class's notify(), as a click on a real icon would
    // arrive.
    void act(int code) { notify(code); }
};

// Minimises a window as the user does, with the window system's answer delivered.
void minimise(QWidget &w)
{
    w.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
}

} // namespace

class tst_Tray : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void desktopAreaIsTheSystemTray();
    void minimiseGoesToTrayAndDoubleClickRestores();
    void comesBackAtItsOwnSize();
    void removingWithoutIconIsSilent();
    void tipIsCutAt64_data();
    void tipIsCutAt64();
    void withoutNotificationAreaTheWindowStaysInTheTaskbar();
    void rightClickWhileMenuOpenIsIgnored();
    void optionItemsKeepTheWindowInTheTray();
    void aboutItemIsModal();
    void connectItemRestoresTheWindow();
    void exitItemEndsWithoutIcon();

private:
    std::unique_ptr<TestSettings> m_settings;
    // objTrayIcon is given the address of this member, so the object has to outlive the globals;
    // cleanup() releases those after each test.
    FakeArea m_area;
};

void tst_Tray::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    setShutDownHandler([] { throw ShutDownCalled{}; });
    // Assignment resets the flags and counts from the previous test but keeps the object at the
    // same address. The pointer is set after CreateGlobals(), so that objTrayIcon exists.
    m_area = FakeArea();
    objTrayIcon->setNotificationArea(&m_area);
}

void tst_Tray::cleanup()
{
    // Dialogs left open by a test that stopped early are deleted before the globals go, so the
    // next test starts without them.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w))
            delete w;
    ReleaseGlobals();
    m_settings.reset();
}

void tst_Tray::desktopAreaIsTheSystemTray()
{
    // A fresh object is needed here, because init() has already replaced the area of the global
    // one with the fake.
    clsTrayicon icon;
    QVERIFY(icon.notificationArea());
    QCOMPARE(icon.notificationArea()->isAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
    // These are the Windows message numbers, 0x203 and 0x205 in hexadecimal.
    QCOMPARE(icon.WM_LBUTTONDBLCLK, 515);
    QCOMPARE(icon.WM_RBUTTONUP, 517);
    QVERIFY(!icon.InTray());
}

void tst_Tray::minimiseGoesToTrayAndDoubleClickRestores()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    QVERIFY(w.isVisible());

    minimise(w);
    QCOMPARE(m_area.adds, 1);
    QVERIFY(m_area.shown);
    QCOMPARE(m_area.tip, QStringLiteral("Tessarin"));
    QVERIFY(objTrayIcon->InTray());
    QVERIFY(!w.isVisible()); // hidden: no taskbar entry

    m_area.act(NotificationArea::LeftButtonDoubleClick);
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QVERIFY(!m_area.shown);
    QVERIFY(!objTrayIcon->InTray());
    // Restoring must not count as another minimise: the total stays at 1, both here and after the
    // pending window events.
    QCOMPARE(m_area.adds, 1);
    QCoreApplication::processEvents(); // the window system agrees: it stays restored
    QVERIFY(w.isVisible());
    QVERIFY(!m_area.shown);

    // Other codes do nothing.
    minimise(w);
    m_area.act(NotificationArea::MiddleButtonUp);
    QVERIFY(m_area.shown);
    QVERIFY(!w.isVisible());
    VERIFY_PROMPT(p);
}

void tst_Tray::comesBackAtItsOwnSize()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    const QRect placed(30, 40, 720, 530);
    w.setGeometry(placed);
    // The window system may apply a geometry late, so it is polled; the list width is read once
    // the layout has settled.
    QTRY_COMPARE(w.geometry(), placed);
    const int list = w.lvwRemoteFiles->width();

    minimise(w);
    QVERIFY(objTrayIcon->InTray());
    m_area.act(NotificationArea::LeftButtonDoubleClick);
    QVERIFY(w.isVisible());
    QTRY_COMPARE(w.geometry(), placed);
    QCOMPARE(w.lvwRemoteFiles->width(), list);

    // Maximised, it comes back maximised.
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    QTRY_COMPARE(w.frameGeometry(), w.screen()->availableGeometry());
    const QRect maximised = w.geometry();
    // The window system's minimise keeps the maximised state underneath.
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    // The call above adds the minimised flag to the current state. minimise() would have replaced
    // the whole state and lost the maximised flag.
    QCoreApplication::processEvents();
    QVERIFY(objTrayIcon->InTray());
    QVERIFY(!w.isVisible());
    m_area.act(NotificationArea::LeftButtonDoubleClick);
    QVERIFY(w.isVisible());
    QVERIFY(!objTrayIcon->InTray());
    QTRY_VERIFY(w.isMaximized());
    QTRY_COMPARE(w.geometry(), maximised);
    w.showNormal();
    // The normal geometry has to survive the trip through the tray while maximised, not just the
    // maximised one.
    QTRY_COMPARE(w.geometry(), placed);
    VERIFY_PROMPT(p);
}

void tst_Tray::removingWithoutIconIsSilent()
{
    ScriptedPrompt p;
    QWidget window;
    objTrayIcon->TrayState(false, &window, QStringLiteral("Tessarin"));
    // The repeated call covers removing twice in a row, which must be as quiet as the first.
    objTrayIcon->TrayState(false, &window, QStringLiteral("Tessarin"));
    QVERIFY(!objTrayIcon->InTray());
    QVERIFY(!m_area.shown);
    VERIFY_PROMPT(p);
}

void tst_Tray::tipIsCutAt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString long70 = QString(70, QLatin1Char('x'));
    QTest::addRow("short") << QStringLiteral("Tessarin") << QStringLiteral("Tessarin");
    // 63 characters pass unchanged, while the 70 in the next row lose their last 6.
    QTest::addRow("63, room for the end mark")
        << QString(63, QLatin1Char('y')) << QString(63, QLatin1Char('y'));
    QTest::addRow("70 cut") << long70 << long70.left(64);
}

void tst_Tray::tipIsCutAt64()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QWidget window;
    window.show();
    objTrayIcon->TrayState(true, &window, text);
    QCOMPARE(m_area.tip, shown);
    // The record's tip has a fixed length whatever the text: "Tessarin" fills 8 places, and
    // tipText() gives back just those.
    QCOMPARE(objTrayIcon->record().tip.size(), clsTrayicon::TipLength);
    QCOMPARE(objTrayIcon->tipText(), shown);
}

void tst_Tray::withoutNotificationAreaTheWindowStaysInTheTaskbar()
{
    m_area.available = false;
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();

    minimise(w);
    // Qt counts a minimised window as visible, so both checks together mean minimised but not
    // hidden. Hiding it without an icon would leave the user no way back.
    QVERIFY(w.isVisible());
    QVERIFY(w.isMinimized());
    QVERIFY(!objTrayIcon->InTray());
    QCOMPARE(m_area.adds, 0);

    // The toolbar's tray button minimises instead of hiding the window.
    w.setWindowState(Qt::WindowNoState);
    QVERIFY(!w.isMinimized());
    w.tlbHTTPClient_ButtonClick(QStringLiteral("TASKBAR"));
    QVERIFY(w.isVisible());
    QVERIFY(w.isMinimized());
    QCOMPARE(m_area.adds, 0);
    VERIFY_PROMPT(p);
}

void tst_Tray::rightClickWhileMenuOpenIsIgnored()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    minimise(w);
    // Counts how often the menu opens, which shows a second opening even if it were closed again
    // at once.
    QSignalSpy shown(w.mnuIconMenu, &QMenu::aboutToShow);

    bool sawMenu = false;
    // Armed before the right click, because act() does not return while the menu is open; the
    // timer fires inside the menu's own event loop.
    QTimer::singleShot(50, &w, [&] {
        sawMenu = w.mnuIconMenu->isVisible();
        m_area.act(NotificationArea::RightButtonUp);         // must not open a second menu
        m_area.act(NotificationArea::LeftButtonDoubleClick); // nor restore meanwhile
        w.mnuIconMenu->close();
    });
    m_area.act(NotificationArea::RightButtonUp); // returns when the menu closes
    QVERIFY(sawMenu);
    // Two right clicks were sent but the menu opened once, and the double click left the window
    // hidden.
    QCOMPARE(shown.count(), 1);
    QVERIFY(!w.isVisible());

    // Once the menu is gone, notifications are handled again.
    QTimer::singleShot(50, &w, [&] { w.mnuIconMenu->close(); });
    m_area.act(NotificationArea::RightButtonUp);
    QCOMPARE(shown.count(), 2);
    VERIFY_PROMPT(p);
}

void tst_Tray::optionItemsKeepTheWindowInTheTray()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    minimise(w);
    QVERIFY(objTrayIcon->InTray());

    w.itmpProgOptions->trigger();
    QVERIFY(frmOptions::loaded());
    QVERIFY(frmOptions::loaded()->isVisible());
    QVERIFY(!frmOptions::loaded()->isModal()); // the other windows stay usable

    // The options window is still open at this point, so this also shows that the two can be open
    // together.
    w.itmpProxy->trigger();
    QVERIFY(frmProxy::loaded());
    QVERIFY(frmProxy::loaded()->isVisible());
    QVERIFY(!frmProxy::loaded()->isModal());

    // The window stays where it was, and so does its icon: the way back.
    QVERIFY(!w.isVisible());
    QVERIFY(m_area.shown);
    QVERIFY(objTrayIcon->InTray());

    frmProxy::loaded()->cmdCancel->click();
    frmOptions::loaded()->cmdCancel->click();
    QVERIFY(m_area.shown);
    m_area.act(NotificationArea::LeftButtonDoubleClick);
    QVERIFY(w.isVisible());
    VERIFY_PROMPT(p);
}

void tst_Tray::aboutItemIsModal()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    QString caption;
    bool modal = false;
    QTimer::singleShot(50, &w, [&] {
        auto *box = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // The values are copied out while the box is open, since it may be gone when trigger()
        // returns. The click then closes the box and lets trigger() return.
        caption = box->windowTitle();
        modal = box->isModal();
        box->cmdOK->click();
    });
    w.itmpAbout->trigger(); // returns once the box is closed
    QCOMPARE(caption, QStringLiteral("About Tessarin"));
    QVERIFY(modal);
    QVERIFY(!QApplication::activeModalWidget());
    VERIFY_PROMPT(p);
}

void tst_Tray::connectItemRestoresTheWindow()
{
    TestHttpServer server;
    server.route(QStringLiteral("/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    // The address is filled in before minimising, because the menu item connects to whatever the
    // site box holds.
    w.cmbSiteList->setEditText(server.url().toString());
    minimise(w);
    QVERIFY(!w.isVisible());

    w.itmpConnect->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QVERIFY(!m_area.shown);
    QVERIFY(!objTrayIcon->InTray());
    // ... and the site in the site box was requested.
    QCOMPARE(server.requestedPaths(), QStringList{QStringLiteral("/")});
    VERIFY_PROMPT(p);
}

// Last: ending the program leaves the window half-closed. The end is recorded, not thrown:
// an exception would unwind through Qt's action code, which is built without unwinding and
// would keep what it holds.
void tst_Tray::exitItemEndsWithoutIcon()
{
    ScriptedPrompt p;
    p.expect(QStringLiteral("Are you sure you wish to quit?"), Prompt::Yes);
    auto w = std::make_unique<frmClient>();
    w->Form_Load();
    minimise(*w);
    QVERIFY(m_area.shown);
    bool ended = false;
    // Replaces the throwing handler for this one action. It captures a local by reference, so the
    // usual handler is put back right after the trigger.
    setShutDownHandler([&ended] { ended = true; });
    w->itmpExitProg->trigger();
    setShutDownHandler([] { throw ShutDownCalled{}; });
    QVERIFY(ended);
    // They are needed again for two reasons: the window is destroyed at the end of this function,
    // and cleanup() releases the globals once more.
    CreateGlobals(); // ShutDown released them
    QVERIFY(!m_area.shown);
    VERIFY_PROMPT(p);
}

QTEST_MAIN(tst_Tray)
#include "tst_tray.moc"
