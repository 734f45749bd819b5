/*
 * Saves and loads clsOptions through the settings store and checks the option values, the bytes of
 * the file and the boxes shown. Most tests first create a TestSettings, whose file the store reads
 * and writes, then plant raw text with store() or write the file by hand, and load it into a new
 * clsOptions. The store is shared by the whole program, so it must be in place before anything is
 * stored, loaded or saved. The last test installs its own store, one that breaks off a write, to
 * check that the old file survives.
 */
#include "core/AppInfo.h"
#include "core/clsOptions.h"

#include "core/ErrorTrap.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Dies half-way through writing its file, as a full disk or a crash would, while told to.
class InterruptedStore final : public IniSettingsStore
{
public:
    using IniSettingsStore::IniSettingsStore;
    int failures = 0; // the next writes that fail

protected:
    // Hands the bytes to the base class unless a failure is due, so one store can serve a good
    // save, a broken one and a retry.
    void writeBytes(QIODevice &device, const QByteArray &bytes) override
    {
        if (failures <= 0) {
            IniSettingsStore::writeBytes(device, bytes);
            return;
        }
        --failures;
        // Half the content really reaches the device before the error is raised, so a store that
        // wrote straight into the settings file would leave it cut short.
        device.write(bytes.left(bytes.size() / 2));
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    }
};

// Puts raw text under one key without going through clsOptions, so a test can plant values that no
// setter would write, such as "tRUE" or "soon".
void store(const QString &section, const QString &key, const QString &value)
{
    settingsStore().save(AppInfo::applicationName(), section, key, value);
}
} // namespace

class tst_Options : public QObject
{
    Q_OBJECT

private slots:
    void emptyStoreGivesDefaults();
    void conversions_data();
    void conversions();
    void handEditedValues_data();
    void handEditedValues();
    void missingKeysKeepValues();
    void olderFileGainsTheNewKeys();
    void saveThenLoadRoundTrip();
    void olderFileHasNoLimit();
    void savedFileUsesTheDocumentedKeys();
    void saveWritesTheFileOnce();
    void interruptedSave_data();
    void interruptedSave();
};

void tst_Options::emptyStoreGivesDefaults()
{
    TestSettings settings;
    ScriptedPrompt p;
    clsOptions o;
    // Set to something other than the default, so that the 2 checked below can only come from
    // LoadOptions().
    o.setAccuracy(3);
    o.LoadOptions();
    QCOMPARE(o.Overwrite(), false);
    QCOMPARE(o.SkipFile(), false);
    QCOMPARE(o.Launch(), false);
    QCOMPARE(o.Log(), false);
    QCOMPARE(o.LogFile(), QString());
    QCOMPARE(o.PlaySound(), false);
    QCOMPARE(o.SoundFile(), QString());
    // QCOMPARE wants the same type on both sides, hence the qint16 around the number.
    QCOMPARE(o.TimeOut(), qint16(0));
    QCOMPARE(o.Accuracy(), qint16(2)); // a missing Accuracy always gives 2
    QCOMPARE(o.ProxyEnable(), false);
    QCOMPARE(o.ProxyHost(), QString());
    QCOMPARE(o.ProxyPort(), 0);
    QCOMPARE(o.DownloadLimit(), 0); // no limit
    QCOMPARE(o.SimultaneousTransfers(), qint16(4));
    QCOMPARE(o.Retries(), qint16(3));
    QVERIFY(!QFile::exists(settings.filePath())); // loading never writes
    VERIFY_PROMPT(p);
}

