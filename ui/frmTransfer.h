#pragma once

#include "ui/LoadedWindow.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QToolButton;
class BatchRun;

// The transfer status window shown while a batch download runs: a copying animation, the
// progress of the files running, one row per file running (its name, its bytes of the
// total, its rate, its own progress bar and a button that cancels that file alone), the
// batch's count and rate, and the two ways of cancelling: Cancel (the files running now;
// the batch goes on) and Cancel All. It cancels through the batch run it follows.
// It has room for as many rows as the option "Simultaneous transfers" runs at once.
class frmTransfer final : public QDialog, public LoadedWindow<frmTransfer>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmTransfer)

public:
    // One running file as the window shows it.
    struct FileState {
        quint64 id = 0; // what a cancel of its row names to the main window
        QString name;
        qint64 received = 0;
        qint64 total = -1; // -1: unknown
        qint64 rate = 0;   // bytes per second
        bool waiting = false;
        qint64 retryInMs = 0;
        int retry = 0; // the coming retry, of `retries`
        int retries = 0;
    };
    struct FileRow {
        quint64 id = 0;
        QLabel *lblFile = nullptr;
        QLabel *lblBytes = nullptr;
        QProgressBar *prgFile = nullptr;
        QToolButton *cmdCancelFile = nullptr;
    };

    explicit frmTransfer(QWidget *parent = nullptr);
    ~frmTransfer() override;

    QLabel *animCopy = nullptr;
    QMovie *clip = nullptr; // the playing clip, nullptr when there is none
    QLabel *lblCopy = nullptr;
    QProgressBar *prgTransfer = nullptr;
    QLabel *lblStatus = nullptr;
    QList<FileRow> rows;
    QLabel *lblTotal = nullptr;
    // The last file checked against its published sum: a verified mark or a mismatch.
    QLabel *lblVerified = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdCancelAll = nullptr;
    // The window, loading it (without showing it) when it is not loaded.
    static frmTransfer *instance();
    // Unloads the window if it is loaded.
    static void unload();
    // The batch run its buttons cancel (none: they only close the window).
    void follow(BatchRun *run) { m_run = run; }

    // The rows show these files, in this order; rows beyond them are hidden. The overall bar
    // shows their bytes of their totals (where known).
    void showFiles(const QList<FileState> &files);

    // A file that ended after its sum was checked: "\u2714 name verified SHA-256" or
    // "\u2718 name: SHA-256 mismatch", with the counts so far.
    void showChecked(const QString &name, const QString &verified, bool mismatch,
                     qint64 verifiedCount, qint64 mismatchCount);

    // "1.2 MiB of 3.4 MiB", "512 bytes of unknown".
    static QString bytesText(qint64 received, qint64 total);
    // "850 KiB/s".
    static QString rateText(qint64 bytesPerSecond);

    void Form_Load();
    void Form_Unload();
    void cmdCancel_Click();
    void cmdCancelAll_Click();
    void cmdCancelFile_Click(int row);

signals:
    // Cancel or Cancel All was answered Yes.
    void cancelled();

protected:
    // Only the buttons close the window: Esc and the window manager's close do not.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Cancel's question and its answer; `all` ends the whole batch.
    void askCancel(bool all);

    QPointer<BatchRun> m_run;
};
