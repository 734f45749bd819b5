#include "ui/pnlStatusBar.h"

#include "core/ErrorTrap.h"

pnlStatusBar::pnlStatusBar(int panels, QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    for (int i = 0; i < panels; ++i) {
        auto *label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(10);
        // The first panel takes the room that is left; the others fit their text.
        addPermanentWidget(label, i == 0 ? 1 : 0);
        m_panels.append(label);
    }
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
