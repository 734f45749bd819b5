#pragma once

#include "ui/LoadedWindow.h"

#include <QDialog>
#include <QPointer>

#include <array>

class HTTPClient;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// The options dialog: existing-file policy, launching, logging, time-out, sound, parser
// accuracy, how many files a batch fetches at once, how often a file is tried again and the
// download limit. Apply stores them and hides the dialog (it stays loaded, as the user left it);
// Cancel unloads it without storing anything.
class frmOptions final : public QDialog, public LoadedWindow<frmOptions>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmOptions)

public:
    // `client` receives the request time-out on Apply.
    explicit frmOptions(HTTPClient *client, QWidget *parent = nullptr);
    ~frmOptions() override;

    QGroupBox *frameOptions = nullptr;
    QGroupBox *frameExistingFiles = nullptr;
    QRadioButton *rbOverwrite = nullptr;
    QRadioButton *rbSkipFiles = nullptr;
    QRadioButton *rbRenameFiles = nullptr;
    QRadioButton *rbReplaceNewer = nullptr; // "Replace if newer on the server"
    QCheckBox *chkLaunch = nullptr;
    QCheckBox *chkLog = nullptr;
    QLineEdit *txtLogFile = nullptr;
    QCheckBox *chkTimeOut = nullptr;
    QLineEdit *txtTimeOut = nullptr;
    QCheckBox *chkPlaySound = nullptr;
    QLineEdit *txtSoundFile = nullptr;
    std::array<QLabel *, 5> lblHeading{}; // 0..2 the slider's marks, 4 the heading
    QSlider *sldAccuracy = nullptr;
    QLabel *lblSimultaneous = nullptr;
    QSpinBox *spnSimultaneous = nullptr;   // connections to one server at once
    QLabel *lblSimultaneousUnit = nullptr; // says what the number counts
    QLabel *lblRetries = nullptr;
    QSpinBox *spnRetries = nullptr; // tries after a failure that may pass
    QLabel *lblLimit = nullptr;     // "Limit downloads to"
    QSpinBox *spnLimit = nullptr;   // KiB/s, 0 = no limit
    QLabel *lblLimitUnit = nullptr; // "KiB/s"
    QLabel *lblTreeDepth = nullptr;
    QSpinBox *spnTreeDepth = nullptr;    // levels a tree copy goes down
    QCheckBox *chkServerTimes = nullptr; // files keep the server's modification time
    QCheckBox *chkKeepCorrupt = nullptr; // a file that fails its checksum kept as .corrupt
    QPushButton *cmdApply = nullptr;
    QPushButton *cmdCancel = nullptr;

    void Form_Load();
    void cmdApply_Click();
    void cmdCancel_Click();
    void chkLaunch_Click();
    void chkLog_Click();
    void chkPlaySound_Click();
    void chkTimeOut_Click();
    void rbOverwrite_Click();
    void rbRenameFiles_Click();
    void rbSkipFiles_Click();
    void txtLogFile_Change();
    void txtLogFile_DblClick();
    void txtTimeOut_Change();
    void sldAccuracy_Click();
    void spnSimultaneous_Change();
    void spnRetries_Change();
    void spnLimit_Change();

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The dialog's parts, made by the constructor in this order (the Tab key's order).
    void createExistingFiles();
    void createFileChecks();
    void createAccuracyHeadings();
    // Moves the parts above the slider below the fourth policy and fits their captions.
    void fitUpperOptions();
    void createAccuracySlider();
    void createTransferNumbers();
    // The units beside the boxes of the transfer numbers.
    void createTransferUnits();
    void keepUnitsInFrame();
    void createFileTimeChecks();
    void createButtons();
    void connectControls();
    // Unloads the dialog: it is deleted once control is back in the event loop.
    void unload();
    // Enables Apply and, for a check box with a text box, the box with the tick.
    void checkClicked(const QString &handler, QCheckBox *box, QLineEdit *text);
    void enableApply(const QString &handler);

    QPointer<HTTPClient> m_client;
    bool m_unloading = false;
};
