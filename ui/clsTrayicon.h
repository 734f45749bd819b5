#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class NotificationArea;

// The icon in the desktop's notification area. Minimising the main window puts the
// program there; the icon's double click and its menu bring it back.
class clsTrayicon final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(clsTrayicon)

public:
    // The tip holds at most this many characters.
    static constexpr int TipLength = 64;

    // The icon as last handed to the notification area; kept between calls.
    struct IconRecord {
        QPointer<QWidget> window; // receives the notifications
        int id = 1;
        QIcon icon;
        // The tip text, a NUL, then spaces up to TipLength; a longer text is cut.
        QString tip;
    };

    explicit clsTrayicon(QObject *parent = nullptr);
    ~clsTrayicon() override;

    qint32 WM_LBUTTONDBLCLK = 515;
    qint32 WM_RBUTTONUP = 517;
    bool InTray() const { return m_InTray; }

    // true: shows the icon for frmSource and hides frmSource; false: removes the icon.
    // Without a notification area the window is minimised in the taskbar instead, so the
    // program never becomes unreachable.
    void TrayState(bool bState, QWidget *frmSource, const QString &sTipText);

    const IconRecord &record() const { return m_record; }
    // The text the tip shows: the record's tip up to its NUL.
    QString tipText() const;

    // Replaces the desktop's notification area (not owned; tests use a fake one).
    // nullptr goes back to the desktop's own. Returns the one in use before.
    NotificationArea *setNotificationArea(NotificationArea *area);
    NotificationArea *notificationArea() const { return m_area; }

signals:
    // A mouse action on the icon, by its mouse message code.
    void notification(int code);

private:
    void attach(NotificationArea *area);

    std::unique_ptr<NotificationArea> m_desktopArea;
    NotificationArea *m_area = nullptr;
    IconRecord m_record;
    bool m_InTray = false;
};
