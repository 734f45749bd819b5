/*
 * Builds a row of sunken text panels and reads or writes them by number. Callers count from 1
 * while the list counts from 0, so with three panels, number 3 is index 2. Reading a panel that
 * does not exist gives an empty string, but writing to one raises an error.
 */
#include "ui/pnlStatusBar.h"

#include "core/ErrorTrap.h"

#include <QHBoxLayout>

pnlStatusBar::pnlStatusBar(int panels, QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    auto sunken = [](QFrame *frame) {
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow(QFrame::Sunken);
    };
    for (int i = 0; i < panels; ++i) {
        auto *label = new QLabel;
        // Plain text keeps Qt from interpreting markup in a text, so a tag is shown as typed.
        label->setTextFormat(Qt::PlainText);
        // A long text is cut, never widens the window.
        label->setMinimumWidth(10);
        // The note label is created only here, so a bar with no panels has none, and note() and
        // setNote() check for null.
        if (i == 0) {
            // The first panel takes the room that is left, and holds the note at its end.
            auto *panel = new QFrame(this);
            sunken(panel);
            auto *row = new QHBoxLayout(panel);
            row->setContentsMargins(panel->frameWidth(), 0, panel->frameWidth() + 2, 0);
            m_note = new QLabel;
            m_note->setTextFormat(Qt::PlainText);
            m_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(label, 1);
            row->addWidget(m_note, 0);
            addPermanentWidget(panel, 1);
        } else {
            // The other panels have stretch 0 and keep to their own width.
            label->setParent(this);
            sunken(label);
            addPermanentWidget(label, 0);
        }
        m_panels.append(label);
    }
}

QString pnlStatusBar::note() const
{
    return m_note ? m_note->text() : QString();
}

void pnlStatusBar::setNote(const QString &text)
{
    if (m_note)
        m_note->setText(text);
}

QString pnlStatusBar::panelText(int panel) const
{
    if (panel < 1 || panel > m_panels.size())
        return {};
    return m_panels.at(panel - 1)->text();
}

void pnlStatusBar::setPanelText(int panel, const QString &text)
{
    if (panel < 1 || panel > m_panels.size())
        raiseError(ErrNo::SubscriptOutOfRange, QStringLiteral("Index out of bounds"));
    m_panels.at(panel - 1)->setText(text);
}
