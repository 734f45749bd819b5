#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The files of a batch that run (or wait for their next try), a row each, for the transfer
// window's list. Many files run at once over one HTTP/2 connection, so the rows are data
// drawn by one view, not widgets. A file keeps its place while it runs: ended files leave,
// new ones come at the end, and the rows between only change their figures.
class RunningFilesModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningFilesModel)

public:
    // One running file as the window shows it.
    struct File {
        quint64 id = 0; // what a cancel of its row names to the batch
        QString name;
        qint64 received = 0;
        qint64 total = -1; // -1: unknown
        qint64 rate = 0;   // bytes per second
        bool waiting = false;
        qint64 retryInMs = 0;
        int retry = 0; // the coming retry, of `retries`
        int retries = 0;
    };

    enum Role {
        IdRole = Qt::UserRole + 1,
        // "1.5 MiB of 3.0 MiB, 850.0 KiB/s", "2.0 KiB of 4.0 KiB, retry 1 of 3 in 2 s"
        FiguresRole,
        // Thousandths of the file received; -1 while its size is unknown.
        PermilleRole,
    };

    explicit RunningFilesModel(QObject *parent = nullptr);

    // The rows show these files: ended ones go, new ones are added in the order given.
    void setFiles(const QList<File> &files);
    const QList<File> &files() const { return m_files; }
    // The row of a file; -1 when it is not shown.
    int rowOf(quint64 id) const;

    // "1.2 MiB of 3.4 MiB", "512 bytes of unknown".
    static QString bytesText(qint64 received, qint64 total);
    // "850 KiB/s".
    static QString rateText(qint64 bytesPerSecond);
    static QString figures(const File &file);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<File> m_files;
};
