/*
 * Keeps settings as escaped key=value lines, one .ini file per application, and answers reads from
 * a parsed copy in memory. Outside a batch, a read compares the file's present stamp with the
 * copy's and parses the file again when they differ. Every save runs inside saveTogether: the
 * first change to an application copies its document into m_pending, where reads then find it, and
 * the outermost batch writes the copies out and puts them into m_documents. The functions at the
 * end hand out the store in use.
 */
#include "core/IniSettingsStore.h"

#include "core/ErrorTrap.h"
#include "core/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <utility>

namespace {

// Values may hold any character; line breaks and backslashes are escaped so that every
// value stays on its own line. Outer blanks are kept as they are.
QString escape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// Reads a backslash and the character after it as one pair. The value C:\new is stored as C:\\new;
// the first pair gives one backslash and the n after it stays a letter, where replacing \n
// throughout the text would make a line break of it.
QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has no partner and is kept as it is.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            out += n == QLatin1Char('n')   ? QLatin1Char('\n')
                   : n == QLatin1Char('r') ? QLatin1Char('\r')
                                           : n;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Nothing on disk is touched here; the folder is made by the first write.
IniSettingsStore::IniSettingsStore(QString directory) : m_directory(std::move(directory)) {}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::filePath(const QString &app) const
{
    return QDir(m_directory).filePath(app + QStringLiteral(".ini"));
}

// The reference points into m_pending or m_documents, so it must not be held across a call that
// may insert into either.
IniSettingsStore::Document &IniSettingsStore::document(const QString &app)
{
    const auto pending = m_pending.find(app);
    return pending != m_pending.end() ? *pending : stored(app);
}

IniSettingsStore::Document &IniSettingsStore::stored(const QString &app)
{
    Document &doc = m_documents[app];
    // Re-read when the file changed behind our back (another running copy saved).
    const FileStamp stamp = stampOf(filePath(app));
    // A missing file has a stamp too, equal to the default one, so the loaded flag is what tells a
    // new entry from a file known to be absent.
    if (doc.loaded && stamp == doc.loadedStamp)
        return doc;
    doc = Document();
    if (stamp.exists) {
        QString why;
        const std::optional<QByteArray> bytes = readText(filePath(app), &why);
        if (bytes) {
            parse(*bytes, doc);
        } else {
            setAside(app, why);
            // The stamp is taken anew because the rename has usually removed the file. Where the
            // file stayed, its stamp keeps the next read from trying it again and repeating the
            // message.
            doc.loadedStamp = stampOf(filePath(app));
            doc.loaded = true;
            return doc;
        }
    }
    // This stamp was taken before the bytes were read. A file saved during the read therefore
    // differs at the next look and is read again.
    doc.loadedStamp = stamp;
    doc.loaded = true;
    return doc;
}

std::optional<QByteArray> IniSettingsStore::readText(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    if (file.size() > MaxFileBytes) {
        *why = QStringLiteral("it is far too large for a settings file");
        return std::nullopt;
    }
    // Read what the file holds, not the bound: a buffer of the bound would be allocated and
    // cleared on every read. A file that grows meanwhile is read on, up to just past the bound.
    QByteArray bytes = file.read(file.size() + 1);
    // Stops as soon as the bound is passed, so a growing file costs at most one 64 KiB piece
    // beyond it. Exactly 4 MiB is still accepted.
    while (bytes.size() <= MaxFileBytes && !file.atEnd()) {
        const QByteArray more = file.read(64 * 1024);
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > MaxFileBytes) {
        *why = QStringLiteral("it is far too large for a settings file");
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // A zero character is valid UTF-8 and raises no decoding error, so it needs its own test.
    if (utf8.hasError() || text.contains(QChar(0))) {
        *why = QStringLiteral("it is not text");
        return std::nullopt;
    }
    return bytes;
}

void IniSettingsStore::setAside(const QString &app, const QString &why)
{
    const QString path = filePath(app);
    QString kept = path + QStringLiteral(".unreadable");
    // Looks for a free name: .unreadable, then .unreadable-2, .unreadable-3 and so on. exists()
    // follows links and is false for a dangling one, hence the second test.
    for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
        kept = path + QStringLiteral(".unreadable-") + QString::number(n);
    QString text;
    if (QFile::rename(path, kept)) {
        text = QStringLiteral("The settings file %1 cannot be read (%2). It was kept as %3, and "
                              "the default settings are used.")
                   .arg(path, why, kept);
    } else {
        // It stays where it is, and nothing of this run is written over it.
        m_keepOff = true;
        // The message below already says that nothing is saved, so cannotWrite stays quiet from
        // here on.
        m_unwritableReported = true;
        text = QStringLiteral("The settings file %1 cannot be read (%2), nor moved aside. The "
                              "default settings are used, and nothing is saved in this run.")
                   .arg(path, why);
    }
    msgBox(text, Prompt::OkOnly, Prompt::Warning);
}

bool IniSettingsStore::makeFolder(QString *why) const
{
    // Each missing folder in turn, so that the reason is the file system's own ("Read-only
    // file system", "Permission denied").
    const QString clean = QDir::cleanPath(QDir(m_directory).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        at += QLatin1Char('/') + part;
        if (QFileInfo(at).isDir())
            continue;
        // EEXIST counts as success: another process may have made the folder since the test above.
        if (::mkdir(QFile::encodeName(at).constData(), 0777) != 0 && errno != EEXIST) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

void IniSettingsStore::cannotWrite(const QString &what, const QString &why)
{
    if (m_unwritableReported)
        return;
    m_unwritableReported = true;
    msgBox(QStringLiteral("The settings cannot be saved in %1: %2.\nTessarin goes on with them "
                          "until it ends; this is said once.")
               .arg(what, why),
           Prompt::OkOnly, Prompt::Warning);
}

void IniSettingsStore::parse(const QByteArray &bytes, Document &doc)
{
    // Points at the last section of the list. Appending may move the elements, so it is set again
    // after each append.
    Section *current = nullptr;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) ||
            trimmed.startsWith(QLatin1Char('#')))
            continue;
        // Tested before the equals sign is looked for, so a bracketed line is a section header
        // even when it contains one.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            doc.sections.append({trimmed.mid(1, trimmed.size() - 2).toString(), {}});
            current = &doc.sections.last();
            continue;
        }
        // Lines without an equals sign, and entries above the first section header, are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || !current)
            continue;
        // Only the key is trimmed. The line "name = a=b" gives the key "name" and the value "
        // a=b", as the first equals sign divides it.
        current->entries.append(
            {line.left(eq).trimmed().toString(), unescape(line.mid(eq + 1).toString())});
    }
}

