#include "core/RemoteSortModel.h"

#include "core/RemoteEntryModel.h"

namespace {

bool isDirectory(const RemoteEntryModel &entries, int row)
{
    return entries.at(row).icon == IconKind::Dir;
}

} // namespace

RemoteSortModel::RemoteSortModel(RemoteEntryModel *entries, QObject *parent)
    : QSortFilterProxyModel(parent), m_entries(entries)
{
    // Stale keys go before the proxy sorts again: these connections are made before the
    // proxy's own, so they run first.
    connect(entries, &QAbstractItemModel::modelAboutToBeReset, this, &RemoteSortModel::forgetKeys);
    connect(entries, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &RemoteSortModel::forgetKeys);
    connect(entries, &QAbstractItemModel::rowsAboutToBeRemoved, this, &RemoteSortModel::forgetKeys);
    connect(entries, &QAbstractItemModel::dataChanged, this, &RemoteSortModel::forgetKeys);
    setSourceModel(entries);
    setDynamicSortFilter(true);
}

QList<int> RemoteSortModel::sourceRowsInOrder() const
{
    const int count = rowCount();
    QList<int> rows;
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.append(mapToSource(index(row, 0)).row());
    return rows;
}

QString RemoteSortModel::naturalKey(const QString &text)
{
    // Compatibility forms and accents apart, letter case folded: "Ｅ", "É" and "e" meet.
    const QString folded = text.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString key;
    key.reserve(folded.size() + 4);
    for (qsizetype i = 0; i < folded.size();) {
        const QChar c = folded.at(i);
        if (c.isDigit()) {
            // A number: "0" where its digits would stand (so it sorts among other
            // characters as a digit does), then its length, then its digits, so that
            // numbers compare by value. Leading zeros do not count.
            QString digits;
            for (; i < folded.size() && folded.at(i).isDigit(); ++i) {
                const int value = folded.at(i).digitValue();
                if (digits.isEmpty() && value == 0)
                    continue;
                digits.append(QChar(u'0' + value));
            }
            key.append(QLatin1Char('0'));
            key.append(QChar(char16_t(0x100 + qMin<qsizetype>(digits.size(), 0xD000))));
            key.append(digits);
            continue;
        }
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            key.append(c);
        ++i;
    }
    return key;
}

const QString &RemoteSortModel::keyOf(int column, int row) const
{
    QList<QString> &keys = m_keys[column == 0 ? 0 : 1];
    if (keys.size() != m_entries->count())
        keys = QList<QString>(m_entries->count());
    QString &key = keys[row];
    if (key.isNull()) {
        key = naturalKey(column == 0 ? m_entries->at(row).text : m_entries->requestUrl(row));
        if (key.isNull())
            key = QLatin1String(""); // made, and empty
    }
    return key;
}

void RemoteSortModel::forgetKeys()
{
    m_keys[0].clear();
    m_keys[1].clear();
}

bool RemoteSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int column = left.column();
    const int l = left.row();
    const int r = right.row();
    if (column == 0) {
        // Directories stay first whichever way the names run.
        const bool leftDir = isDirectory(*m_entries, l);
        if (leftDir != isDirectory(*m_entries, r))
            return sortOrder() == Qt::AscendingOrder ? leftDir : !leftDir;
    }
    // Equal keys keep the page's order: the proxy's sort is stable.
    return keyOf(column, l) < keyOf(column, r);
}
