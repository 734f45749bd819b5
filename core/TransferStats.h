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
};
