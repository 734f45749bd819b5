#pragma once

#include "core/TransferStats.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;
class clsParser;
class clsOptions;
class clsTrayicon;
class pnlStatusBar;

// The shared module: the three global objects, the display mode, the transfer
// statistics and the procedures every window uses.
extern clsParser *objParser;
extern clsTrayicon *objTrayIcon;
extern clsOptions *objOptions;
// 1 = files only, 2 = directories, pages and files.
extern qint16 DisplayMode;
extern TransferStatistics TransferStats;

// The program's entry point, after the application object exists: splash, globals, main
// window. Returns the event loop's result.
int Main();
// Creates the three global objects in their order (Main does this; tests may too).
void CreateGlobals();
// Releases the three global objects in their order (ShutDown does this; tests may too).
void ReleaseGlobals();
// Releases the three global objects and ends the program at once.
void ShutDown();
// Tests replace the ending of the process; the handler runs after the release. A handler
// that returns stands for the end: ShutDown returns too, and its caller does nothing more.
void setShutDownHandler(std::function<void()> handler);

void SetStatus(pnlStatusBar *bar, const QString &text, int panel = 0);
void Reset_Status();
void form_center(QWidget *window);
bool IsFormLoaded(const QString &name, bool mustBeVisible);
// Lets pending window events run once.
void DoEvents();
// The application-wide mouse pointer: one setting (hourglass or normal), not a stack, so
// setting the hourglass twice and the normal pointer once leaves the normal pointer.
void SetHourglass();
void SetNormalPointer();
