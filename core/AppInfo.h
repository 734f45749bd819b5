#pragma once

#include <QByteArray>
#include <QString>

// The application's fixed identity: title, version and description.
namespace AppInfo {
QString title();               // "Tessarin"
int versionMajor();
int versionMinor();
QString versionText();         // "1.97"
// What every request says the program is: "Tessarin/1.97".
QByteArray userAgent();
QString copyright();
QString description();
// Base name of the running executable (the settings store's application name).
QString applicationName();
// Directory holding the executable; the clip and default sound are looked up there.
QString applicationDirectory();
// A read-only data file shipped with the program ("mv.an", "Complete.wav"): beside the
// executable first (a build tree), then in the installed data directory. Empty if absent.
QString findDataFile(const QString &name);
// Default transfer log: the per-user data directory is writable, the program's is not.
QString defaultLogFile();
// Default completion sound: the one shipped with the program.
QString defaultSoundFile();
// Joins a directory and a name with exactly one separator.
QString joinPath(const QString &directory, const QString &name);
} // namespace AppInfo
