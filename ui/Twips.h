#pragma once

#include <QRect>

// Window layouts are designed in twips (1440 per logical inch).
namespace Twips {
int toPixels(int twips);
int fromPixels(int pixels);
QRect rect(int left, int top, int width, int height);
} // namespace Twips
