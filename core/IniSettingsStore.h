#pragma once

#include "core/SettingsStore.h"

#include <QByteArray>
#include <QHash>

#include <optional>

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
    struct Section {
        QString name;
        Entries entries;
    };
    // What one look at a file tells of its version: a file saved since (in place or by a
    // rename over it) differs in one of these.
    struct FileStamp {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &) const = default;
    };
    struct Document {
        QList<Section> sections;
        FileStamp loadedStamp;
        bool loaded = false;
    };
    static FileStamp stampOf(const QString &path);
    // What reads see: the batch's changes while one runs, else the file's contents.
    Document &document(const QString &app);
    // The file's contents, read again when the file changed behind our back.
    Document &stored(const QString &app);
    // Writes a document as the application's file; raises when the write fails part-way.
    // A folder or file that cannot be written at all is said once per store (the next
    // saves try again quietly), and the document is then kept in memory only.
    void write(const QString &app, Document &doc);
    // The file's bytes when they are a settings file's text; std::nullopt and the reason
    // when the file cannot be read, is not text, or is far too large to be one.
    static std::optional<QByteArray> readText(const QString &path, QString *why);
    // An unreadable settings file is renamed out of the way (never deleted) and the
    // defaults are used; one message names it.
    void setAside(const QString &app, const QString &why);
    bool makeFolder(QString *why) const;
    void cannotWrite(const QString &what, const QString &why);

    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
    static QByteArray serialise(const Document &doc);
    static void parse(const QByteArray &bytes, Document &doc);

    QString m_directory;
    QHash<QString, Document> m_documents; // as in the files
    QHash<QString, Document> m_pending;   // changed by the running batch, not yet written
    int m_batchDepth = 0;
    bool m_keepOff = false;            // an unreadable file stayed: never written over
    bool m_unwritableReported = false; // the user has been told why saving fails
};
