#pragma once

#include "core/SettingsStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>

class QIODevice;

// One INI-style text file per application in a directory ("<dir>/<app>.ini"). Keys keep
// the order of their creation. The contents are held in memory; a save outside a batch,
// or a whole batch (saveTogether), rewrites the file once, atomically, so an interrupted
// save leaves the previous file whole.
class IniSettingsStore : public SettingsStore
{
public:
    explicit IniSettingsStore(QString directory);
    ~IniSettingsStore() override;

    QString read(const QString &app, const QString &section, const QString &key) override;
    void save(const QString &app, const QString &section, const QString &key,
              const QString &value) override;
    Entries enumerate(const QString &app, const QString &section) override;
    void saveTogether(const std::function<void()> &saves) override;

    QString filePath(const QString &app) const;

protected:
    // Writes the new file's bytes; a test may override it to fail part-way.
    virtual void writeBytes(QIODevice &device, const QByteArray &bytes);

private:
    struct Section
    {
        QString name;
        Entries entries;
    };
    struct Document
    {
        QList<Section> sections;
        QDateTime loadedModified;
        qint64 loadedSize = -1;
        bool loaded = false;
    };
    // What reads see: the batch's changes while one runs, else the file's contents.
    Document &document(const QString &app);
    // The file's contents, read again when the file changed behind our back.
    Document &stored(const QString &app);
    // Writes a document as the application's file; raises on failure.
    void write(const QString &app, Document &doc);
    static QByteArray serialise(const Document &doc);
    static void parse(const QByteArray &bytes, Document &doc);

    QString m_directory;
    QHash<QString, Document> m_documents; // as in the files
    QHash<QString, Document> m_pending;   // changed by the running batch, not yet written
    int m_batchDepth = 0;
};
