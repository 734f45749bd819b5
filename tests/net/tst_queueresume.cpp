// The transfer queue resuming broken files, without any window: the part kept where a file
// stopped, asked for again only when it still fits the server's file, otherwise started
// over, and never left behind by a cancel, against the in-process server.
#include "net/PartialDownload.h"
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TransferQueueFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

using TestFiles::everything;
using TestFiles::readFile;

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A disk that takes no file past `bytes` (the process's file size limit: a write past it
// fails with EFBIG, as one on a full disk fails with ENOSPC), for as long as it lives.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_signal)(int);
    bool m_set = false;
};

} // namespace

class tst_QueueResume final : public QObject, protected TransferQueueFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void contentRangeAgainstKept_data();
    void contentRangeAgainstKept();
    void resumeAfterDrop_data();
    void resumeAfterDrop();
    void resumeStartsOver_data();
    void resumeStartsOver();
    void keptForALaterQueue();
    void killedWhileReceiving();
    void partWithoutValidatorIsNotKept();
    void partOfAnotherUrlIsDiscarded();
    void cancelDiscardsTheKeptPart();
    void descriptionNeverThroughALink_data();
    void descriptionNeverThroughALink();
    void partLongerThanItsRange_data();
    void partLongerThanItsRange();
    void writeFailureKeepsThePart_data();
    void writeFailureKeepsThePart();

private:
    // /f.bin, whose first answer drops after `kept` bytes (a part with a validator is left);
    // after that a request without Range gets the whole file, and one with Range what
    // `part` answers.
    void routeDroppedThenPart(const QByteArray &bytes, qint64 kept, std::function<Response()> part);
    // Runs /f.bin to its end: the file must come out as `bytes`, alone in the directory.
    // The number of bytes the finished file was resumed from, or -1 after a failed check.
    qint64 copyWhole(const QByteArray &bytes);
};

void tst_QueueResume::init()
{
    QVERIFY(openDirectoryAndServer());
}

void tst_QueueResume::cleanup()
{
    releaseDirectoryAndServer();
}

void tst_QueueResume::routeDroppedThenPart(const QByteArray &bytes, qint64 kept,
                                           std::function<Response()> part)
{
    auto asked = std::make_shared<int>(0);
    m_server->route(QStringLiteral("/f.bin"), [=](const Request &req) {
        if ((*asked)++ == 0) {
            Response r = staticFile(bytes, "\"v1\"");
            r.dropAfter = kept;
            return r;
        }
        if (req.header("Range").isEmpty())
            return staticFile(bytes, "\"v1\"");
        return part();
    });
}

qint64 tst_QueueResume::copyWhole(const QByteArray &bytes)
{
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"), 1));
    [&] {
        QVERIFY(waitIdle(queue));
        QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
        QCOMPARE(QFileInfo(local("f.bin")).size(), bytes.size());
        QCOMPARE(readFile(local("f.bin")), bytes);
        QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=60000-"));
        QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
    }();
    if (QTest::currentTestFailed())
        return -1;
    return rec.results.at(id).resumedFrom;
}

void tst_QueueResume::contentRangeAgainstKept_data()
{
    QTest::addColumn<qint64>("shift"); // where the part starts, from the bytes kept
    QTest::addColumn<bool>("appended");
    QTest::addRow("far before") << qint64(-59000) << false;
    QTest::addRow("one byte before") << qint64(-1) << false;
    QTest::addRow("at the bytes kept") << qint64(0) << true;
    QTest::addRow("one byte after") << qint64(1) << false;
    QTest::addRow("far after") << qint64(50000) << false;
}

