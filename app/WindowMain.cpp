#include "core/Prompt.h"
#include "ui/QtPrompt.h"
#include "ui/modClient.h"

#include <QApplication>
#include <QFont>

// The window's entry point. It lives in a module of its own that the executable loads only
// when it starts without arguments, so that a command never maps the GUI libraries.
extern "C" __attribute__((visibility("default"))) int tessarin_window_main(int argc, char *argv[])
{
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
