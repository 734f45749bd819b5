#include "ui/DesktopOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {

DesktopOpen::Handler &replacement()
{
    static DesktopOpen::Handler handler;
    return handler;
}

void openWithDesktop(const QString &file, const QString &workingDirectory)
{
    // The opener is started as a child of this process and inherits its current
    // directory, so the file's directory is made current just for the start.
    const QString previous = QDir::currentPath();
    const bool moved = !workingDirectory.isEmpty() && QDir::setCurrent(workingDirectory);
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    if (moved)
        QDir::setCurrent(previous);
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
