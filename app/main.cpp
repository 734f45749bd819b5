#include "app/modClient.h"
#include "core/Prompt.h"
#include "ui/QtPrompt.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QtPrompt boxes;
    setPrompt(&boxes);
    return Main();
}
