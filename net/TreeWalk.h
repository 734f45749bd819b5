#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include "core/RequestUrl.h"

#include <QUrl>

#include <map>

class Transfer;
class TransferEngine;
class QTimer;

// The walk of a tree copy: reads the page of each directory below the start directories,
// reports the files it lists and follows the subdirectories it lists, breadth first, several
// pages at once on the given engine (beside the batch's own file transfers).
//
// Only links below the start directory are taken (same scheme, host and port, a path that
// begins with the start's, judged after the start page's redirects), never a directory
// twice, never deeper than `depth` levels (1: the start's own files) and never more than
// `maxDirectories` directories in all. Files are taken as the remote filter takes them in the
// list; pages (.htm, .html) are never followed. A page that cannot be read is one failure,
// and the walk goes on with the others.
class TreeWalk final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TreeWalk)

public:
    static constexpr int DefaultDepth = 5;
    static constexpr qint64 DefaultMaxDirectories = 10000;

    struct Settings {
        QString filter; // the remote filter, as typed
        qint16 accuracy = 3;
        int depth = DefaultDepth;
        qint64 maxDirectories = DefaultMaxDirectories;
        int pagesAtOnce = 4;
        int retries = 0;
        int firstRetryMs = 1000;
        QString proxyHost; // empty: none
        int proxyPort = 0;
        int timeoutMs = 0;
    };

    // A file the walk found.
    struct File {
        RequestUrl url;
        QString directory; // where it is stored (made when its turn comes)
        QString relative;  // that directory below the chosen one ("mirror/sub")
        QString name;      // its listed name, decoded
        QString logged;    // its path below the chosen directory, as the log names it
        QString refusal;   // not empty: a name the local rules refuse
    };

    TreeWalk(TransferEngine *engine, const Settings &settings, const QString &localRoot,
             QObject *parent = nullptr);
    ~TreeWalk() override;

    // A directory to copy as a tree into the local root, under its own name.
    void addStart(const RequestUrl &start);
    // Starts reading the start directories' pages; done() comes once all are read.
    void begin();
    // Ends the walk at once: pages under way are dropped, nothing more is read.
    void stop();
    bool isDone() const { return m_pending.isEmpty() && m_running.empty() && m_waiting == 0; }

    qint64 directoriesRead() const { return m_read; }
    qint64 directoriesKnown() const { return m_known; }
    bool limitReached() const { return m_limitReached; }

signals:
    void fileFound(const TreeWalk::File &file);
    // Every file a directory's page lists, whatever the filter (its checksum lists among
    // them); before the files found on it.
    void filesListed(const QList<QUrl> &files);
    // A directory whose page could not be read or whose name or place is refused.
    void directoryFailed(const QString &logged, const QString &reason);
    void directoryLimitReached(qint64 limit);
    // A directory was read (or failed).
    void progressed();
    // The last page has been read.
    void done();

private:
    struct Directory {
        RequestUrl url;
        QString root;      // canonical prefix of its start directory
        QString startName; // the start's local name
        QString relative;  // its local directory below the chosen one
        QString logged;    // its path as the log names it ("mirror/sub/")
        int level = 1;
        int tries = 0;
        bool start = false;
    };

    void pump();
    void fetch(const Directory &dir);
    void onPage(Transfer *transfer);
    void fail(const Directory &dir, const QString &reason);
    // Reads a page's files and subdirectories.
    void takePage(const Directory &dir, const QUrl &pageUrl, const QString &text);
    void takeFiles(const Directory &dir, const QUrl &pageUrl, const QString &text);
    void takeDirectories(const Directory &dir, const QUrl &pageUrl, const QString &text);
    bool accept(const QString &key);
    void finishIfDone();

    TransferEngine *m_engine;
    Settings m_settings;
    QString m_localRoot;
    QList<Directory> m_pending;
    std::map<Transfer *, Directory> m_running;
    QSet<QString> m_seenDirectories;
    QSet<QString> m_seenFiles;
    qint64 m_read = 0;
    qint64 m_known = 0;
    int m_waiting = 0; // pages waiting to be tried again
    bool m_limitReached = false;
    bool m_stopped = false;
    bool m_doneSent = false;
    bool m_begun = false;
};
