/*
 * Gives the program's identity and finds its files. Paths hang on the running executable:
 * applicationDirectory() feeds findDataFile(), which defaultSoundFile() asks first. The
 * executable's name and directory need a QCoreApplication to exist; before that, the name falls
 * back to title() and the directory is empty.
 */
#include "core/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppInfo {

QString title()
{
    return QStringLiteral("Tessarin");
}

int versionMajor()
{
    return TESSARIN_VERSION_MAJOR;
}

int versionMinor()
{
    return TESSARIN_VERSION_MINOR;
}

QString versionText()
{
    // The minor number is not padded: 1 and 5 give "1.5".
    return QString::number(versionMajor()) + QLatin1Char('.') + QString::number(versionMinor());
}

QByteArray userAgent()
{
    return (title() + QLatin1Char('/') + versionText()).toUtf8();
}

QString copyright()
{
    return QStringLiteral("(c) 2026 The Tessarin developers");
}

QString description()
{
    return QStringLiteral(
        "Tessarin. An application which enables you to download files from HTTP servers "
        "through parsing HTML responses and giving the user the option to download any files "
        "associated with a web page/directory.");
}

QString applicationName()
{
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : QString();
    // Only the last suffix goes: "app.test.exe" becomes "app.test".
    const QString base = QFileInfo(path).completeBaseName();
    // Test executables are not the program: they share the program's store layout.
    if (base.isEmpty() || base.startsWith(QLatin1String("tst_")) ||
        base.startsWith(QLatin1String("bench_")))
        return title();
    return base;
}

QString applicationDirectory()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString findDataFile(const QString &name)
{
    // Beside the executable (a build tree), then the data directory of the prefix the
    // executable was installed into (relocatable), then the configured one.
    QStringList dirs{applicationDirectory()};
    // From /opt/x/bin this gives /opt/x/share/tessarin.
    if (!applicationDirectory().isEmpty())
        dirs.append(QDir::cleanPath(applicationDirectory() + QStringLiteral("/../share/tessarin")));
#ifdef TESSARIN_DATA_DIR
    dirs.append(QStringLiteral(TESSARIN_DATA_DIR));
#endif
    for (const QString &dir : dirs) {
        // Without this check an empty directory would make joinPath() look in the root, as
        // "/name".
        if (dir.isEmpty())
            continue;
        const QString path = joinPath(dir, name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString defaultLogFile()
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessarin");
    // Opening a log does not create its directory, so this call does.
    QDir().mkpath(dir);
    return joinPath(dir, QStringLiteral("Transfer.log"));
}

QString defaultSoundFile()
{
    const QString found = findDataFile(QStringLiteral("Complete.wav"));
    // When the file is nowhere, the path beside the executable is returned though nothing is
    // there, so the result is never empty.
    return found.isEmpty() ? joinPath(applicationDirectory(), QStringLiteral("Complete.wav")) : found;
}

QString joinPath(const QString &directory, const QString &name)
{
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

} // namespace AppInfo
