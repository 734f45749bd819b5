#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The icon in the desktop's notification area.
class clsTrayicon final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(clsTrayicon)

public:
    explicit clsTrayicon(QObject *parent = nullptr);
    ~clsTrayicon() override;

    qint32 WM_LBUTTONDBLCLK = 515;
    qint32 WM_RBUTTONUP = 517;
    bool InTray() const { return m_InTray; }

    // Shows the icon for the window and hides the window (true), or removes it (false).
    void TrayState(bool bState, QWidget *frmSource, const QString &sTipText);

signals:
    // A mouse action on the icon, by its notification code.
    void notification(int code);

private:
    bool m_InTray = false;
};
