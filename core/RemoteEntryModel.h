#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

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
// Columns: "Filename" and "URL" (always empty). The icon kind is offered under
// IconKindRole; the window maps it to a picture. Texts are offered with their control
// characters written as %XX: a name from a page cannot break a line of the list.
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

private:
    QList<RemoteEntry> m_entries;
    QHash<QString, int> m_keys;
    bool m_filling = false;
};
