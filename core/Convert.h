#pragma once

#include <QString>
#include <QtGlobal>

// Text-to-value conversions with the program's rules; each raises through the error
// trap (13 Type mismatch, 6 Overflow) instead of returning a code.
namespace Convert {
// "True"/"False" in any letter case, or a number (0 is false, any other true).
bool toBool(const QString &text);
// A numeric text (outer blanks allowed) as a number; 13 when it is not one.
double toNumber(const QString &text);
// Nearest whole number, halves to the even neighbour; 6 outside -32768..32767.
qint16 toInt16(double value);
qint16 toInt16(const QString &text);
// Same rounding, 32-bit range.
qint32 toInt32(double value);
qint32 toInt32(const QString &text);
// Halves to the even neighbour, no range check.
double roundHalfEven(double value);
QString boolText(bool value); // "True" / "False"
} // namespace Convert
