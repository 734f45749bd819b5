#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

// One row of the remote list: a file, directory or page link found on a page.
struct RemoteEntry
{
    QString key;  // the cleaned link, unique in the list
    QString text; // the display name ("Filename"), fully decoded; a file's local name
    QString icon; // "ICON_FILE", "ICON_DIR" or "HYPERLINK"
    bool selected = false;
    QString link; // the link with its escapes as the page wrote them: what is requested
};

namespace IconKind {
inline const QString File = QStringLiteral("ICON_FILE");
inline const QString Root = QStringLiteral("ROOT");
inline const QString Dir = QStringLiteral("ICON_DIR");
inline const QString Hyperlink = QStringLiteral("HYPERLINK");
} // namespace IconKind

// The remote list's entries in the order they were added, with an O(1) key test.
// Columns: "Filename" and "URL", the URL each entry is requested from (its key resolved
// against the base URL, fully encoded). The icon kind is offered under IconKindRole; the
// window maps it to a picture. Texts are offered with their control characters written
// as %XX: a name from a page cannot break a line of the list.
class RemoteEntryModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteEntryModel)

public:
    static constexpr int IconKindRole = Qt::UserRole + 1;
    static constexpr int KeyRole = Qt::UserRole + 2;

    explicit RemoteEntryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int count() const { return int(m_entries.size()); }
    const RemoteEntry &at(int row) const { return m_entries.at(row); }
    const QList<RemoteEntry> &entries() const { return m_entries; }
    bool contains(const QString &key) const { return m_keys.contains(key); }
    // The row of the entry with this key, -1 when there is none.
    int rowOf(const QString &key) const { return m_keys.value(key, -1); }

    // The URL of the page the entries were found on: their keys are resolved against it.
    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &url);
    // The URL an entry is requested from, its login included.
    QString requestUrl(int row) const;
    // The request URL as the URL column shows it: without a login's password.
    QString shownUrl(int row) const;

    // Removes every entry at once.
    void clear();
    // Adds an entry at the end; false (and nothing added) when the key is already there.
    // Without a link of its own, the entry's link is its key.
    bool add(const QString &key, const QString &text, const QString &icon,
             const QString &link = QString());

    // While filling, additions are collected and shown in one reset at endFill().
    void beginFill();
    void endFill();

    void setSelected(int row, bool selected);
    bool isSelected(int row) const { return m_entries.at(row).selected; }
    // The number of entries whose selected flag is set, of any kind.
    int selectedCount() const { return m_selectedCount; }

private:
    QList<RemoteEntry> m_entries;
    QHash<QString, int> m_keys;
    QUrl m_baseUrl;
    mutable QList<QString> m_urls; // filled as the column is shown; empty = not yet made
    int m_selectedCount = 0;
    bool m_filling = false;
};
