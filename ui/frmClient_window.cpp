// The main window's size and place: restored at the start, kept at the end.
#include "ui/frmClient.h"

#include "core/ErrorTrap.h"
#include "core/WindowPlacement.h"
#include "ui/LocalLists.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QWindow>

namespace {

// The screens' areas without their panels, the primary screen first: it takes a window
// that no screen holds any more.
QList<QRect> screenAreas()
{
    QList<QRect> areas;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            areas << screen->availableGeometry();
    return areas;
}

} // namespace

void frmClient::restoreWindowPlacement()
{
    const WindowPlacement stored = WindowPlacement::load();
    // The directory the last run ended in, where it is still there.
    if (!stored.localDirectory.isEmpty() && QFileInfo(stored.localDirectory).isDir()) {
        driveLocal->setDriveFor(stored.localDirectory);
        dirLocal->setPath(stored.localDirectory);
    }
    if (!stored.isValid()) {
        // A first start: a size made for the screen rather than the smallest one.
        const QList<QRect> areas = screenAreas();
        if (!areas.isEmpty()) {
            setGeometry(WindowPlacement::firstPlace(size(), areas.first()));
            m_placementRestored = true; // the frame is fitted in once it is known
        }
        return;
    }
    // The frame is not known before the window is shown: the client area is fitted now,
    // the whole frame once it is there.
    setGeometry(WindowPlacement::fit(stored.normal, screenAreas(), minimumSizeHint()));
    m_storedMaximized = stored.maximized;
    m_storedLocalPane = stored.localPane;
    // A maximised window is the desktop's to place; moving it while it maximises would
    // make its normal place the maximised one.
    m_placementRestored = !stored.maximized;
}

void frmClient::restoreShownWindow()
{
    if (m_storedLocalPane >= 0) {
        const int both = splitPanes->width() - splitPanes->handleWidth();
        // The splitter keeps each pane at least at its smallest width.
        splitPanes->setSizes({m_storedLocalPane, both - m_storedLocalPane});
    }
    // Maximised only once the window is on the screen, so that the desktop has seen the
    // normal place to come back to.
    if (!m_storedMaximized)
        return;
    if (windowHandle() && !windowHandle()->isExposed()) {
        windowHandle()->installEventFilter(this); // maximiseWhenExposed()
        return;
    }
    m_storedMaximized = false;
    setWindowState(windowState() | Qt::WindowMaximized);
}

bool frmClient::maximiseWhenExposed(QEvent *event)
{
    if (!m_storedMaximized || event->type() != QEvent::Expose || !windowHandle()->isExposed())
        return false;
    windowHandle()->removeEventFilter(this);
    m_storedMaximized = false;
    // After the expose has been handled: the window is then mapped at its normal place.
    QMetaObject::invokeMethod(
        this, [this] { setWindowState(windowState() | Qt::WindowMaximized); },
        Qt::QueuedConnection);
    return false;
}

void frmClient::keepFrameOnScreen()
{
    if (!m_placementRestored)
        return;
    if (windowState() != Qt::WindowNoState) {
        m_placementRestored = false; // the user has taken over
        return;
    }
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    if (frame == client)
        return; // no frame, or not known yet
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    m_placementRestored = false; // once: afterwards the window is where the user puts it
    const QRect fitted = WindowPlacement::fit(frame, screenAreas(), minimumSize().grownBy(margins));
    if (fitted != frame)
        setGeometry(fitted.marginsRemoved(margins));
}

void frmClient::saveWindowPlacement()
{
    ErrorTrap trap(QStringLiteral(": frmClient: saveWindowPlacement"));
    WindowPlacement placement;
    trap.step(1,
              [&] {
                  // Not maximised, the window's own place; maximised, the one it returns to.
                  placement.normal = normalGeometry();
                  placement.maximized = windowState().testFlag(Qt::WindowMaximized);
                  placement.localPane = splitPanes->sizes().value(0, -1);
                  placement.localDirectory = dirLocal->path();
              }) &&
        trap.step(2, [&] { placement.save(); });
}