void tst_Options::conversions_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    // A QVariant lets one column hold flags, numbers and text.
    QTest::addColumn<QVariant>("expected");

    // Shortens the rows. The name goes through "%s" because addRow() takes a printf format, where
    // a percent sign in a name would be misread.
    auto row = [](const char *name, const char *section, const char *key, const char *stored,
                  QVariant expected) {
        QTest::addRow("%s", name) << QString::fromLatin1(section) << QString::fromLatin1(key)
                                  << QString::fromUtf8(stored) << expected;
    };
    row("True", "Options", "Overwrite", "True", true);
    row("tRUE any case", "Options", "SkipFile", "tRUE", true);
    row("FALSE", "Options", "Launch Attachment", "FALSE", false);
    row("-1 is true", "Options", "Enable Logging", "-1", true);
    row("1 is true", "Options", "Play Sound", "1", true);
    row("0 is false", "Options", "Overwrite", "0", false);
    row("timeout 1500", "Options", "TimeOut", "1500", 1500);
    // A half goes to the even neighbour: 2.5 gives 2 where ordinary rounding would give 3, while
    // 3.5 gives 4 either way.
    row("2.5 rounds to even", "Options", "TimeOut", "2.5", 2);
    row("3.5 rounds to even", "Options", "TimeOut", "3.5", 4);
    row("negative time-out", "Options", "TimeOut", "-7", 0);
    row("accuracy", "Options", "Accuracy", "3", 3);
    // Only the log file loses its outer blanks; the sound file and the host below keep theirs.
    row("log file trimmed", "Options", "LogFile", "  /tmp/t.log  ", QStringLiteral("/tmp/t.log"));
    row("log file of blanks", "Options", "LogFile", "   ", QString());
    row("sound file keeps blanks", "Options", "Sound File", " /a b.wav ", QStringLiteral(" /a b.wav "));
    row("host keeps blanks", "Proxy", "Host", " proxy ", QStringLiteral(" proxy "));
    row("port 8080", "Proxy", "Port", "8080", 8080);
    // 60000 does not fit a signed 16-bit number, so the port must not be narrowed the way TimeOut
    // is.
    row("port above 32767", "Proxy", "Port", "60000", 60000);
    row("download limit", "Options", "Download Limit", "250", 250);
    row("download limit above 16 bits", "Options", "Download Limit", "1048576", 1048576);
    row("simultaneous transfers", "Options", "Simultaneous Transfers", "6", 6);
    // The range is 1 to 8 and a value outside it moves to the nearer end: 20 gives 8, and 0 gives
    // 1.
    row("simultaneous transfers above 8", "Options", "Simultaneous Transfers", "20", 8);
    row("simultaneous transfers below 1", "Options", "Simultaneous Transfers", "0", 1);
    // Zero is a valid choice here and must not be taken for a missing value, which would give 3.
    row("retries", "Options", "Retries", "0", 0);
    row("retries above 10", "Options", "Retries", "99", 10);
    row("retries below 0", "Options", "Retries", "-2", 0);
}

void tst_Options::conversions()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QVariant, expected);

    TestSettings settings;
    ScriptedPrompt p;
    // The text must be in the store before LoadOptions() runs.
    store(section, key, stored);
    clsOptions o;
    o.LoadOptions();
    // Reads every option once and lets the row's key pick one. The int casts give the short values
    // the type the rows use. A row for a new key needs an entry here, since value() returns an
    // invalid QVariant for a key not listed.
    const QHash<QString, QVariant> got = {
        {QStringLiteral("Overwrite"), o.Overwrite()},
        {QStringLiteral("SkipFile"), o.SkipFile()},
        {QStringLiteral("Launch Attachment"), o.Launch()},
        {QStringLiteral("Enable Logging"), o.Log()},
        {QStringLiteral("Play Sound"), o.PlaySound()},
        {QStringLiteral("TimeOut"), int(o.TimeOut())},
        {QStringLiteral("Accuracy"), int(o.Accuracy())},
        {QStringLiteral("LogFile"), o.LogFile()},
        {QStringLiteral("Sound File"), o.SoundFile()},
        {QStringLiteral("Host"), o.ProxyHost()},
        {QStringLiteral("Port"), o.ProxyPort()},
        {QStringLiteral("Download Limit"), o.DownloadLimit()},
        {QStringLiteral("Simultaneous Transfers"), int(o.SimultaneousTransfers())},
        {QStringLiteral("Retries"), int(o.Retries())},
    };
    QCOMPARE(got.value(key), expected);
    VERIFY_PROMPT(p);
}

