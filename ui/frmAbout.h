#pragma once

#include <QDialog>
#include <QStringList>

#include <array>

class QFrame;
class QLabel;
class QPushButton;

// The about box: title, version, description, and a way to start the desktop's
// system-information program.
class frmAbout final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmAbout)

public:
    explicit frmAbout(QWidget *parent = nullptr);
    ~frmAbout() override;

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    std::array<QFrame *, 2> Line1{};
    QLabel *imgLogo = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

    // System-information programs looked for on PATH, in this order.
    static const QStringList &systemInfoPrograms();
    // The first of them found on PATH, or empty.
    static QString findSystemInfoProgram();

    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();
    // Starts the system-information program; false when there is none or it fails.
    bool StartSysInfo();
};
