#pragma once

#include "ui/LoadedWindow.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The response viewer: the raw text of a response, shown over the lower part of the
// main window without blocking it.
class frmSource final : public QDialog, public LoadedWindow<frmSource>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmSource)

public:
    explicit frmSource(QWidget *parent = nullptr);
    ~frmSource() override;

    QPlainTextEdit *txtSource = nullptr;
    QPushButton *cmdClose = nullptr;
    // The viewer, loading it (placed, not shown) when it is not loaded.
    static frmSource *instance();
    // Unloads the viewer if it is loaded.
    static void unload();

    // Places the viewer over the main window.
    void Form_Load();
    void cmdClose_Click();

protected:
    // Esc (and closing the window) act as the Close button.
    void reject() override;
};
