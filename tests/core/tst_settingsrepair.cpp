// A settings file that cannot be read at all: it is kept aside under another name (never
// deleted, never written over), the defaults are used, and one message names the file.
#include "core/AppInfo.h"
#include "core/IniSettingsStore.h"
#include "core/clsOptions.h"

#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using TestFiles::writeFile;

class tst_SettingsRepair final : public QObject
{
    Q_OBJECT

private slots:
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void aDirectoryInItsPlace();
    void readableFileIsLeftAlone();
};

void tst_SettingsRepair::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kept");     // the name it is kept under
    QTest::addColumn<bool>("earlierKept"); // an earlier one was kept aside already
    QTest::addRow("not UTF-8") << QByteArray("[Options]\nAccuracy=3\n\xff\xfe\x80garbage")
                               << "Tessarin.ini.unreadable" << false;
    QTest::addRow("NUL bytes") << QByteArray("[Options]\nAccuracy=3\n\0\0\0\0", 26)
                               << "Tessarin.ini.unreadable" << false;
    QTest::addRow("far too large")
        << QByteArray(5 * 1024 * 1024, 'a') << "Tessarin.ini.unreadable" << false;
    QTest::addRow("an earlier one kept")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << "Tessarin.ini.unreadable-2" << true;
}

void tst_SettingsRepair::unreadableFileIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kept);
    QFETCH(bool, earlierKept);
    QTemporaryDir dir;
    IniSettingsStore store(dir.path());
    setSettingsStore(&store);
    auto restore = qScopeGuard([] { setSettingsStore(nullptr); });
    const QString file = store.filePath(AppInfo::applicationName());
    QVERIFY(writeFile(file, bytes));
    if (earlierKept)
        QVERIFY(writeFile(file + QStringLiteral(".unreadable"), "earlier"));

    ScriptedPrompt p;
    p.expect(QStringLiteral("cannot be read"), Prompt::Ok);
    clsOptions o;
    o.setTimeOut(7); // a value the record holds before the load
    const QStringList recent = o.GetRecentFiles();
    o.LoadOptions();
    o.LoadOptions(); // one message only
    VERIFY_PROMPT(p);
    const QString text = p.asked.first().text;
    QVERIFY2(text.contains(file), qPrintable(text));
    QVERIFY2(text.contains(QDir(dir.path()).filePath(kept)), qPrintable(text));
    QCOMPARE(p.asked.first().buttons, Prompt::OkOnly);

    // The defaults, the file's bytes kept whole under the other name.
    QVERIFY(recent.isEmpty());
    QCOMPARE(o.Accuracy(), qint16(2));
    QCOMPARE(o.TimeOut(), qint16(7));
    QCOMPARE(TestFiles::readFile(QDir(dir.path()).filePath(kept)), bytes);
    if (earlierKept)
        QCOMPARE(TestFiles::readFile(file + QStringLiteral(".unreadable")), QByteArray("earlier"));
    QVERIFY(!QFileInfo::exists(file));

    // The next save writes a new file; what was kept aside stays.
    o.setAccuracy(3);
    o.SaveOptions();
    QVERIFY(TestFiles::readFile(file).contains("Accuracy=3\n"));
    QCOMPARE(TestFiles::readFile(QDir(dir.path()).filePath(kept)), bytes);
    VERIFY_PROMPT(p);
}

// Something that is no file where the settings file goes: moved aside as well.
void tst_SettingsRepair::aDirectoryInItsPlace()
{
    QTemporaryDir dir;
    IniSettingsStore store(dir.path());
    setSettingsStore(&store);
    auto restore = qScopeGuard([] { setSettingsStore(nullptr); });
    const QString file = store.filePath(AppInfo::applicationName());
    QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
    ScriptedPrompt p;
    p.expect(QStringLiteral("cannot be read"), Prompt::Ok);
    clsOptions o;
    o.LoadOptions();
    VERIFY_PROMPT(p);
    QVERIFY(QFileInfo(file + QStringLiteral(".unreadable/inside")).isDir());
    o.SaveOptions();
    QVERIFY(QFileInfo(file).isFile());
    VERIFY_PROMPT(p);
}

// A file with odd lines is still a settings file: read as far as it goes, nothing moved.
void tst_SettingsRepair::readableFileIsLeftAlone()
{
    QTemporaryDir dir;
    IniSettingsStore store(dir.path());
    setSettingsStore(&store);
    auto restore = qScopeGuard([] { setSettingsStore(nullptr); });
    const QString file = store.filePath(AppInfo::applicationName());
    QVERIFY(writeFile(file, "junk line\n[Options]\nno equals sign\nAccuracy=1\n"));
    ScriptedPrompt p;
    clsOptions o;
    o.LoadOptions();
    VERIFY_PROMPT(p);
    QCOMPARE(o.Accuracy(), qint16(1));
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

QTEST_GUILESS_MAIN(tst_SettingsRepair)
#include "tst_settingsrepair.moc"
