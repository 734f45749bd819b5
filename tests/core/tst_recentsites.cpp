/*
 * Drives the recent-site list of clsOptions from writing to reading back: WriteRecentFiles stores
 * sites in an INI file through the current settings store, and the tests then look at the file's
 * bytes, its raw section entries and the list that GetRecentFiles returns. Reading back goes
 * through a second store opened on the same directory, so a result cannot come from what the
 * writing objects remember. The current store is shared by the whole process, so a test puts its
 * own in place before it uses clsOptions. A scripted prompt accompanies the writes and checks the
 * error messages.
 */
#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/clsOptions.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const QString kSection = QStringLiteral("Favourites");

// Slots are numbered from 0 without padding: slotKey(0) is "RecentFile0" and slotKey(9) is
// "RecentFile9".
QString slotKey(int n)
{
    return QStringLiteral("RecentFile") + QString::number(n);
}

// The section as a fresh store reads it from the file: what the next start sees.
SettingsStore::Entries storedSection(const QString &directory)
{
    IniSettingsStore reopened(directory);
    // A read that fails gives an empty list, so it shows up in the caller's comparison and not as
    // an exception leaving the test.
    try {
        return reopened.enumerate(AppInfo::applicationName(), kSection);
    } catch (const TrapError &) {
        return {};
    }
}

// Lists the sites with a new store and a new clsOptions, as a restarted program would. The current
// store is a pointer to an object owned elsewhere, so the previous one has to be put back before
// the local store is destroyed on return.
QStringList listedAtNextStart(const QString &directory)
{
    SettingsStore *previous = &settingsStore();
    IniSettingsStore reopened(directory);
    setSettingsStore(&reopened);
    const QStringList urls = clsOptions().GetRecentFiles();
    setSettingsStore(previous);
    return urls;
}

// A file that cannot be opened gives the same empty array as an empty file; a caller that needs
// the difference must check for it.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fails its next `failures` writes half-way.
class FailingStore final : public IniSettingsStore
{
public:
    using IniSettingsStore::IniSettingsStore;
    // Set by a test to the number of writes that are to fail; at 0 the store behaves like its base
    // class.
    int failures = 0;

protected:
    void writeBytes(QIODevice &device, const QByteArray &bytes) override
    {
        if (failures > 0) {
            // Counted down before the error is raised, so with failures = 1 the first attempt
            // fails and a repeated one goes through.
            --failures;
            // Half of the content reaches the device first: of 101 bytes, 50 are written. A store
            // that wrote straight over its settings file would be left with a cut one.
            device.write(bytes.left(bytes.size() / 2));
            raiseError(ErrNo::PermissionDenied, QStringLiteral("Permission denied"));
        }
        IniSettingsStore::writeBytes(device, bytes);
    }
};

} // namespace

class tst_RecentSites : public QObject
{
    Q_OBJECT

private slots:
    void emptyStoreListsNothing();
    void firstSiteCreatesTheTenSlotsInOrder();
    void writes_data();
    void writes();
    void repeatedSiteChangesNothing();
    void otherKeysOfTheSectionAreListed();
    void interruptedSaveKeepsTheList_data();
    void interruptedSaveKeepsTheList();
    void oneWritePerSite();
};

void tst_RecentSites::emptyStoreListsNothing()
{
    TestSettings settings;
    ScriptedPrompt p;
    QVERIFY(clsOptions().GetRecentFiles().isEmpty());
    VERIFY_PROMPT(p);
}

void tst_RecentSites::firstSiteCreatesTheTenSlotsInOrder()
{
    TestSettings settings;
    ScriptedPrompt p;
    clsOptions().WriteRecentFiles(QStringLiteral("http://host/files/"));

    const auto entries = storedSection(settings.directory());
    QCOMPARE(entries.size(), 10);
    // The newest site is in the highest slot, 9, and slots 0 to 8 exist but are empty. Reading the
    // slots upwards therefore gives the oldest site first, and the empty ones are left out of the
    // list.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(entries[i].first, slotKey(i));
        QCOMPARE(entries[i].second, i == 9 ? QStringLiteral("http://host/files/") : QString());
    }
    QCOMPARE(listedAtNextStart(settings.directory()), QStringList{"http://host/files/"});
    VERIFY_PROMPT(p);
}

