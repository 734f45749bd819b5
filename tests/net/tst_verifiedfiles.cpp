/*
 * Runs batches of downloads from an in-process HTTP server into a temporary directory and compares
 * what is left on disk, the log lines, the summary counters and the requests the server saw. A
 * test sets up routes and m_settings first, then calls run(), which hands both queue and settings
 * to a BatchRun and blocks until it has finished. servePage() does two jobs that belong together:
 * it serves the directory page and tells the settings which links that page held. Expected
 * contents are recomputed from names by bytes() rather than stored. Server, directory, queue and
 * settings are made anew before each test, while the log directory is shared.
 */
#include "core/TransferRules.h"
#include "net/BatchRun.h"
#include "net/LocalCopy.h"
#include "net/TransferQueue.h"

#include "TestFiles.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using TestFiles::readFile;

namespace {

// Neither the address nor the text is escaped, so a link must already be fit for an HTML
// attribute; hostileNamesInAList passes its odd name percent-encoded for that reason.
QByteArray listing(const QStringList &links)
{
    QByteArray html = "<html><body><h1>Index</h1>\n";
    for (const QString &link : links)
        html += "<a href=\"" + link.toUtf8() + "\">" + link.toUtf8() + "</a>\n";
    return html + "</body></html>";
}

// The name comes first and a pattern that depends on its length fills the rest, so files of
// different names differ and a test can compute the same bytes again. For "a" the result is 'a',
// then 1, 32, 63 and so on up to 3000 bytes. A name already longer than `size` comes back whole,
// not cut.
QByteArray bytes(const QString &name, int size = 3000)
{
    QByteArray b = name.toUtf8();
    for (int i = 0; b.size() < size; ++i)
        b.append(char((i * 31 + name.size()) & 0xFF));
    return b;
}

// Changes the lowest bit of the middle byte, index 1500 of 3000. The length stays the same, so a
// size check cannot notice it and a checksum must. The argument is a copy, so the caller's bytes
// stay intact; it must not be empty, as there would be no byte to flip.
QByteArray flipped(QByteArray b)
{
    b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01);
    return b;
}

QByteArray hex(const QByteArray &b, QCryptographicHash::Algorithm a)
{
    return QCryptographicHash::hash(b, a).toHex();
}

// Whole seconds, the resolution of an HTTP date, so the result can be compared directly with a
// Last-Modified time. -1 means the file could not be examined.
qint64 mtimeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : -1;
}

} // namespace

// Files checked against the sums their directory publishes, and local copies brought up to
// date: a batch run against the in-process server, as a user's batch runs.
class tst_VerifiedFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // files or requests of the one before.
    void init();
    void cleanup();
    void sumsInEveryForm_data();
    void sumsInEveryForm();
    void listCoversSomeFilesOnly();
    void hostileNamesInAList();
    void resumedFileVerified();
    void unlistedDirectoryAskedWhenWanted();
    void secondRunFetchesOnlyWhatChanged();
    void withoutLastModifiedSizesDecide();
    void serverTimesCanBeLeft();

private:
    BatchRun::Summary run(const QList<BatchRun::Item> &items);
    // The link serves as the first two fields, and its last segment, percent-decoded, as the
    // third: "s/a%20b.bin" gives "a b.bin". The flag is false for a single file; the directory
    // tree in secondRunFetchesOnlyWhatChanged sets it to true.
    BatchRun::Item file(const QString &link) const
    {
        return {link, link, QUrl::fromPercentEncoding(link.section('/', -1).toUtf8()), false};
    }
    // Times are replaced in the lines returned, which is why the expected texts read "at T".
    QStringList logLines() const { return TestFiles::logLinesWithoutTimes(logPath()); }
    QString logPath() const { return m_logDir.filePath(QStringLiteral("transfer.log")); }
    QString local(const QString &path) const { return m_dir->filePath(path); }
    // The page /s/ lists `links`; the batch is told so.
    void servePage(const QStringList &links)
    {
        m_server->route(QStringLiteral("/s/"), TestHttpServer::page(listing(links)));
        // Replaces the earlier list rather than adding to it. The links are resolved against the
        // page, so "a.bin" becomes the full address of /s/a.bin. A list of sums that no test
        // selects as an item is found through these entries.
        m_settings.listed.clear();
        for (const QString &link : links)
            m_settings.listed.append(m_server->url(QStringLiteral("/s/")).resolved(QUrl(link)));
    }
    // Counts since the server was made or since the last clearRequests().
    int asked(const QString &path) const { return int(m_server->requestedPaths().count(path)); }

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept apart from m_dir, so that the log never shows up where a test compares the whole
    // contents of the download directory. It lives as long as the test object, and the tests that
    // count log lines rely on openLog() beginning the file afresh.
    QTemporaryDir m_logDir;
    std::unique_ptr<TransferQueue> m_queue;
    BatchRun::Settings m_settings;
};

