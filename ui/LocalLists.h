#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTimer>

// The local files pane's three lists. They follow one another through the main
// window's change handlers: drive -> directory -> files.

// The mounted file systems worth offering (the root and real mounts such as /home or
// removable media). Each remembers the directory last shown on it, so going back to a
// drive returns to that directory.
class DriveList final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveList)

public:
    explicit DriveList(QWidget *parent = nullptr);
    // Root path of the chosen drive.
    QString drive() const;
    // The directory to show for the chosen drive: the one last shown on it, else its root.
    QString currentDirectory() const;
    // Chooses the drive holding `path` without emitting driveChanged, and remembers
    // `path` as that drive's current directory.
    void setDriveFor(const QString &path);
    // Re-reads the mounted file systems, keeping the chosen drive when it is still there.
    void refresh();

signals:
    void driveChanged();

private:
    // The offered root that holds `path` (the longest matching one), or -1.
    int indexHolding(const QString &path) const;

    QHash<QString, QString> m_lastDirectory; // root -> directory last shown on it
    bool m_updating = false;
};

// The current directory's chain of parents, the directory itself, then its visible
// subdirectories (dot directories are hidden).
class DirList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirList)

public:
    explicit DirList(QWidget *parent = nullptr);
    QString path() const { return m_path; }
    // Changes the current directory; emits pathChanged when it differs.
    void setPath(const QString &path);
    // Full path of the highlighted entry (the current directory unless another was clicked).
    QString highlightedPath() const;
    // Number of subdirectories of the current directory (the list's entry count).
    int subdirectoryCount() const { return m_subdirs; }
    // Re-reads the directory. When the current directory has gone, the nearest parent
    // that still exists becomes current (and pathChanged is emitted).
    void refresh();

signals:
    void pathChanged();

protected:
    // Enter opens the highlighted entry as a double click does: the target directory can
    // be chosen from the keyboard.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill();

    QString m_path;
    int m_subdirs = 0;
};

// The ordinary files of a directory, sorted by name without regard to letter case;
// several can be selected.
//
// refresh() runs after every file of a batch, so it must not cost more as the directory
// fills: on a local file system the list follows the kernel's change notices for the
// directory (inotify) and touches only the names that changed; it reads the whole
// directory only when the notices cannot be trusted (a network file system, a lost
// notice, the directory itself moved or removed).
class FileList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileList)

public:
    explicit FileList(QWidget *parent = nullptr);
    ~FileList() override;
    QString path() const { return m_path; }
    // Shows another directory; the selection does not carry over to it.
    void setPath(const QString &path);
    // The highlighted entry's name (the one last clicked), empty when none.
    QString highlighted() const;
    // Names of the selected entries, in list order.
    QStringList selectedNames() const;
    // Brings the list up to date with the directory, keeping the selection of names
    // still present.
    void refresh();
    // While paced (a batch runs), the list follows the directory at most as often as the
    // busy windows are drawn (PaintPacing::FrameMs): a refresh that comes sooner is done at
    // the end of that interval. Each change moves the whole list, so thousands of small
    // files a second would otherwise lay it out thousands of times. Unpaced, a refresh
    // that is still due is done at once.
    void setPaced(bool paced);

    // The ordinary files of `directory` by name: no dot files, no directories, no
    // devices, pipes or sockets.
    static QStringList ordinaryFiles(const QString &directory);
    // The list's order: letter case ignored, then letter case as a tie-break.
    static bool sortsBefore(const QString &a, const QString &b);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Reads the whole directory and starts following its changes.
    void reread();
    // Applies the changes noticed since the last look; false when a full read is needed.
    bool applyChanges();
    // Shows or drops `name` as it now is in the directory.
    void updateName(const QString &name);
    int rowOf(const QString &name, bool *found) const;
    void stopWatching();
    void insertName(int row, const QString &name);
    // The size the view would measure for the item's name.
    QSize naturalSize(QListWidgetItem *item);
    // Gives every item the size of the largest name, measured once per name: the view
    // then lays out the list without measuring every name again after each change.
    void resizeItems();

    void refreshNow();

    QString m_path;
    QSize m_itemSize; // every item's size: what the largest name needs
    bool m_paced = false;
    QElapsedTimer m_lastRefresh;
    QTimer m_dueRefresh;
    int m_notices = -1; // the change-notice descriptor, -1 when none
    bool m_watching = false;
};
