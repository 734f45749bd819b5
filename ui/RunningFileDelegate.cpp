/*
 * Paints each running file as a row of text, bar and button without creating widgets, and answers
 * the mouse over the painted button. The static rectangle functions are the single source of the
 * geometry: paint() draws into them, and editorEvent() and helpEvent() test the mouse against the
 * same cancelRect(), so the button reacts exactly where it is seen. The name gets what the figures
 * leave of the row's width, and the bar what the button leaves. Text and progress are read from
 * the model at each paint; the delegate stores no state.
 */
#include "ui/RunningFileDelegate.h"

#include "ui/RunningFilesModel.h"
#include "ui/Twips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {

// In twips, as the rest of the window: a long name and its figures side by side, the bar
// and the cancel button under them.
constexpr int RowHeight = 600;
constexpr int Margin = 60;
constexpr int LineHeight = 255;
constexpr int FiguresWidth = 4800;
constexpr int ButtonWidth = 405;
constexpr int ButtonHeight = 315;
// The bar begins where the text line ends: half of Margin plus LineHeight is 30 + 255 = 285.
// Changing one of them means adjusting the others, and RowHeight with them.
constexpr int BarTop = 285;
constexpr int BarHeight = 195;

int px(int twips)
{
    return Twips::toPixels(twips);
}

// An option without a widget falls back to the application's style.
QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

RunningFileDelegate::RunningFileDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

int RunningFileDelegate::rowHeight()
{
    return px(RowHeight);
}

QRect RunningFileDelegate::nameRect(const QRect &row)
{
    const QRect figures = figuresRect(row);
    // One margin is left before the name and one between it and the figures. With a margin of 4
    // pixels, a row starting at 0 and figures starting at 275, the name is 275 - 0 - 8 = 267 wide
    // and covers 4 to 270.
    return QRect(row.left() + px(Margin), row.top() + px(Margin) / 2,
                 figures.left() - row.left() - 2 * px(Margin), px(LineHeight));
}

QRect RunningFileDelegate::figuresRect(const QRect &row)
{
    // In a narrow list the figures give way so that the name keeps some room. If FiguresWidth
    // comes to 320 pixels, a row 300 wide gives them 200, and a row 600 wide the full 320.
    const int width = qMin(px(FiguresWidth), row.width() * 2 / 3);
    return QRect(row.right() - px(Margin) - width, row.top() + px(Margin) / 2, width,
                 px(LineHeight));
}

QRect RunningFileDelegate::barRect(const QRect &row)
{
    const QRect button = cancelRect(row);
    return QRect(row.left() + px(Margin), row.top() + px(BarTop),
                 button.left() - row.left() - 2 * px(Margin), px(BarHeight));
}

QRect RunningFileDelegate::cancelRect(const QRect &row)
{
    // Centred on the bar's middle line. In twips the top is 285 + 97 - 157 = 225 and the bottom
    // 540, which stays inside the 600 of the row.
    return QRect(row.right() - px(Margin) - px(ButtonWidth),
                 row.top() + px(BarTop) + px(BarHeight) / 2 - px(ButtonHeight) / 2, px(ButtonWidth),
                 px(ButtonHeight));
}

QSize RunningFileDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // As wide as the view makes it: the row fills the list's width, whatever it is.
    return QSize(1, rowHeight());
}

void RunningFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyle *style = styleOf(option);
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The style paints only the row's panel, with its selection or hover look; the text is drawn
    // separately below, in two parts.
    background.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(textRole));
    // Plain text: a name from a page is drawn as it is, never as markup.
    const QRect name = nameRect(option.rect);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideMiddle, name.width()));
    // Never cut on the left, where the figure is.
    const QRect figures = figuresRect(option.rect);
    painter->drawText(
        figures, Qt::AlignRight | Qt::AlignVCenter,
        option.fontMetrics.elidedText(index.data(RunningFilesModel::FiguresRole).toString(),
                                      Qt::ElideRight, figures.width()));
    // The changed font and pen are undone before the style draws the bar and the button with the
    // same painter.
    painter->restore();

    QStyleOptionProgressBar bar;
    bar.initFrom(option.widget);
    bar.rect = barRect(option.rect);
    // Replaces the state that initFrom() took from the whole list, so the list's focus or hover
    // does not show on every bar. The button below does the same.
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.textVisible = false;
    // Progress in thousandths, negative when unknown: 250 fills a quarter of the bar, while -1
    // gives a range of 0 to 0 with progress 0.
    const int permille = index.data(RunningFilesModel::PermilleRole).toInt();
    bar.minimum = 0;
    bar.maximum = permille < 0 ? 0 : 1000; // busy while the size is unknown
    bar.progress = qMax(0, permille);
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);

    QStyleOptionToolButton button;
    button.initFrom(option.widget);
    button.rect = cancelRect(option.rect);
    button.state = QStyle::State_Enabled | QStyle::State_AutoRaise;
    button.icon = style->standardIcon(QStyle::SP_DialogCancelButton, nullptr, option.widget);
    // A square icon with 2 pixels free above and below it.
    button.iconSize = QSize(button.rect.height() - 4, button.rect.height() - 4);
    button.toolButtonStyle = Qt::ToolButtonIconOnly;
    button.subControls = QStyle::SC_ToolButton;
    button.features = QStyleOptionToolButton::None;
    style->drawComplexControl(QStyle::CC_ToolButton, &button, painter, option.widget);
}

bool RunningFileDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acting on the release alone gives one request per click. Returning true marks the event as
    // handled; other events, and releases outside the button, keep the base class's behaviour.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            cancelRect(option.rect).contains(mouse->position().toPoint())) {
            // A plain index holds only until the model changes, so a receiver that needs it later
            // must keep a persistent one.
            emit cancelClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool RunningFileDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid() &&
        cancelRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Cancel this file"), view);
        return true;
    }
    // Away from the button the base class shows the tip that the model supplies for the row.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
