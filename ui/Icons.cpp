/*
 * Paints small pictures with QPainter and hands them out as QIcon values. Every picture is a paint
 * function in a 16 by 16 grid, which draw() runs at two pixel sizes to fill one icon. The
 * application, toolbar and entry-kind icons are kept in function statics after their first use,
 * while the folder and drive icons are painted anew on each call. Pixmaps need a running
 * QGuiApplication, so none of these functions may be called before it exists.
 */
#include "ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

#include <functional>

namespace {

// Calls `paint` once for each pixmap, so it must give the same picture every time. `size` is the
// edge in pixels of the smaller pixmap; the second has twice that edge, which keeps the picture
// sharp where the icon is shown larger or on a dense screen.
QIcon draw(int size, const std::function<void(QPainter &, double)> &paint)
{
    QIcon icon;
    for (int s : {size, size * 2}) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 16-unit grid onto the pixmap: for size 32 the scales are 2 and 4. Pen widths
        // and font sizes grow with it, and whatever lies outside 0 to 16 is cut off.
        p.scale(s / 16.0, s / 16.0);
        paint(p, 16.0);
        // Painting has to be finished before the icon takes its copy of the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void page(QPainter &p)
{
    QPolygonF shape({{3, 1}, {10, 1}, {13, 4}, {13, 15}, {3, 15}});
    p.setPen(QPen(QColor(70, 70, 70), 0.8));
    p.setBrush(Qt::white);
    p.drawPolygon(shape);
    // The folded corner, inside the edge that the outline cuts from (10, 1) to (13, 4).
    p.drawPolyline(QPolygonF({{10, 1}, {10, 4}, {13, 4}}));
    p.setPen(QPen(QColor(120, 140, 180), 0.8));
    for (double y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(5, y), QPointF(11, y));
}

void folder(QPainter &p, bool open)
{
    p.setPen(QPen(QColor(150, 110, 20), 0.8));
    p.setBrush(QColor(240, 200, 80));
    p.drawPolygon(QPolygonF({{1, 3}, {6, 3}, {7.5, 5}, {15, 5}, {15, 14}, {1, 14}}));
    // The open folder is the closed one with a lighter, slanted front laid over it, so the body
    // must be drawn first.
    if (open) {
        p.setBrush(QColor(250, 225, 130));
        p.drawPolygon(QPolygonF({{1, 14}, {3.5, 7.5}, {15.5, 7.5}, {13, 14}}));
    }
}

} // namespace

namespace Icons {

QIcon application()
{
    static const QIcon icon = draw(32, [](QPainter &p, double) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 90, 160));
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.setBrush(QColor(250, 250, 250));
        // A downward arrow into a tray: collecting files.
        p.drawPolygon(QPolygonF({{6.5, 2.5}, {9.5, 2.5}, {9.5, 7}, {12, 7}, {8, 11}, {4, 7}, {6.5, 7}}));
        p.drawRect(QRectF(3, 12, 10, 1.6));
    });
    return icon;
}

