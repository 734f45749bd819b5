#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

// A widget that places its controls by a design layout and spreads any room beyond
// the design size over them: each control moves and grows by given shares of the extra
// width and height. At the design size every control is exactly at its design place.
class AnchoredPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnchoredPane)

public:
    // Shares of the extra room (from 0 to 1): moveX/moveY move the control, growWidth
    // and growHeight enlarge it.
    struct Share {
        double moveX = 0;
        double moveY = 0;
        double growWidth = 0;
        double growHeight = 0;
    };

    explicit AnchoredPane(QSize designSize, QWidget *parent = nullptr);

    // Places `control` (a child of this pane) at `place` at the design size; without a
    // share it keeps that place and size.
    void anchor(QWidget *control, QRect place, Share share);
    void anchor(QWidget *control, QRect place);
    // Gives a control already anchored another design place (a control that needs more
    // room than designed for its text, say).
    void setDesignPlace(QWidget *control, QRect place);
    QRect designPlace(QWidget *control) const;
    QSize designSize() const { return m_designSize; }
    // The pane's smallest size; the design size unless set.
    void setMinimumPaneSize(QSize size);

    QSize sizeHint() const override { return m_designSize; }
    QSize minimumSizeHint() const override { return m_minimum; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Anchor {
        QPointer<QWidget> control;
        QRect place;
        Share share;
    };
    void placeAll();

    QSize m_designSize;
    QSize m_minimum;
    QList<Anchor> m_anchors;
};
