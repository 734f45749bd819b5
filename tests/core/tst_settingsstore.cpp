/*
 * Runs IniSettingsStore against real files, each test in a temporary directory of its own, so no
 * test depends on another. Most tests save through one store and then read through a second one
 * opened on the same directory, which proves that the value is in the file and not just in the
 * first store's memory. For failures, a derived store breaks off its write, and the test compares
 * file bytes, directory listing and reads with what they were before. Failures are expected as
 * TrapError exceptions.
 */
#include "core/ErrorTrap.h"
#include "core/IniSettingsStore.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Dies half-way through writing, as a crash or a full disk would.
class InterruptedStore final : public IniSettingsStore
{
public:
    using IniSettingsStore::IniSettingsStore;
    // Nothing in this class resets it: once set, each write fails until the test clears it.
    bool failNext = false;

protected:
    // Replaces just the step that puts the bytes on the device, so all the rest of a save under
    // test is the real store's code.
    void writeBytes(QIODevice &device, const QByteArray &bytes) override
    {
        if (!failNext) {
            IniSettingsStore::writeBytes(device, bytes);
            return;
        }
        // Half the bytes really go out before the error, so a store that wrote straight over its
        // settings file would leave it cut short, and the byte comparisons would show it.
        device.write(bytes.left(bytes.size() / 2));
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    }
};

// Gives empty bytes for a file that cannot be opened, the same as for an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void readsMissingAsEmpty();
    void keysKeepCreationOrderAcrossReopen();
    void valuesRoundTripExactly_data();
    void valuesRoundTripExactly();
    void interruptedSaveLeavesPreviousFile();
    void batchIsOneWrite();
    void failedSaveLeavesNothingForTheNext_data();
    void failedSaveLeavesNothingForTheNext();
    void missingSectionIsAFailure();
    void saveGoesWhereReadsLook();
};

void tst_SettingsStore::readsMissingAsEmpty()
{
    QTemporaryDir dir;
    IniSettingsStore s(dir.path());
    // No file exists yet: a read gives an empty string and raises nothing.
    QCOMPARE(s.read(QStringLiteral("App"), QStringLiteral("Options"), QStringLiteral("X")), QString());
    s.save(QStringLiteral("App"), QStringLiteral("Options"), QStringLiteral("Y"), QStringLiteral("1"));
    // With a file there, the three ways to miss are tried in turn: an unknown key in a known
    // section, an unknown section, an unknown application.
    QCOMPARE(s.read(QStringLiteral("App"), QStringLiteral("Options"), QStringLiteral("X")), QString());
    QCOMPARE(s.read(QStringLiteral("App"), QStringLiteral("Other"), QStringLiteral("Y")), QString());
    QCOMPARE(s.read(QStringLiteral("Else"), QStringLiteral("Options"), QStringLiteral("Y")), QString());
}

void tst_SettingsStore::keysKeepCreationOrderAcrossReopen()
{
    QTemporaryDir dir;
    const QString app = QStringLiteral("Tessarin");
    const QString sec = QStringLiteral("Favourites");
    {
        IniSettingsStore s(dir.path());
        // Neither alphabetical nor numeric order, so a store that sorted its keys would fail the
        // comparison below.
        for (const char *k : {"RecentFile2", "RecentFile0", "Zeta", "RecentFile1"})
            s.save(app, sec, QString::fromLatin1(k), QString::fromLatin1(k).toLower());
        s.save(app, sec, QStringLiteral("RecentFile0"), QStringLiteral("changed")); // keeps its place
    }
    // The new store can know the order from the file alone.
    IniSettingsStore reopened(dir.path());
    const auto entries = reopened.enumerate(app, sec);
    QStringList keys;
    for (const auto &e : entries)
        keys << e.first;
    QCOMPARE(keys, QStringList({"RecentFile2", "RecentFile0", "Zeta", "RecentFile1"}));
    // Index 1 is RecentFile0, the second key created: the changed value sits in the old place
    // instead of at the end.
    QCOMPARE(entries[1].second, QStringLiteral("changed"));
}