void tst_VerifiedFiles::init()
{
    m_server = std::make_unique<TestHttpServer>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = std::make_unique<TransferQueue>();
    m_queue->setStallTimeout(15000);
    m_queue->setRetryDelays(10, 50);
    m_queue->setMaxTransfers(4);
    // Starts from the defaults again: tests change retries, directory, listed, probeSums and
    // others, and such a change must not reach the next test.
    m_settings = BatchRun::Settings();
    m_settings.directory = m_dir->path();
    m_settings.atOnce = 4;
    m_settings.retries = 3;
    m_settings.tree.timeoutMs = 15000;
}

// The queue goes first, while the directory it writes to and the server it talks to still exist.
void tst_VerifiedFiles::cleanup()
{
    m_queue.reset();
    m_dir.reset();
    m_server.reset();
}

// Runs the items to the end and returns the summary. m_settings is read here, when the BatchRun is
// built, so a test must have finished changing it. On a time-out the test is marked as failed and
// the summary comes back with its default values.
BatchRun::Summary tst_VerifiedFiles::run(const QList<BatchRun::Item> &items)
{
    BatchRun run(m_queue.get(), m_settings);
    run.openLog(logPath(), items.size());
    BatchRun::Summary summary;
    int finished = 0;
    // Connected before start(), so that a batch that finishes early is not missed.
    connect(&run, &BatchRun::finished, this, [&](const BatchRun::Summary &s) {
        summary = s;
        ++finished;
    });
    run.start(items, m_server->url(QStringLiteral("/")));
    // On failure the QTRY macro executes a plain return, which does not compile in a function that
    // returns a Summary; the lambda gives it a void function to leave. The caller carries on after
    // a time-out.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 60000); }();
    return summary;
}

// Eleven ways to publish a sum, each with an intact and a damaged file, and one more row in which
// the damaged file is not kept: 23 rows.
void tst_VerifiedFiles::sumsInEveryForm_data()
{
    QTest::addColumn<QString>("sumsName"); // beside a.bin on the page; empty: none
    QTest::addColumn<QByteArray>("sums");
    QTest::addColumn<QByteArray>("header"); // "Name: value" on a.bin's response
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<bool>("corrupt"); // the server sends a.bin with one byte flipped
    QTest::addColumn<bool>("keepCorrupt");

    const QByteArray a = bytes(QStringLiteral("a"));
    // The sum of another file, placed first in one list, so that taking the first line instead of
    // the line with the right name would show as a mismatch.
    const QByteArray other = hex(bytes(QStringLiteral("x")), QCryptographicHash::Sha256);
    struct Form {
        const char *name;
        QString file;
        QByteArray text;
        QByteArray header;
        QString algorithm;
    };
    // The small differences are the point: two spaces or a space and an asterisk before the name,
    // a leading "./", a CRLF line end, a sum with neither name nor newline. Where the text holds
    // no name, the name of the sum file tells which file it covers. Repr-Digest wraps its base64
    // value in colons, Digest does not.
    const QList<Form> forms{
        {"SHA256SUMS",
         "SHA256SUMS",
         other + "  x.bin\n" + hex(a, QCryptographicHash::Sha256) + "  a.bin\n",
         {},
         "SHA-256"},
        {"SHA256SUMS binary mode",
         "SHA256SUMS",
         hex(a, QCryptographicHash::Sha256) + " *a.bin\n",
         {},
         "SHA-256"},
        {"SHA512SUMS in the BSD form",
         "SHA512SUMS",
         "SHA512 (a.bin) = " + hex(a, QCryptographicHash::Sha512) + "\n",
         {},
         "SHA-512"},
        {"SHA1SUMS", "SHA1SUMS", hex(a, QCryptographicHash::Sha1) + "  a.bin\n", {}, "SHA-1"},
        {"MD5SUMS", "MD5SUMS", hex(a, QCryptographicHash::Md5) + "  a.bin\r\n", {}, "MD5"},
        {"sha256sums.txt",
         "sha256sums.txt",
         hex(a, QCryptographicHash::Sha256) + "  ./a.bin\n",
         {},
         "SHA-256"},
        {"a.bin.sha256 beside it",
         "a.bin.sha256",
         hex(a, QCryptographicHash::Sha256) + "\n",
         {},
         "SHA-256"},
        {"a.bin.sha512 beside it",
         "a.bin.sha512",
         hex(a, QCryptographicHash::Sha512) + "  a.bin\n",
         {},
         "SHA-512"},
        {"a.bin.md5 beside it", "a.bin.md5", hex(a, QCryptographicHash::Md5), {}, "MD5"},
        {"Repr-Digest",
         QString(),
         {},
         "Repr-Digest: sha-256=:" +
             QCryptographicHash::hash(a, QCryptographicHash::Sha256).toBase64() + ":",
         "SHA-256"},
        {"Digest",
         QString(),
         {},
         "Digest: SHA-512=" + QCryptographicHash::hash(a, QCryptographicHash::Sha512).toBase64(),
         "SHA-512"},
    };
    for (const Form &f : forms) {
        QTest::addRow("%s, match", f.name)
            << f.file << f.text << f.header << f.algorithm << false << true;
        // The sum stays that of the intact file; only the body sent differs.
        QTest::addRow("%s, one byte flipped", f.name)
            << f.file << f.text << f.header << f.algorithm << true << true;
    }
    QTest::addRow("one byte flipped, dropped")
        << "SHA256SUMS" << hex(a, QCryptographicHash::Sha256) + "  a.bin\n"
        << QByteArray() << "SHA-256" << true << false;
}

