// The local file list follows its directory through the kernel's change notices: after any
// change, made by the program or by another one, a refresh shows what a full read shows.
#include "ui/LocalLists.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QStringList shown(const FileList &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names.append(list.item(i)->text());
    return names;
}

bool touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_FileList final : public QObject
{
    Q_OBJECT

private slots:
    void followsChanges();
    void directoryReplaced();
    void widestNameIsNotCut();
    void pacedRefreshesArriveAll();
};

void tst_FileList::followsChanges()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const auto at = [&](const QString &name) { return dir.filePath(name); };
    QVERIFY(touch(at("b.txt")) && touch(at("D.txt")) && touch(at("keep.txt")));
    FileList list;
    list.resize(300, 200);
    list.show();
    list.setPath(dir.path());
    QCOMPARE(shown(list), (QStringList{"b.txt", "D.txt", "keep.txt"}));
    list.item(2)->setSelected(true); // keep.txt
    list.setCurrentItem(list.item(2), QItemSelectionModel::NoUpdate);

    // Changes of every kind, as another program would make them.
    QVERIFY(touch(at("a.txt")));
    QVERIFY(touch(at("C.txt")));
    QVERIFY(touch(at(".hidden")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("subdir")));
    QCOMPARE(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    QVERIFY(QFile::link(at("a.txt"), at("link-to-a")));
    QVERIFY(QFile::link(at("nowhere"), at("dangling")));
    QVERIFY(QFile::remove(at("b.txt")));
    QVERIFY(touch(elsewhere.filePath("moved-in.txt")));
    QVERIFY(QFile::rename(elsewhere.filePath("moved-in.txt"), at("moved-in.txt")));
    QVERIFY(QFile::rename(at("D.txt"), elsewhere.filePath("D.txt")));
    QVERIFY(QFile::rename(at("C.txt"), at("c2.txt")));
    // Created and gone again before anyone looked: never listed.
    QVERIFY(touch(at("brief.txt")));
    QVERIFY(QFile::remove(at("brief.txt")));

    list.refresh();
    QCOMPARE(shown(list), FileList::ordinaryFiles(dir.path()));
    QCOMPARE(shown(list),
             (QStringList{"a.txt", "c2.txt", "keep.txt", "link-to-a", "moved-in.txt"}));
    QCOMPARE(list.selectedNames(), QStringList{"keep.txt"});
    QCOMPARE(list.highlighted(), QStringLiteral("keep.txt"));

    // A refresh with nothing changed changes nothing; a selected file that goes leaves the
    // selection.
    list.refresh();
    QCOMPARE(shown(list), FileList::ordinaryFiles(dir.path()));
    QVERIFY(QFile::remove(at("keep.txt")));
    list.refresh();
    QVERIFY(list.selectedNames().isEmpty());
    QCOMPARE(shown(list), FileList::ordinaryFiles(dir.path()));
}

void tst_FileList::directoryReplaced()
{
    QTemporaryDir parent;
    const QString path = parent.filePath(QStringLiteral("d"));
    QVERIFY(QDir().mkpath(path));
    QVERIFY(touch(path + QStringLiteral("/old.txt")));
    FileList list;
    list.setPath(path);
    QCOMPARE(shown(list), QStringList{"old.txt"});

    // Another directory now has that name: its files are shown, not the old ones.
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(QDir().mkpath(path));
    QVERIFY(touch(path + QStringLiteral("/new.txt")));
    list.refresh();
    QCOMPARE(shown(list), QStringList{"new.txt"});
    QVERIFY(touch(path + QStringLiteral("/newer.txt")));
    list.refresh();
    QCOMPARE(shown(list), (QStringList{"new.txt", "newer.txt"}));
}

void tst_FileList::widestNameIsNotCut()
{
    QTemporaryDir dir;
    QVERIFY(touch(dir.filePath("a")));
    FileList list;
    list.resize(120, 200);
    list.show();
    list.setPath(dir.path());
    const QString wide = QString(60, QLatin1Char('w')) + QStringLiteral(".txt");
    QVERIFY(touch(dir.filePath(wide)));
    list.refresh();
    QCOMPARE(shown(list), (QStringList{"a", wide}));
    QApplication::processEvents();
    const int needed = list.fontMetrics().horizontalAdvance(wide);
    for (int i = 0; i < list.count(); ++i)
        QVERIFY2(list.visualItemRect(list.item(i)).width() >= needed,
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(list.visualItemRect(list.item(i)).width())
                                .arg(needed)));
}

// Paced (as in a batch), refreshes that come faster than frames are gathered; none is lost,
// and ending the pacing shows what is still due at once.
void tst_FileList::pacedRefreshesArriveAll()
{
    QTemporaryDir dir;
    FileList list;
    list.show();
    list.setPath(dir.path());
    list.setPaced(true);
    QStringList expected;
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(touch(dir.filePath(name)));
        expected.append(name);
        list.refresh();
        if (i == 0) // the first one at once: nothing was shown for a frame
            QCOMPARE(shown(list), expected);
    }
    QTRY_COMPARE_WITH_TIMEOUT(shown(list), expected, 5000);

    QVERIFY(touch(dir.filePath(QStringLiteral("last.bin"))));
    list.refresh();
    list.setPaced(false);
    QCOMPARE(shown(list), FileList::ordinaryFiles(dir.path()));
    QVERIFY(shown(list).contains(QStringLiteral("last.bin")));
}

QTEST_MAIN(tst_FileList)
#include "tst_filelist.moc"
