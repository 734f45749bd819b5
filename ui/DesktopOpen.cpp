#include "ui/DesktopOpen.h"

#include "core/Prompt.h"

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

// The opener's own answers for "nothing here opens this file": 3 (no tool or application
// for it) and 4 (the opening failed).
bool openerFound(int exitCode)
{
    return exitCode != 3 && exitCode != 4;
}

void reportNothingOpens(const QString &file)
{
    msgBox(QStringLiteral("No program on this machine opens \"%1\".\nThe file was saved as:\n%2")
               .arg(QFileInfo(file).fileName(), QFileInfo(file).absoluteFilePath()),
           Prompt::OkOnly, Prompt::Information);
}

void openWithServices(const QString &file)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        reportNothingOpens(file);
}

void openWithDesktop(const QString &file, const QString &workingDirectory)
{
    // The desktop's opener is started in its own working directory: the program's
    // current directory is never changed, not even for a moment.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Without the opener the desktop services try their own way, the portal among them.
        openWithServices(file);
        return;
    }
    // Watched, so that an opener that finds no program for the file is heard of; without a
    // parent, so that the program ending never ends what it opened.
    auto *process = new QProcess;
    process->setProgram(opener);
    // An absolute path: a name that begins with "-" can never read as an option.
    process->setArguments({QFileInfo(file).absoluteFilePath()});
    process->setWorkingDirectory(workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, file](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && !openerFound(exitCode))
                             reportNothingOpens(file);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, file](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         openWithServices(file);
                     });
    process->start();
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
