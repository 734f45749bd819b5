/*
 * Lets Alt plus a button's marked letter click that button in a given window. The window gets an
 * event filter that looks at the ShortcutOverride event sent ahead of a key press, matches the
 * keys against the buttons' mnemonics and queues the click. A key that matches nothing passes on
 * untouched.
 */
#include "ui/AccessKeys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace {

class ButtonAccessKeys final : public QObject
{
public:
    explicit ButtonAccessKeys(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!(key->modifiers() & Qt::AltModifier) || key->isAutoRepeat())
            return false;
        // The whole combination must match: "&Close" has the mnemonic Alt+C, so Alt+Shift+C does
        // not find it.
        QAbstractButton *button = buttonFor(QKeySequence(key->keyCombination()));
        if (!button)
            return false;
        // Taken here, so no other window's shortcut acts on it; the click comes once the
        // key is handled, so a question it asks does not run inside the key's delivery.
        key->accept();
        // The button may be deleted, disabled or hidden before the queued call runs, so its state
        // is tested again there.
        QPointer<QAbstractButton> target(button);
        QMetaObject::invokeMethod(
            button,
            [target] {
                if (target && target->isEnabled() && target->isVisible()) {
                    target->setFocus(Qt::ShortcutFocusReason);
                    target->click();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QAbstractButton *buttonFor(const QKeySequence &pressed) const
    {
        // When two usable buttons share a letter, the first one found wins.
        const auto buttons = m_window->findChildren<QAbstractButton *>();
        for (QAbstractButton *b : buttons)
            if (b->isVisibleTo(m_window) && b->isEnabled() &&
                QKeySequence::mnemonic(b->text()) == pressed)
                return b;
        return nullptr;
    }

    QWidget *m_window;
};

} // namespace

namespace AccessKeys {

void enableFor(QWidget *window)
{
    window->installEventFilter(new ButtonAccessKeys(window));
}

} // namespace AccessKeys