void tst_RecentSites::writes_data()
{
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("listed");
    QTest::addRow("oldest first") << QStringList{"http://a/", "http://b/", "http://c/"}
                                  << QStringList{"http://a/", "http://b/", "http://c/"};
    QTest::addRow("a stored site keeps its place")
        << QStringList{"http://a/", "http://b/", "http://a/", "http://c/"}
        << QStringList{"http://a/", "http://b/", "http://c/"};
    QTest::addRow("letter case makes a new site")
        << QStringList{"http://a/", "HTTP://A/"} << QStringList{"http://a/", "HTTP://A/"};
    QTest::addRow("blanks around are removed, also for the test")
        << QStringList{"  http://a/  ", "http://a/", "\thttp://b/ "}
        << QStringList{"http://a/", "http://b/"};
    QTest::addRow("empty and blank store nothing")
        << QStringList{"", "http://a/", "   ", ""} << QStringList{"http://a/"};
    QStringList eleven;
    // Builds site0 to site10, one more than the ten slots hold.
    for (int i = 0; i <= 10; ++i)
        eleven << QStringLiteral("http://site%1/").arg(i);
    QTest::addRow("the eleventh drops the oldest") << eleven << eleven.mid(1);
    // After eleven sites site0 is gone, so it counts as new: it goes to the end and pushes out
    // site1, leaving site2 to site10 and then site0.
    QTest::addRow("a dropped site can come back") << (eleven + QStringList{"http://site0/"})
                                                  << (eleven.mid(2) + QStringList{"http://site0/"});
}

void tst_RecentSites::writes()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, listed);
    TestSettings settings;
    ScriptedPrompt p;
    clsOptions options;
    for (const QString &url : written)
        options.WriteRecentFiles(url);
    // Checked through the object that wrote the sites and then from the file, as the two could
    // differ.
    QCOMPARE(options.GetRecentFiles(), listed);
    QCOMPARE(listedAtNextStart(settings.directory()), listed);
    VERIFY_PROMPT(p);
}

void tst_RecentSites::repeatedSiteChangesNothing()
{
    TestSettings settings;
    ScriptedPrompt p;
    clsOptions options;
    options.WriteRecentFiles(QStringLiteral("http://a/"));
    options.WriteRecentFiles(QStringLiteral("http://b/"));
    const QByteArray before = fileBytes(settings.filePath());
    // Without this check, two failed reads would compare as equal and the test would prove
    // nothing.
    QVERIFY(!before.isEmpty());
    options.WriteRecentFiles(QStringLiteral("http://a/"));
    options.WriteRecentFiles(QStringLiteral(" http://b/ "));
    options.WriteRecentFiles(QString());
    QCOMPARE(fileBytes(settings.filePath()), before);

    // Nothing at all is written for a blank site into an empty store.
    TestSettings fresh;
    clsOptions().WriteRecentFiles(QStringLiteral("  "));
    QVERIFY(!QFile::exists(fresh.filePath()));
    VERIFY_PROMPT(p);
}

void tst_RecentSites::otherKeysOfTheSectionAreListed()
{
    TestSettings settings;
    ScriptedPrompt p;
    const QString app = AppInfo::applicationName();
    // Saved before the first site, so this key comes ahead of the ten slots in the section and in
    // the list. The value of three blanks saved next is left out of the list.
    settingsStore().save(app, kSection, QStringLiteral("Pinned"), QStringLiteral("http://pin/"));
    settingsStore().save(app, kSection, QStringLiteral("Blank"), QStringLiteral("   "));
    clsOptions options;
    options.WriteRecentFiles(QStringLiteral("http://a/"));
    // Values are listed as stored, in the store's creation order.
    settingsStore().save(app, kSection, QStringLiteral("Later"), QStringLiteral(" http://later/"));
    QCOMPARE(listedAtNextStart(settings.directory()),
             QStringList({"http://pin/", "http://a/", " http://later/"}));
    VERIFY_PROMPT(p);
}

