#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// Where the main window was when the program last ended: its place and size when not
// maximised, whether it was maximised, and the width given to the local files pane.
// Kept per user in the settings store, section "Window".
struct WindowPlacement {
    QRect normal; // the client area, in device-independent pixels
    bool maximized = false;
    int localPane = -1; // width of the local files pane; -1 when none is kept
    QString localDirectory; // the local files pane's directory; empty when none is kept

    bool isValid() const { return normal.isValid(); }

    // The stored placement; invalid when none is stored or a value is not a number (the
    // local directory is read all the same).
    static WindowPlacement load();
    // Stores the placement; only values that differ from the stored ones are written.
    void save() const;

    // The place for a client area `saved` on a desktop whose screens offer the areas
    // `screens` (without their panels): on the screen that holds the most of it (the
    // first screen when none holds any), no larger than that screen and inside it, and
    // never smaller than `minimum`.
    static QRect fit(const QRect &saved, const QList<QRect> &screens, const QSize &minimum);
    // The client area of a first start, when nothing is kept: a comfortable part of the
    // screen's area `screen` (about two thirds of it, at most 1400 x 960), never smaller
    // than the design size `design` nor larger than the screen, centred on it.
    static QRect firstPlace(const QSize &design, const QRect &screen);
};
