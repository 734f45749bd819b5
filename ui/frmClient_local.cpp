// The local files pane: drive, directory and file lists and their operations.
#include "ui/frmClient.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/clsOptions.h"
#include "ui/AnchoredPane.h"
#include "ui/DesktopOpen.h"
#include "ui/LocalLists.h"
#include "ui/Twips.h"
#include "ui/modClient.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace {

constexpr int RightButton = 2;
constexpr int DeleteKey = 46;
constexpr int DiskNotReady = 71;

QString at(const char *handler)
{
    return QStringLiteral(": frmClient: ") + QLatin1String(handler);
}

// A file whose owner may not write it is marked read-only: like the read-only mark of
// other desktops, it protects the file from deletion (the directory's permission alone
// would let it go, and for root every file is writable).
bool isReadOnly(const QFileInfo &file)
{
    return !(file.permissions() & QFileDevice::WriteOwner);
}

// Deletes one file; a read-only file or one that cannot be removed is left as it is.
void deleteQuietly(const QString &path)
{
    if (!isReadOnly(QFileInfo(path)))
        QFile::remove(path);
}

// Something of that name exists, a dangling link included.
bool anythingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

void frmClient::createLocalPane(AnchoredPane *pane)
{
    // The lists fill the pane's width; the directory and file lists share its extra height.
    driveLocal = new DriveList(pane);
    pane->anchor(driveLocal, Twips::rect(0, 240, 2295, 315), {0, 0, 1, 0});
    dirLocal = new DirList(pane);
    pane->anchor(dirLocal, Twips::rect(0, 600, 2295, 2115), {0, 0, 1, 0.5});
    fileLocal = new FileList(pane);
    pane->anchor(fileLocal, Twips::rect(0, 2760, 2295, 1650), {0, 0.5, 1, 0.5});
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

void frmClient::driveLocal_Change()
{
    ErrorTrap trap(at("driveLocal_Change"));
    bool changed = false;
    trap.step(1, [&] {
        const QString target = driveLocal->currentDirectory();
        if (!QFileInfo(target).isDir() || !QDir(target).isReadable())
            raiseError(DiskNotReady, QStringLiteral("Disk not ready"));
        dirLocal->setPath(target);
        changed = true;
    });
    // Ignore and Abort leave the directory where it was: the drive list shows its drive.
    if (!changed)
        driveLocal->setDriveFor(dirLocal->path());
}

void frmClient::dirLocal_Change()
{
    ErrorTrap trap(at("dirLocal_Change"));
    trap.step(1, [&] { fileLocal->setPath(dirLocal->path()); }) &&
        // Mounts sit inside one tree, so walking into one changes the drive shown.
        trap.step(2, [&] { driveLocal->setDriveFor(dirLocal->path()); });
}

void frmClient::dirLocal_MouseDown(int Button, const QPoint &pos)
{
    ErrorTrap trap(at("dirLocal_MouseDown"));
    // A busy window has the list disabled: its menu is not offered then.
    if (Button != RightButton || !dirLocal->isEnabled())
        return;
    trap.step(1, [&] { itmDelDir->setEnabled(dirLocal->subdirectoryCount() > 0); }) &&
        trap.step(2, [&] { mnuPopup->popup(pos); });
}

void frmClient::fileLocal_MouseDown(int Button, const QPoint &pos)
{
    ErrorTrap trap(at("fileLocal_MouseDown"));
    // A busy window has the list disabled: its menu is not offered then.
    if (Button != RightButton || !fileLocal->isEnabled())
        return;
    trap.step(1, [&] { itmDelFiles->setEnabled(fileLocal->count() > 0); }) &&
        trap.step(2, [&] { mnuPopupFile->popup(pos); });
}

void frmClient::fileLocal_DblClick()
{
    ErrorTrap trap(at("fileLocal_DblClick"));
    trap.step(1, [&] {
        if (!objOptions->Launch())
            return;
        const QString name = fileLocal->highlighted();
        if (name.isEmpty())
            return;
        const QString directory = dirLocal->path();
        DesktopOpen::open(AppInfo::joinPath(directory, name), directory);
    });
}

void frmClient::fileLocal_KeyDown(int KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    ErrorTrap trap(at("fileLocal_KeyDown"));
    trap.onExit([this] { fileLocal->refresh(); });
    trap.step(1,
              [&] {
                  if (KeyCode != DeleteKey || fileLocal->count() == 0)
                      return;
                  if (msgBox(QStringLiteral("Are you sure you want to remove these files??"),
                             Prompt::YesNo, Prompt::Warning) != Prompt::Yes)
                      return;
                  // Deleting is permanent; a file that cannot go is passed over without a word.
                  const QString directory = dirLocal->path();
                  for (const QString &name : fileLocal->selectedNames())
                      deleteQuietly(AppInfo::joinPath(directory, name));
              }) &&
        trap.step(2, [&] { fileLocal->refresh(); });
}

void frmClient::itmMakeDir_Click()
{
    ErrorTrap trap(at("itmMakeDir_Click"));
    QString name;
    QString path;
    trap.step(1,
              [&] {
                  name = prompt()
                             .input(QStringLiteral("Please enter the new directory name"),
                                    QStringLiteral("Create local directory"), QString())
                             .value_or(QString());
              }) &&
        trap.step(2, [&] { path = AppInfo::joinPath(dirLocal->path(), name); }) &&
        trap.step(3, [&] {
            // An empty or cancelled answer names the current directory, which exists.
            if (anythingAt(path))
                return;
            QDir().mkdir(path);
            dirLocal->refresh();
        });
}

void frmClient::itmDelDir_Click()
{
    ErrorTrap trap(at("itmDelDir_Click"));
    trap.onExit([this] {
        dirLocal->refresh();
        fileLocal->refresh();
    });
    QString target;
    trap.step(1, [&] { target = dirLocal->highlightedPath(); }) &&
        trap.step(
            2,
            [&] {
                const QFileInfo info(target);
                if (info.isSymLink()) {
                    // A linked directory: removing the link loses nothing, while emptying it
                    // would delete files that live somewhere else.
                    if (!QFile::remove(target))
                        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
                    return;
                }
                const QStringList files = FileList::ordinaryFiles(target);
                if (files.isEmpty()) {
                    if (!QDir().rmdir(target))
                        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
                    return;
                }
                if (msgBox(QStringLiteral(
                               "This directory is not empty, shall I remove ALL files before "
                               "removing directory?"),
                           Prompt::YesNo, Prompt::Question) != Prompt::Yes)
                    return;
                for (const QString &name : files)
                    deleteQuietly(AppInfo::joinPath(target, name));
                // Hidden files or subdirectories left behind keep the directory: no message.
                QDir().rmdir(target);
            }) &&
        trap.step(3, [&] { dirLocal->refresh(); }) && trap.step(4, [&] { fileLocal->refresh(); });
}

void frmClient::itmDelFiles_Click()
{
    ErrorTrap trap(at("itmDelFiles_Click"));
    trap.step(1, [&] { fileLocal_KeyDown(DeleteKey, 0); });
}

void frmClient::itmRefreshDir_Click()
{
    ErrorTrap trap(at("itmRefreshDir_Click"));
    trap.step(1, [&] { dirLocal->refresh(); });
}

void frmClient::itmRefreshFiles_Click()
{
    ErrorTrap trap(at("itmRefreshFiles_Click"));
    trap.step(1, [&] { fileLocal->refresh(); });
}
