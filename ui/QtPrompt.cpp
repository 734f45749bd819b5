#include "ui/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {
QWidget *parentWindow()
{
    QWidget *w = QApplication::activeWindow();
    return w && w->isVisible() ? w : nullptr;
}
} // namespace

Prompt::Answer QtPrompt::message(const QString &text, Buttons buttons, Icon icon,
                                 const QString &title)
{
    QMessageBox box(parentWindow());
    box.setWindowTitle(title);
    // Descriptions and page text come from outside: never render them as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
    case Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case NoIcon:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (buttons) {
    case OkOnly:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        box.setDefaultButton(QMessageBox::Abort);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Abort:
        return Abort;
    case QMessageBox::Retry:
        return Retry;
    case QMessageBox::Ignore:
        return Ignore;
    case QMessageBox::Ok:
        return Ok;
    default:
        // Closing the box with Esc or its close button.
        return buttons == YesNo ? No : buttons == AbortRetryIgnore ? Abort : Ok;
    }
}

std::optional<QString> QtPrompt::input(const QString &promptText, const QString &title,
                                       const QString &defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parentWindow(), title, promptText,
                                               QLineEdit::Normal, defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtPrompt::openFile(const QString &title, const QString &startPath, bool mayNotExist)
{
    QFileDialog dialog(parentWindow(), title, startPath);
    dialog.setFileMode(mayNotExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
