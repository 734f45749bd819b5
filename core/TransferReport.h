#pragma once

#include "core/TransferStats.h"

#include <QDateTime>
#include <QString>

// The report shown at the end of a batch download.
namespace TransferReport {

// Digits grouped in threes with commas ("1,234,567"); 0 gives the empty text.
QString byteFigure(qint64 bytes);
// Minute boundaries crossed between the two times (10:00:59 to 10:01:01 is 1).
qint64 minutesTaken(const QDateTime &start, const QDateTime &end);
// The seven lines, joined by CR LF, without a line break after the last.
QString text(const TransferStatistics &stats);

} // namespace TransferReport
