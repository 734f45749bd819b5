// The notification-area icon's notifications and its menu.
#include "ui/frmClient.h"

void frmClient::connectTrayHandlers() {}

void frmClient::Form_MouseMove(int code)
{
    Q_UNUSED(code);
}
void frmClient::itmpConnect_Click() {}
void frmClient::itmpProgOptions_Click() {}
void frmClient::itmpProxy_Click() {}
void frmClient::itmpAbout_Click() {}
void frmClient::itmpExitProg_Click() {}