void tst_RecentSites::interruptedSaveKeepsTheList_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("abort") << int(Prompt::Abort);
    QTest::addRow("ignore") << int(Prompt::Ignore);
    QTest::addRow("retry") << int(Prompt::Retry);
}

// The shift and the new site are one write: a write that fails leaves the stored list
// whole and is reported once; Retry stores the shifted list.
void tst_RecentSites::interruptedSaveKeepsTheList()
{
    QFETCH(int, answer);
    QTemporaryDir dir;
    FailingStore store(dir.path());
    setSettingsStore(&store);
    clsOptions options;
    QStringList sites;
    // Fills all ten slots, so that the next site has to shift every one of them.
    for (int i = 0; i < 10; ++i) {
        sites << QStringLiteral("http://s%1/").arg(i);
        options.WriteRecentFiles(sites.last());
    }
    const QByteArray before = fileBytes(store.filePath(AppInfo::applicationName()));

    store.failures = 1; // a Retry writes again, and that works
    {
        ScriptedPrompt p;
        // The scripted answer decides whether the failed write is tried again; the expected text
        // names the routine that reports the error.
        p.expect(QStringLiteral(": modClient: WriteRecentFiles"), Prompt::Answer(answer));
        options.WriteRecentFiles(QStringLiteral("http://new/"));
        VERIFY_PROMPT(p);
        QCOMPARE(p.asked.first().title, QStringLiteral("Tessarin Error"));
        // The PermissionDenied raised by the store is reported under the number 70.
        QVERIFY(p.asked.first().text.startsWith(QStringLiteral("Error 70: ")));
    }
    QStringList values;
    // Takes the raw entries and not the list, so that an emptied slot would be seen too.
    for (const auto &e : storedSection(dir.path()))
        values << e.second;
    // Abort and Ignore must leave the same result, s0 to s9; after Retry the slots hold s1 to s9
    // and then the new site.
    if (answer == Prompt::Retry) {
        QCOMPARE(values, sites.mid(1) << QStringLiteral("http://new/"));
    } else {
        QCOMPARE(values, sites);
        QCOMPARE(fileBytes(store.filePath(AppInfo::applicationName())), before);
    }
    // The store is a local object, so the shared pointer to it must be given up before the
    // function ends.
    setSettingsStore(nullptr);
}

// Storing a site writes the settings file once (not once per slot); a site already
// stored writes nothing.
void tst_RecentSites::oneWritePerSite()
{
    TestSettings settings;
    ScriptedPrompt p;
    // Starts watching before the first write, so that the creation of the file is seen.
    TestFiles::FileChanges watch(settings.directory());
    QVERIFY(watch.isValid());
    const QString file = QFileInfo(settings.filePath()).fileName();
    clsOptions options;
    options.WriteRecentFiles(QStringLiteral("http://a/"));
    QCOMPARE(watch.changesOf(file), QStringList{"created"});
    options.WriteRecentFiles(QStringLiteral("http://b/"));
    // Each call reports only what happened since the one before. An existing file is replaced by a
    // rename, where the first write reported a creation.
    QCOMPARE(watch.changesOf(file), QStringList{"renamed"});
    options.WriteRecentFiles(QStringLiteral("http://a/"));
    QCOMPARE(watch.changesOf(file), QStringList());
    QCOMPARE(listedAtNextStart(settings.directory()), (QStringList{"http://a/", "http://b/"}));
    VERIFY_PROMPT(p);
}

QTEST_GUILESS_MAIN(tst_RecentSites)
#include "tst_recentsites.moc"