void tst_VerifiedFiles::sumsInEveryForm()
{
    QFETCH(QString, sumsName);
    QFETCH(QByteArray, sums);
    QFETCH(QByteArray, header);
    QFETCH(QString, algorithm);
    QFETCH(bool, corrupt);
    QFETCH(bool, keepCorrupt);

    const QByteArray a = bytes(QStringLiteral("a"));
    const QByteArray served = corrupt ? flipped(a) : a;
    TestHttpServer::Response response = TestHttpServer::file(served);
    if (!header.isEmpty()) {
        // Split at the first colon only, because a Repr-Digest value contains colons of its own.
        const qsizetype colon = header.indexOf(':');
        response.headers.append({header.left(colon), header.mid(colon + 1).trimmed()});
    }
    m_server->route(QStringLiteral("/s/a.bin"), response);
    QStringList links{QStringLiteral("a.bin")};
    if (!sumsName.isEmpty()) {
        m_server->route(QStringLiteral("/s/") + sumsName, TestHttpServer::file(sums, "text/plain"));
        links << sumsName;
    }
    servePage(links);
    m_settings.keepCorrupt = keepCorrupt;

    // Watching begins before the run, so that even a brief appearance of a.bin would be recorded.
    TestFiles::FileChanges changes(m_dir->path());
    QVERIFY(changes.isValid());
    const BatchRun::Summary s = run({file(QStringLiteral("s/a.bin"))});
    const QStringList lines = logLines();
    if (!sumsName.isEmpty())
        QCOMPARE(asked(QStringLiteral("/s/") + sumsName), 1); // once, and not selected
    if (!corrupt) {
        QCOMPARE(readFile(local("a.bin")), a);
        QCOMPARE(asked(QStringLiteral("/s/a.bin")), 1);
        QCOMPARE(s.stats.TotalVerified, 1);
        QCOMPARE(s.stats.TotalMismatches, 0);
        QCOMPARE(s.stats.TotalErrors, 0);
        QVERIFY2(
            lines.contains(
                QStringLiteral("Copying file s/a.bin COMPLETED at T (verified %1)").arg(algorithm)),
            qPrintable(lines.join('\n')));
        QVERIFY(s.report.contains(QLatin1String("Files verified   : 1\r\nChecksum errors  : 0")));
        return;
    }
    // Never under its name, not even for a moment; tried once more from its first byte.
    QCOMPARE(changes.changesOf(QStringLiteral("a.bin")), QStringList());
    QVERIFY(!QFile::exists(local("a.bin")));
    // Two requests although three retries are allowed: a mismatch is tried again once, then given
    // up. The log still counts that attempt as "1 of 3".
    QCOMPARE(asked(QStringLiteral("/s/a.bin")), 2);
    for (const TestHttpServer::Request &r : m_server->requests())
        QVERIFY(r.header("Range").isEmpty());
    QCOMPARE(QFile::exists(local("a.bin.corrupt")), keepCorrupt);
    if (keepCorrupt)
        QCOMPARE(readFile(local("a.bin.corrupt")), served);
    // Compares the whole directory, so a partial file left under some other name would fail here
    // as well.
    QCOMPARE(TestFiles::everything(m_dir->path()),
             keepCorrupt ? QStringList{"a.bin.corrupt"} : QStringList{});
    QCOMPARE(s.stats.TotalVerified, 0);
    // Counts files, not attempts: both downloads had the wrong sum, yet this is 1.
    QCOMPARE(s.stats.TotalMismatches, 1);
    QCOMPARE(s.stats.TotalErrors, 1);
    QCOMPARE(s.notCopied, 1);
    QVERIFY(s.report.contains(QLatin1String("Files verified   : 0\r\nChecksum errors  : 1")));
    const QString mismatch = algorithm + QStringLiteral(" mismatch: ");
    QCOMPARE(lines
                 .filter(QRegularExpression(
                     QStringLiteral("^Copying file s/a.bin RETRY 1 of 3 at T \\(") +
                     QRegularExpression::escape(mismatch)))
                 .size(),
             1);
    // This filter takes a plain string, so the parenthesis needs no escape, unlike in the pattern
    // above.
    const QStringList failed =
        lines.filter(QStringLiteral("Copying file s/a.bin FAILED at T (") + mismatch);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().endsWith(QLatin1String("; kept as a.bin.corrupt)")), keepCorrupt);
    QCOMPARE(lines.last(), QStringLiteral("1 file not copied"));
}

