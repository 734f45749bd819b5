// Start-up: splash, the three global objects, the main window.
#include "ui/modClient.h"

#include "ui/frmClient.h"
#include "ui/frmSplash.h"

#include "core/AppInfo.h"

#include <QApplication>
#include <QLoggingCategory>

namespace {
// Off unless asked for (QT_LOGGING_RULES="tessarin.startup.info=true"); the install check
// reads it to see which data files the started program found.
Q_LOGGING_CATEGORY(lcStartup, "tessarin.startup", QtWarningMsg)
} // namespace

int Main()
{
    {
        frmSplash splash;
        splash.exec();
    }
    DoEvents();
    CreateGlobals();
    auto *window = new frmClient;
    window->Form_Load();
    qCInfo(lcStartup).noquote() << "main window shown; clip:"
                                << AppInfo::findDataFile(QStringLiteral("mv.an"))
                                << "sound:" << AppInfo::findDataFile(QStringLiteral("Complete.wav"));
    return QApplication::exec();
}
