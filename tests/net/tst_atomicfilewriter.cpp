// The writer behind every downloaded file: complete or absent, an existing file untouched
// until the commit, its permissions kept, a link replaced rather than written through.
#include "net/AtomicFileWriter.h"
#include "net/WriteBack.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestFiles::everything;
using TestFiles::readFile;

// Gives the permission bits of what stands at the path itself: lstat() does not follow a link, and
// the mask removes the file type, so a plain file with st_mode 0100644 gives 0644. A path that
// cannot be examined gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class tst_AtomicFileWriter final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_umask = ::umask(022); }
    void cleanupTestCase() { ::umask(m_umask); }
    void completeOrAbsent_data();
    void completeOrAbsent();
    void permissions();
    void linkIsReplacedNotFollowed_data();
    void linkIsReplacedNotFollowed();
    void refused_data();
    void refused();
    void syncFileSystem();
    void keptAndTakenUp_data();
    void keptAndTakenUp();
    void keptFileThatIsNotUsable_data();
    void keptFileThatIsNotUsable();
    void restartDropsWhatWasWritten();
    void anotherTarget();
    void madeLater();

private:
    mode_t m_umask = 022;
};

void tst_AtomicFileWriter::completeOrAbsent_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<bool>("later"); // made at the first write (openLater)
    QTest::addRow("new, committed") << false << true << false << false;
    QTest::addRow("new, committed with a flush") << false << true << true << false;
    QTest::addRow("new, dropped") << false << false << false << false;
    QTest::addRow("replacing, committed") << true << true << false << false;
    QTest::addRow("replacing, committed with a flush") << true << true << true << false;
    QTest::addRow("replacing, dropped") << true << false << false << false;
    QTest::addRow("new, made later, committed") << false << true << false << true;
    QTest::addRow("new, made later, dropped") << false << false << false << true;
    QTest::addRow("replacing, made later, committed") << true << true << true << true;
    QTest::addRow("replacing, made later, dropped") << true << false << false << true;
}

