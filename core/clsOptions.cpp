#include "core/clsOptions.h"

#include "core/AppInfo.h"
#include "core/Convert.h"
#include "core/ErrorTrap.h"
#include "core/SettingsStore.h"
#include "core/SiteUrl.h"

#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <type_traits>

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

// A stored number taken into [low, high]: the nearest whole number (halves to the even
// neighbour), the nearer end for one outside, however many digits it has; `fallback` for
// a text that is no number.
qint32 numberWithin(const QString &text, qint32 low, qint32 high, qint32 fallback)
{
    static const QRegularExpression digits(QStringLiteral("^\\s*([+-]?)\\d+(\\.\\d*)?\\s*$"));
    double value = 0;
    try {
        value = Convert::toNumber(text);
    } catch (const TrapError &) {
        // Digits too many for a double are still a number, a very large one.
        const QRegularExpressionMatch m = digits.match(text);
        if (!m.hasMatch())
            return fallback;
        return m.captured(1) == QLatin1String("-") ? low : high;
    }
    if (std::isnan(value))
        return fallback;
    value = Convert::roundHalfEven(value);
    if (value <= double(low))
        return low;
    if (value >= double(high))
        return high;
    return qint32(value);
}

bool boolOr(const QString &text, bool fallback)
{
    try {
        return Convert::toBool(text);
    } catch (const TrapError &) {
        return fallback;
    }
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

    // A file edited by hand may hold anything. No value is worth a box: each is taken to
    // the nearest one the dialogs can show, or to its default where none fits (a word in a
    // number, "Maybe" in a boolean). A key that is missing keeps what the record holds.
    auto loadBool = [&](int line, const QString &section, const QString &key, bool &field,
                        bool fallback) {
        return trap.step(line, [&] {
            const QString v = store.read(app, section, key);
            if (!v.isEmpty())
                field = boolOr(v, fallback);
        });
    };
    auto loadNumber = [&](int line, const QString &section, const QString &key, auto &field,
                          qint32 low, qint32 high, qint32 fallback, bool missingIsDefault) {
        return trap.step(line, [&] {
            const QString v = store.read(app, section, key);
            if (!v.isEmpty())
                field =
                    std::remove_reference_t<decltype(field)>(numberWithin(v, low, high, fallback));
            else if (missingIsDefault)
                field = std::remove_reference_t<decltype(field)>(fallback);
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

    loadBool(1, kOptions, QStringLiteral("Overwrite"), m_Overwrite, false) &&
        loadBool(2, kOptions, QStringLiteral("SkipFile"), m_SkipFile, false) &&
        loadBool(3, kOptions, QStringLiteral("Launch Attachment"), m_Launch, false) &&
        loadBool(4, kOptions, QStringLiteral("Enable Logging"), m_Log, false) &&
        loadText(5, kOptions, QStringLiteral("LogFile"), m_LogFile, true) &&
        loadBool(6, kOptions, QStringLiteral("Play Sound"), m_PlaySound, false) &&
        loadText(7, kOptions, QStringLiteral("Sound File"), m_SoundFile, false) &&
        loadNumber(8, kOptions, QStringLiteral("TimeOut"), m_TimeOut, 0, MaxTimeOut, 0, false) &&
        loadNumber(9, kOptions, QStringLiteral("Accuracy"), m_Accuracy, 1, 3, DefaultAccuracy,
                   true) &&
        loadBool(10, kProxy, QStringLiteral("Enabled"), m_ProxyEnable, false) &&
        loadText(11, kProxy, QStringLiteral("Host"), m_ProxyHost, false) &&
        // A login written with the host by an older version is never shown or stored again.
        trap.step(17, [&] { m_ProxyHost = SiteUrl::withoutLogin(m_ProxyHost); }) &&
        loadNumber(12, kProxy, QStringLiteral("Port"), m_ProxyPort, 0, 65535, 0, false) &&
        // Added later: a settings file without it keeps the record's value (no limit).
        loadNumber(13, kOptions, QStringLiteral("Download Limit"), m_DownloadLimit, 0,
                   MaxDownloadLimit, 0, false) &&
        loadNumber(14, kOptions, QStringLiteral("Simultaneous Transfers"), m_SimultaneousTransfers,
                   MinSimultaneousTransfers, MaxSimultaneousTransfers, DefaultSimultaneousTransfers,
                   true) &&
        loadNumber(16, kOptions, QStringLiteral("Retries"), m_Retries, 0, MaxRetries,
                   DefaultRetries, true) &&
        loadNumber(18, kOptions, QStringLiteral("Tree Depth"), m_TreeDepth, MinTreeDepth,
                   MaxTreeDepth, DefaultTreeDepth, true) &&
        loadBool(19, kOptions, QStringLiteral("Replace Newer"), m_ReplaceNewer, false) &&
        loadBool(20, kOptions, QStringLiteral("Server Times"), m_ServerTimes, true) &&
        loadBool(21, kOptions, QStringLiteral("Keep Corrupt"), m_KeepCorrupt, true);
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
        {&kOptions, QStringLiteral("Replace Newer"), Convert::boolText(m_ReplaceNewer)},
        {&kOptions, QStringLiteral("Server Times"), Convert::boolText(m_ServerTimes)},
        {&kOptions, QStringLiteral("Keep Corrupt"), Convert::boolText(m_KeepCorrupt)},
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
