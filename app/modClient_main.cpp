// Start-up: splash, the three global objects, the main window.
#include "app/modClient.h"

#include "ui/frmClient.h"
#include "ui/frmSplash.h"

#include <QApplication>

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
    return QApplication::exec();
}