QIcon toolbar(const QString &key)
{
    // Shared by all callers and filled on demand. A key that matches no branch gets a null icon,
    // which is stored like the others.
    static QHash<QString, QIcon> cache;
    if (cache.contains(key))
        return cache.value(key);
    QIcon icon;
    if (key == QLatin1String("EXIT")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(90, 60, 30), 1));
            p.setBrush(QColor(180, 130, 70));
            p.drawRect(QRectF(3, 1.5, 8, 13));
            p.setPen(QPen(QColor(200, 30, 30), 2));
            p.drawLine(QPointF(8, 8), QPointF(15, 8));
            p.drawLine(QPointF(12, 5), QPointF(15, 8));
            p.drawLine(QPointF(12, 11), QPointF(15, 8));
        });
    } else if (key == QLatin1String("CONNECT")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(20, 110, 40), 0.8));
            p.setBrush(QColor(60, 170, 80));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawPolygon(QPolygonF({{6, 4}, {12, 8}, {6, 12}}));
        });
    } else if (key == QLatin1String("CANCEL")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(130, 0, 0), 0.8));
            p.setBrush(QColor(210, 40, 40));
            QPolygonF octagon;
            for (int i = 0; i < 8; ++i) {
                // The half step of 22.5 degrees turns the octagon so that it has flat sides at the
                // top, bottom, left and right; the first corner lies near (14.5, 10.7).
                const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
                octagon << QPointF(8 + 7 * qCos(a), 8 + 7 * qSin(a));
            }
            p.drawPolygon(octagon);
            p.setPen(QPen(Qt::white, 1.8));
            p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        });
    } else if (key == QLatin1String("PROXY")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(40, 40, 90), 0.8));
            p.setBrush(QColor(120, 130, 200));
            p.drawRect(QRectF(5, 5, 6, 6));
            p.setBrush(QColor(200, 200, 220));
            p.drawRect(QRectF(0.5, 1, 3.5, 3.5));
            p.drawRect(QRectF(12, 11.5, 3.5, 3.5));
            // Each line runs from the edge of a small square to the edge of the large one: the
            // first square ends at x = 0.5 + 3.5 = 4.
            p.drawLine(QPointF(4, 3), QPointF(6, 5));
            p.drawLine(QPointF(10, 11), QPointF(12, 13));
        });
    } else if (key == QLatin1String("OPTIONS")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(60, 60, 60), 0.8));
            p.setBrush(QColor(160, 160, 170));
            QPolygonF gear;
            for (int i = 0; i < 16; ++i) {
                const double a = i * M_PI / 8.0;
                // Sixteen points, 22.5 degrees apart, alternate between the outer and inner radius
                // and so make eight teeth: point 0 is at (15.2, 8), point 1 only 5 units from the
                // centre.
                const double r = (i % 2) ? 5.0 : 7.2;
                gear << QPointF(8 + r * qCos(a), 8 + r * qSin(a));
            }
            p.drawPolygon(gear);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(8, 8), 2, 2);
        });
    } else if (key == QLatin1String("TASKBAR")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(60, 60, 60), 0.8));
            p.setBrush(QColor(200, 200, 210));
            p.drawRect(QRectF(1, 11, 14, 4));
            p.setBrush(QColor(30, 90, 160));
            p.setPen(Qt::NoPen);
            p.drawPolygon(QPolygonF({{6.5, 1}, {9.5, 1}, {9.5, 5}, {12, 5}, {8, 9.5}, {4, 5}, {6.5, 5}}));
        });
    } else if (key == QLatin1String("HELP")) {
        icon = draw(16, [](QPainter &p, double) {
            p.setPen(QPen(QColor(20, 60, 130), 0.8));
            p.setBrush(QColor(60, 120, 210));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setBold(true);
            // Measured in grid units because the painter is scaled: 11 becomes 22 pixels on the
            // 32-pixel pixmap.
            f.setPixelSize(11);
            p.setFont(f);
            p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        });
    }
    cache.insert(key, icon);
    return icon;
}

QIcon entryKind(const QString &kind)
{
    // Separate from the toolbar's cache, so the same string could name a different picture in
    // each.
    static QHash<QString, QIcon> cache;
    if (cache.contains(kind))
        return cache.value(kind);
    QIcon icon;
    if (kind == QLatin1String("ICON_FILE"))
        icon = draw(16, [](QPainter &p, double) { page(p); });
    else if (kind == QLatin1String("ICON_DIR"))
        icon = draw(16, [](QPainter &p, double) { folder(p, false); });
    else if (kind == QLatin1String("HYPERLINK"))
        icon = draw(16, [](QPainter &p, double) {
            // The page goes first, as the globe covers its lower right corner. The equator and the
            // narrow meridian ellipse share the globe's centre at (11.25, 11.25).
            page(p);
            p.setPen(QPen(QColor(20, 80, 190), 0.9));
            p.setBrush(QColor(120, 180, 240));
            p.drawEllipse(QRectF(7, 7, 8.5, 8.5));
            p.drawLine(QPointF(7, 11.25), QPointF(15.5, 11.25));
            p.drawEllipse(QRectF(9.5, 7, 3.5, 8.5));
        });
    else if (kind == QLatin1String("ROOT"))
        icon = localDrive();
    cache.insert(kind, icon);
    return icon;
}

// Not cached: a list that asks for an icon per row has it painted for each row.
QIcon localFolder(bool open)
{
    return draw(16, [open](QPainter &p, double) { folder(p, open); });
}

QIcon localDrive()
{
    return draw(16, [](QPainter &p, double) {
        p.setPen(QPen(QColor(60, 60, 60), 0.8));
        p.setBrush(QColor(190, 190, 195));
        p.drawRoundedRect(QRectF(1, 5, 14, 7), 1.5, 1.5);
        p.setBrush(QColor(60, 200, 60));
        p.drawEllipse(QPointF(12.5, 8.5), 1, 1);
    });
}

} // namespace Icons
