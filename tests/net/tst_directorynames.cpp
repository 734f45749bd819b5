// The names of a target directory read once for a batch of many files: it may only ever
// save a look at the disk, never change what the batch does with a name that is taken.
#include "net/DirectoryNames.h"
#include "net/PartialDownload.h"
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TransferQueueFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using TestFiles::everything;
using TestFiles::readFile;
using TestFiles::writeFile;

class tst_DirectoryNames final : public QObject, private TransferQueueFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(openDirectoryAndServer()); }
    void cleanup() { releaseDirectoryAndServer(); }
    void answers_data();
    void answers();
    void aBatchMeetsEveryTakenName();
};

void tst_DirectoryNames::answers_data()
{
    QTest::addColumn<qsizetype>("maxNames");
    QTest::addColumn<bool>("read"); // the directory's names are kept after the questions
    QTest::newRow("read") << qsizetype(100) << true;
    QTest::newRow("too many names to keep") << qsizetype(3) << false;
}

void tst_DirectoryNames::answers()
{
    QFETCH(qsizetype, maxNames);
    QFETCH(bool, read);
    QVERIFY(writeFile(local("a"), "a"));
    QVERIFY(writeFile(local(".b.partial"), "b"));
    QVERIFY(QFile::link(local("nowhere"), local("link")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("d")));
    DirectoryNames names(maxNames);
    // Before the reading every answer is the disk's.
    for (int i = 1; i < DirectoryNames::ReadAfter; ++i)
        QVERIFY(!names.knownAbsent(local("none")));
    QVERIFY(writeFile(local("early"), "e")); // there before the reading
    QCOMPARE(names.knownAbsent(local("none")), read);
    for (const char *there : {"a", ".b.partial", "link", "d", "early"}) {
        QVERIFY2(names.exists(local(there)), there);
        QVERIFY2(!names.knownAbsent(local(there)), there);
    }
    QVERIFY(!names.exists(local("none")));
    // In a directory not read yet, or not there: the disk answers.
    QVERIFY(!names.knownAbsent(local("d/none")));
    QVERIFY(!names.knownAbsent(local("missing/none")));

    // Written by the batch after the reading: asked of the disk from then on.
    QVERIFY(writeFile(local("late"), "l"));
    names.touched(local("late"));
    QVERIFY(names.exists(local("late")));
    QVERIFY(!names.knownAbsent(local("late")));
}

// Twelve files with "Skip" into one directory: enough for its names to be read early.
// A file of the user's, a second job for a name the batch writes, a part kept by an earlier
// run, and a file another program puts there after the reading are each met as when every
// name is looked at on the disk.
void tst_DirectoryNames::aBatchMeetsEveryTakenName()
{
    const QByteArray big = TestHttpServer::generatedData(5, 200'000);
    QVERIFY(keepPart(QStringLiteral("/f05.bin"), QStringLiteral("f05.bin"), big, 80'000));
    m_server->route(QStringLiteral("/f05.bin"), staticFile(big));
    QVERIFY(writeFile(local("f03.bin"), "mine"));
    for (int i = 1; i <= 12; ++i) {
        const QString path = QStringLiteral("/f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        if (i == 5)
            continue;
        m_server->route(path, [=, this](const Request &) {
            // Another program's file, named while this batch runs.
            if (i == 9)
                writeFile(local(QStringLiteral("f10.bin")), "theirs");
            return staticFile("file " + QByteArray::number(i));
        });
    }
    TransferQueue queue;
    queue.setMaxTransfers(1);
    Recorder rec(queue);
    QList<TransferQueue::JobId> ids;
    for (int i = 1; i <= 12; ++i) {
        TransferQueue::Job j =
            job(QStringLiteral("/f%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("f%1.bin").arg(i == 12 ? 7 : i, 2, 10, QLatin1Char('0')));
        j.existing = Policy::Skip;
        ids << queue.enqueue(j);
    }
    QVERIFY(waitIdle(queue));
    for (int i = 1; i <= 12; ++i) {
        const TransferQueue::Result &r = rec.results.at(ids.at(i - 1));
        const bool skipped = i == 3 || i == 10 || i == 12;
        QCOMPARE(r.outcome, skipped ? Outcome::Skipped : Outcome::Completed);
    }
    QCOMPARE(rec.results.at(ids.at(4)).resumedFrom, qint64(80'000));
    QCOMPARE(readFile(local("f05.bin")), big);
    QCOMPARE(readFile(local("f03.bin")), QByteArray("mine"));
    QCOMPARE(readFile(local("f07.bin")), QByteArray("file 7"));
    QCOMPARE(readFile(local("f10.bin")), QByteArray("theirs"));
    QStringList expected;
    for (int i = 1; i <= 11; ++i)
        expected << QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(everything(m_dir->path()), expected);
}

QTEST_GUILESS_MAIN(tst_DirectoryNames)
#include "tst_directorynames.moc"
