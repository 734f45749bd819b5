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
class pnlStatusBar;

// The proxy dialog: switches an HTTP proxy on or off and gives its host and port. Apply
// hands them to the HTTP client, stores what the client holds and shows it in the main
// window's proxy panel. Apply and Cancel both unload the dialog.
class frmProxy final : public QDialog, public LoadedWindow<frmProxy>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmProxy)

public:
    // `client` takes the proxy settings; `statusBar`'s panel 2 shows the proxy.
    frmProxy(HTTPClient *client, pnlStatusBar *statusBar, QWidget *parent = nullptr);
    ~frmProxy() override;

    QLabel *lblProxy = nullptr;
    QCheckBox *chkEnableProxy = nullptr;
    QGroupBox *frameProxy = nullptr;
    std::array<QLabel *, 2> lblProxyHeadings{};
    QLineEdit *txtProxyHost = nullptr;
    QLineEdit *txtProxyPort = nullptr;
    QPushButton *cmdApply = nullptr;
    QPushButton *cmdCancel = nullptr;

    void Form_Load();
    void chkEnableProxy_Click();
    void cmdApply_Click();
    void cmdCancel_Click();

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void unload();

    QPointer<HTTPClient> m_client;
    QPointer<pnlStatusBar> m_statusBar;
    bool m_unloading = false;
};
