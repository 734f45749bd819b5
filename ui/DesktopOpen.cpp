#include "ui/DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

DesktopOpen::Handler &replacement()
{
    static DesktopOpen::Handler handler;
    return handler;
}

void openWithDesktop(const QString &file, const QString &workingDirectory)
{
    // The desktop's opener is started in its own working directory: the program's
    // current directory is never changed, not even for a moment.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        QProcess process;
        process.setProgram(opener);
        // An absolute path: a name that begins with "-" can never read as an option.
        process.setArguments({QFileInfo(file).absoluteFilePath()});
        process.setWorkingDirectory(workingDirectory);
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached())
            return;
    }
    // Without the opener (or where it cannot start) the desktop services try their own
    // way, the portal among them.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

} // namespace

void DesktopOpen::open(const QString &file, const QString &workingDirectory)
{
    if (replacement())
        replacement()(file, workingDirectory);
    else
        openWithDesktop(file, workingDirectory);
}

DesktopOpen::Handler DesktopOpen::setHandler(Handler handler)
{
    Handler previous = std::move(replacement());
    replacement() = std::move(handler);
    return previous;
}
