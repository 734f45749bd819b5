/*
 * Puts an icon into the desktop's tray through one QSystemTrayIcon and passes clicks on it to the
 * owner. Qt's activation reasons are translated into the mouse codes of NotificationArea and sent
 * on with notify(), so the owner never deals with Qt's own values.
 */
#include "ui/SystemTrayArea.h"

#include <QSystemTrayIcon>

SystemTrayArea::SystemTrayArea() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    // The icon is also the context object, so the connection ends with it; the captured this owns
    // the icon and outlives it.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                         case QSystemTrayIcon::DoubleClick:
                         // StatusNotifier trays report only a single activation, never a
                         // double click: it has to restore the window there.
                         case QSystemTrayIcon::Trigger:
                             notify(LeftButtonDoubleClick);
                             break;
                         case QSystemTrayIcon::Context:
                             notify(RightButtonUp);
                             break;
                         case QSystemTrayIcon::MiddleClick:
                             notify(MiddleButtonUp);
                             break;
                         case QSystemTrayIcon::Unknown:
                             break;
                         }
                     });
}

SystemTrayArea::~SystemTrayArea() = default;

bool SystemTrayArea::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayArea::addIcon(const QIcon &icon, const QString &tip)
{
    // Icon and tip are set before show(), so the tray gets them complete.
    m_icon->setIcon(icon);
    m_icon->setToolTip(tip);
    m_icon->show();
}

void SystemTrayArea::removeIcon()
{
    // Hiding takes the icon out of the tray but keeps the object, so addIcon can show it again.
    m_icon->hide();
}
