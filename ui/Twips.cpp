/*
 * Converts between twips and pixels with the primary screen's horizontal logical resolution, used
 * for both axes.
 */
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

namespace {
double dpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a useless value, 96 applies, so fromPixels never divides by zero.
    const double d = screen ? screen->logicalDotsPerInchX() : 96.0;
    return d > 0 ? d : 96.0;
}
} // namespace

namespace Twips {
int toPixels(int twips)
{
    // At 96 dpi a pixel is 15 twips: 240 twips give 16 pixels.
    return qRound(twips * dpi() / 1440.0);
}
int fromPixels(int pixels)
{
    return qRound(pixels * 1440.0 / dpi());
}
QRect rect(int left, int top, int width, int height)
{
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}
} // namespace Twips
