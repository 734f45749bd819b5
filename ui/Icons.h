#pragma once

#include <QIcon>
#include <QString>

// The program's pictures, drawn in code so the program ships no image files.
namespace Icons {
QIcon application();
QIcon toolbar(const QString &key); // "EXIT", "CONNECT", "CANCEL", "PROXY", "OPTIONS", "TASKBAR", "HELP"
QIcon entryKind(const QString &kind); // "ICON_FILE", "ROOT", "ICON_DIR", "HYPERLINK"
QIcon localFolder(bool open);
QIcon localDrive();
} // namespace Icons
