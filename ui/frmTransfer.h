#pragma once

#include "ui/LoadedWindow.h"
#include "ui/RunningFilesModel.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QListView;
class QMovie;
class QProgressBar;
class QPushButton;
class BatchRun;

// The transfer status window shown while a batch download runs: a copying animation, the
// progress of the files running, a list with a row per file running (its name, its bytes
// of the total, its rate, its own progress bar and a button that cancels that file alone),
// the batch's count and rate, and the two ways of cancelling: Cancel (the files running
// now; the batch goes on) and Cancel All. It cancels through the batch run it follows.
// The list shows as many rows as the option "Simultaneous transfers" (at least
// MinVisibleRows) and scrolls beyond them: over HTTP/2 many more files run at once.
class frmTransfer final : public QDialog, public LoadedWindow<frmTransfer>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmTransfer)

public:
    // One running file as the window shows it.
    using FileState = RunningFilesModel::File;

    explicit frmTransfer(QWidget *parent = nullptr);
    ~frmTransfer() override;

    QLabel *animCopy = nullptr;
    QMovie *clip = nullptr; // the playing clip, nullptr when there is none
    QLabel *lblCopy = nullptr;
    QProgressBar *prgTransfer = nullptr;
    QLabel *lblStatus = nullptr;
    // A row per file running (or waiting for its next try), as many as run at once; a
    // scroll bar beyond the rows it has room for.
    QListView *lstFiles = nullptr;
    RunningFilesModel *files = nullptr;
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

    static constexpr int MinVisibleRows = 4;

    // The list shows these files: a file keeps its row while it runs, ended ones go, new
    // ones come at the end. The overall bar shows their bytes of their totals (where known).
    void showFiles(const QList<FileState> &running);

    // A file that ended after its sum was checked: "\u2714 name verified SHA-256" or
    // "\u2718 name: SHA-256 mismatch", with the counts so far.
    void showChecked(const QString &name, const QString &verified, bool mismatch,
                     qint64 verifiedCount, qint64 mismatchCount);

    // "1.2 MiB of 3.4 MiB", "512 bytes of unknown".
    static QString bytesText(qint64 received, qint64 total)
    {
        return RunningFilesModel::bytesText(received, total);
    }
    // "850 KiB/s".
    static QString rateText(qint64 bytesPerSecond)
    {
        return RunningFilesModel::rateText(bytesPerSecond);
    }

    void Form_Load();
    void Form_Unload();
    void cmdCancel_Click();
    void cmdCancelAll_Click();
    // The cancel button of a row of lstFiles (or Delete on its current row).
    void cmdCancelFile_Click(int row);

signals:
    // Cancel or Cancel All was answered Yes.
    void cancelled();

protected:
    // Only the buttons close the window: Esc and the window manager's close do not.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's parts from the top down; the totals and the buttons follow the list,
    // whose height depends on how many files run at once.
    void createHeader();
    void createFileList(int visibleRows);
    void createTotals(int rowsBottom);
    void createButtons(int buttonsTop);
    // Cancel's question and its answer; `all` ends the whole batch.
    void askCancel(bool all);

    QPointer<BatchRun> m_run;
};
