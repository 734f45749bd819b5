#include "core/IniSettingsStore.h"

#include "core/ErrorTrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            out += n == QLatin1Char('n') ? QLatin1Char('\n')
                   : n == QLatin1Char('r') ? QLatin1Char('\r')
                                           : n;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

IniSettingsStore::IniSettingsStore(QString directory) : m_directory(std::move(directory)) {}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::filePath(const QString &app) const
{
    return QDir(m_directory).filePath(app + QStringLiteral(".ini"));
}

IniSettingsStore::Document &IniSettingsStore::document(const QString &app)
{
    const auto pending = m_pending.find(app);
    return pending != m_pending.end() ? *pending : stored(app);
}

IniSettingsStore::Document &IniSettingsStore::stored(const QString &app)
{
    Document &doc = m_documents[app];
    // Re-read when the file changed behind our back (another running copy saved).
    const QFileInfo info(filePath(app));
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (doc.loaded && modified == doc.loadedModified && size == doc.loadedSize)
        return doc;
    doc = Document();
    QFile file(filePath(app));
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll(), doc);
    doc.loadedModified = modified;
    doc.loadedSize = size;
    doc.loaded = true;
    return doc;
}

void IniSettingsStore::parse(const QByteArray &bytes, Document &doc)
{
    Section *current = nullptr;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) ||
            trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            doc.sections.append({trimmed.mid(1, trimmed.size() - 2).toString(), {}});
            current = &doc.sections.last();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || !current)
            continue;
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

SettingsStore::Entries IniSettingsStore::enumerate(const QString &app, const QString &section)
{
    const Document &doc = document(app);
    for (const Section &s : doc.sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return s.entries;
    raiseError(5, QStringLiteral("Invalid procedure call or argument"));
}

void IniSettingsStore::writeBytes(QIODevice &device, const QByteArray &bytes)
{
    if (device.write(bytes) != bytes.size())
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
}

void IniSettingsStore::save(const QString &app, const QString &section, const QString &key,
                            const QString &value)
{
    saveTogether([&] {
        auto pending = m_pending.find(app);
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
        Document doc = it.value();
        write(it.key(), doc);
        m_documents[it.key()] = doc;
    }
}

void IniSettingsStore::write(const QString &app, Document &doc)
{
    if (!QDir().mkpath(m_directory))
        raiseError(ErrNo::PathNotFound, QStringLiteral("Path not found"));
    QSaveFile file(filePath(app));
    if (!file.open(QIODevice::WriteOnly))
        raiseError(ErrNo::PermissionDenied, QStringLiteral("Permission denied"));
    writeBytes(file, serialise(doc)); // a throw here discards the new file
    if (!file.commit())
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));

    const QFileInfo info(filePath(app));
    doc.loadedModified = info.lastModified();
    doc.loadedSize = info.size();
    doc.loaded = true;
}

namespace {
SettingsStore *installedStore = nullptr;
}

SettingsStore &settingsStore()
{
    if (installedStore)
        return *installedStore;
    static IniSettingsStore defaultStore(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Tessarin"));
    return defaultStore;
}

void setSettingsStore(SettingsStore *store)
{
    installedStore = store;
}
