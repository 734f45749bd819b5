#pragma once

#include "core/ChecksumList.h"
#include "core/FileDigest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <map>

class Transfer;
class TransferEngine;

// The sums a batch's remote directories publish for their files: each directory's checksum
// lists (SHA256SUMS, MD5SUMS, ...) read once, and a file's own sum file beside it
// (x.iso.sha256), before the files they cover are judged. Which of them a directory has is
// known from its page (addListing); a directory no page listed is asked for the common
// lists only where the caller wants that (probeUnlisted). A list that cannot be read covers
// nothing: its files are copied unverified, as files no list covers are.
//
//     DirectorySums sums(engine, settings);
//     sums.addListing(filesOnThePage);
//     if (sums.ready(url, name)) job.expected = sums.expected(url, name);
//     else connect(&sums, &DirectorySums::arrived, ...);   // ask again then
class DirectorySums final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectorySums)

public:
    // A list larger than this is no list of this directory's files.
    static constexpr qint64 MaxListBytes = 16 * 1024 * 1024;

    struct Settings {
        QString proxyHost; // empty: none
        int proxyPort = 0;
        int timeoutMs = 0;
        bool probeUnlisted = false;
    };

    DirectorySums(TransferEngine *engine, const Settings &settings, QObject *parent = nullptr);
    ~DirectorySums() override;

    // Files a page lists (their request URLs): their directories' lists and sum files are
    // among them.
    void addListing(const QList<QUrl> &files);
    // Whether what covers the file at `url` (named `name` in its directory) has been read;
    // starts reading it the first time. False until then: arrived() comes when it is.
    bool ready(const QUrl &url, const QString &name);
    // The sum published for the file; invalid when none is (or not read yet).
    FileDigest expected(const QUrl &url, const QString &name) const;
    // Lists and sum files asked for so far (each once).
    int requests() const { return m_requests; }
    // Stops what is under way; nothing more is asked.
    void stop();

signals:
    void arrived();

private:
    struct Directory {
        bool listed = false;
        QStringList lists;      // the lists the directory has (or may have)
        QSet<QString> sidecars; // sum files it lists, by their names
        bool asked = false;
        int running = 0;
        ChecksumList sums;
        QSet<QString> sidecarsAsked;
        QSet<QString> sidecarsRunning;
    };
    struct Fetch {
        QString directory;
        QString sidecarFor; // empty for a list
        QString name;
    };

    static QString directoryOf(const QUrl &url);
    void fetch(const QString &key, const QString &name, const QString &sidecarFor);
    void onFinished(Transfer *transfer);

    TransferEngine *m_engine;
    Settings m_settings;
    QHash<QString, Directory> m_directories;
    std::map<Transfer *, Fetch> m_running;
    int m_requests = 0;
    bool m_stopped = false;
};
