/*
 * Declares the Qt-backed tray icon that clsTrayicon uses unless it is given another area.
 */
#pragma once

#include "ui/NotificationArea.h"

#include <memory>

class QSystemTrayIcon;

// The notification area of the running desktop, through QSystemTrayIcon.
class SystemTrayArea final : public NotificationArea
{
public:
    SystemTrayArea();
    // Defined in the .cpp, where QSystemTrayIcon is a complete type, as the unique_ptr needs for
    // deleting it.
    ~SystemTrayArea() override;
    SystemTrayArea(const SystemTrayArea &) = delete;
    SystemTrayArea &operator=(const SystemTrayArea &) = delete;

    bool isAvailable() const override;
    void addIcon(const QIcon &icon, const QString &tip) override;
    void removeIcon() override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
