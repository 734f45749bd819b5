// Page processing of the stored response and the response viewer.
#include "ui/frmClient.h"

void frmClient::processPage() {}

void frmClient::cmdViewSource_Click() {}

void frmClient::showSource(const QString &text)
{
    Q_UNUSED(text);
}