void tst_AtomicFileWriter::completeOrAbsent()
{
    QFETCH(bool, existing);
    QFETCH(bool, commit);
    QFETCH(bool, sync);
    QFETCH(bool, later);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("f.bin"));
    if (existing) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const QStringList before = everything(dir.path());
    {
        AtomicFileWriter w(target);
        w.setSyncOnCommit(sync);
        QVERIFY2(later ? w.openLater() : w.open(), qPrintable(w.errorString()));
        QVERIFY(w.isOpen());
        QVERIFY(w.write("new "));
        QVERIFY(w.write(QByteArray(100'000, 'n')));
        // Nothing shows while it is written, and an old copy is as it was.
        QCOMPARE(everything(dir.path()), before);
        QCOMPARE(readFile(target), existing ? QByteArray("old") : QByteArray("<missing>"));
        if (commit)
            QVERIFY2(w.commit(), qPrintable(w.errorString()));
    } // dropped here when not committed
    if (commit)
        QCOMPARE(readFile(target), "new " + QByteArray(100'000, 'n'));
    else
        QCOMPARE(readFile(target), existing ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(everything(dir.path()), commit ? QStringList{"f.bin"} : before);
}

void tst_AtomicFileWriter::permissions()
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    const QString kept = dir.filePath(QStringLiteral("kept"));
    QFile old(kept);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    for (const QString &path : {fresh, kept}) {
        AtomicFileWriter w(path);
        QVERIFY(w.open() && w.write("x") && w.commit());
    }
    QCOMPARE(modeOf(fresh), mode_t(0644)); // 0666 less the umask, as any new file
    QCOMPARE(modeOf(kept), mode_t(0640));  // a replaced file keeps its own
    // The same for a file made at its commit, also under a name given after the open.
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0600), 0);
    AtomicFileWriter later(dir.filePath(QStringLiteral("other")));
    QVERIFY(later.openLater() && later.setFileName(kept) && later.write("y") && later.commit());
    QCOMPARE(modeOf(kept), mode_t(0600));
    QCOMPARE(readFile(kept), QByteArray("y"));
}

// A file made when its first byte is written (openLater): the target is checked at the
// open; a directory that went meanwhile fails the write with the reason and leaves nothing;
// an empty file is made at its commit; its descriptor may go to a WriteBack, which closes it.
void tst_AtomicFileWriter::madeLater()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("d")));
    AtomicFileWriter refused(dir.path());
    QVERIFY(!refused.openLater()); // a directory: refused now, not at the write
    QCOMPARE(refused.errorString(), QStringLiteral("It is a directory"));

    AtomicFileWriter gone(dir.filePath(QStringLiteral("d/f.bin")));
    QVERIFY(gone.openLater());
    QCOMPARE(everything(dir.path()), QStringList{"d"}); // nothing made yet
    QVERIFY(QDir(dir.filePath(QStringLiteral("d"))).removeRecursively());
    QVERIFY(!gone.write("x"));
    QVERIFY2(!gone.errorString().isEmpty(), "no reason");
    QVERIFY(!gone.commit());
    QCOMPARE(everything(dir.path()), QStringList());

    {
        AtomicFileWriter empty(dir.filePath(QStringLiteral("empty")));
        QVERIFY(empty.openLater() && empty.commit());
    }
    QCOMPARE(readFile(dir.filePath(QStringLiteral("empty"))), QByteArray());

    const QString handed = dir.filePath(QStringLiteral("handed"));
    const int lowest = ::open("/dev/null", O_RDONLY); // the lowest free descriptor
    ::close(lowest);
    {
        WriteBack writeBack;
        for (int i = 0; i < 20; ++i) {
            AtomicFileWriter w(handed + QString::number(i));
            w.setSyncOnCommit(false);
            w.setWriteBack(&writeBack);
            QVERIFY(w.openLater() && w.write(QByteArray(10'000, char('a' + i))) && w.commit());
        }
    } // closes what it still holds
    for (int i = 0; i < 20; ++i)
        QCOMPARE(readFile(handed + QString::number(i)), QByteArray(10'000, char('a' + i)));
    // Every descriptor it took is closed: the lowest free one is the same again.
    const int probe = ::open("/dev/null", O_RDONLY);
    ::close(probe);
    QCOMPARE(probe, lowest);
}

void tst_AtomicFileWriter::linkIsReplacedNotFollowed_data()
{
    QTest::addColumn<QString>("pointsTo"); // what the link at the target points to
    QTest::addRow("a file elsewhere") << "file";
    QTest::addRow("a read-only file elsewhere") << "read-only file";
    QTest::addRow("a directory elsewhere") << "directory";
    QTest::addRow("nothing") << "nothing";
}

// A link planted where a download goes must not redirect it onto another file: the new
// file takes the link's place, and whatever the link pointed to stays as it was.
void tst_AtomicFileWriter::linkIsReplacedNotFollowed()
{
    QFETCH(QString, pointsTo);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("real"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    // Matches both "file" and "read-only file"; the read-only one is told apart further down by
    // its prefix. For "nothing" no branch runs, which leaves a link whose target does not exist.
    if (pointsTo.endsWith(QLatin1String("file"))) {
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        if (pointsTo.startsWith(QLatin1String("read-only")))
            QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0444), 0);
    } else if (pointsTo == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(real));
    }
    QVERIFY(QFile::link(real, link));
    const QStringList before = everything(elsewhere.path());

    AtomicFileWriter w(link);
    QVERIFY2(w.open(), qPrintable(w.errorString()));
    QVERIFY(w.write("new"));
    QVERIFY2(w.commit(), qPrintable(w.errorString()));

    const QFileInfo written(link);
    QVERIFY(!written.isSymLink());
    QVERIFY(written.isFile());
    QCOMPARE(readFile(link), QByteArray("new"));
    QCOMPARE(modeOf(link), mode_t(0644)); // a new file's permissions, not the link's target's
    QCOMPARE(everything(dir.path()), QStringList{"link.txt"});
    QCOMPARE(everything(elsewhere.path()), before);
    if (pointsTo.endsWith(QLatin1String("file")))
        QCOMPARE(readFile(real), QByteArray("old"));
}

// The first reason is the writer's own wording, the second the system's text for ENOENT. Both come
// from open(), before anything is written.
void tst_AtomicFileWriter::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addRow("a directory") << "sub"
                                 << "It is a directory";
    QTest::addRow("no such directory") << "none/f"
                                       << "No such file or directory";
}

void tst_AtomicFileWriter::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Makes sub as well as sub/inside. The listing at the end holds just "sub", as it shows one
    // level, and proves that the refused writer neither removed it nor left anything beside it.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/inside")));
    AtomicFileWriter w(dir.filePath(name));
    QVERIFY(!w.open());
    QCOMPARE(w.errorString(), reason);
    // A writer whose open() failed refuses the later calls too, so a caller that misses the first
    // result does not get a false success.
    QVERIFY(!w.write("x"));
    QVERIFY(!w.commit());
    QCOMPARE(everything(dir.path()), QStringList{"sub"});
}

