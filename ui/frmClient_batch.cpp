// The batch download and the completion sound.
#include "ui/frmClient.h"

#include <QPushButton>

void frmClient::cmdCopy_Click() {}

void frmClient::PlaySound() {}
