// The remote list: filter, display mode, re-parse, refresh and link navigation.
#include "ui/frmClient.h"

#include <QPushButton>
#include <QRadioButton>

void frmClient::connectRemoteHandlers()
{
    connect(cmdViewSource, &QPushButton::clicked, this, &frmClient::cmdViewSource_Click);
    for (int i = 0; i < 2; ++i)
        connect(rbDisplayOptions[i], &QRadioButton::clicked, this, [this, i] {
            rbDisplayOptions_Click(i);
        });
}

void frmClient::txtFilter_KeyUp(int KeyCode, int Shift)
{
    Q_UNUSED(KeyCode);
    Q_UNUSED(Shift);
}

void frmClient::itmParseAgain_Click() {}

void frmClient::rbDisplayOptions_Click(int Index)
{
    Q_UNUSED(Index);
}

void frmClient::itmViewType_Click(int Index)
{
    Q_UNUSED(Index);
}

void frmClient::itmRefresh_Click() {}

void frmClient::lvwRemoteFiles_MouseDown(int Button, const QPoint &pos)
{
    Q_UNUSED(Button);
    Q_UNUSED(pos);
}

void frmClient::lvwRemoteFiles_DblClick() {}