void tst_Options::handEditedValues_data()
{
    // There is no section column; handEditedValues() works the section out from the key.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("expected");
    auto row = [](const char *name, const char *key, const char *stored, const QVariant &v) {
        QTest::addRow("%s", name) << QString::fromLatin1(key) << QString::fromLatin1(stored) << v;
    };
    // Beyond what the dialog shows: the nearest value it shows.
    row("accuracy 77", "Accuracy", "77", 3);
    // The three steps are 1 to 3, so 0 moves up to 1 and does not fall back to the default of 2.
    row("accuracy 0", "Accuracy", "0", 1);
    row("accuracy -5", "Accuracy", "-5", 1);
    row("simultaneous transfers 99999", "Simultaneous Transfers", "99999", 8);
    // Exponent form counts as a number: 1e9 is read as a thousand million and then cut to 10.
    row("retries 1e9", "Retries", "1e9", 10);
    row("time-out 99999999999", "TimeOut", "99999999999", 32766);
    // 40000 fits an int but not a qint16; narrowed without a limit it would become -25536.
    row("time-out 40000", "TimeOut", "40000", 32766);
    // Thirty digits are too many for any 64-bit integer, yet the value still counts as too large
    // and gives the upper limit, 4194304.
    row("download limit beyond 64 bits", "Download Limit", "123456789012345678901234567890",
        4 * 1024 * 1024);
    // 400 nines are beyond the largest double, about 1.8e308, and must still end at the upper
    // limit, not at the default of 0. The temporary array lives until the call ends, and row()
    // copies its text.
    row("download limit of 400 digits", "Download Limit", QByteArray(400, '9').constData(),
        4 * 1024 * 1024);
    row("download limit negative", "Download Limit", "-99999999999999999999999", 0);
    row("port 99999", "Port", "99999", 65535);
    // Nothing fits: the default.
    row("Overwrite=Maybe", "Overwrite", "Maybe", false);
    // Not every word for yes is a flag: "True", "1" and "-1" are taken, "yes" gives the default.
    row("Enable Logging=yes", "Enable Logging", "yes", false);
    row("time-out soon", "TimeOut", "soon", 0);
    row("accuracy high", "Accuracy", "high", 2);
    row("simultaneous transfers many", "Simultaneous Transfers", "many", 4);
    row("download limit fast", "Download Limit", "fast", 0);
    row("port not a number", "Port", "http", 0);
    // Text that can parse as a floating-point value but has no place in a range: comparing it with
    // either limit is false, so it needs the default.
    row("retries nan", "Retries", "nan", 3);
}

// A settings file edited by hand: every value is taken without a box, the keys after it
// load as well, and the parser's accuracy never leaves its three steps.
void tst_Options::handEditedValues()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QVariant, expected);

    TestSettings settings;
    // Port is the one key in this table that lives under Proxy.
    const QString section =
        key == QLatin1String("Port") ? QStringLiteral("Proxy") : QStringLiteral("Options");
    store(section, key, stored);
    // Planted beside the odd value to show whether the load went on past it; checked at the end.
    store(QStringLiteral("Proxy"), QStringLiteral("Host"), QStringLiteral("later"));
    ScriptedPrompt p;
    clsOptions o;
    o.LoadOptions();
    VERIFY_PROMPT(p); // no box at all
    const QHash<QString, QVariant> got = {
        {QStringLiteral("Overwrite"), o.Overwrite()},
        {QStringLiteral("Enable Logging"), o.Log()},
        {QStringLiteral("TimeOut"), int(o.TimeOut())},
        {QStringLiteral("Accuracy"), int(o.Accuracy())},
        {QStringLiteral("Port"), o.ProxyPort()},
        {QStringLiteral("Download Limit"), o.DownloadLimit()},
        {QStringLiteral("Simultaneous Transfers"), int(o.SimultaneousTransfers())},
        {QStringLiteral("Retries"), int(o.Retries())},
    };
    QCOMPARE(got.value(key), expected);
    QCOMPARE(o.ProxyHost(), QStringLiteral("later"));
}

