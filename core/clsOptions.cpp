#include "core/clsOptions.h"

#include "core/AppInfo.h"
#include "core/Convert.h"
#include "core/ErrorTrap.h"
#include "core/SettingsStore.h"

#include <functional>

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kProxy = QStringLiteral("Proxy");
const QString kFavourites = QStringLiteral("Favourites");

enum class Kind { Bool, Text, TrimmedText, Int };

struct Row
{
    const QString *section;
    QString key;
    Kind kind;
};

// A proxy port: a whole number up to 65535 (a 16-bit signed value could not hold them all).
qint32 toPort(const QString &text)
{
    const qint32 port = Convert::toInt32(text);
    if (port < -32768 || port > 65535)
        raiseError(ErrNo::Overflow, QStringLiteral("Overflow"));
    return port;
}

QString recentKey(int n)
{
    return QStringLiteral("RecentFile") + QString::number(n);
}

} // namespace

QString clsOptions::applicationName()
{
    return AppInfo::applicationName();
}

void clsOptions::LoadOptions()
{
    SettingsStore &store = settingsStore();
    const QString app = applicationName();
    ErrorTrap trap(QStringLiteral(": modClient: LoadOptions"));

    // Each key is one step: Ignore keeps that property, Abort keeps it and all after it.
    auto loadBool = [&](int line, const QString &section, const QString &key, bool &field) {
        return trap.step(line, [&] {
            const QString v = store.read(app, section, key);
            if (!v.isEmpty())
                field = Convert::toBool(v);
        });
    };
    auto loadInt = [&](int line, const QString &section, const QString &key, qint16 &field,
                       std::function<void()> whenEmpty) {
        return trap.step(line, [&] {
            const QString v = store.read(app, section, key);
            if (!v.isEmpty())
                field = Convert::toInt16(v);
            else if (whenEmpty)
                whenEmpty();
        });
    };
    auto loadText = [&](int line, const QString &section, const QString &key, QString &field,
                        bool trimmed) {
        return trap.step(line, [&] {
            const QString v = store.read(app, section, key);
            if (!v.isEmpty())
                field = trimmed ? v.trimmed() : v;
        });
    };

    loadBool(1, kOptions, QStringLiteral("Overwrite"), m_Overwrite) &&
        loadBool(2, kOptions, QStringLiteral("SkipFile"), m_SkipFile) &&
        loadBool(3, kOptions, QStringLiteral("Launch Attachment"), m_Launch) &&
        loadBool(4, kOptions, QStringLiteral("Enable Logging"), m_Log) &&
        loadText(5, kOptions, QStringLiteral("LogFile"), m_LogFile, true) &&
        loadBool(6, kOptions, QStringLiteral("Play Sound"), m_PlaySound) &&
        loadText(7, kOptions, QStringLiteral("Sound File"), m_SoundFile, false) &&
        loadInt(8, kOptions, QStringLiteral("TimeOut"), m_TimeOut, {}) &&
        loadInt(9, kOptions, QStringLiteral("Accuracy"), m_Accuracy, [this] { m_Accuracy = 2; }) &&
        loadBool(10, kProxy, QStringLiteral("Enabled"), m_ProxyEnable) &&
        loadText(11, kProxy, QStringLiteral("Host"), m_ProxyHost, false) &&
        trap.step(12,
                  [&] {
                      const QString v = store.read(app, kProxy, QStringLiteral("Port"));
                      if (!v.isEmpty())
                          m_ProxyPort = toPort(v);
                  }) &&
        // Added later: a settings file without it keeps the record's value (no limit).
        trap.step(13,
                  [&] {
                      const QString v = store.read(app, kOptions, QStringLiteral("Download Limit"));
                      if (!v.isEmpty())
                          m_DownloadLimit = Convert::toInt32(v);
                  }) &&
        // A value out of range (a file edited by hand) is taken at the nearest end.
        loadInt(14, kOptions, QStringLiteral("Simultaneous Transfers"), m_SimultaneousTransfers,
                [this] { m_SimultaneousTransfers = DefaultSimultaneousTransfers; }) &&
        trap.step(15, [&] { setSimultaneousTransfers(m_SimultaneousTransfers); }) &&
        loadInt(16, kOptions, QStringLiteral("Retries"), m_Retries,
                [this] { m_Retries = DefaultRetries; }) &&
        trap.step(17, [&] { setRetries(m_Retries); }) &&
        loadInt(18, kOptions, QStringLiteral("Tree Depth"), m_TreeDepth,
                [this] { m_TreeDepth = DefaultTreeDepth; }) &&
        trap.step(19, [&] { setTreeDepth(m_TreeDepth); });
}

