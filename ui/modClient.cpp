/*
 * Owns the three global objects and the transfer statistics, and gives the windows their common
 * helpers for status text, centring, form lookup and the mouse pointer. CreateGlobals fills the
 * pointers and ReleaseGlobals deletes and nulls them, so they are usable only between those calls.
 * ShutDown releases them first, then either runs the installed handler and returns, or ends the
 * process.
 */
#include "ui/modClient.h"

#include "core/ErrorTrap.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/clsTrayicon.h"
#include "ui/pnlStatusBar.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <unistd.h>

clsParser *objParser = nullptr;
clsTrayicon *objTrayIcon = nullptr;
clsOptions *objOptions = nullptr;
qint16 DisplayMode = 2;
TransferStatistics TransferStats;

namespace {
std::function<void()> shutDownHandler;
}

void CreateGlobals()
{
    objParser = new clsParser;
    objTrayIcon = new clsTrayicon;
    objOptions = new clsOptions;
}

void setShutDownHandler(std::function<void()> handler)
{
    shutDownHandler = std::move(handler);
}

void ReleaseGlobals()
{
    // Nulling each pointer makes a second call do nothing, since deleting null has no effect, and
    // lets CreateGlobals run again.
    delete objParser;
    objParser = nullptr;
    delete objTrayIcon;
    objTrayIcon = nullptr;
    delete objOptions;
    objOptions = nullptr;
}

void ShutDown()
{
    ReleaseGlobals();
    if (shutDownHandler) {
        shutDownHandler();
        return;
    }
    // Everything the program keeps is already on disk (settings are saved atomically
    // when applied), so the process ends here without unwinding the windows.
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors and does not flush stdio, hence the
    // flush just before it.
    _exit(0);
}

void SetStatus(pnlStatusBar *bar, const QString &text, int panel)
{
    ErrorTrap trap(QStringLiteral(": frmClient: SetStatus"));
    // Panel 0, the default, writes to panel 1 with the prefix; passing 1 writes to the same panel
    // without it.
    if (panel == 0)
        trap.step(1, [&] { bar->setPanelText(1, QStringLiteral("Status : ") + text.trimmed()); });
    else
        trap.step(2, [&] { bar->setPanelText(panel, text.trimmed()); });
}

void Reset_Status()
{
    ErrorTrap trap(QStringLiteral(": modClient: Reset_Status"));
    trap.step(1, [] { TransferStats.TotalFiles = 0; }) &&
        trap.step(2, [] { TransferStats.TotalBytes = 0; }) &&
        trap.step(3, [] { TransferStats.StartTime = QDateTime::currentDateTime(); }) &&
        trap.step(4, [] { TransferStats.EndTime = QDateTime::currentDateTime(); }) &&
        trap.step(5, [] { TransferStats.TotalErrors = 0; });
}

void form_center(QWidget *window)
{
    ErrorTrap trap(QStringLiteral(": modClient: form_center"));
    trap.step(1, [&] {
        if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
            return;
        QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->geometry();
        // A window not yet shown may have no frame measured, so its plain size is used.
        const QSize frame = window->frameGeometry().size().isValid() && window->isVisible()
                                ? window->frameGeometry().size()
                                : window->size();
        // Halves toward zero: 101 spare pixels give 50, and a window 101 pixels too large gives
        // -50, overhanging both sides.
        auto half = [](double extra) { return int(std::trunc(std::nearbyint(extra) / 2.0)); };
        const int top = half(area.height() - frame.height());
        const int left = half(area.width() - frame.width());
        window->move(area.left() + left, area.top() + top);
    });
}

bool IsFormLoaded(const QString &name, bool mustBeVisible)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->objectName() == name && (!mustBeVisible || w->isVisible()))
            return true;
    }
    return false;
}

void DoEvents()
{
    QCoreApplication::processEvents();
}

void SetHourglass()
{
    // Qt stacks override cursors, so an existing one is changed instead of pushing another.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void SetNormalPointer()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
