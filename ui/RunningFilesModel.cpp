/*
 * Keeps the list of running files in step with snapshots passed to setFiles, and turns a row into
 * text and numbers for a view. setFiles changes m_files in three stages: vanished ids are removed,
 * surviving rows are overwritten where they stand, and new ids are appended. Files are matched by
 * id, so the order of a snapshot affects new rows alone. data() builds its texts on demand from
 * the static helpers, which also work without a model.
 */
#include "ui/RunningFilesModel.h"

#include "ui/PlainText.h"

#include <QLocale>
#include <QSet>

namespace {

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

} // namespace

RunningFilesModel::RunningFilesModel(QObject *parent) : QAbstractListModel(parent) {}

void RunningFilesModel::setFiles(const QList<File> &files)
{
    QSet<quint64> present;
    for (const File &f : files)
        present.insert(f.id);
    // Ended files leave, a run of neighbours at a time, from the bottom up.
    for (int row = int(m_files.size()) - 1; row >= 0;) {
        if (present.contains(m_files.at(row).id)) {
            --row;
            continue;
        }
        // With ids 1, 2, 3, 4 shown and 1, 4 still running, row 2 starts a run that reaches back
        // to row 1. Rows 1 and 2 go in one removal, and the scan goes on at row 0. Going upwards
        // keeps the rows still to be checked at their numbers.
        int first = row;
        while (first > 0 && !present.contains(m_files.at(first - 1).id))
            --first;
        beginRemoveRows({}, first, row);
        m_files.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Built after the removals, because they shift the rows the map refers to.
    QHash<quint64, int> rowById;
    for (int row = 0; row < m_files.size(); ++row)
        rowById.insert(m_files.at(row).id, row);
    QList<File> added;
    for (const File &f : files) {
        const auto it = rowById.constFind(f.id);
        if (it == rowById.cend())
            added.append(f);
        else
            m_files[*it] = f;
    }
    // Sent before the new files are appended, so the range covers just the rows the view already
    // knows.
    if (!m_files.isEmpty())
        emit dataChanged(index(0), index(int(m_files.size()) - 1));
    if (!added.isEmpty()) {
        const int first = int(m_files.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        m_files.append(added);
        endInsertRows();
    }
}

int RunningFilesModel::rowOf(quint64 id) const
{
    for (int row = 0; row < m_files.size(); ++row)
        if (m_files.at(row).id == id)
            return row;
    return -1;
}

QString RunningFilesModel::bytesText(qint64 received, qint64 total)
{
    return sizeText(received) + QStringLiteral(" of ") +
           (total >= 0 ? sizeText(total) : QStringLiteral("unknown"));
}

QString RunningFilesModel::rateText(qint64 bytesPerSecond)
{
    return sizeText(bytesPerSecond) + QStringLiteral("/s");
}

QString RunningFilesModel::figures(const File &file)
{
    QString text = bytesText(file.received, file.total);
    // The wait is rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 0 s
    // appears only when no time is left. A waiting file shows no rate.
    if (file.waiting)
        text += QStringLiteral(", retry %1 of %2 in %3 s")
                    .arg(file.retry)
                    .arg(file.retries)
                    .arg((file.retryInMs + 999) / 1000);
    else if (file.rate > 0)
        text += QStringLiteral(", ") + rateText(file.rate);
    return text;
}

int RunningFilesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant RunningFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const File &file = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return file.name;
    case Qt::ToolTipRole:
        return PlainText::toolTip(file.name);
    case Qt::AccessibleTextRole:
        return file.name + QStringLiteral(", ") + figures(file);
    case IdRole:
        return file.id;
    case FiguresRole:
        return figures(file);
    case PermilleRole:
        // An empty file also gives -1, which keeps the division below from dividing by zero.
        // Otherwise 1536 of 3072 bytes gives 500, and more bytes than the total are held at 1000.
        if (file.total <= 0)
            return -1;
        return int(qBound<qint64>(0, file.received, file.total) * 1000 / file.total);
    default:
        return {};
    }
}
