// Opening the options dialog, the proxy dialog and the about box.
#include "ui/frmClient.h"

#include "core/ErrorTrap.h"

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
    Q_UNUSED(modal);
}

void frmClient::showProxyDialog(bool modal)
{
    Q_UNUSED(modal);
}

void frmClient::showAboutBox() {}