QByteArray IniSettingsStore::serialise(const Document &doc)
{
    QString out;
    for (const Section &s : doc.sections) {
        out += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const auto &e : s.entries)
            out += e.first + QLatin1Char('=') + escape(e.second) + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

// Sections of the same name are searched in file order and the first matching key wins; a null
// string means that none was found.
QString IniSettingsStore::read(const QString &app, const QString &section, const QString &key)
{
    const Document &doc = document(app);
    for (const Section &s : doc.sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const auto &e : s.entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0)
                return e.second;
    }
    return {};
}

// An unknown section raises error 5 instead of giving an empty list, while a section without
// entries does give one.
SettingsStore::Entries IniSettingsStore::enumerate(const QString &app, const QString &section)
{
    const Document &doc = document(app);
    for (const Section &s : doc.sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return s.entries;
    raiseError(5, QStringLiteral("Invalid procedure call or argument"));
}

// A short write counts as a failure too, so write never commits a file that lacks its end.
void IniSettingsStore::writeBytes(QIODevice &device, const QByteArray &bytes)
{
    if (device.write(bytes) != bytes.size())
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
}

void IniSettingsStore::save(const QString &app, const QString &section, const QString &key,
                            const QString &value)
{
    // A save on its own is a batch of one and reaches the disk before this returns; inside a
    // running batch it changes only m_pending.
    saveTogether([&] {
        auto pending = m_pending.find(app);
        // The pending document is a copy, so m_documents still matches the file if the batch is
        // dropped.
        if (pending == m_pending.end())
            pending = m_pending.insert(app, stored(app));
        Document &updated = *pending;
        // The section reads see: the first of that name in a file edited by hand.
        Section *target = nullptr;
        for (Section &s : updated.sections)
            if (s.name.compare(section, Qt::CaseInsensitive) == 0) {
                target = &s;
                break;
            }
        if (!target) {
            updated.sections.append({section, {}});
            target = &updated.sections.last();
        }
        for (auto &e : target->entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0) {
                e.second = value;
                // Leaves only the lambda; saveTogether still goes on to write.
                return;
            }
        target->entries.append({key, value});
    });
}

void IniSettingsStore::saveTogether(const std::function<void()> &saves)
{
    ++m_batchDepth;
    try {
        saves();
    } catch (...) {
        // Only the outermost batch drops the changes. An inner one passes the exception on and
        // leaves them to the batch around it.
        if (--m_batchDepth == 0)
            m_pending.clear();
        throw;
    }
    if (--m_batchDepth > 0)
        return;
    // The outermost batch writes each changed file once. Whatever fails, the batch is
    // over: its changes are dropped, and reads see the files again.
    const QHash<QString, Document> pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        // write sets the stamp in this copy. It enters m_documents only after write returns, so a
        // document whose write raised is not taken for the stored one.
        Document doc = it.value();
        write(it.key(), doc);
        m_documents[it.key()] = doc;
    }
}

void IniSettingsStore::write(const QString &app, Document &doc)
{
    // A folder or file that cannot be written at all (a read-only file system, no
    // permission) is said once; the settings then live in memory until the program ends.
    auto keepInMemory = [&] {
        // Stamps the document with the file as it stands now, so that stored() finds no change and
        // keeps these values instead of reading the old ones back.
        doc.loadedStamp = stampOf(filePath(app));
        doc.loaded = true;
    };
    if (m_keepOff) {
        keepInMemory();
        return;
    }
    QString why;
    if (!makeFolder(&why)) {
        cannotWrite(m_directory, why);
        keepInMemory();
        return;
    }
    QSaveFile file(filePath(app));
    if (!file.open(QIODevice::WriteOnly)) {
        cannotWrite(filePath(app), file.errorString());
        keepInMemory();
        return;
    }
    writeBytes(file, serialise(doc)); // a throw here discards the new file
    // Until the commit puts the new file in place, the previous one is untouched.
    if (!file.commit())
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));

    // Taken after the commit, so that the store's own save does not look like a change made by
    // another program.
    doc.loadedStamp = stampOf(filePath(app));
    doc.loaded = true;
}

// One stat(2): it is taken before every read of a setting.
IniSettingsStore::FileStamp IniSettingsStore::stampOf(const QString &path)
{
    struct stat st;
    // Any failure of stat, not just a missing file, gives the stamp of an absent file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

namespace {
// Not owned: whoever installs a store keeps it alive until another or null is set.
SettingsStore *installedStore = nullptr;
}

SettingsStore &settingsStore()
{
    if (installedStore)
        return *installedStore;
    // Built on the first call that finds no installed store, so a program that installs its own
    // beforehand never creates it.
    static IniSettingsStore defaultStore(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Tessarin"));
    return defaultStore;
}

void setSettingsStore(SettingsStore *store)
{
    installedStore = store;
}
