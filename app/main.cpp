#include "cli/CommandLine.h"
#include "core/Prompt.h"
#include "ui/QtPrompt.h"
#include "ui/modClient.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    // With arguments a command runs on the console: no window, no display needed.
    if (argc > 1)
        return CommandLine::run(argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows are laid out for a small dialog font.
    QFont font = QApplication::font();
    font.setPointSizeF(8.25);
    QApplication::setFont(font);
    QtPrompt boxes;
    setPrompt(&boxes);
    return Main();
}
