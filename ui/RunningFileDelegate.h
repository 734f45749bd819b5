#pragma once

#include <QStyledItemDelegate>

// Draws a row of the transfer window's list of running files: the file's name and its
// figures on one line, its progress bar and a button that cancels that file alone below.
// The button is drawn, not a widget: a click on it (or Delete on the current row, in the
// view) asks for the file's cancel through cancelClicked().
class RunningFileDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningFileDelegate)

public:
    explicit RunningFileDelegate(QObject *parent = nullptr);

    // A row's height in pixels.
    static int rowHeight();
    // Where a row's parts are, inside the row's rectangle.
    static QRect nameRect(const QRect &row);
    static QRect figuresRect(const QRect &row);
    static QRect barRect(const QRect &row);
    static QRect cancelRect(const QRect &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The button's tip over the button, the file's whole name elsewhere.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    void cancelClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
