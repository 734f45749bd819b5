/*
 * Holds the rows of the remote list for Qt views in three containers kept in step: the entries in
 * order of arrival, a hash from key to row, and one cached request URL per row. Adding an entry
 * extends all three, and clearing empties them together. Between beginFill() and endFill() the
 * model stays inside one open reset, so the other methods send no signals of their own. Request
 * URLs are resolved on first use and dropped when the base URL changes.
 */
#include "core/RemoteEntryModel.h"

#include "core/RemoteName.h"
#include "core/SiteUrl.h"
#include "core/TransferRules.h"

RemoteEntryModel::RemoteEntryModel(QObject *parent) : QAbstractTableModel(parent) {}

int RemoteEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int RemoteEntryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant RemoteEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RemoteEntry &e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? RemoteName::visible(e.text) : shownUrl(index.row());
    case Qt::ToolTipRole:
        return RemoteName::visible(e.key);
    case IconKindRole:
        return e.icon;
    case KeyRole:
        return e.key;
    default:
        return {};
    }
}

QVariant RemoteEntryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // A click on a header sorts up first, then down.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    if (role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Filename") : QStringLiteral("URL");
}

void RemoteEntryModel::setBaseUrl(const QUrl &url)
{
    if (url == m_baseUrl)
        return;
    m_baseUrl = url;
    // Blanks the cached URLs but keeps one slot per row, as requestUrl() indexes this list by row.
    m_urls.fill(QString());
    if (!m_entries.isEmpty() && !m_filling)
        emit dataChanged(index(0, 1), index(int(m_entries.size()) - 1, 1));
}

QString RemoteEntryModel::requestUrl(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return {};
    QString &url = m_urls[row];
    // Empty means not resolved yet; a link that yields no address leaves its slot empty and is
    // resolved again on the next call.
    if (url.isEmpty())
        url = TransferRules::requestUrl(m_entries.at(row).link, m_baseUrl).text();
    return url;
}

QString RemoteEntryModel::shownUrl(int row) const
{
    return SiteUrl::withoutPasswords(requestUrl(row));
}

void RemoteEntryModel::clear()
{
    if (!m_filling)
        beginResetModel();
    m_entries.clear();
    m_keys.clear();
    m_urls.clear();
    m_selectedCount = 0;
    if (!m_filling)
        endResetModel();
}

bool RemoteEntryModel::add(const QString &key, const QString &text, const QString &icon,
                           const QString &link)
{
    const int row = int(m_entries.size());
    // One lookup both tests and claims the key.
    const qsizetype before = m_keys.size();
    // The [] operator inserts a missing key with row 0, so an unchanged size means a duplicate; a
    // new key's slot then gets its real row.
    int &slot = m_keys[key];
    if (m_keys.size() == before)
        return false;
    slot = row;
    if (!m_filling)
        beginInsertRows({}, row, row);
    m_entries.append({key, text, icon, false, link.isEmpty() ? key : link});
    m_urls.append(QString());
    if (!m_filling)
        endInsertRows();
    return true;
}

void RemoteEntryModel::beginFill()
{
    if (m_filling)
        return;
    beginResetModel();
    m_filling = true;
}

void RemoteEntryModel::endFill()
{
    if (!m_filling)
        return;
    m_filling = false;
    endResetModel();
}

void RemoteEntryModel::setSelected(int row, bool selected)
{
    // An unchanged flag returns early, so setting a row twice does not count it twice.
    if (row < 0 || row >= m_entries.size() || m_entries.at(row).selected == selected)
        return;
    m_entries[row].selected = selected;
    m_selectedCount += selected ? 1 : -1;
}
