#pragma once

#include "ui/LoadedWindow.h"

#include <QDialog>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;

// The transfer status window shown while a batch download runs: the file being copied,
// the current document's progress, a copying animation, and the two ways of cancelling.
// It reaches the batch only through the HTTP client's cancel and the main window's Tag.
class frmTransfer final : public QDialog, public LoadedWindow<frmTransfer>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmTransfer)

public:
    explicit frmTransfer(QWidget *parent = nullptr);
    ~frmTransfer() override;

    QLabel *animCopy = nullptr;
    QMovie *clip = nullptr; // the playing clip, nullptr when there is none
    QLabel *lblCopy = nullptr;
    QProgressBar *prgTransfer = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdCancelAll = nullptr;
    // The window, loading it (without showing it) when it is not loaded.
    static frmTransfer *instance();
    // Unloads the window if it is loaded.
    static void unload();

    void Form_Load();
    void Form_Unload();
    void cmdCancel_Click();
    void cmdCancelAll_Click();

protected:
    // Only the two buttons close the window: Esc and the window manager's close do not.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
};