void tst_AtomicFileWriter::syncFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(AtomicFileWriter::syncFileSystem(dir.path()));
    QString error;
    QVERIFY(!AtomicFileWriter::syncFileSystem(dir.filePath(QStringLiteral("none")), &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
    // Several directories, most on one disk: each disk once, and a missing one still fails.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString sub = dir.filePath(QStringLiteral("sub"));
    error.clear();
    QVERIFY(
        AtomicFileWriter::syncFileSystems({dir.path(), sub, QStringLiteral("/proc"), sub}, &error));
    QVERIFY(error.isEmpty());
    QVERIFY(!AtomicFileWriter::syncFileSystems(
        {dir.path(), sub, dir.filePath(QStringLiteral("gone"))}, &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
}

void tst_AtomicFileWriter::keptAndTakenUp_data()
{
    QTest::addColumn<bool>("olderKept"); // an older kept file of that name is replaced
    QTest::addColumn<bool>("existing");  // a file is at the target all along
    QTest::addColumn<bool>("finish");    // the second writer commits (else it is cancelled)
    QTest::addRow("kept, finished") << false << false << true;
    QTest::addRow("kept over an older one, finished") << true << false << true;
    QTest::addRow("kept beside a file, finished") << false << true << true;
    QTest::addRow("kept, then cancelled") << false << true << false;
}

// A broken download kept under a hidden name and finished later: the target sees nothing
// until the commit, and the kept file is gone after it (or after a cancel).
void tst_AtomicFileWriter::keptAndTakenUp()
{
    QFETCH(bool, olderKept);
    QFETCH(bool, existing);
    QFETCH(bool, finish);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    const QString kept = dir.filePath(QStringLiteral(".a.bin.partial"));
    if (olderKept) {
        QFile f(kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an older part");
    }
    if (existing) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    {
        AtomicFileWriter first(target);
        QVERIFY(first.open());
        QVERIFY(first.write("hello"));
        QCOMPARE(first.size(), qint64(5));
        // The first writer leaves its data under the kept name instead of the target. keep() adds
        // "[end]" behind the 5 bytes of content, giving a 10-byte file, replaces an older kept
        // file and closes the writer.
        QVERIFY2(first.keep(kept, "[end]"), qPrintable(first.errorString()));
        QVERIFY(!first.isOpen());
    }
    QCOMPARE(readFile(kept), QByteArray("hello[end]"));
    QCOMPARE(readFile(target), existing ? QByteArray("old") : QByteArray("<missing>"));

    AtomicFileWriter second(target);
    // The second writer is told how many bytes of the kept file are content. 5 of the 10 count, so
    // the tail "[end]" is cut and writing goes on at offset 5: "hello" plus " world".
    QVERIFY2(second.openFrom(kept, 5), qPrintable(second.errorString()));
    QCOMPARE(second.size(), qint64(5));
    QVERIFY(second.write(" world"));
    QCOMPARE(readFile(target), existing ? QByteArray("old") : QByteArray("<missing>"));
    if (finish) {
        QVERIFY(second.commit());
        QCOMPARE(readFile(target), QByteArray("hello world"));
    } else {
        second.cancel();
        QCOMPARE(readFile(target), QByteArray("old"));
    }
    QCOMPARE(everything(dir.path()), (finish || existing) ? QStringList{"a.bin"} : QStringList());
}

void tst_AtomicFileWriter::keptFileThatIsNotUsable_data()
{
    QTest::addColumn<QString>("what");
    QTest::addRow("shorter than said") << "short";
    QTest::addRow("a link") << "link";
    QTest::addRow("missing") << "missing";
    QTest::addRow("a directory") << "directory";
}

void tst_AtomicFileWriter::keptFileThatIsNotUsable()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString kept = dir.filePath(QStringLiteral(".a.partial"));
    const QString outside = elsewhere.filePath(QStringLiteral("precious"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 25 bytes, more than the 10 asked for below: the link is thus refused for being a link
        // and not for its length.
        f.write("precious, and long enough");
    }
    if (what == QLatin1String("short")) {
        QFile f(kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
    } else if (what == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, kept));
    } else if (what == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".a.partial")));
    }
    AtomicFileWriter w(dir.filePath(QStringLiteral("a")));
    // 10 bytes are claimed to be there. The short file holds 3, and taking it up would leave a gap
    // in the result.
    QVERIFY(!w.openFrom(kept, 10));
    QVERIFY(!w.isOpen());
    QVERIFY(!w.errorString().isEmpty());
    QCOMPARE(readFile(outside), QByteArray("precious, and long enough"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));
}

