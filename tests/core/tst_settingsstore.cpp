#include "core/ErrorTrap.h"
#include "core/IniSettingsStore.h"

#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Dies half-way through writing, as a crash or a full disk would.
class InterruptedStore final : public IniSettingsStore
{
public:
    using IniSettingsStore::IniSettingsStore;
    bool failNext = false;

protected:
    void writeBytes(QIODevice &device, const QByteArray &bytes) override
    {
        if (!failNext) {
            IniSettingsStore::writeBytes(device, bytes);
            return;
        }
        device.write(bytes.left(bytes.size() / 2));
        raiseError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    }
};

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
    void missingSectionIsAFailure();
};

void tst_SettingsStore::readsMissingAsEmpty()
{
    QTemporaryDir dir;
    IniSettingsStore s(dir.path());
    QCOMPARE(s.read(QStringLiteral("App"), QStringLiteral("Options"), QStringLiteral("X")), QString());
    s.save(QStringLiteral("App"), QStringLiteral("Options"), QStringLiteral("Y"), QStringLiteral("1"));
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
        for (const char *k : {"RecentFile2", "RecentFile0", "Zeta", "RecentFile1"})
            s.save(app, sec, QString::fromLatin1(k), QString::fromLatin1(k).toLower());
        s.save(app, sec, QStringLiteral("RecentFile0"), QStringLiteral("changed")); // keeps its place
    }
    IniSettingsStore reopened(dir.path());
    const auto entries = reopened.enumerate(app, sec);
    QStringList keys;
    for (const auto &e : entries)
        keys << e.first;
    QCOMPARE(keys, QStringList({"RecentFile2", "RecentFile0", "Zeta", "RecentFile1"}));
    QCOMPARE(entries[1].second, QStringLiteral("changed"));
}

void tst_SettingsStore::valuesRoundTripExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("outer blanks") << QStringLiteral("  spaced  ");
    QTest::addRow("line breaks") << QStringLiteral("a\nb\r\nc");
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
    QVERIFY(!before.isEmpty());

    s.failNext = true;
    QVERIFY_THROWS_EXCEPTION(TrapError, s.save(QStringLiteral("A"), QStringLiteral("Options"),
                                               QStringLiteral("K"), QStringLiteral("new value")));
    QCOMPARE(fileBytes(s.filePath(QStringLiteral("A"))), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"A.ini"})); // no leftovers
    // Neither the file nor the store's own view took the half-written value.
    QCOMPARE(s.read(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K")), QStringLiteral("old"));
    IniSettingsStore fresh(dir.path());
    QCOMPARE(fresh.read(QStringLiteral("A"), QStringLiteral("Options"), QStringLiteral("K")), QStringLiteral("old"));
}

void tst_SettingsStore::missingSectionIsAFailure()
{
    QTemporaryDir dir;
    IniSettingsStore s(dir.path());
    QVERIFY_THROWS_EXCEPTION(TrapError, s.enumerate(QStringLiteral("A"), QStringLiteral("Favourites")));
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
