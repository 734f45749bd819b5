#include "ui/QtPrompt.h"

#include "UserInput.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `steps` on the login box once it is up; the box itself runs its own modal loop.
void whenShown(std::function<void(QDialog *)> steps)
{
    QTimer::singleShot(0, [steps = std::move(steps)] {
        QDialog *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QDialog *>(QApplication::activeModalWidget())));
        QVERIFY(UserInput::activate(box));
        steps(box);
    });
}

} // namespace

// The program's login box: the site and realm as plain text, the password hidden, typed
// as a user types.
class tst_LoginBox final : public QObject
{
    Q_OBJECT

private slots:
    void typedAndAccepted();
    void cancelled();
};

void tst_LoginBox::typedAndAccepted()
{
    QtPrompt prompt;
    const QString text = QStringLiteral("The site http://127.0.0.1:1 asks for a user name and a "
                                        "password.\nRealm: <b>Staff</b>");
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    whenShown([&](QDialog *box) {
        auto *label = box->findChild<QLabel *>();
        shown = label->text();
        format = label->textFormat();
        auto *password = box->findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        echo = password->echoMode();
        // The user name is offered; the focus waits in the password box.
        QCOMPARE(QApplication::focusWidget(), password);
        UserInput::type(QStringLiteral("p@ss word"));
        UserInput::key(Qt::Key_Tab, Qt::ShiftModifier);
        UserInput::key(Qt::Key_A, Qt::ControlModifier);
        UserInput::type(QStringLiteral("bob"));
        UserInput::key(Qt::Key_Return);
    });
    const std::optional<Prompt::Login> login =
        prompt.login(text, QStringLiteral("Tessarin"), QStringLiteral("ann"));
    QVERIFY(login.has_value());
    QCOMPARE(login->user, QStringLiteral("bob"));
    QCOMPARE(login->password, QStringLiteral("p@ss word"));
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(echo, QLineEdit::Password);
}

void tst_LoginBox::cancelled()
{
    QtPrompt prompt;
    whenShown([](QDialog *) {
        UserInput::type(QStringLiteral("ann"));
        UserInput::key(Qt::Key_Escape);
    });
    QVERIFY(!prompt.login(QStringLiteral("x"), QStringLiteral("Tessarin"), QString()));
}

QTEST_MAIN(tst_LoginBox)
#include "tst_loginbox.moc"
