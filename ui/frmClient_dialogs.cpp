// Opening the options dialog, the proxy dialog and the about box.
#include "ui/frmClient.h"

#include "core/ErrorTrap.h"
#include "ui/frmAbout.h"
#include "ui/frmOptions.h"
#include "ui/frmProxy.h"

#include <QPointer>

namespace {

// Shows a dialog: modally (returns when it is closed or hidden) or beside the other
// windows. A dialog already open without blocking is shown again modally when asked.
void present(QDialog *dialog, bool modal)
{
    if (modal) {
        if (dialog->isVisible() && !dialog->isModal())
            dialog->hide();
        dialog->exec();
        return;
    }
    if (!dialog->isVisible()) {
        dialog->show();
        return;
    }
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

void frmClient::itmOptions_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmOptions_Click"));
    trap.step(1, [&] { showOptionsDialog(true); });
}

void frmClient::itmProxyAddress_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmProxyAddress_Click"));
    trap.step(1, [&] { showProxyDialog(true); });
}

void frmClient::itmAbout_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmAbout_Click"));
    trap.step(1, [&] { showAboutBox(); });
}

void frmClient::showOptionsDialog(bool modal)
{
    // A hidden dialog (after Apply) is shown again as the user left it, without loading.
    QPointer<frmOptions> dialog = frmOptions::loaded();
    if (!dialog) {
        dialog = new frmOptions(HTTPClient, this);
        dialog->Form_Load();
    }
    present(dialog, modal);
}

void frmClient::showProxyDialog(bool modal)
{
    QPointer<frmProxy> dialog = frmProxy::loaded();
    if (!dialog) {
        dialog = new frmProxy(HTTPClient, pnlStatus, this);
        dialog->Form_Load();
    }
    present(dialog, modal);
}

void frmClient::showAboutBox()
{
    frmAbout box(this);
    box.Form_Load();
    box.exec();
}