void tst_AtomicFileWriter::restartDropsWhatWasWritten()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a"));
    AtomicFileWriter w(target);
    QVERIFY(w.open());
    // 23 bytes against the 6 of the second text, so a restart that went back to the start without
    // cutting the data would leave a tail.
    QVERIFY(w.write("the first version, long"));
    // restart() leaves the writer open with size 0, so writing goes on without another open().
    QVERIFY(w.restart());
    QCOMPARE(w.size(), qint64(0));
    QVERIFY(w.write("second"));
    QVERIFY(w.commit());
    QCOMPARE(readFile(target), QByteArray("second"));
}

// A name known only after the writing began: the file goes there, the first name is left
// alone; a target that cannot be one is refused and the first stays in force.
void tst_AtomicFileWriter::anotherTarget()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    {
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    AtomicFileWriter w(first);
    QVERIFY(w.open());
    QVERIFY(w.write("data"));
    // The refusal must come without a side effect: fileName() still gives the first name, and the
    // data already written stays valid for the next setFileName().
    QVERIFY(!w.setFileName(dir.filePath(QStringLiteral("sub"))));
    QCOMPARE(w.errorString(), QStringLiteral("It is a directory"));
    QCOMPARE(w.fileName(), first);
    QVERIFY(w.setFileName(second));
    // The data was written before the second name was known. The commit puts it there, and the
    // file at the first name, which a commit under the old name would have replaced, is unchanged.
    QVERIFY(w.commit());
    QCOMPARE(readFile(second), QByteArray("data"));
    QCOMPARE(readFile(first), QByteArray("untouched"));
    QCOMPARE(everything(dir.path()), (QStringList{"first", "second", "sub"}));
}

QTEST_GUILESS_MAIN(tst_AtomicFileWriter)
#include "tst_atomicfilewriter.moc"