void tst_VerifiedFiles::listCoversSomeFilesOnly()
{
    const QByteArray a = bytes(QStringLiteral("a")), b = bytes(QStringLiteral("b")),
                     c = bytes(QStringLiteral("c"));
    m_server->route(QStringLiteral("/s/a.bin"), TestHttpServer::file(a));
    m_server->route(QStringLiteral("/s/b.bin"), TestHttpServer::file(b));
    m_server->route(QStringLiteral("/s/c.bin"), TestHttpServer::file(flipped(c)));
    m_server->route(QStringLiteral("/s/SHA256SUMS"),
                    TestHttpServer::file(hex(a, QCryptographicHash::Sha256) + "  a.bin\n" +
                                         hex(c, QCryptographicHash::Sha256) + "  c.bin\n"));
    servePage({"SHA256SUMS", "a.bin", "b.bin", "c.bin"});
    m_settings.retries = 0; // a mismatch is tried again only where retries are allowed
    const BatchRun::Summary s = run({file("s/a.bin"), file("s/b.bin"), file("s/c.bin")});
    QCOMPARE(readFile(local("a.bin")), a);
    QCOMPARE(readFile(local("b.bin")), b);
    QVERIFY(!QFile::exists(local("c.bin")));
    QCOMPARE(asked(QStringLiteral("/s/c.bin")), 1);
    QCOMPARE(asked(QStringLiteral("/s/SHA256SUMS")), 1);
    const QStringList lines = logLines();
    QVERIFY(
        lines.contains(QStringLiteral("Copying file s/a.bin COMPLETED at T (verified SHA-256)")));
    // A file no list covers is copied as ever.
    QVERIFY(lines.contains(QStringLiteral("Copying file s/b.bin COMPLETED at T")));
    QCOMPARE(s.stats.TotalFiles, 2);
    QCOMPARE(s.stats.TotalVerified, 1);
    QCOMPARE(s.stats.TotalMismatches, 1);
    QCOMPARE(s.stats.TotalErrors, 1);
}

