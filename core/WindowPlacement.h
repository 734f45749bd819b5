#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the main window was when the program last ended: its place and size when not
// maximised, whether it was maximised, and the width given to the local files pane.
// Kept per user in the settings store, section "Window".
struct WindowPlacement {
    QRect normal; // the client area, in device-independent pixels
    bool maximized = false;
    int localPane = -1; // width of the local files pane; -1 when none is kept

    bool isValid() const { return normal.isValid(); }

    // The stored placement; invalid when none is stored or a value is not a number.
    static WindowPlacement load();
    // Stores the placement; only values that differ from the stored ones are written.
    void save() const;

    // The place for a client area `saved` on a desktop whose screens offer the areas
    // `screens` (without their panels): on the screen that holds the most of it (the
    // first screen when none holds any), no larger than that screen and inside it, and
    // never smaller than `minimum`.
    static QRect fit(const QRect &saved, const QList<QRect> &screens, const QSize &minimum);
};
