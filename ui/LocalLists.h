#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>

// The local files pane's three lists. They follow one another through the main
// window's change handlers: drive -> directory -> files.

// The mounted file systems worth offering (the root and real mounts).
class DriveList final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveList)

public:
    explicit DriveList(QWidget *parent = nullptr);
    // Root path of the chosen drive.
    QString drive() const;
    // Chooses the drive holding `path` without emitting driveChanged.
    void setDriveFor(const QString &path);
    void refresh();

signals:
    void driveChanged();

private:
    bool m_updating = false;
};

// The current directory's chain of parents, the directory itself, then its subdirectories.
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
    void refresh();

signals:
    void pathChanged();

private:
    QString m_path;
    int m_subdirs = 0;
    int m_currentRow = -1;
};

// The ordinary files of a directory; several can be selected.
class FileList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileList)

public:
    explicit FileList(QWidget *parent = nullptr);
    QString path() const { return m_path; }
    void setPath(const QString &path);
    // The highlighted entry's name (the one last clicked), empty when none.
    QString highlighted() const;
    void refresh();

private:
    QString m_path;
};
