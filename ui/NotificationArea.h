#pragma once

#include <QIcon>
#include <QString>

#include <functional>

// The desktop's notification area as the tray icon needs it: one icon with a tip for the
// main window, and the mouse actions on it reported by their mouse message codes.
class NotificationArea
{
public:
    // Mouse message codes a notification carries.
    static constexpr int LeftButtonUp = 0x202;
    static constexpr int LeftButtonDoubleClick = 0x203;
    static constexpr int RightButtonUp = 0x205;
    static constexpr int MiddleButtonUp = 0x208;

    virtual ~NotificationArea() = default;

    // False where the desktop has no notification area.
    virtual bool isAvailable() const = 0;
    // Shows the one icon (again), replacing its picture and tip.
    virtual void addIcon(const QIcon &icon, const QString &tip) = 0;
    // Removes the icon; nothing happens when none is shown.
    virtual void removeIcon() = 0;

    // Set by the icon's owner; receives the code of each mouse action on the icon.
    std::function<void(int code)> onNotification;

protected:
    void notify(int code) const
    {
        if (onNotification)
            onNotification(code);
    }
};
