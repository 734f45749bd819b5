/*
 * Turns text into numbers and truth values, raising a TrapError when it cannot. The text overloads
 * go through toNumber() and then the numeric overload, which rounds with roundHalfEven() before it
 * checks the range.
 */
#include "core/Convert.h"

#include "core/ErrorTrap.h"

#include <cfenv>
#include <cmath>

namespace Convert {

double toNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = t.toDouble(&ok);
    if (!ok && !t.isEmpty()) {
        // A hexadecimal or octal literal in the "&H" / "&O" form.
        if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive))
            v = double(t.mid(2).toLongLong(&ok, 16));
        else if (t.startsWith(QLatin1String("&O"), Qt::CaseInsensitive))
            v = double(t.mid(2).toLongLong(&ok, 8));
    }
    if (!ok || !std::isfinite(v))
        raiseError(ErrNo::TypeMismatch, QStringLiteral("Type mismatch"));
    return v;
}

// nearbyint() follows the thread's current rounding mode, so that is set for the call and put back
// afterwards. 2.5 gives 2, 3.5 gives 4.
double roundHalfEven(double value)
{
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(previous);
    return r;
}

bool toBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // No rounding here: "0.4" is true.
    return toNumber(t) != 0.0;
}

// The range applies to the rounded value: 32767.4 passes as 32767, while 32767.5 rounds to 32768
// and raises.
qint16 toInt16(double value)
{
    const double r = roundHalfEven(value);
    if (r < -32768.0 || r > 32767.0)
        raiseError(ErrNo::Overflow, QStringLiteral("Overflow"));
    return qint16(r);
}

qint16 toInt16(const QString &text)
{
    return toInt16(toNumber(text));
}

qint32 toInt32(double value)
{
    const double r = roundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0)
        raiseError(ErrNo::Overflow, QStringLiteral("Overflow"));
    return qint32(r);
}

qint32 toInt32(const QString &text)
{
    return toInt32(toNumber(text));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace Convert
