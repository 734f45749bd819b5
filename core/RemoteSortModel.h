#pragma once

#include <QList>
#include <QSortFilterProxyModel>
#include <QString>

class RemoteEntryModel;

// The remote list in the order the user chose: the page's own order until a column is
// sorted, then natural order ("file2" before "file10", letter case and accents set aside),
// directories first when sorting by name. Only the order changes: every row still stands
// for its entry of the list, and actions read the entries through sourceRowsInOrder().
class RemoteSortModel final : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteSortModel)

public:
    explicit RemoteSortModel(RemoteEntryModel *entries, QObject *parent = nullptr);

    RemoteEntryModel *entries() const { return m_entries; }
    // The list's rows (of the entry model) from the first shown to the last.
    QList<int> sourceRowsInOrder() const;

    // The text's key for natural order: compared code unit by code unit, keys order texts
    // as a person reads them.
    static QString naturalKey(const QString &text);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const QString &keyOf(int column, int row) const;
    void forgetKeys();

    RemoteEntryModel *m_entries;
    // Natural keys by column and entry row, made when a sort first needs them.
    mutable QList<QString> m_keys[2];
};