void tst_VerifiedFiles::hostileNamesInAList()
{
    // A list names files elsewhere and files with odd names: the odd ones are its own files,
    // the others cover nothing, and no name in it is ever a path.
    const QString odd = QStringLiteral("we ird (1) \u00fc;#.bin");
    const QByteArray o = bytes(odd), a = bytes(QStringLiteral("a")), n = bytes(QStringLiteral("n"));
    m_server->route(QStringLiteral("/s/") + odd, TestHttpServer::file(o));
    m_server->route(QStringLiteral("/s/a.bin"), TestHttpServer::file(a));
    m_server->route(QStringLiteral("/s/n.bin"), TestHttpServer::file(n));
    // 64 hex digits, the right length for SHA-256, so the lines count as well formed. Were one of
    // them applied to a.bin or n.bin, that file would end as a mismatch.
    const QByteArray wrong = QByteArray(64, 'a');
    // The line starting with a backslash uses the escaped form of sha256sum: its name is "n.bin"
    // followed by a newline, a different file from n.bin. The real n.bin is covered by the last
    // line. That leaves two verified files, n.bin and the odd one, while a.bin is copied without a
    // check.
    m_server->route(QStringLiteral("/s/SHA256SUMS"),
                    TestHttpServer::file(wrong + "  ../a.bin\n" + wrong + "  /tmp/a.bin\n" + wrong +
                                         "  sub/a.bin\n" + wrong + "  ../../n.bin\n" +
                                         hex(o, QCryptographicHash::Sha256) + "  " + odd.toUtf8() +
                                         "\n\\" + wrong + "  n.bin\\n\n" +
                                         hex(n, QCryptographicHash::Sha256) + " *n.bin\n"));
    // Encoded for the link, since a bare '#' would begin a fragment and cut the name short; the
    // list itself holds the name as plain UTF-8.
    const QString oddLink = QString::fromLatin1(QUrl::toPercentEncoding(odd));
    servePage({"SHA256SUMS", "a.bin", oddLink, "n.bin"});
    // The chosen directory one level down: nothing may appear beside it.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("chosen")));
    const QString outside = m_dir->path();
    m_settings.directory = local(QStringLiteral("chosen"));
    const BatchRun::Summary s = run({file("s/a.bin"), file("s/" + oddLink), file("s/n.bin")});
    const QDir chosen(m_settings.directory);
    QCOMPARE(readFile(chosen.filePath("a.bin")), a);
    QCOMPARE(readFile(chosen.filePath(odd)), o);
    QCOMPARE(readFile(chosen.filePath("n.bin")), n);
    QCOMPARE(TestFiles::everything(chosen.path()), (QStringList{"a.bin", "n.bin", odd}));
    QCOMPARE(TestFiles::everything(outside), QStringList{"chosen"});
    QCOMPARE(s.stats.TotalVerified, 2);
    QCOMPARE(s.stats.TotalErrors, 0);
    const QStringList lines = logLines();
    QVERIFY(lines.contains(QStringLiteral("Copying file s/a.bin COMPLETED at T")));
    QVERIFY(lines.contains(
        QStringLiteral("Copying file s/%1 COMPLETED at T (verified SHA-256)").arg(odd)));
}

void tst_VerifiedFiles::resumedFileVerified()
{
    // Cut after 300 KB the first time; the rest asked for with a range. The kept part is
    // hashed once when it is taken up, the rest as it arrives.
    constexpr qint64 size = 3'000'000;
    int served = 0;
    m_server->route(QStringLiteral("/s/big.bin"), [&](const TestHttpServer::Request &) {
        TestHttpServer::Response r = TestHttpServer::generated(size);
        r.ranges = true;
        // The same tag on both replies marks the second as the rest of the same file, so the kept
        // part may be continued.
        r.headers.append({QByteArray("ETag"), QByteArray("\"v1\"")});
        // Only the first reply is cut; the second runs to its end.
        if (served++ == 0)
            r.dropAfter = 300'000;
        return r;
    });
    m_server->route(
        QStringLiteral("/s/big.bin.sha256"),
        TestHttpServer::file(TestHttpServer::generatedSha256(size).toHex() + "  big.bin\n"));
    servePage({"big.bin", "big.bin.sha256"});
    const BatchRun::Summary s = run({file("s/big.bin")});
    QCOMPARE(served, 2);
    // Bytes 0 to 299,999 were kept, so the range starts at 300000. The published sum covers the
    // whole file, so it can only match if both parts entered the hash in order.
    QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=300000-"));
    QCOMPARE(QFileInfo(local("big.bin")).size(), size);
    QCOMPARE(s.stats.TotalVerified, 1);
    QVERIFY(logLines().contains(
        QStringLiteral("Copying file s/big.bin COMPLETED at T (verified SHA-256)")));
}