void clsOptions::SaveOptions()
{
    SettingsStore &store = settingsStore();
    const QString app = applicationName();
    ErrorTrap trap(QStringLiteral(": modClient: SaveOptions"));
    const QList<std::tuple<const QString *, QString, QString>> rows = {
        {&kOptions, QStringLiteral("Overwrite"), Convert::boolText(m_Overwrite)},
        {&kOptions, QStringLiteral("SkipFile"), Convert::boolText(m_SkipFile)},
        {&kOptions, QStringLiteral("Launch Attachment"), Convert::boolText(m_Launch)},
        {&kOptions, QStringLiteral("Enable Logging"), Convert::boolText(m_Log)},
        {&kOptions, QStringLiteral("LogFile"), m_LogFile},
        {&kOptions, QStringLiteral("Play Sound"), Convert::boolText(m_PlaySound)},
        {&kOptions, QStringLiteral("Sound File"), m_SoundFile},
        {&kOptions, QStringLiteral("TimeOut"), QString::number(m_TimeOut)},
        {&kOptions, QStringLiteral("Accuracy"), QString::number(m_Accuracy)},
        {&kOptions, QStringLiteral("Simultaneous Transfers"),
         QString::number(m_SimultaneousTransfers)},
        {&kOptions, QStringLiteral("Retries"), QString::number(m_Retries)},
        {&kOptions, QStringLiteral("Tree Depth"), QString::number(m_TreeDepth)},
        {&kOptions, QStringLiteral("Download Limit"), QString::number(m_DownloadLimit)},
        {&kProxy, QStringLiteral("Enabled"), Convert::boolText(m_ProxyEnable)},
        {&kProxy, QStringLiteral("Host"), m_ProxyHost},
        {&kProxy, QStringLiteral("Port"), QString::number(m_ProxyPort)},
    };
    // All the keys are written in one go: the file is written once, completely or not
    // at all, and a failure is reported once.
    trap.step(1, [&] {
        store.saveTogether([&] {
            for (const auto &[section, key, value] : rows)
                store.save(app, *section, key, value);
        });
    });
}

void clsOptions::WriteRecentFiles(const QString &OpenFileName)
{
    SettingsStore &store = settingsStore();
    const QString app = applicationName();
    const QString url = OpenFileName.trimmed();
    ErrorTrap trap(QStringLiteral(": modClient: WriteRecentFiles"));

    bool stored = false;
    if (!trap.step(1, [&] {
            // key(10) is read too and never written: an empty URL always matches it.
            for (int i = 10; i >= 0 && !stored; --i)
                stored = store.read(app, kFavourites, recentKey(i)) == url;
        }))
        return;
    if (stored)
        return;
    // The shift and the new URL are stored in one go: the file is written once, and an
    // interrupted write leaves the previous list whole.
    trap.step(2, [&] {
        store.saveTogether([&] {
            for (int i = 0; i <= 9; ++i)
                store.save(app, kFavourites, recentKey(i),
                           store.read(app, kFavourites, recentKey(i + 1)).trimmed());
            store.save(app, kFavourites, recentKey(9), url);
        });
    });
}

QStringList clsOptions::GetRecentFiles() const
{
    QStringList urls;
    try {
        const auto entries = settingsStore().enumerate(applicationName(), kFavourites);
        for (const auto &e : entries)
            if (!e.second.trimmed().isEmpty())
                urls.append(e.second);
    } catch (const std::exception &) {
        // A missing section is simply no recent sites.
    }
    return urls;
}
