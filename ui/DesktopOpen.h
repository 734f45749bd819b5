#pragma once

#include <QString>

#include <functional>

// The desktop's own "open" action for a local file (the application associated with
// its type). Tests replace the action with a recorder so nothing is started.
class DesktopOpen final
{
public:
    // Receives the file and the directory the application should start in.
    using Handler = std::function<void(const QString &file, const QString &workingDirectory)>;

    DesktopOpen() = delete;

    // Opens `file`, started in `workingDirectory`, and returns at once. When the desktop
    // has no program for the file, a box says so later and names where the file is.
    static void open(const QString &file, const QString &workingDirectory);
    // Installs a replacement; an empty handler restores the desktop's action.
    // Returns the previous replacement (empty when the desktop's action was in use).
    static Handler setHandler(Handler handler);
};
