#pragma once

#include "core/UrlList.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Add URLs": a box for any text holding URLs (pasted from a mail, a list, a page). Add
// hands the text to whoever listens (the main window adds the entries); the lines that gave
// no entry are then shown with the reason, so nothing is lost silently, and may be mended
// and added again. Without any, the box closes.
class frmAddUrls final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmAddUrls)

public:
    explicit frmAddUrls(QWidget *parent = nullptr);
    ~frmAddUrls() override;

    QLabel *lblUrls = nullptr;
    QPlainTextEdit *txtUrls = nullptr;
    QLabel *lblSkipped = nullptr;
    QPlainTextEdit *txtSkipped = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdClose = nullptr;

    // What the last Add gave: `added` entries, the lines skipped. The skipped lines stay in
    // the text box to be mended; their reasons are shown below it.
    void showResult(int added, const QList<UrlList::Skipped> &skipped);

signals:
    void addRequested(const QString &text);
};
