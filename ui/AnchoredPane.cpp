#include "ui/AnchoredPane.h"

#include <QResizeEvent>
#include <QtMath>

AnchoredPane::AnchoredPane(QSize designSize, QWidget *parent)
    : QWidget(parent), m_designSize(designSize), m_minimum(designSize)
{
    resize(designSize);
}

void AnchoredPane::anchor(QWidget *control, QRect place, Share share)
{
    m_anchors.append({control, place, share});
    placeAll();
}

void AnchoredPane::anchor(QWidget *control, QRect place)
{
    anchor(control, place, Share());
}

void AnchoredPane::setDesignPlace(QWidget *control, QRect place)
{
    for (Anchor &a : m_anchors)
        if (a.control == control)
            a.place = place;
    placeAll();
}

QRect AnchoredPane::designPlace(QWidget *control) const
{
    for (const Anchor &a : m_anchors)
        if (a.control == control)
            return a.place;
    return {};
}

void AnchoredPane::setMinimumPaneSize(QSize size)
{
    m_minimum = size;
    updateGeometry();
}

void AnchoredPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAll();
}

void AnchoredPane::placeAll()
{
    const int extraWidth = width() - m_designSize.width();
    const int extraHeight = height() - m_designSize.height();
    for (const Anchor &a : std::as_const(m_anchors)) {
        if (!a.control)
            continue;
        const Share &s = a.share;
        // Edges, not sizes, are rounded: controls that meet at the design size still meet.
        int x = a.place.x() + qRound(s.moveX * extraWidth);
        int y = a.place.y() + qRound(s.moveY * extraHeight);
        int w = a.place.x() + a.place.width() + qRound((s.moveX + s.growWidth) * extraWidth) - x;
        int h = a.place.y() + a.place.height() + qRound((s.moveY + s.growHeight) * extraHeight) - y;
        // In a pane narrower than designed (the user moved a splitter), a control of fixed
        // size stays inside it as far as it can.
        if (extraWidth < 0) {
            x = qMax(0, qMin(x, width() - w));
            w = qMin(w, width() - x);
        }
        a.control->setGeometry(x, y, qMax(1, w), qMax(1, h));
    }
}
