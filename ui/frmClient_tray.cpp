// The notification-area icon's notifications and its menu.
#include "ui/frmClient.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "ui/clsTrayicon.h"
#include "ui/modClient.h"

#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Lets window events run for the given time without freezing the window.
void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void frmClient::connectTrayHandlers()
{
    if (objTrayIcon)
        connect(objTrayIcon, &clsTrayicon::notification, this, &frmClient::Form_MouseMove);
}

void frmClient::Form_MouseMove(int code)
{
    // The pop-up menu and showing the window let events run: a notification arriving
    // meanwhile is dropped, so the menu never opens twice.
    if (m_inTrayNotification)
        return;
    m_inTrayNotification = true;
    const auto done = qScopeGuard([this] { m_inTrayNotification = false; });

    ErrorTrap trap(QStringLiteral(": frmClient: Form_MouseMove"));
    if (code == objTrayIcon->WM_LBUTTONDBLCLK) {
        trap.step(1, [&] { setWindowState(windowState() & ~Qt::WindowMinimized); }) &&
            trap.step(2,
                      [&] {
                          show();
                          raise();
                          activateWindow();
                      }) &&
            trap.step(3, [&] { objTrayIcon->TrayState(false, this, AppInfo::title()); });
    } else if (code == objTrayIcon->WM_RBUTTONUP) {
        trap.step(4, [&] { mnuIconMenu->exec(QCursor::pos()); });
    }
}

void frmClient::itmpConnect_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmpConnect_Click"));
    trap.step(1, [&] { setWindowState(windowState() & ~Qt::WindowMinimized); }) &&
        trap.step(2, [&] { show(); }) &&
        trap.step(3, [&] { objTrayIcon->TrayState(false, this, AppInfo::title()); }) &&
        trap.step(4, [&] { cmdConnect_Click(); });
}

// The two option items leave a window that lives in the notification area alone:
// changing its state would run the resize handling, which removes the icon while the
// window stays hidden, and the program would have no way back once the dialog closes.
void frmClient::itmpProgOptions_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmpProgOptions_Click"));
    trap.step(1, [&] { pause(100); }) && trap.step(2, [&] { DoEvents(); }) &&
        trap.step(3,
                  [&] {
                      if (!objTrayIcon->InTray())
                          setWindowState(windowState() & ~Qt::WindowMinimized);
                  }) &&
        trap.step(4, [&] { showOptionsDialog(false); });
}

void frmClient::itmpProxy_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmpProxy_Click"));
    trap.step(1,
              [&] {
                  if (!objTrayIcon->InTray())
                      setWindowState(windowState() & ~Qt::WindowMinimized);
              }) &&
        trap.step(2, [&] { showProxyDialog(false); });
}

void frmClient::itmpAbout_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmpAbout_Click"));
    trap.step(1, [&] { showAboutBox(); });
}

void frmClient::itmpExitProg_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmpExitProg_Click"));
    trap.step(1, [&] { close(); });
}