// A 206 continues a kept part only when it starts exactly at its end; any other start
// (which appended would shift or lose bytes) starts the file over.
void tst_QueueResume::contentRangeAgainstKept()
{
    QFETCH(qint64, shift);
    QFETCH(bool, appended);
    const qint64 size = 200'000;
    const qint64 kept = 60'000;
    const QByteArray bytes = TestHttpServer::generatedData(3, size);
    routeDroppedThenPart(bytes, kept, [=] {
        const qint64 from = kept + shift;
        Response r = TestHttpServer::file(bytes.mid(from));
        r.status = 206;
        r.headers.append(field("ETag", "\"v1\""));
        r.headers.append(field("Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                    QByteArray::number(size - 1) + '/' +
                                                    QByteArray::number(size)));
        return r;
    });
    const qint64 resumedFrom = copyWhole(bytes);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(resumedFrom, appended ? kept : 0);
    QCOMPARE(m_server->requests().size(), appended ? 2 : 3);
}

void tst_QueueResume::resumeAfterDrop_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("ifRange"); // what the second request names
    const QByteArray date = "Tue, 15 Nov 1994 12:45:26 GMT";
    QTest::addRow("strong ETag") << QByteArray("\"abc-1\"") << date << QByteArray("\"abc-1\"");
    QTest::addRow("weak ETag: the date") << QByteArray("W/\"abc-1\"") << date << date;
    QTest::addRow("no ETag: the date") << QByteArray() << date << date;
}