// Each row holds characters that an INI reader could take for syntax or trim away.
void tst_SettingsStore::valuesRoundTripExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("outer blanks") << QStringLiteral("  spaced  ");
    QTest::addRow("line breaks") << QStringLiteral("a\nb\r\nc");
    // The value ends in a backslash and the letter n, two characters and not a line break. A store
    // that writes line breaks as escapes must escape backslashes too, or this would come back as a
    // break.
    QTest::addRow("backslashes and equals") << QStringLiteral("C:\\dir\\x=y\\n");
    QTest::addRow("brackets and semicolon") << QStringLiteral("[Section];#");
    QTest::addRow("non-ASCII") << QStringLiteral("Grüße/文件");
}

void tst_SettingsStore::valuesRoundTripExactly()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    {
        IniSettingsStore s(dir.path());
        s.save(QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("K"), value);
        // A second key behind the tested one: if a line break or bracket in the value spilled into
        // the file's structure, this entry could be lost or land in another section.
        s.save(QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("After"), QStringLiteral("1"));
    }
    IniSettingsStore s(dir.path());
    QCOMPARE(s.read(QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("K")), value);
    QCOMPARE(s.read(QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("After")), QStringLiteral("1"));
}

void tst_SettingsStore::interruptedSaveLeavesPreviousFile()
{
    QTemporaryDir dir;
    InterruptedStore s(dir.path());
    s.save(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K"), QStringLiteral("old"));
    const QByteArray before = fileBytes(s.filePath(QStringLiteral("A")));
    // Without this check, a file that was never written would give empty bytes both times and the
    // comparison after the failure would prove nothing.
    QVERIFY(!before.isEmpty());

    s.failNext = true;
    QVERIFY_THROWS_EXCEPTION(TrapError, s.save(QStringLiteral("A"), QStringLiteral("Options"),
                                               QStringLiteral("K"), QStringLiteral("new value")));
    QCOMPARE(fileBytes(s.filePath(QStringLiteral("A"))), before);
    // The full listing also catches a temporary file that the broken save left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"A.ini"})); // no leftovers
    // Neither the file nor the store's own view took the half-written value.
    QCOMPARE(s.read(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K")), QStringLiteral("old"));
    IniSettingsStore fresh(dir.path());
    QCOMPARE(fresh.read(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K")), QStringLiteral("old"));
}

// Saves made together reach the file in one write, in the order the keys were created;
// reads see them meanwhile. A batch whose write fails leaves file and store as before it.
void tst_SettingsStore::batchIsOneWrite()
{
    QTemporaryDir dir;
    InterruptedStore s(dir.path());
    const QString app = QStringLiteral("A");
    const QString sec = QStringLiteral("S");
    const QString file = QFileInfo(s.filePath(app)).fileName();
    // Set up before the first save, so that the creation of the file is among the changes it sees.
    TestFiles::FileChanges watch(dir.path());
    QVERIFY(watch.isValid());
    s.saveTogether([&] {
        s.save(app, sec, QStringLiteral("K1"), QStringLiteral("1"));
        QCOMPARE(s.read(app, sec, QStringLiteral("K1")), QStringLiteral("1"));
        s.saveTogether([&] { s.save(app, sec, QStringLiteral("K2"), QStringLiteral("2")); });
        QVERIFY(!QFile::exists(s.filePath(app))); // the inner batch is part of the outer one
        s.save(app, QStringLiteral("T"), QStringLiteral("K3"), QStringLiteral("3"));
        // K1 is saved last but was created first: its new value replaces "1" in place, ahead of
        // K2.
        s.save(app, sec, QStringLiteral("K1"), QStringLiteral("one"));
    });
    QCOMPARE(watch.changesOf(file), QStringList{"created"});
    const QByteArray written = fileBytes(s.filePath(app));
    QCOMPARE(written, QByteArray("[S]\nK1=one\nK2=2\n\n[T]\nK3=3\n\n"));

    // The write comes when the batch ends, so both saves have already been taken into the store's
    // view by the time it fails. K1 must go back to "one" and K4 must vanish.
    s.failNext = true;
    QVERIFY_THROWS_EXCEPTION(TrapError, s.saveTogether([&] {
        s.save(app, sec, QStringLiteral("K1"), QStringLiteral("changed"));
        s.save(app, sec, QStringLiteral("K4"), QStringLiteral("4"));
    }));
    QCOMPARE(fileBytes(s.filePath(app)), written);
    QCOMPARE(s.read(app, sec, QStringLiteral("K1")), QStringLiteral("one"));
    QCOMPARE(s.read(app, sec, QStringLiteral("K4")), QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{file});
}

// A batch can fail in two places: while its bytes are written, or in its own steps before any
// write has begun.
void tst_SettingsStore::failedSaveLeavesNothingForTheNext_data()
{
    QTest::addColumn<bool>("writeFails");
    QTest::addRow("the write fails") << true;
    QTest::addRow("a step of the batch fails") << false;
}

// A save that fails, then a clean one of another key: the file gets the clean save's change
// alone, none of the failed one's.
void tst_SettingsStore::failedSaveLeavesNothingForTheNext()
{
    QFETCH(bool, writeFails);
    QTemporaryDir dir;
    InterruptedStore s(dir.path());
    const QString app = QStringLiteral("A");
    const QString sec = QStringLiteral("Options");
    s.save(app, sec, QStringLiteral("Kept"), QStringLiteral("old"));

    s.failNext = writeFails;
    QVERIFY_THROWS_EXCEPTION(TrapError, s.saveTogether([&] {
        s.save(app, sec, QStringLiteral("Kept"), QStringLiteral("failed"));
        // This section exists only in the failed batch, so undoing the key alone is not enough: an
        // empty [Proxy] header would show up in the file below.
        s.save(app, QStringLiteral("Proxy"), QStringLiteral("New"), QStringLiteral("failed"));
        if (!writeFails)
            raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    }));
    // Has to be cleared by hand, or the next save would fail as well.
    s.failNext = false;

    // Anything the failed batch left in the store's view would go out to the file with this save.
    s.save(app, sec, QStringLiteral("Clean"), QStringLiteral("1"));
    QCOMPARE(fileBytes(s.filePath(app)), QByteArray("[Options]\nKept=old\nClean=1\n\n"));
    IniSettingsStore fresh(dir.path());
    QCOMPARE(fresh.read(app, sec, QStringLiteral("Kept")), QStringLiteral("old"));
    QCOMPARE(fresh.read(app, QStringLiteral("Proxy"), QStringLiteral("New")), QString());
    QCOMPARE(s.read(app, sec, QStringLiteral("Kept")), QStringLiteral("old"));
}

// Listing is stricter than reading: enumerate() raises for a missing section, where read() gives
// an empty string.
void tst_SettingsStore::missingSectionIsAFailure()
{
    QTemporaryDir dir;
    IniSettingsStore s(dir.path());
    QVERIFY_THROWS_EXCEPTION(TrapError, s.enumerate(QStringLiteral("A"), QStringLiteral("Favourites")));
}

// A file edited by hand may name a section twice: reads take the first, and so must a save,
// or the saved value is never seen.
void tst_SettingsStore::saveGoesWhereReadsLook()
{
    QTemporaryDir dir;
    {
        // The inner block closes the file, so its bytes are on the disk before the store looks for
        // them.
        QFile f(QDir(dir.path()).filePath(QStringLiteral("A.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Options]\nK=first\n[options]\nK=second\n");
    }
    IniSettingsStore s(dir.path());
    QCOMPARE(s.read(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K")),
             QStringLiteral("first"));
    s.save(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K"), QStringLiteral("new"));
    // A third spelling of the section name: sections match whatever the letter case, and the key
    // must go into the first match, not into a new [OPTIONS].
    s.save(QStringLiteral("A"), QStringLiteral("OPTIONS"), QStringLiteral("Added"), QStringLiteral("1"));
    QCOMPARE(s.read(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K")),
             QStringLiteral("new"));
    IniSettingsStore fresh(dir.path());
    // Just two entries: the first section's, with K changed in place. K=second from the later
    // section is not mixed in.
    QCOMPARE(fresh.enumerate(QStringLiteral("A"), QStringLiteral("Options")),
             SettingsStore::Entries({{"K", "new"}, {"Added", "1"}}));
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