void tst_VerifiedFiles::unlistedDirectoryAskedWhenWanted()
{
    // No page listed the directory: its common lists are asked for only where wanted.
    const QByteArray a = bytes(QStringLiteral("a"));
    m_server->route(QStringLiteral("/s/a.bin"), TestHttpServer::file(a));
    m_server->route(QStringLiteral("/s/MD5SUMS"),
                    TestHttpServer::file(hex(a, QCryptographicHash::Md5) + "  a.bin\n"));
    // servePage() was not called, so m_settings.listed is empty, and the MD5SUMS on the server
    // goes unnoticed.
    BatchRun::Summary s = run({file("s/a.bin")});
    QCOMPARE(m_server->requestedPaths(), QStringList{"/s/a.bin"});
    QCOMPARE(s.stats.TotalVerified, 0);

    // Without this the second run would meet the file of the first one instead of downloading it
    // anew.
    QFile::remove(local("a.bin"));
    m_server->clearRequests();
    m_settings.probeSums = true;
    s = run({file("s/a.bin")});
    QStringList asked = m_server->requestedPaths();
    // Sorted because requests running side by side arrive in no fixed order; capitals sort before
    // "a.bin". Three of the four lists have no route here, and a list that cannot be had is not
    // counted as an error.
    std::sort(asked.begin(), asked.end());
    QCOMPARE(asked, (QStringList{"/s/MD5SUMS", "/s/SHA1SUMS", "/s/SHA256SUMS", "/s/SHA512SUMS",
                                 "/s/a.bin"}));
    QCOMPARE(s.stats.TotalVerified, 1);
    QCOMPARE(s.stats.TotalErrors, 0);
}

void tst_VerifiedFiles::secondRunFetchesOnlyWhatChanged()
{
    // A tree of 100 files in 4 directories; between the runs 3 files change on the server.
    constexpr int files = 100;
    // Thirty days back, so that even the times moved on by a day later in the test still lie in
    // the past.
    const qint64 base = QDateTime::currentSecsSinceEpoch() - 86400 * 30;
    QHash<QString, QByteArray> content;
    QHash<QString, qint64> modified;
    QHash<QString, int> full; // 200s sent per file
    int notModified = 0;
    QStringList dirs;
    for (int d = 0; d < 4; ++d) {
        QStringList links{"../"};
        // File i lands in directory i % 4, so f57 is in d1 and f99 in d3; the paths picked for the
        // change below depend on this.
        for (int i = d; i < files; i += 4) {
            const QString name = QStringLiteral("f%1.dat").arg(i);
            const QString path = QStringLiteral("/t/d%1/%2").arg(d).arg(name);
            content[path] = bytes(path, 500 + i);
            modified[path] = base + i * 60;
            links << name;
            // The path is copied because it ends with this loop step. The tables are captured by
            // reference, so the handler serves the new contents and times once the test has
            // changed them.
            m_server->route(path, [&, path](const TestHttpServer::Request &r) {
                const qint64 since = LocalCopy::httpTime(r.header("If-Modified-Since"));
                // Equal times count as unchanged: the client sends back the very time it was given
                // as Last-Modified and stored on the file. A negative value stands for a request
                // without a usable date, which gets the full file.
                if (since >= 0 && modified[path] <= since) {
                    ++notModified;
                    return TestHttpServer::status(304);
                }
                ++full[path];
                TestHttpServer::Response resp = TestHttpServer::file(content[path]);
                resp.headers.append({"Last-Modified", LocalCopy::httpDate(modified[path])});
                resp.keepAlive = true;
                return resp;
            });
        }
        m_server->route(QStringLiteral("/t/d%1/").arg(d), TestHttpServer::page(listing(links)));
        dirs << QStringLiteral("d%1/").arg(d);
    }
    m_server->route(QStringLiteral("/t/"), TestHttpServer::page(listing(dirs)));
    const BatchRun::Item tree{"t/", "t/", "t/", true};

    m_settings.existing = TransferRules::Policy::Newer;
    BatchRun::Summary s = run({tree});
    QCOMPARE(s.stats.TotalFiles, files);
    QCOMPARE(full.size(), files);
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QString path = local(it.key().mid(1));
        QCOMPARE(readFile(path), it.value());
        QCOMPARE(mtimeOf(path), modified[it.key()]); // the server's time
    }

    // Each of the three gets a time one day later and 700 bytes instead of 504, 557 and 599, so
    // the server answers 200 where the other 97 get 304.
    const QStringList changed{"/t/d0/f4.dat", "/t/d1/f57.dat", "/t/d3/f99.dat"};
    for (const QString &path : changed) {
        content[path] = bytes(path + "v2", 700);
        modified[path] += 86400;
    }
    full.clear();
    m_server->clearRequests();
    s = run({tree});
    QCOMPARE(full.size(), 3);
    for (const QString &path : changed)
        QCOMPARE(full.value(path), 1);
    // notModified is not reset between the runs, so this also shows that the first run drew no 304
    // at all.
    QCOMPARE(notModified, files - 3);
    QCOMPARE(s.stats.TotalFiles, 3);
    QCOMPARE(s.stats.TotalUnchanged, files - 3);
    QCOMPARE(s.stats.TotalErrors, 0);
    QCOMPARE(s.notCopied, 0);
    QVERIFY(s.report.contains(QLatin1String("Files unchanged  : 97")));
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QString path = local(it.key().mid(1));
        QCOMPARE(readFile(path), it.value());
        QCOMPARE(mtimeOf(path), modified[it.key()]);
    }
    const QStringList lines = logLines();
    QCOMPARE(lines.filter(QStringLiteral(" SKIPPED at T (unchanged)")).size(), files - 3);
    QVERIFY(lines.contains(QStringLiteral("Copying file t/d0/f0.dat SKIPPED at T (unchanged)")));
    QVERIFY(lines.contains(QStringLiteral("Copying file t/d1/f57.dat COMPLETED at T")));
    QCOMPARE(lines.last(), QStringLiteral("All files copied"));
    // The request carried the local file's time.
    for (const TestHttpServer::Request &r : m_server->requests())
        if (r.path.endsWith(QLatin1String(".dat")))
            QVERIFY(!r.header("If-Modified-Since").isEmpty());
}

