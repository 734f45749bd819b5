#pragma once

#include <QDateTime>
#include <QtGlobal>

// Figures of one batch download, read by its report.
struct TransferStatistics
{
    qint32 TotalFiles = 0;
    qint64 TotalBytes = 0; // 64-bit: files and batches over 2 GB count correctly
    QDateTime StartTime;
    QDateTime EndTime;
    qint32 TotalErrors = 0;
    qint32 TotalVerified = 0;   // files whose published sums matched
    qint32 TotalMismatches = 0; // files whose sums did not (among the errors)
    qint32 TotalUnchanged = 0;  // files skipped as no newer on the server
};
