/*
 * Keeps the state of the tray icon and carries out the switch between window and tray. Every call
 * to the area goes through m_area, which points at the owned desktop area or at one lent by
 * setNotificationArea. Clicks come back through the area's onNotification callback and leave as
 * the notification signal.
 */
#include "ui/clsTrayicon.h"

#include "core/ErrorTrap.h"
#include "ui/NotificationArea.h"
#include "ui/SystemTrayArea.h"

#include <QChar>
#include <QWidget>

namespace {

QString tipField(const QString &text)
{
    // "abc" becomes abc, a NUL and 60 spaces. A text of 64 characters or more fills the field and
    // loses the NUL, which tipText() allows for.
    return (text + QChar(u'\0')).leftJustified(clsTrayicon::TipLength, QLatin1Char(' '), true);
}

} // namespace

clsTrayicon::clsTrayicon(QObject *parent)
    : QObject(parent), m_desktopArea(std::make_unique<SystemTrayArea>())
{
    attach(m_desktopArea.get());
}

clsTrayicon::~clsTrayicon()
{
    // Leave no icon behind.
    if (m_InTray && m_area)
        m_area->removeIcon();
    // The callback captures this, and a lent area may outlive this object.
    if (m_area)
        m_area->onNotification = nullptr;
}

void clsTrayicon::attach(NotificationArea *area)
{
    m_area = area;
    m_area->onNotification = [this](int code) { emit notification(code); };
}

NotificationArea *clsTrayicon::setNotificationArea(NotificationArea *area)
{
    NotificationArea *previous = m_area;
    // Cleared before attach, so passing the area already in use ends with its callback set again.
    if (previous)
        previous->onNotification = nullptr;
    attach(area ? area : m_desktopArea.get());
    return previous;
}

QString clsTrayicon::tipText() const
{
    const qsizetype end = m_record.tip.indexOf(QChar(u'\0'));
    return end < 0 ? m_record.tip : m_record.tip.left(end);
}

void clsTrayicon::TrayState(bool bState, QWidget *frmSource, const QString &sTipText)
{
    ErrorTrap trap(QStringLiteral(": frmClient: TrayState"));
    if (!trap.step(1, [&] {
            m_record.window = frmSource;
            m_record.id = 1;
        }))
        return;
    if (bState) {
        trap.step(2,
                  [&] {
                      if (frmSource)
                          m_record.icon = frmSource->windowIcon();
                  }) &&
            trap.step(3, [&] { m_record.tip = tipField(sTipText); }) && trap.step(4, [&] {
                if (!m_area->isAvailable()) {
                    // Nowhere to put an icon: the window stays in the taskbar, minimised.
                    if (frmSource && !frmSource->isMinimized())
                        frmSource->showMinimized();
                    return;
                }
                // The icon is requested before the window is hidden, and the area gets the tip
                // without its padding.
                m_area->addIcon(m_record.icon, tipText());
                // A hidden window has no taskbar entry: the icon is the way back.
                if (frmSource)
                    frmSource->hide();
                m_InTray = true;
            });
    } else {
        // Removing an icon that is not shown is harmless.
        trap.step(5, [&] { m_area->removeIcon(); }) && trap.step(6, [&] { m_InTray = false; });
    }
}
