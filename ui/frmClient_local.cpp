// The local files pane: drive, directory and file lists and their operations.
#include "ui/frmClient.h"

#include "ui/LocalLists.h"
#include "ui/Twips.h"

#include <QDir>

void frmClient::createLocalPane(QWidget *central)
{
    driveLocal = new DriveList(central);
    driveLocal->setGeometry(Twips::rect(120, 840, 2295, 315));
    dirLocal = new DirList(central);
    dirLocal->setGeometry(Twips::rect(120, 1200, 2295, 2115));
    fileLocal = new FileList(central);
    fileLocal->setGeometry(Twips::rect(120, 3360, 2295, 1650));
    dirLocal->viewport()->installEventFilter(this);
    fileLocal->viewport()->installEventFilter(this);
    fileLocal->installEventFilter(this);
    // The lists start at the process's current directory.
    driveLocal->setDriveFor(QDir::currentPath());
    dirLocal->setPath(QDir::currentPath());
    fileLocal->setPath(dirLocal->path());
}

void frmClient::connectLocalHandlers()
{
    connect(driveLocal, &DriveList::driveChanged, this, &frmClient::driveLocal_Change);
    connect(dirLocal, &DirList::pathChanged, this, &frmClient::dirLocal_Change);
    connect(fileLocal, &QListWidget::itemDoubleClicked, this, &frmClient::fileLocal_DblClick);
}

void frmClient::driveLocal_Change() {}
void frmClient::dirLocal_Change() {}
void frmClient::dirLocal_MouseDown(int Button, const QPoint &pos)
{
    Q_UNUSED(Button);
    Q_UNUSED(pos);
}
void frmClient::fileLocal_MouseDown(int Button, const QPoint &pos)
{
    Q_UNUSED(Button);
    Q_UNUSED(pos);
}
void frmClient::fileLocal_DblClick() {}
void frmClient::fileLocal_KeyDown(int KeyCode, int Shift)
{
    Q_UNUSED(KeyCode);
    Q_UNUSED(Shift);
}
void frmClient::itmMakeDir_Click() {}
void frmClient::itmDelDir_Click() {}
void frmClient::itmDelFiles_Click() {}
void frmClient::itmRefreshDir_Click() {}
void frmClient::itmRefreshFiles_Click() {}
