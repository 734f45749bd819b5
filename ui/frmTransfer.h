#pragma once

#include <QDialog>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;

// The transfer status window shown while a batch download runs.
class frmTransfer final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmTransfer)

public:
    explicit frmTransfer(QWidget *parent = nullptr);
    ~frmTransfer() override;

    QLabel *animCopy = nullptr;
    QMovie *clip = nullptr;
    QLabel *lblCopy = nullptr;
    QProgressBar *prgTransfer = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdCancelAll = nullptr;

    // The loaded window, or nullptr when it is not loaded.
    static frmTransfer *loaded();
    // The window, loading it (without showing it) when it is not loaded.
    static frmTransfer *instance();
    // Unloads the window if it is loaded.
    static void unload();

    void Form_Load();
    void Form_Unload();
    void cmdCancel_Click();
    void cmdCancelAll_Click();
};
