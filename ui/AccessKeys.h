#pragma once

class QWidget;

// Qt hands the shortcuts of an active tool window to the window it belongs to, so the
// access keys of a tool window's own buttons ("&Close", "Cancel &All") would never fire
// (and the other window's shortcuts would take them instead).
namespace AccessKeys {

// Makes the access keys of `window`'s visible, enabled buttons click them while the
// window is active. The key is taken in the shortcut phase, as Qt's own shortcuts are.
void enableFor(QWidget *window);

} // namespace AccessKeys