// Two kinds of missing key are told apart: time-out, proxy port and launch keep what the object
// held, while the transfer count and the retries go back to their defaults.
void tst_Options::missingKeysKeepValues()
{
    TestSettings settings;
    ScriptedPrompt p;
    store(QStringLiteral("Options"), QStringLiteral("Enable Logging"), QStringLiteral("True"));
    clsOptions o;
    o.setTimeOut(500);
    o.setProxyPort(3128);
    o.setLaunch(true);
    // 7 and 9 are valid but differ from the defaults 4 and 3, so the checks below show that
    // loading replaced them.
    o.setSimultaneousTransfers(7);
    o.setRetries(9);
    o.LoadOptions();
    o.LoadOptions(); // a second load over the same store changes nothing
    QCOMPARE(o.TimeOut(), qint16(500));
    QCOMPARE(o.ProxyPort(), 3128);
    QCOMPARE(o.Launch(), true);
    QCOMPARE(o.Log(), true);
    // Keys a file from before they existed lacks load with their defaults.
    QCOMPARE(o.SimultaneousTransfers(), qint16(4));
    QCOMPARE(o.Retries(), qint16(3));
    VERIFY_PROMPT(p);
}

// A settings file written before the three transfer keys existed: it loads with their
// defaults, and a save adds them without changing anything else in it.
void tst_Options::olderFileGainsTheNewKeys()
{
    TestSettings settings;
    ScriptedPrompt p;
    // The Favourites section is not an option of clsOptions; it is here to show that a save leaves
    // foreign sections alone.
    const QByteArray older = "[Options]\nOverwrite=True\nSkipFile=False\nLaunch Attachment=False\n"
                             "Enable Logging=True\nLogFile=/tmp/t.log\nPlay Sound=False\n"
                             "Sound File=\nTimeOut=2000\nAccuracy=3\n\n[Proxy]\nEnabled=False\n"
                             "Host=\nPort=0\n\n[Favourites]\nRecentFile9=http://a/\n\n";
    // Opening a file for writing does not create its folder.
    QDir().mkpath(QFileInfo(settings.filePath()).absolutePath());
    QFile f(settings.filePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(older);
    // Closing writes out what is still buffered, so the load sees the whole file.
    f.close();
    clsOptions o;
    o.LoadOptions();
    QCOMPARE(o.SimultaneousTransfers(), qint16(4));
    QCOMPARE(o.Retries(), qint16(3));
    QCOMPARE(o.DownloadLimit(), 0);
    QCOMPARE(o.TimeOut(), qint16(2000));
    QCOMPARE(TestFiles::readFile(settings.filePath()), older); // loading writes nothing
    // Only this option is changed; the other new keys in the saved file come from their defaults.
    o.setSimultaneousTransfers(2);
    o.SaveOptions();
    QByteArray expected = older;
    // The seven new keys go in after the last old key of [Options], in the order they are saved,
    // and before the blank line that ends the section. All other bytes must stay as they were.
    expected.replace("Accuracy=3\n", "Accuracy=3\nSimultaneous Transfers=2\nRetries=3\nTree Depth=5\nDownload Limit=0\nReplace Newer=False\nServer Times=True\nKeep Corrupt=True\n");
    QCOMPARE(TestFiles::readFile(settings.filePath()), expected);
    VERIFY_PROMPT(p);
}

void tst_Options::saveThenLoadRoundTrip()
{
    TestSettings settings;
    ScriptedPrompt p;
    clsOptions a;
    a.setOverwrite(true);
    a.setSkipFile(false);
    a.setLaunch(true);
    a.setLog(true);
    // The outer blanks are there on purpose; compare the sound file below, which keeps its blank.
    a.setLogFile(QStringLiteral("  /var/tmp/my log.txt "));
    a.setPlaySound(true);
    a.setSoundFile(QStringLiteral(" /snd/done.wav"));
    a.setTimeOut(32766); // the most the dialog stores
    a.setAccuracy(3);
    a.setProxyEnable(true);
    a.setProxyHost(QStringLiteral("proxy.local"));
    a.setProxyPort(65535);
    a.setDownloadLimit(2048);
    a.setSimultaneousTransfers(8);
    // Zero differs from the default of 3, so a key lost on the way would show.
    a.setRetries(0);
    a.SaveOptions();

    // A second object, so its values can only have come through the store.
    clsOptions b;
    b.LoadOptions();
    QCOMPARE(b.Overwrite(), true);
    QCOMPARE(b.SkipFile(), false);
    QCOMPARE(b.Launch(), true);
    QCOMPARE(b.Log(), true);
    QCOMPARE(b.LogFile(), QStringLiteral("/var/tmp/my log.txt")); // outer blanks are lost
    QCOMPARE(b.PlaySound(), true);
    QCOMPARE(b.SoundFile(), QStringLiteral(" /snd/done.wav"));
    QCOMPARE(b.TimeOut(), qint16(32766));
    QCOMPARE(b.Accuracy(), qint16(3));
    QCOMPARE(b.ProxyEnable(), true);
    QCOMPARE(b.ProxyHost(), QStringLiteral("proxy.local"));
    QCOMPARE(b.ProxyPort(), 65535);
    QCOMPARE(b.SimultaneousTransfers(), qint16(8));
    QCOMPARE(b.Retries(), qint16(0));
    QCOMPARE(b.DownloadLimit(), 2048);
    VERIFY_PROMPT(p);
}

// A settings file from before the download limit: every option as it was, no limit, and
// nothing written by loading it.
void tst_Options::olderFileHasNoLimit()
{
    TestSettings settings;
    ScriptedPrompt p;
    const QByteArray older = "[Options]\nOverwrite=True\nSkipFile=False\nLaunch Attachment=True\n"
                             "Enable Logging=False\nLogFile=/tmp/t.log\nPlay Sound=False\n"
                             "Sound File=\nTimeOut=2000\nAccuracy=3\n\n[Proxy]\nEnabled=True\n"
                             "Host=proxy.local\nPort=3128\n\n";
    {
        // The inner block closes the file, and so writes out its bytes, before the options are
        // loaded.
        QFile f(settings.filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(older);
    }
    clsOptions o;
    o.LoadOptions();
    QCOMPARE(o.DownloadLimit(), 0);
    QCOMPARE(o.Overwrite(), true);
    QCOMPARE(o.Launch(), true);
    QCOMPARE(o.LogFile(), QStringLiteral("/tmp/t.log"));
    QCOMPARE(o.TimeOut(), qint16(2000));
    QCOMPARE(o.Accuracy(), qint16(3));
    QCOMPARE(o.ProxyEnable(), true);
    QCOMPARE(o.ProxyHost(), QStringLiteral("proxy.local"));
    QCOMPARE(o.ProxyPort(), 3128);
    // Compares the bytes, which would show it if loading had added the missing keys.
    QCOMPARE(TestFiles::readFile(settings.filePath()), older);
    VERIFY_PROMPT(p);
}

void tst_Options::savedFileUsesTheDocumentedKeys()
{
    TestSettings settings;
    ScriptedPrompt p;
    clsOptions o;
    o.setPlaySound(true);
    o.setTimeOut(1500);
    o.SaveOptions();
    QFile f(settings.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Pins the key names, their order, the spelling of True and False and the blank line after
    // each section. Accuracy is 0 because nothing set it and its default of 2 is given only by a
    // load, while the transfer count and the retries start at 4 and 3.
    QCOMPARE(text,
             QStringLiteral("[Options]\nOverwrite=False\nSkipFile=False\nLaunch Attachment=False\n"
                            "Enable Logging=False\nLogFile=\nPlay Sound=True\nSound File=\n"
                            "TimeOut=1500\nAccuracy=0\nSimultaneous Transfers=4\nRetries=3\nTree Depth=5\n"
                            "Download Limit=0\nReplace Newer=False\nServer Times=True\nKeep Corrupt=True\n\n[Proxy]\nEnabled=False\nHost=\nPort=0\n\n"));
    VERIFY_PROMPT(p);
}

// All the keys reach the file in one atomic write (a rename into place), not one per key.
void tst_Options::saveWritesTheFileOnce()
{
    TestSettings settings;
    ScriptedPrompt p;
    // Starts watching before the first save, so that the creation of the file is seen.
    TestFiles::FileChanges watch(settings.directory());
    QVERIFY(watch.isValid());
    const QString file = QFileInfo(settings.filePath()).fileName();
    clsOptions o;
    o.setTimeOut(1500);
    o.SaveOptions();
    // No file was there yet, so the first rename into place counts as a creation.
    QCOMPARE(watch.changesOf(file), QStringList{"created"});
    // Saved again, unchanged or not: once more, once.
    o.SaveOptions();
    o.setAccuracy(3);
    o.SaveOptions();
    // Two saves give two entries, and the earlier "created" is not listed again. The extra
    // parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(watch.changesOf(file), (QStringList{"renamed", "renamed"}));
    clsOptions loaded;
    loaded.LoadOptions();
    QCOMPARE(loaded.TimeOut(), qint16(1500));
    QCOMPARE(loaded.Accuracy(), qint16(3));
    VERIFY_PROMPT(p);
}

void tst_Options::interruptedSave_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("abort") << int(Prompt::Abort);
    QTest::addRow("ignore") << int(Prompt::Ignore);
    QTest::addRow("retry") << int(Prompt::Retry);
}

// A save that fails half-way leaves the previous file whole and is reported once; Retry
// writes the whole new file.
void tst_Options::interruptedSave()
{
    QFETCH(int, answer);
    // Declared before the store, so the folder is removed only after the store is gone.
    QTemporaryDir dir;
    // The local name hides the store() helper inside this method.
    InterruptedStore store(dir.path());
    setSettingsStore(&store);
    clsOptions o;
    o.setProxyHost(QStringLiteral("old.example"));
    // No failure is due yet, so this save passes and gives the file that the broken one must not
    // harm.
    o.SaveOptions();
    const QString path = store.filePath(AppInfo::applicationName());
    const QByteArray before = TestFiles::readFile(path);
    QVERIFY(before.contains("Host=old.example\n"));

    o.setProxyHost(QStringLiteral("new.example"));
    o.setTimeOut(700);
    // Exactly one write fails: a retry then passes, whereas a second failure would ask a question
    // the script has no answer for.
    store.failures = 1;
    {
        ScriptedPrompt p;
        p.expect(QStringLiteral("Error 75: "), Prompt::Answer(answer));
        o.SaveOptions();
        VERIFY_PROMPT(p); // asked once, not once per key
        QVERIFY(p.asked.first().text.endsWith(QLatin1String(": modClient: SaveOptions")));
    }
    // Abort and Ignore share one outcome, the old file byte for byte; only Retry may change it.
    const bool retried = answer == Prompt::Retry;
    if (retried) {
        const QByteArray after = TestFiles::readFile(path);
        QVERIFY(after.contains("Host=new.example\n"));
        QVERIFY(after.contains("TimeOut=700\n"));
        QCOMPARE(after.size(), before.size() + 2); // whole: "new" for "old", "700" for "0"
    } else {
        QCOMPARE(TestFiles::readFile(path), before);
    }
    // What the program reads back is what the file holds.
    clsOptions loaded;
    // Loads through the same store, so values it had kept in memory from the failed save would
    // show up here.
    loaded.LoadOptions();
    QCOMPARE(loaded.ProxyHost(),
             retried ? QStringLiteral("new.example") : QStringLiteral("old.example"));
    // The folder holds the settings file and nothing else, so the half-written data was not left
    // behind under another name.
    QCOMPARE(TestFiles::everything(dir.path()), QStringList{AppInfo::applicationName() + ".ini"});
    // The store is a local of this method, so the program must stop using it before it goes.
    setSettingsStore(nullptr);
}

QTEST_GUILESS_MAIN(tst_Options)
#include "tst_options.moc"