// same.bin holds 3000 bytes on both sides and is left alone although the contents differ;
// grown.bin has 3 bytes here against 4000 on the server and is fetched.
void tst_VerifiedFiles::withoutLastModifiedSizesDecide()
{
    // A server that gives no time and ignores the question: the sizes decide, and a file of
    // another size replaces the old one in one step.
    const QByteArray same = bytes(QStringLiteral("same")), grown = bytes(QStringLiteral("g"), 4000);
    m_server->route(QStringLiteral("/s/same.bin"), TestHttpServer::file(same));
    m_server->route(QStringLiteral("/s/grown.bin"), TestHttpServer::file(grown));
    QFile f(local("same.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(same.size(), 'x')); // the same size: taken for the same file
    f.close();
    QFile g(local("grown.bin"));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write("old");
    g.close();
    m_settings.existing = TransferRules::Policy::Newer;
    // Created after the old files are written, so that it records the changes of the run alone.
    TestFiles::FileChanges changes(m_dir->path());
    const BatchRun::Summary s = run({file("s/same.bin"), file("s/grown.bin")});
    QCOMPARE(readFile(local("same.bin")), QByteArray(same.size(), 'x'));
    QCOMPARE(readFile(local("grown.bin")), grown);
    // A single rename means that the new bytes were written under another name and moved over the
    // old file when complete; the old one was never opened for writing or removed first.
    QCOMPARE(changes.changesOf(QStringLiteral("grown.bin")), QStringList{"renamed"});
    QVERIFY(changes.changesOf(QStringLiteral("same.bin")).isEmpty());
    QCOMPARE(s.stats.TotalUnchanged, 1);
    QCOMPARE(s.stats.TotalFiles, 1);
    QCOMPARE(s.stats.TotalErrors, 0);
}

void tst_VerifiedFiles::serverTimesCanBeLeft()
{
    const qint64 then = 1'600'000'000;
    for (const bool keep : {true, false}) {
        TestHttpServer::Response r = TestHttpServer::file("x");
        r.headers.append({"Last-Modified", LocalCopy::httpDate(then)});
        m_server->route(QStringLiteral("/s/t.bin"), r);
        // The second round must download again, not find the file of the first. In the first round
        // there is nothing to remove, which does no harm.
        QFile::remove(local("t.bin"));
        m_settings.keepServerTime = keep;
        run({file("s/t.bin")});
        QCOMPARE(readFile(local("t.bin")), QByteArray("x"));
        // Tests both directions: with the setting on, the times must be equal; with it off, they
        // must differ, the file then having the time at which it was written.
        QCOMPARE(mtimeOf(local("t.bin")) == then, keep);
    }
}

QTEST_GUILESS_MAIN(tst_VerifiedFiles)
#include "tst_verifiedfiles.moc"
