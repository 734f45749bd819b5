// The settings file, as a user may have edited it: read without a crash or a box, and
// what is read survives a save unchanged (every section this program keeps).

#include "FuzzSupport.h"

#include "core/IniSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

const char *const Sections[] = {"Options", "Proxy", "Favourites", "Window"};
const QString App = QStringLiteral("Tessarin");

std::unique_ptr<QTemporaryDir> directory;

SettingsStore::Entries entries(IniSettingsStore &store, const QString &section, bool &present)
{
    try {
        present = true;
        return store.enumerate(App, section);
    } catch (const TrapError &) {
        present = false; // a missing section raises
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    // In memory where the system offers it: a save writes the whole file each time.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    directory = std::make_unique<QTemporaryDir>(base + QStringLiteral("/fuzz_settings-XXXXXX"));
    return directory->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = directory->path();
    // An unreadable file of an earlier input is set aside under a free name: cleared, so that
    // the search for a free name does not grow with every run.
    QDir leftovers(dir);
    for (const QString &name : leftovers.entryList(QDir::Files | QDir::Hidden | QDir::System))
        leftovers.remove(name);
    {
        QFile f(QDir(dir).filePath(App + QStringLiteral(".ini")));
        fuzz::check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the file");
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    IniSettingsStore first(dir);
    QList<SettingsStore::Entries> before;
    QList<bool> present;
    for (const char *s : Sections) {
        bool there = false;
        before.append(entries(first, QString::fromLatin1(s), there));
        present.append(there);
    }

    // One save rewrites the whole file: a value saved as it was read, so a fresh reader
    // must see exactly what the first one saw, in every section.
    qsizetype saved = -1;
    for (qsizetype i = 0; i < before.size() && saved < 0; ++i)
        if (!before[i].isEmpty())
            saved = i;
    const QString savedSection = QString::fromLatin1(Sections[saved < 0 ? 0 : saved]);
    const QString key = saved < 0 ? QStringLiteral("Accuracy") : before[saved].first().first;
    const QString value = saved < 0 ? QStringLiteral("2") : first.read(App, savedSection, key);
    first.save(App, savedSection, key, value);
    if (saved < 0) {
        saved = 0;
        before[0] = {{key, value}};
        present[0] = true;
    }

    IniSettingsStore second(dir);
    for (qsizetype i = 0; i < qsizetype(std::size(Sections)); ++i) {
        const QString section = QString::fromLatin1(Sections[i]);
        bool there = false;
        const SettingsStore::Entries after = entries(second, section, there);
        fuzz::check(there == present[i], "a section appeared or vanished on a save", section);
        if (after != before[i]) {
            QString detail = section + QStringLiteral(": ");
            for (const auto &e : before[i])
                detail += e.first + QLatin1Char('=') + e.second + QStringLiteral(" | ");
            detail += QStringLiteral(" became ");
            for (const auto &e : after)
                detail += e.first + QLatin1Char('=') + e.second + QStringLiteral(" | ");
            fuzz::fail("a save changed what was read", detail);
        }
    }
    return 0;
}
