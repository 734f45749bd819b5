// "Renamed (*.xx_)" through the transfer queue: every copy of a file that is already there
// gets a name of its own, and no file, ours or the user's, is ever written over.
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

using TestFiles::everything;
using TestFiles::readFile;
using TestFiles::writeFile;
using Outcome = TransferQueue::Outcome;

} // namespace

class tst_RenamedCopies final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void copiedAgainAndAgain_data();
    void copiedAgainAndAgain();
    void severalAtOnce();
    void nameFromTheResponse();

private:
    QString local(const QString &name) const { return m_dir->filePath(name); }
    TransferQueue::Job job(const QString &path, const QString &name) const
    {
        TransferQueue::Job j;
        j.url = m_server->url(path);
        j.target = local(name);
        j.existing = TransferRules::Policy::Rename;
        j.syncOnCommit = false;
        return j;
    }
    // Runs the jobs to their end; their results by id.
    std::map<TransferQueue::JobId, TransferQueue::Result> run(TransferQueue &queue,
                                                              const QList<TransferQueue::Job> &jobs)
    {
        std::map<TransferQueue::JobId, TransferQueue::Result> results;
        connect(&queue, &TransferQueue::finished, this,
                [&](TransferQueue::JobId id, const TransferQueue::Result &r) { results[id] = r; });
        QSignalSpy idle(&queue, &TransferQueue::idle);
        for (const TransferQueue::Job &j : jobs)
            queue.enqueue(j);
        if (!idle.wait(20000))
            return {};
        return results;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
};

void tst_RenamedCopies::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<TestHttpServer>();
}

void tst_RenamedCopies::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

void tst_RenamedCopies::copiedAgainAndAgain_data()
{
    QTest::addColumn<QByteArray>("unrelated"); // a file of the user's named v.tx_ ("": none)
    QTest::addColumn<QStringList>("names");    // where versions 2, 3 and 4 are stored
    QTest::addRow("four copies") << QByteArray() << QStringList{"v.tx_", "v (2).tx_", "v (3).tx_"};
    QTest::addRow("a file of the user's named v.tx_")
        << QByteArray("mine") << QStringList{"v (2).tx_", "v (3).tx_", "v (4).tx_"};
}

// The same file copied four times while the server's copy changes: each version is kept,
// and the result names the file each one went to.
void tst_RenamedCopies::copiedAgainAndAgain()
{
    QFETCH(QByteArray, unrelated);
    QFETCH(QStringList, names);
    if (!unrelated.isEmpty())
        QVERIFY(writeFile(local("v.tx_"), unrelated));
    QStringList stored;
    for (int version = 1; version <= 4; ++version) {
        m_server->route(QStringLiteral("/v.txt"),
                        TestHttpServer::file("version " + QByteArray::number(version)));
        TransferQueue queue;
        const auto results = run(queue, {job(QStringLiteral("/v.txt"), QStringLiteral("v.txt"))});
        QCOMPARE(results.size(), size_t(1));
        const TransferQueue::Result &r = results.begin()->second;
        QCOMPARE(r.outcome, Outcome::Completed);
        if (version > 1)
            stored << QFileInfo(r.target).fileName();
    }
    QCOMPARE(stored, names);
    QCOMPARE(readFile(local("v.txt")), QByteArray("version 1"));
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(readFile(local(names.at(i))), "version " + QByteArray::number(i + 2));
    if (!unrelated.isEmpty())
        QCOMPARE(readFile(local("v.tx_")), unrelated);
    QCOMPARE(everything(m_dir->path()).size(), 4 + (unrelated.isEmpty() ? 0 : 1));
}

// Three jobs for a name that is there, in one queue: each gets a name of its own, also
// while another job still holds the name it will write.
void tst_RenamedCopies::severalAtOnce()
{
    QVERIFY(writeFile(local("a.bin"), "old"));
    QList<TransferQueue::Job> jobs;
    for (int i = 0; i < 3; ++i) {
        TestHttpServer::Response slow =
            TestHttpServer::file(TestHttpServer::generatedData(i, 30000));
        slow.chunkSize = 5000;
        slow.chunkDelayMs = 10;
        m_server->route(QStringLiteral("/a%1.bin").arg(i), slow);
        jobs << job(QStringLiteral("/a%1.bin").arg(i), QStringLiteral("a.bin"));
    }
    TransferQueue queue;
    queue.setMaxTransfers(3);
    const auto results = run(queue, jobs);
    QCOMPARE(results.size(), size_t(3));
    QSet<QString> targets;
    for (const auto &[id, r] : results) {
        QCOMPARE(r.outcome, Outcome::Completed);
        targets.insert(r.target);
    }
    QCOMPARE(targets, (QSet<QString>{local("a.bi_"), local("a (2).bi_"), local("a (3).bi_")}));
    QCOMPARE(readFile(local("a.bin")), QByteArray("old"));
    QByteArrayList bodies;
    for (const QString &t : std::as_const(targets))
        bodies << readFile(t);
    for (int i = 0; i < 3; ++i)
        QVERIFY(bodies.contains(TestHttpServer::generatedData(i, 30000)));
}

// A name the response gives (Content-Disposition) meets the same rule.
void tst_RenamedCopies::nameFromTheResponse()
{
    QVERIFY(writeFile(local("report.pdf"), "first"));
    QVERIFY(writeFile(local("report.pd_"), "second"));
    TestHttpServer::Response named = TestHttpServer::file("third");
    named.headers.append(
        qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"report.pdf\"")));
    m_server->route(QStringLiteral("/get"), named);
    TransferQueue queue;
    TransferQueue::Job j = job(QStringLiteral("/get"), QStringLiteral("get"));
    j.resolveTarget = TransferQueue::nameFromResponse(m_dir->path());
    const auto results = run(queue, {j});
    QCOMPARE(results.size(), size_t(1));
    const TransferQueue::Result &r = results.begin()->second;
    QCOMPARE(r.outcome, Outcome::Completed);
    QVERIFY(r.targetResolved);
    QCOMPARE(r.target, local("report (2).pd_"));
    QCOMPARE(readFile(local("report.pdf")), QByteArray("first"));
    QCOMPARE(readFile(local("report.pd_")), QByteArray("second"));
    QCOMPARE(readFile(local("report (2).pd_")), QByteArray("third"));
}

QTEST_GUILESS_MAIN(tst_RenamedCopies)
#include "tst_renamedcopies.moc"
