/*
 * Asks the user through modal dialogs: each method builds one dialog, blocks in its event loop
 * until it closes, and turns the outcome into a plain value. The methods share only
 * parentWindow(), which picks the window to sit over, and keep nothing between calls. Being
 * dismissed has its own result in each: a fallback answer for a message, no value for an input or
 * a login, an empty path for a file. As with all Qt widgets, the calls belong on the GUI thread.
 */
#include "ui/QtPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
// Null when no window of the program is active or the active one is hidden; the dialog then opens
// as a top-level window of its own.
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
        // Enter takes the default button, so it confirms a Yes/No question, while below it picks
        // Abort rather than retrying or ignoring.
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
    // The flag tells a cancelled box from an accepted empty one: OK on an empty line returns an
    // empty string, Cancel returns no value.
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
    // AnyFile lets the user type a name that does not exist yet; ExistingFile refuses it. Both
    // modes yield a single path, so taking the first selected file below loses nothing.
    dialog.setFileMode(mayNotExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Picking a file that already exists brings no question about replacing it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// The dialog lives on the stack and owns its widgets, so both texts are copied into the result
// before it goes. The cursor starts in the password box when a user name is given, otherwise in
// the user box.
std::optional<Prompt::Login> QtPrompt::login(const QString &text, const QString &title,
                                             const QString &user)
{
    QDialog dialog(parentWindow());
    dialog.setObjectName(QStringLiteral("dlgLogin"));
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(&dialog);
    // The host and the realm come from outside: never rich text.
    auto *label = new QLabel(&dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    layout->addWidget(label);
    // Created without a parent: addLayout() below hands it to the outer layout, and through that
    // to the dialog.
    auto *form = new QFormLayout;
    auto *userBox = new QLineEdit(user, &dialog);
    userBox->setObjectName(QStringLiteral("txtUser"));
    auto *passwordBox = new QLineEdit(&dialog);
    passwordBox->setObjectName(QStringLiteral("txtPassword"));
    passwordBox->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&User name:"), userBox);
    form->addRow(QStringLiteral("&Password:"), passwordBox);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // The button box only emits signals; these connections are what end exec() with Accepted or
    // Rejected.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(360);
    (user.isEmpty() ? userBox : passwordBox)->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Login{userBox->text(), passwordBox->text()};
}
