#pragma once

#include <QList>
#include <QPair>
#include <QtGlobal>

// Bytes per second over the last seconds, from a running count of bytes. A count that
// stops growing brings the rate down to 0 within the window.
class RateMeter final
{
public:
    static constexpr qint64 WindowMs = 2000;

    // The count of bytes at the time `ms` (any steady clock in milliseconds).
    void add(qint64 ms, qint64 bytes);
    // Bytes per second at the time `ms`; 0 before there is anything to measure.
    qint64 rate(qint64 ms) const;
    void clear() { m_samples.clear(); }

private:
    QList<QPair<qint64, qint64>> m_samples; // (ms, bytes), oldest first
};