// A connection dropped at half the file: the next try asks for the rest and the file is
// whole, byte for byte; nothing is left beside it.
void tst_QueueResume::resumeAfterDrop()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, ifRange);
    const qint64 size = 300'000;
    const QByteArray bytes = TestHttpServer::generatedData(3, size);
    Response file = staticFile(bytes, etag);
    file.headers.append(field("Last-Modified", lastModified));
    int asked = 0;
    QStringList seenDuringWait;
    m_server->route(QStringLiteral("/big.bin"), [&](const Request &) {
        Response r = file;
        if (asked++ == 0)
            r.dropAfter = size / 2;
        else
            seenDuringWait = everything(m_dir->path());
        return r;
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/big.bin"), QStringLiteral("big.bin"), 2));
    QVERIFY(waitIdle(queue));

    const TransferQueue::Result &r = rec.results.at(id);
    QCOMPARE(r.outcome, Outcome::Completed);
    QCOMPARE(readFile(local("big.bin")), bytes);
    QCOMPARE(r.resumedFrom, size / 2);
    QCOMPARE(r.bytes, size);
    QCOMPARE(r.retries, 1);
    QCOMPARE(m_server->requests().size(), 2);
    QVERIFY(m_server->requests().at(0).header("Range").isEmpty());
    QCOMPARE(m_server->requests().at(1).header("Range"),
             "bytes=" + QByteArray::number(size / 2) + '-');
    QCOMPARE(m_server->requests().at(1).header("If-Range"), ifRange);
    QCOMPARE(m_server->requests().at(1).header("Accept-Encoding"), QByteArray("identity"));
    // While it waited the part was kept under a hidden name, never the target's, beside its
    // description.
    const QString part = PartialDownload::pathFor(local("big.bin"));
    QCOMPARE(seenDuringWait,
             (QStringList{QFileInfo(part).fileName(),
                          QFileInfo(PartialDownload::descriptionPath(part)).fileName()}));
    QCOMPARE(everything(m_dir->path()), QStringList{"big.bin"});
}

// A program killed while a file arrives leaves what reached the disk under the kept name,
// described (URL, validator) from the first write on: a fresh queue asks only for the rest.
// The kill is what is on the disk at that moment, copied aside while the server stalls.
void tst_QueueResume::killedWhileReceiving()
{
    const qint64 size = 1'000'000;
    const QByteArray bytes = TestHttpServer::generatedData(11, size);
    int asked = 0;
    m_server->route(QStringLiteral("/k.bin"), [&](const Request &) {
        Response r = staticFile(bytes, "\"k1\"");
        if (asked++ == 0)
            r.stallAfter = 700'000;
        return r;
    });
    const QString part = PartialDownload::pathFor(local("k.bin"));
    const QString description = PartialDownload::descriptionPath(part);
    // A description whose part is gone (deleted by hand) is written over before any byte
    // takes the part's name: it never describes the new part.
    QVERIFY(PartialDownload::writeDescription(part, "http://127.0.0.1:1/k.bin", "\"stale\""));
    QByteArray partBytes;
    QByteArray descriptionBytes;
    {
        TransferQueue queue;
        queue.enqueue(job(QStringLiteral("/k.bin"), QStringLiteral("k.bin")));
        // Whatever has been written is on the disk under the part's name.
        QTRY_VERIFY(QFileInfo(part).size() >= 256 * 1024);
        const auto kept = PartialDownload::read(part);
        QVERIFY(kept);
        QCOMPARE(kept->url, m_server->url(QStringLiteral("/k.bin")).toEncoded());
        QCOMPARE(kept->validator, QByteArray("\"k1\""));
        partBytes = readFile(part);
        descriptionBytes = readFile(description);
        QCOMPARE(partBytes, bytes.left(partBytes.size()));
        queue.cancelAll(); // the part goes: the kill is put back below
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(!QFileInfo::exists(description));
    }
    QVERIFY(writeBytes(part, partBytes));
    QVERIFY(writeBytes(description, descriptionBytes));

    TransferQueue fresh;
    Recorder rec(fresh);
    const auto id = fresh.enqueue(job(QStringLiteral("/k.bin"), QStringLiteral("k.bin")));
    QVERIFY(waitIdle(fresh));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(rec.results.at(id).resumedFrom, qint64(partBytes.size()));
    QCOMPARE(m_server->requests().last().header("Range"),
             "bytes=" + QByteArray::number(partBytes.size()) + '-');
    QCOMPARE(readFile(local("k.bin")), bytes);
    QCOMPARE(everything(m_dir->path()), QStringList{"k.bin"});
}

void tst_QueueResume::resumeStartsOver_data()
{
    QTest::addColumn<QString>("server"); // how the second answer differs
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("secondRange"); // the Range the last request sent
    QTest::addRow("ignores ranges (200)") << "no ranges" << 2 << "";
    QTest::addRow("the file changed (new ETag)") << "changed" << 2 << "";
    QTest::addRow("416") << "416" << 3 << "";
    QTest::addRow("a part from elsewhere") << "elsewhere" << 3 << "";
}

// Whatever does not fit what was kept starts the file over; the result is the file the
// server holds now, whole.
void tst_QueueResume::resumeStartsOver()
{
    QFETCH(QString, server);
    QFETCH(int, requests);
    const qint64 size = 200'000;
    const QByteArray before = TestHttpServer::generatedData(5, size);
    const QByteArray now = server == QLatin1String("changed")
                               ? TestHttpServer::generatedData(77, size + 1234)
                               : before;
    int asked = 0;
    m_server->route(QStringLiteral("/f.bin"), [&](const Request &req) {
        if (asked++ == 0) {
            Response r = staticFile(before, "\"v1\"");
            r.dropAfter = 60'000;
            return r;
        }
        if (server == QLatin1String("no ranges")) {
            Response r = staticFile(now, "\"v1\"");
            r.ranges = false;
            return r;
        }
        if (server == QLatin1String("changed"))
            return staticFile(now, "\"v2\"");
        if (!req.header("Range").isEmpty()) {
            if (server == QLatin1String("416")) {
                Response r = TestHttpServer::status(416);
                r.headers.append(field("Content-Range", "bytes */" + QByteArray::number(size)));
                return r;
            }
            // A part, but not the one asked for.
            Response r = TestHttpServer::file(now.mid(1000));
            r.status = 206;
            r.headers.append(field("ETag", "\"v1\""));
            r.headers.append(field("Content-Range", "bytes 1000-" + QByteArray::number(size - 1) +
                                                        '/' + QByteArray::number(size)));
            return r;
        }
        return staticFile(now, "\"v1\"");
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"), 1));
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(readFile(local("f.bin")), now);
    QCOMPARE(rec.results.at(id).resumedFrom, 0);
    QCOMPARE(rec.results.at(id).retries, 1); // starting over is no retry
    QCOMPARE(m_server->requests().size(), requests);
    QCOMPARE(m_server->requests().at(1).header("Range"), QByteArray("bytes=60000-"));
    QVERIFY(m_server->requests().last().header("Range").isEmpty() || requests == 2);
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

// A file that failed for good keeps what it received; a later queue (a later batch) asks
// only for the rest, and the part goes once the file is whole. An older file of the name is
// untouched until then.
void tst_QueueResume::keptForALaterQueue()
{
    const qint64 size = 250'000;
    const QByteArray bytes = TestHttpServer::generatedData(9, size);
    Response broken = staticFile(bytes);
    broken.dropAfter = 100'000;
    m_server->route(QStringLiteral("/f.bin"), broken);
    QFile old(local("f.bin"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older copy");
    old.close();
    {
        TransferQueue first;
        Recorder rec(first);
        const auto id = first.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
        QVERIFY(waitIdle(first));
        QCOMPARE(rec.results.at(id).outcome, Outcome::Failed);
        QVERIFY2(rec.results.at(id).reason.startsWith(QStringLiteral("Connection closed")),
                 qPrintable(rec.results.at(id).reason));
    }
    QCOMPARE(readFile(local("f.bin")), QByteArray("older copy"));
    const QStringList parts = keptParts();
    QCOMPARE(parts.size(), 1);
    const auto kept = PartialDownload::read(m_dir->filePath(parts.first()));
    QVERIFY(kept);
    QCOMPARE(kept->length, qint64(100'000));
    QCOMPARE(kept->validator, QByteArray("\"v1\""));
    QCOMPARE(kept->url, m_server->url(QStringLiteral("/f.bin")).toEncoded());

    m_server->route(QStringLiteral("/f.bin"), staticFile(bytes));
    TransferQueue second;
    Recorder rec(second);
    const auto id = second.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
    QVERIFY(waitIdle(second));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(rec.results.at(id).resumedFrom, qint64(100'000));
    QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=100000-"));
    QCOMPARE(readFile(local("f.bin")), bytes);
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

// Without a validator a part could not be checked later: nothing is kept, the next try
// asks for the whole file.
void tst_QueueResume::partWithoutValidatorIsNotKept()
{
    const QByteArray bytes = TestHttpServer::generatedData(1, 100'000);
    int asked = 0;
    QStringList seen;
    m_server->route(QStringLiteral("/f"), [&](const Request &) {
        Response r = staticFile(bytes, QByteArray());
        if (asked++ == 0)
            r.dropAfter = 50'000;
        else
            seen = everything(m_dir->path());
        return r;
    });
    TransferQueue queue;
    queue.setRetryDelays(10, 10);
    Recorder rec(queue);
    queue.enqueue(job(QStringLiteral("/f"), QStringLiteral("f.bin"), 1));
    QVERIFY(waitIdle(queue));
    QCOMPARE(seen, QStringList());
    QCOMPARE(m_server->requests().size(), 2);
    QVERIFY(m_server->requests().at(1).header("Range").isEmpty());
    QCOMPARE(readFile(local("f.bin")), bytes);
}

void tst_QueueResume::partOfAnotherUrlIsDiscarded()
{
    const QByteArray bytes = TestHttpServer::generatedData(2, 80'000);
    QVERIFY(keepPart(QStringLiteral("/one"), QStringLiteral("f.bin"), bytes, 30'000));
    m_server->route(QStringLiteral("/two"), staticFile(TestHttpServer::generatedData(4, 9000)));
    TransferQueue second;
    second.enqueue(job(QStringLiteral("/two"), QStringLiteral("f.bin")));
    QVERIFY(waitIdle(second));
    QVERIFY(m_server->requests().last().header("Range").isEmpty());
    QCOMPARE(readFile(local("f.bin")), TestHttpServer::generatedData(4, 9000));
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

// A job resumed from a kept part and then cancelled by the user: the part goes too.
void tst_QueueResume::cancelDiscardsTheKeptPart()
{
    const QByteArray bytes = TestHttpServer::generatedData(6, 200'000);
    QVERIFY(keepPart(QStringLiteral("/f"), QStringLiteral("f.bin"), bytes, 80'000));
    Response stalled = staticFile(bytes);
    stalled.stallAfter = 10'000;
    m_server->route(QStringLiteral("/f"), stalled);
    TransferQueue second;
    const auto id = second.enqueue(job(QStringLiteral("/f"), QStringLiteral("f.bin")));
    QTRY_VERIFY(second.progress(id).received > 80'000);
    QCOMPARE(second.progress(id).resumedFrom, qint64(80'000));
    second.cancel(id);
    QVERIFY(everything(m_dir->path()).isEmpty());
}

void tst_QueueResume::descriptionNeverThroughALink_data()
{
    QTest::addColumn<bool>("dangling"); // the link points to nothing yet
    QTest::addColumn<bool>("broken");   // the download breaks: the description stays
    QTest::addRow("to a file, completed") << false << false;
    QTest::addRow("to a file, kept") << false << true;
    QTest::addRow("dangling, completed") << true << false;
    QTest::addRow("dangling, kept") << true << true;
}

// A link put where a part's description goes (it may point anywhere, even outside the
// chosen directory) is replaced by the description, never written through.
void tst_QueueResume::descriptionNeverThroughALink()
{
    QFETCH(bool, dangling);
    QFETCH(bool, broken);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    if (!dangling)
        QVERIFY(writeBytes(victim, "precious\n"));
    const QString part = PartialDownload::pathFor(local("f.bin"));
    const QString description = PartialDownload::descriptionPath(part);
    QVERIFY(QFile::link(victim, description));
    // Large enough that bytes reach the disk (and with them the description) while it comes.
    const QByteArray bytes = TestHttpServer::generatedData(0, 600'000);
    Response file = staticFile(bytes, "\"v1\"");
    if (broken)
        file.dropAfter = 400'000;
    m_server->route(QStringLiteral("/f.bin"), file);
    TransferQueue queue;
    Recorder rec(queue);
    const auto id = queue.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
    QVERIFY(waitIdle(queue));
    QCOMPARE(rec.results.at(id).outcome, broken ? Outcome::Failed : Outcome::Completed);
    if (dangling)
        QVERIFY(!QFileInfo::exists(victim));
    else
        QCOMPARE(readFile(victim), QByteArray("precious\n"));
    QCOMPARE(everything(outside.path()), dangling ? QStringList() : QStringList{"victim.txt"});
    if (!broken) {
        QCOMPARE(readFile(local("f.bin")), bytes);
        QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
        return;
    }
    const QFileInfo info(description);
    QVERIFY(!info.isSymLink());
    QVERIFY(info.isFile());
    const auto kept = PartialDownload::read(part);
    QVERIFY(kept);
    QCOMPARE(kept->validator, QByteArray("\"v1\""));
    QCOMPARE(kept->length, qint64(400'000));
}

void tst_QueueResume::partLongerThanItsRange_data()
{
    QTest::addColumn<qint64>("extra"); // bytes after the range's last one
    QTest::addColumn<bool>("chunked"); // no Content-Length
    QTest::addRow("longer, its length said") << qint64(5000) << false;
    QTest::addRow("longer, chunked") << qint64(5000) << true;
    QTest::addRow("shorter, its length said") << qint64(-5000) << false;
}

// A 206 that starts at the bytes kept but whose body is not the range it names (by its
// Content-Length or by what arrives) is no part of the file: the file starts over and is
// never longer than the file.
void tst_QueueResume::partLongerThanItsRange()
{
    QFETCH(qint64, extra);
    QFETCH(bool, chunked);
    const qint64 size = 200'000;
    const qint64 kept = 60'000;
    const QByteArray bytes = TestHttpServer::generatedData(3, size);
    routeDroppedThenPart(bytes, kept, [=] {
        const QByteArray body = extra > 0 ? bytes.mid(kept) + QByteArray(extra, 'X')
                                          : bytes.mid(kept, size - kept + extra);
        Response r = TestHttpServer::file(body);
        r.status = 206;
        if (chunked)
            r.framing = Response::Chunked;
        r.headers.append(field("ETag", "\"v1\""));
        r.headers.append(field("Content-Range", "bytes 60000-199999/200000"));
        return r;
    });
    const qint64 resumedFrom = copyWhole(bytes);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(resumedFrom, 0);
    QCOMPARE(m_server->requests().size(), 3);
    QVERIFY(m_server->requests().at(2).header("Range").isEmpty());
}

void tst_QueueResume::writeFailureKeepsThePart_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("earlier"); // bytes kept from an earlier try (0: none)
    QTest::addColumn<qint64>("room");    // bytes the disk takes
    QTest::addRow("kept from an earlier try")
        << qint64(300'000) << qint64(100'000) << qint64(150'000);
    QTest::addRow("written in this try") << qint64(600'000) << qint64(0) << qint64(300'000);
}

// A disk that fills up fails the file at once (a retry would fail the same way) and loses
// only what did not reach it: the bytes written, earlier tries' too, stay as a part that a
// later copy finishes.
void tst_QueueResume::writeFailureKeepsThePart()
{
    QFETCH(qint64, size);
    QFETCH(qint64, earlier);
    QFETCH(qint64, room);
    const QByteArray bytes = TestHttpServer::generatedData(3, size);
    int asked = 0;
    m_server->route(QStringLiteral("/f.bin"), [&](const Request &) {
        Response r = staticFile(bytes, "\"v1\"");
        if (asked++ == 0 && earlier > 0)
            r.dropAfter = earlier;
        return r;
    });
    const QString part = PartialDownload::pathFor(local("f.bin"));
    if (earlier > 0) {
        TransferQueue first;
        first.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
        QVERIFY(waitIdle(first));
        QCOMPARE(QFileInfo(part).size(), earlier);
    }
    {
        FileSizeLimit full{rlim_t(room)};
        QVERIFY(full.isSet());
        TransferQueue queue;
        queue.setRetryDelays(10, 10);
        Recorder rec(queue);
        const auto id = queue.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin"), 2));
        QVERIFY(waitIdle(queue));
        const TransferQueue::Result &r = rec.results.at(id);
        QCOMPARE(r.outcome, Outcome::Failed);
        QVERIFY2(r.reason.startsWith(QStringLiteral("Cannot write ")) &&
                     r.reason.endsWith(QStringLiteral("File too large")),
                 qPrintable(r.reason));
        QCOMPARE(r.retries, 0);
        QVERIFY(rec.retries.empty());
    }
    QVERIFY(!QFileInfo::exists(local("f.bin")));
    const auto kept = PartialDownload::read(part);
    QVERIFY(kept);
    QCOMPARE(kept->length, room);
    QCOMPARE(kept->validator, QByteArray("\"v1\""));
    QCOMPARE(readFile(part), bytes.left(room));

    TransferQueue later;
    Recorder rec(later);
    const auto id = later.enqueue(job(QStringLiteral("/f.bin"), QStringLiteral("f.bin")));
    QVERIFY(waitIdle(later));
    QCOMPARE(rec.results.at(id).outcome, Outcome::Completed);
    QCOMPARE(rec.results.at(id).resumedFrom, room);
    QCOMPARE(m_server->requests().last().header("Range"),
             "bytes=" + QByteArray::number(room) + '-');
    QCOMPARE(readFile(local("f.bin")), bytes);
    QCOMPARE(everything(m_dir->path()), QStringList{"f.bin"});
}

QTEST_GUILESS_MAIN(tst_QueueResume)
#include "tst_queueresume.moc"
