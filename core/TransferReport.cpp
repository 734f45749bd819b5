#include "core/TransferReport.h"

#include <QStringList>

namespace {

qint64 floorDiv(qint64 value, qint64 divisor)
{
    qint64 q = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --q;
    return q;
}

} // namespace

namespace TransferReport {

QString byteFigure(qint64 bytes)
{
    if (bytes == 0)
        return {};
    const bool negative = bytes < 0;
    // Through the unsigned magnitude, so the smallest qint64 has a figure too.
    const quint64 magnitude = negative ? quint64(0) - quint64(bytes) : quint64(bytes);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits.at(i);
    }
    return negative ? QLatin1Char('-') + grouped : grouped;
}

qint64 minutesTaken(const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid())
        return 0;
    // Counted on the absolute time line, so a batch across midnight or a clock change
    // still reports the minutes it took.
    return floorDiv(end.toSecsSinceEpoch(), 60) - floorDiv(start.toSecsSinceEpoch(), 60);
}

QString text(const TransferStatistics &stats)
{
    QStringList lines{
        QStringLiteral("Transfer Report"),
        QStringLiteral("==============="),
        QString(),
        QStringLiteral("Files transfered : ") + QString::number(stats.TotalFiles),
        QStringLiteral("Bytes transfered : ") + byteFigure(stats.TotalBytes),
        QStringLiteral("Time Taken (mins): ") +
            QString::number(minutesTaken(stats.StartTime, stats.EndTime)),
        QStringLiteral("Errors Detected  : ") + QString::number(stats.TotalErrors),
    };
    // Only where sums were checked or copies kept current: other reports stay as they were.
    if (stats.TotalVerified > 0 || stats.TotalMismatches > 0) {
        lines << QStringLiteral("Files verified   : ") + QString::number(stats.TotalVerified);
        lines << QStringLiteral("Checksum errors  : ") + QString::number(stats.TotalMismatches);
    }
    if (stats.TotalUnchanged > 0)
        lines << QStringLiteral("Files unchanged  : ") + QString::number(stats.TotalUnchanged);
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace TransferReport
