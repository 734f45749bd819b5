// The writer behind every downloaded file: complete or absent, an existing file untouched
// until the commit, its permissions kept, a link followed rather than cut.
#include "net/AtomicFileWriter.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

using TestFiles::readFile;
using TestFiles::everything;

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
    void linkIsFollowed();
    void refused_data();
    void refused();
    void syncFileSystem();

private:
    mode_t m_umask = 022;
};

void tst_AtomicFileWriter::completeOrAbsent_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("sync");
    QTest::addRow("new, committed") << false << true << false;
    QTest::addRow("new, committed with a flush") << false << true << true;
    QTest::addRow("new, dropped") << false << false << false;
    QTest::addRow("replacing, committed") << true << true << false;
    QTest::addRow("replacing, committed with a flush") << true << true << true;
    QTest::addRow("replacing, dropped") << true << false << false;
}

void tst_AtomicFileWriter::completeOrAbsent()
{
    QFETCH(bool, existing);
    QFETCH(bool, commit);
    QFETCH(bool, sync);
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
        QVERIFY2(w.open(), qPrintable(w.errorString()));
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
}

void tst_AtomicFileWriter::linkIsFollowed()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("real.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    QFile f(real);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    QVERIFY(QFile::link(real, link));
    AtomicFileWriter w(link);
    QVERIFY(w.open() && w.write("new") && w.commit());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(real), QByteArray("new"));
    QCOMPARE(everything(elsewhere.path()), QStringList{"real.txt"});
}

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
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/inside")));
    AtomicFileWriter w(dir.filePath(name));
    QVERIFY(!w.open());
    QCOMPARE(w.errorString(), reason);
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
}

QTEST_GUILESS_MAIN(tst_AtomicFileWriter)
#include "tst_atomicfilewriter.moc"
