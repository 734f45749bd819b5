#pragma once

#include <QRect>

// Window layouts are designed in twips (1440 per logical inch).
namespace Twips {
int toPixels(int twips);
int fromPixels(int pixels);
QRect rect(int left, int top, int width, int height);
// Puts a control at a place (in pixels, usually from rect()) and hands it back.
template <typename T> T *place(T *control, QRect r)
{
    control->setGeometry(r);
    return control;
}
} // namespace Twips
