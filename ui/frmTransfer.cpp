#include "ui/frmTransfer.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
frmTransfer *theWindow = nullptr;
}

frmTransfer::frmTransfer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTransfer"));
    setWindowTitle(QStringLiteral("Transfer Status"));
    prgTransfer = new QProgressBar(this);
    lblStatus = new QLabel(this);
    lblCopy = new QLabel(QStringLiteral("Copying File(s)"), this);
    animCopy = new QLabel(this);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancelAll = new QPushButton(QStringLiteral("Cancel &All"), this);
    cmdCancelAll->setEnabled(false);
    theWindow = this;
}

frmTransfer::~frmTransfer()
{
    if (theWindow == this)
        theWindow = nullptr;
}

frmTransfer *frmTransfer::loaded()
{
    return theWindow;
}

frmTransfer *frmTransfer::instance()
{
    if (!theWindow) {
        auto *w = new frmTransfer;
        w->Form_Load();
    }
    return theWindow;
}

void frmTransfer::unload()
{
    if (theWindow) {
        theWindow->Form_Unload();
        delete theWindow;
    }
}

void frmTransfer::Form_Load() {}
void frmTransfer::Form_Unload() {}
void frmTransfer::cmdCancel_Click() {}
void frmTransfer::cmdCancelAll_Click() {}
