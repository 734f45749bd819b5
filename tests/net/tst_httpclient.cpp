/*
 * Exercises HTTPClient against small servers started inside the test process, from plain pages and
 * redirects to time-outs, dropped connections, downloads to disk and TLS. A typical test gives a
 * TestHttpServer its routes, attaches a Recorder to a new client before the first GetDoc, waits
 * for the recorder's count of ended documents to rise, and then compares the recorded states, text
 * and errors with what the client itself answers. Tests that switch on blocking skip the wait,
 * because the document has ended when GetDoc returns. Two tests feed PageTextDecoder directly,
 * without a network. The transfer engine is one shared object, so its trusted certificates and
 * running transfers outlive a single test, and code that changes them has to put them back.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"

#include "core/SettingsStore.h"
#include "net/HTTPClient.h"
#include "net/PageTextDecoder.h"
#include "net/TransferEngine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const auto fileBytes = TestFiles::readFile;

using Outcome = HTTPClient::Outcome;

// Everything one client reports, in order.
struct Recorder {
    // The connections live as long as the client and hold this recorder's address, so a recorder
    // must stay where it was built and must not be copied or moved. Build it before the first
    // GetDoc: DocBegin, and for a refused address the whole sequence, is signalled inside that
    // call.
    explicit Recorder(HTTPClient &client)
    {
        QObject::connect(&client, &HTTPClient::DocOutput, &client,
                         [this](const HTTPClient::DocumentOutput &doc) {
                             docs.append(doc);
                             states.append(doc.State);
                             if (doc.State == HTTPClient::DocData)
                                 text += doc.GetData();
                             // The count that the tests wait on. It rises once per ended document,
                             // whether that document succeeded, failed or was cancelled.
                             if (doc.State == HTTPClient::DocEnd)
                                 ++ends;
                         });
        QObject::connect(&client, &HTTPClient::Error, &client,
                         [this](int number, const QString &description) {
                             numbers.append(number);
                             errors.append(description);
                             states.append(-1); // where the error came
                         });
        // The number that comes with the signal is ignored; the client's own wording is read at
        // that moment, which keeps short-lived states such as "Connected" in the history.
        QObject::connect(&client, &HTTPClient::StateChanged, &client,
                         [this, &client](int) { connection.append(client.StateText()); });
    }
    // Needs at least one recorded document, so it is called after an end has been seen.
    const HTTPClient::DocumentOutput &last() const { return docs.last(); }

    QList<HTTPClient::DocumentOutput> docs;
    QList<int> states; // document states, -1 for an error event
    QList<int> numbers;
    QStringList errors;
    QStringList connection;
    // Grows over all requests of one client and is not reset by a new document, so a test with
    // several requests must allow for the text of the earlier ones.
    QString text;
    int ends = 0;
};

// Document states without the repeats of Data, as a compact trace: "1 2 3 5".
QString trace(const QList<int> &states)
{
    // Just a Data state directly after another Data is dropped, because the number of blocks
    // depends on timing. Three Data blocks in a row leave one entry, while two ends in a row would
    // both show, so a doubled notification still fails the comparison.
    QStringList out;
    for (int s : states) {
        const QString item = s == -1 ? QStringLiteral("E") : QString::number(s);
        if (out.isEmpty() || out.last() != item || s != HTTPClient::DocData)
            out.append(item);
    }
    return out.join(QLatin1Char(' '));
}

// Feeds the file through the hash from the device instead of loading it whole. A file that cannot
// be opened gives an empty array, which equals no 32-byte digest, so the comparison fails.
QByteArray fileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// Resident memory of this process, from the second field of Linux's statm, which counts pages,
// here taken as 4096 bytes. A line starting "5000 1200" gives 1200 * 4096 = 4,915,200 bytes. If
// the file cannot be opened the result is 0.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() * 4096;
}

} // namespace

// Qt Test runs the private slots one after the other, and a slot ending in _data supplies the rows
// for the slot of the same name. A failed QCOMPARE or QVERIFY returns from the function it stands
// in, so clean-up that must happen regardless belongs in a destructor or scope guard.
class tst_httpclient final : public QObject
{
    Q_OBJECT

private slots:
    void pageArrivesWhole_data();
    void pageArrivesWhole();
    void beginIsSignalledInsideTheCall();
    void failedStatusIsAFailedDocument_data();
    void failedStatusIsAFailedDocument();
    void refusalEndsAtOnce();
    void redirects_data();
    void redirects();
    void timedOutIsNotCancelled();
    void cancelDuringStall();
    void newRequestEndsTheRunningOne();
    void droppedConnection_data();
    void droppedConnection();
    void connectionRefused();
    void invalidAddresses_data();
    void invalidAddresses();
    void pageText_data();
    void pageText();
    void decoderSplitsAnywhere();
    void decoderKeepsAByteOrderMarkInsideThePage();
    void pageBound_data();
    void pageBound();
    void largeFileStreamsToDisk();
    void failedFileLeavesNothing_data();
    void failedFileLeavesNothing();
    void unwritableOutputFile();
    void blockingKeepsEventsRunning();
    void https();
    void storedSettingsAreRestored();
};

void tst_httpclient::pageArrivesWhole_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<qint64>("expectedTotal");
    // 6 + 5000 + 7 = 5013 bytes. pageArrivesWhole builds the same body again, and the two must
    // stay equal because the expected totals are taken from this one.
    const QByteArray body = QByteArray("<html>") + QByteArray(5000, 'x') + "</html>";
    QTest::addRow("announced length")
        << int(TestHttpServer::Response::ContentLength) << 0 << qint64(body.size());
    // Neither chunked framing nor a body that runs until the connection closes announces a length,
    // so the total reported with the data is 0 in this row and the next.
    QTest::addRow("chunked") << int(TestHttpServer::Response::Chunked) << 700 << qint64(0);
    QTest::addRow("until close") << int(TestHttpServer::Response::CloseDelimited) << 700
                                 << qint64(0);
    QTest::addRow("slow pieces") << int(TestHttpServer::Response::ContentLength) << 1000
                                 << qint64(body.size());
}

void tst_httpclient::pageArrivesWhole()
{
    QFETCH(int, framing);
    QFETCH(int, chunkSize);
    QFETCH(qint64, expectedTotal);
    const QByteArray body = QByteArray("<html>") + QByteArray(5000, 'x') + "</html>";
    TestHttpServer server;
    TestHttpServer::Response r = TestHttpServer::page(body);
    r.framing = TestHttpServer::Response::Framing(framing);
    r.chunkSize = chunkSize;
    // A chunk size of 0 goes with no delay. With 700 the 5013 bytes make 8 pieces (7 * 700 + 113),
    // with 1000 they make 6, and the pause between them lets the data reach the client in several
    // blocks.
    r.chunkDelayMs = chunkSize ? 5 : 0;
    server.route(QStringLiteral("/dir/"), r);

    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url(QStringLiteral("/dir/")).toString());
    // Without blocking, GetDoc returns while the transfer is still running, and the rest happens
    // in the event loop that QTRY_COMPARE_WITH_TIMEOUT turns.
    QVERIFY(client.Busy());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);

    QCOMPARE(trace(rec.states), QStringLiteral("1 2 3 5"));
    QCOMPARE(rec.text, QString::fromLatin1(body));
    for (const auto &doc : rec.docs)
        if (doc.State == HTTPClient::DocData)
            QCOMPARE(doc.BytesTotal, expectedTotal);
    // Counts bytes of the body, not characters of text; the two agree here because the body is
    // plain ASCII.
    QCOMPARE(rec.last().BytesTransferred, qint64(body.size()));
    QCOMPARE(rec.last().Url, server.url(QStringLiteral("/dir/")));
    QVERIFY(!rec.last().ToFile);
    QVERIFY(!client.Busy());
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
    QCOMPARE(client.ErrorCount(), 0);
    QVERIFY(rec.errors.isEmpty());
    QCOMPARE(rec.connection.last(), QStringLiteral("Disconnected"));
    // Looked up in the history, since by now the client is back to "Disconnected".
    QVERIFY2(rec.connection.contains(QStringLiteral("Connected")),
             qPrintable(rec.connection.join(',')));
    QCOMPARE(server.requestedPaths(), QStringList{QStringLiteral("/dir/")});
    // Bytes as stored: a compressed answer would make the announced length a lie.
    QCOMPARE(server.requests().first().header("Accept-Encoding"), QByteArray("identity"));
}

void tst_httpclient::beginIsSignalledInsideTheCall()
{
    // A wait that starts after the call must find the new document begun, not the end
    // state that the previous document left.
    TestHttpServer server;
    server.route(QStringLiteral("/"), TestHttpServer::page("one"));
    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url().toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    client.GetDoc(server.url().toString());
    // No events run between the call and this line, so the state must have been signalled
    // synchronously. Were it queued, the last state here would still be the end of the first
    // document.
    QCOMPARE(rec.states.last(), int(HTTPClient::DocBegin));
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 2, 10000);
}

void tst_httpclient::failedStatusIsAFailedDocument_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    QTest::addRow("404") << 404 << QStringLiteral("HTTP 404 Not Found");
    QTest::addRow("500") << 500 << QStringLiteral("HTTP 500 Internal Server Error");
    QTest::addRow("403") << 403 << QStringLiteral("HTTP 403 Forbidden");
}

void tst_httpclient::failedStatusIsAFailedDocument()
{
    QFETCH(int, status);
    QFETCH(QString, description);
    TestHttpServer server;
    // The error page carries a link so that any of it reaching the recorder would show as text.
    server.route(QStringLiteral("/x"),
                 TestHttpServer::status(status, "<html><a href=\"error-page-link\">x</a></html>"));
    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url(QStringLiteral("/x")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);

    QCOMPARE(rec.errors, QStringList{description});
    // For a refused request the error number is the HTTP status itself.
    QCOMPARE(rec.numbers, QList<int>{status});
    // Neither the state for headers (2) nor the one for data (3) appears: the status turns the
    // document into a failed one before its content is reported.
    QCOMPARE(trace(rec.states), QStringLiteral("1 E 4 5"));
    QVERIFY2(rec.text.isEmpty(), "an error page is not the document");
    QCOMPARE(client.ErrorCount(), 1);
    // Error descriptions are counted from 1, not from 0.
    QCOMPARE(client.ErrorDescription(1), description);
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    QCOMPARE(client.LastErrorText(), description);
    QCOMPARE(rec.last().BytesTransferred, qint64(0));

    // The collection keeps errors until cleared.
    client.GetDoc(server.url(QStringLiteral("/x")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 2, 10000);
    // The second failure is added to the first, as a new GetDoc does not empty the collection;
    // that takes ClearErrors.
    QCOMPARE(client.ErrorCount(), 2);
    client.ClearErrors();
    QCOMPARE(client.ErrorCount(), 0);
}

// A refusal ends the document with its headers, whatever its body does; a short one is
// still read to its end on the side, so that the connection serves the next request.
void tst_httpclient::refusalEndsAtOnce()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::status(404, QByteArray(1000, 'e'));
    // Of the 1000 bytes announced just 10 are sent, so a client that waited for the whole body
    // would not finish.
    stalled.stallAfter = 10;
    server.route(QStringLiteral("/stalled"), stalled);
    TestHttpServer::Response missing = TestHttpServer::status(404, QByteArray(2000, 'e'));
    // Both this response and the next one must keep the connection open, or the single accepted
    // connection expected below could not come about.
    missing.keepAlive = true;
    // 2000 bytes in pieces of 500 with 20 ms between them: the body is still arriving when the
    // headers have already ended the document.
    missing.chunkSize = 500;
    missing.chunkDelayMs = 20; // the body comes after the headers
    server.route(QStringLiteral("/missing"), missing);
    TestHttpServer::Response next = TestHttpServer::file("next");
    next.keepAlive = true;
    server.route(QStringLiteral("/next"), next);

    HTTPClient client;
    // Time-out 2 is the one for silence; 0 switches it off, so no time-out can end the stalled
    // request in place of the refusal.
    client.setTimeout(2, 0);
    Recorder rec(client);
    client.GetDoc(server.url(QStringLiteral("/missing")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    QCOMPARE(rec.errors, QStringList{QStringLiteral("HTTP 404 Not Found")});
    QCOMPARE(trace(rec.states), QStringLiteral("1 E 4 5"));
    // Its rest arrives meanwhile; then the next request goes over the same connection.
    QTRY_COMPARE_WITH_TIMEOUT(TransferEngine::shared()->runningTransfers(), 0, 10000);
    client.GetDoc(server.url(QStringLiteral("/next")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 2, 10000);
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
    QCOMPARE(rec.text, QStringLiteral("next"));
    // Had the client closed the connection to get rid of the refused body, the second request
    // would have needed a new one and the count would be 2.
    QCOMPARE(server.acceptedConnections(), 1);

    // A body that never comes does not hold the document up (no time-out is set).
    client.GetDoc(server.url(QStringLiteral("/stalled")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 3, 10000);
    QCOMPARE(rec.errors.last(), QStringLiteral("HTTP 404 Not Found"));
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    QCOMPARE(server.requestedPaths(), (QStringList{"/missing", "/next", "/stalled"}));
}

void tst_httpclient::redirects_data()
{
    QTest::addColumn<QString>("start");
    // Decides which half of redirects() runs: with a path the request must succeed and end there,
    // without one it must fail with the text in the next column.
    QTest::addColumn<QString>("finalPath"); // empty: the request fails
    QTest::addColumn<QString>("error");
    QTest::addRow("chain") << QStringLiteral("/a") << QStringLiteral("/c/") << QString();
    QTest::addRow("relative location")
        << QStringLiteral("/rel") << QStringLiteral("/c/") << QString();
    QTest::addRow("loop") << QStringLiteral("/loop") << QString()
                          << QStringLiteral("Too many redirects");
    QTest::addRow("to a file") << QStringLiteral("/tofile") << QString()
                               << QStringLiteral("Refused a redirect to an address that is not");
    QTest::addRow("to a missing page")
        << QStringLiteral("/tomissing") << QString() << QStringLiteral("HTTP 404 Not Found");
}

void tst_httpclient::redirects()
{
    QFETCH(QString, start);
    QFETCH(QString, finalPath);
    QFETCH(QString, error);
    TestHttpServer server;
    // The chain goes from /a by a 301 with a relative address to /b, and from there by a 302 with
    // an absolute address to /c/, so one row covers both forms.
    server.route(QStringLiteral("/a"), TestHttpServer::redirect("/b", 301));
    server.route(QStringLiteral("/b"),
                 TestHttpServer::redirect(server.url(QStringLiteral("/c/")).toEncoded(), 302));
    server.route(QStringLiteral("/c/"), TestHttpServer::page("final page"));
    // Resolved against /rel, whose directory is the root, "c/" becomes /c/.
    server.route(QStringLiteral("/rel"), TestHttpServer::redirect("c/", 307));
    // The two addresses point at each other, so no single answer redirects to itself and the loop
    // ends by the limit on the number of redirects.
    server.route(QStringLiteral("/loop"), TestHttpServer::redirect("/loop2"));
    server.route(QStringLiteral("/loop2"), TestHttpServer::redirect("/loop"));
    // Following this would leave HTTP and read from the local disk, so the client has to refuse
    // the scheme of the target and not just that of the address it was given.
    server.route(QStringLiteral("/tofile"), TestHttpServer::redirect("file:///etc/passwd"));
    server.route(QStringLiteral("/tomissing"), TestHttpServer::redirect("/missing"));

    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url(start).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    if (!finalPath.isEmpty()) {
        QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
        QCOMPARE(rec.text, QStringLiteral("final page")); // no redirect body mixed in
        // FinalUrl and the document's own Url must both name the page that was reached, not the
        // address that was asked for.
        QCOMPARE(client.FinalUrl(), server.url(finalPath));
        QCOMPARE(rec.last().Url, server.url(finalPath));
        return;
    }
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    QVERIFY(rec.text.isEmpty());
    QCOMPARE(rec.errors.size(), 1);
    // Compared by its beginning, because the message for a refused scheme goes on after the
    // expected words.
    if (!error.isEmpty())
        QVERIFY2(rec.errors.first().startsWith(error), qPrintable(rec.errors.first()));
    QVERIFY(!rec.text.contains(QStringLiteral("root:")));
}

void tst_httpclient::timedOutIsNotCancelled()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::page(QByteArray(1000, 'a'));
    stalled.stallAfter = 100;
    server.route(QStringLiteral("/stall"), stalled);
    TestHttpServer::Response silent = TestHttpServer::page("never");
    // A delay of -1 means the headers do not come at all, so this path times out before any
    // answer, whereas /stall times out in the middle of a body.
    silent.headerDelayMs = -1;
    server.route(QStringLiteral("/silent"), silent);
    TestHttpServer::Response slow = TestHttpServer::page(QByteArray(400, 'b'));
    // 400 bytes in pieces of 20 make 20 pieces, about 1000 ms at 50 ms apart. That is well over
    // the 400 ms limit as a whole, while each gap is far below it, so the limit must restart
    // whenever data arrives.
    slow.chunkSize = 20;
    slow.chunkDelayMs = 50; // slower overall than the time-out, but never silent that long
    server.route(QStringLiteral("/slow"), slow);

    HTTPClient client;
    client.setTimeout(2, 400);
    QCOMPARE(client.Timeout(2), 400);
    Recorder rec(client);
    for (const QString path : {QStringLiteral("/stall"), QStringLiteral("/silent")}) {
        const int ends = rec.ends;
        QElapsedTimer clock;
        clock.start();
        client.GetDoc(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(rec.ends, ends + 1, 10000);
        // The bound lies 50 ms under the 400 ms set, which tolerates coarse timers yet still
        // catches a request that fails at once.
        QVERIFY(clock.elapsed() >= 350);
        QCOMPARE(client.LastOutcome(), Outcome::TimedOut);
        QCOMPARE(rec.errors.last(), QStringLiteral("Timed out: nothing arrived for 400 ms"));
        QCOMPARE(client.LastErrorText(), rec.errors.last());
    }
    // One error from each of the two paths above; unlike a cancelled request, a timed-out one is
    // counted as an error.
    QCOMPARE(client.ErrorCount(), 2);

    client.GetDoc(server.url(QStringLiteral("/slow")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 3, 10000);
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
    // Just the tail is compared, because the recorder's text may still begin with what /stall
    // delivered before it went silent.
    QCOMPARE(rec.text.right(400), QString(400, QLatin1Char('b')));
}

void tst_httpclient::cancelDuringStall()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::page(QByteArray(1000, 'a'));
    stalled.stallAfter = 100;
    server.route(QStringLiteral("/stall"), stalled);
    HTTPClient client;
    // With the silence time-out off, Cancel is what ends this request.
    client.setTimeout(2, 0);
    Recorder rec(client);
    client.GetDoc(server.url(QStringLiteral("/stall")).toString());
    // Text is handed on while the page is still incomplete; the first 100 of 1000 bytes are there
    // although the rest does not come.
    QTRY_COMPARE_WITH_TIMEOUT(rec.text.size(), 100, 10000);
    client.Cancel();
    // The end comes inside Cancel: nothing to wait for.
    QCOMPARE(rec.ends, 1);
    QVERIFY(!client.Busy());
    QCOMPARE(client.LastOutcome(), Outcome::Cancelled);
    QCOMPARE(client.LastErrorText(), QStringLiteral("Cancelled"));
    // Cancelling raises no error event and adds nothing to the collection, yet LastErrorText still
    // says why the document ended.
    QVERIFY(rec.errors.isEmpty());
    QCOMPARE(client.ErrorCount(), 0);
    QCOMPARE(client.ProtocolStateText(), QStringLiteral("Cancelled"));
    QCOMPARE(rec.last().BytesTransferred, qint64(100)); // what had arrived stays the page's
    client.Cancel();                                    // nothing running: harmless
    QCOMPARE(rec.ends, 1);
}

void tst_httpclient::newRequestEndsTheRunningOne()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::page("x");
    stalled.headerDelayMs = -1;
    server.route(QStringLiteral("/stall"), stalled);
    server.route(QStringLiteral("/next"), TestHttpServer::page("next"));
    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url(QStringLiteral("/stall")).toString());
    // Waits until the server has the first request, so that the second GetDoc really interrupts
    // one in progress.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
    client.GetDoc(server.url(QStringLiteral("/next")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 2, 10000);
    // The first document gets its end (5) without an error (E 4) and before the second begins, so
    // a listener sees one end for each begin.
    QCOMPARE(trace(rec.states), QStringLiteral("1 5 1 2 3 5"));
    QCOMPARE(rec.text, QStringLiteral("next"));
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
}

void tst_httpclient::droppedConnection_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<qint64>("announced");
    QTest::addRow("small page") << qint64(10000) << qint64(3000) << qint64(-1);
    QTest::addRow("larger page") << qint64(2'000'000) << qint64(700'000) << qint64(-1);
    // The server sends 7 bytes after announcing 1000. In this and the other rows -1 leaves a
    // setting unused: here no forced drop, above no false length.
    QTest::addRow("shorter than announced") << qint64(7) << qint64(-1) << qint64(1000);
}

void tst_httpclient::droppedConnection()
{
    QFETCH(qint64, size);
    QFETCH(qint64, dropAfter);
    QFETCH(qint64, announced);
    TestHttpServer server;
    TestHttpServer::Response r = TestHttpServer::generated(size, "text/plain; charset=latin1");
    r.dropAfter = dropAfter;
    r.announcedLength = announced;
    server.route(QStringLiteral("/drop"), r);
    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url(QStringLiteral("/drop")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    // The figures the message must name: 3000 of 10000 and 700000 of 2000000 for the rows that are
    // cut off, 7 of 1000 for the row that announces too much.
    const qint64 got = dropAfter >= 0 ? dropAfter : size;
    const qint64 total = announced >= 0 ? announced : size;
    QCOMPARE(rec.errors,
             QStringList{QStringLiteral("Connection closed by the server after %1 of %2 bytes")
                             .arg(got)
                             .arg(total)});
    // Data that arrived before the break has already been handed out, so the error follows it; the
    // outcome, not the presence of text, tells whether a page is whole.
    QCOMPARE(trace(rec.states), QStringLiteral("1 2 3 E 4 5"));
}

void tst_httpclient::connectionRefused()
{
    // The inner scope starts a server merely to learn a port and destroys it again, so nothing
    // listens there when the client connects.
    quint16 port;
    {
        TestHttpServer closed;
        port = closed.port();
    }
    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    QCOMPARE(rec.errors,
             QStringList{QStringLiteral("Connection refused by 127.0.0.1:%1").arg(port)});
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    QCOMPARE(client.StateText(), QStringLiteral("Disconnected"));
}

void tst_httpclient::invalidAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addRow("other scheme") << QStringLiteral("ftp://127.0.0.1/");
    QTest::addRow("local file") << QStringLiteral("file:///etc/passwd");
    QTest::addRow("no host") << QStringLiteral("http://");
    // Ports end at 65535.
    QTest::addRow("port out of range") << QStringLiteral("http://127.0.0.1:99999/");
    QTest::addRow("empty") << QString();
}

void tst_httpclient::invalidAddresses()
{
    QFETCH(QString, url);
    HTTPClient client;
    Recorder rec(client);
    // No server and no wait: the checks below run directly after the call, so the refusal must
    // complete inside it.
    client.GetDoc(url);
    // Refused at once, yet with the whole sequence of notifications.
    QCOMPARE(trace(rec.states), QStringLiteral("1 E 4 5"));
    QVERIFY2(rec.errors.value(0).startsWith(QStringLiteral("Not a valid http or https address")),
             qPrintable(rec.errors.value(0)));
    QVERIFY(!client.Busy());
    QVERIFY(rec.text.isEmpty());
}

void tst_httpclient::pageText_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<QString>("expected");
    const QString cafe = QStringLiteral("caf\u00e9 \u20ac");
    // In UTF-8 the accented letter takes two bytes and the euro sign three, so pieces of one byte
    // cut through both.
    QTest::addRow("utf-8 declared, split everywhere")
        << QByteArray("text/html; charset=utf-8") << cafe.toUtf8() << 1 << cafe;
    QTest::addRow("utf-8 undeclared") << QByteArray("text/html") << cafe.toUtf8() << 3 << cafe;
    QTest::addRow("latin-1 declared")
        << QByteArray("text/html; charset=ISO-8859-1") << QByteArray("caf\xe9 d\xe9j\xe0") << 2
        << QStringLiteral("caf\u00e9 d\u00e9j\u00e0");
    // The byte E9 followed by a space, or by "j", is no valid UTF-8, so without a declared charset
    // it is read as the Latin-1 character of the same value.
    QTest::addRow("latin-1 undeclared")
        << QByteArray("text/html") << QByteArray("caf\xe9 d\xe9j\xe0") << 1
        << QStringLiteral("caf\u00e9 d\u00e9j\u00e0");
    // Byte 80 is the euro sign in windows-1252 but a control character in Latin-1, so this row
    // shows that the declared charset is used, quotes and all.
    QTest::addRow("windows-1252 quoted") << QByteArray("text/html; charset=\"windows-1252\"")
                                         << QByteArray("\x80 5") << 0 << QStringLiteral("\u20ac 5");
    // An unknown name is treated as if no charset were declared: C3 A9 is valid UTF-8 and becomes
    // one character, not two.
    QTest::addRow("unknown charset")
        << QByteArray("text/html; charset=x-no-such-thing") << QByteArray("caf\xc3\xa9") << 0
        << QStringLiteral("caf\u00e9");
    // With pieces of one byte the mark arrives in three parts, so the decoder has to hold the
    // first bytes back until it can tell whether they form a mark.
    QTest::addRow("byte order mark dropped")
        << QByteArray("text/html") << QByteArray("\xef\xbb\xbf<a>") << 1 << QStringLiteral("<a>");
    // E2 82 opens a three-byte sequence whose last byte does not come. At the end of the page the
    // held bytes are given out as one Latin-1 character each instead of being lost.
    QTest::addRow("cut sequence at the end") << QByteArray("text/html") << QByteArray("ab\xe2\x82")
                                             << 0 << QStringLiteral("ab\u00e2\u0082");
}

void tst_httpclient::pageText()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, chunkSize);
    QFETCH(QString, expected);
    TestHttpServer server;
    TestHttpServer::Response r = TestHttpServer::page(body, contentType);
    r.chunkSize = chunkSize;
    r.framing = TestHttpServer::Response::Chunked;
    server.route(QStringLiteral("/"), r);
    HTTPClient client;
    Recorder rec(client);
    client.GetDoc(server.url().toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    QCOMPARE(rec.text, expected);
}

void tst_httpclient::decoderSplitsAnywhere()
{
    // Every split of a mixed text into two blocks decodes as the whole does.
    const QByteArray bytes = QByteArray("a\xc3\xa9") + "\xe2\x82\xac" + "\xf0\x9f\x98\x80" +
                             "\xe9t\xe9" + "\xed\xa0\x80" + "z";
    PageTextDecoder whole;
    const QString expected = whole.decode(bytes) + whole.finish();
    // The stray E9 bytes and the sequence ED A0 80, which would encode a surrogate and is
    // therefore not valid UTF-8, come out byte by byte as Latin-1, while the valid sequences
    // around them stay whole.
    QCOMPARE(expected, QStringLiteral("a\u00e9\u20ac\U0001F600\u00e9t\u00e9\u00ed\u00a0\u0080z"));
    // The 17 bytes give 18 cuts. The first and the last leave one block empty, which must not
    // disturb the decoder.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        // A decoder carries unfinished bytes and its place in the page from block to block, so
        // each cut needs a fresh one.
        PageTextDecoder d;
        QString got = d.decode(QByteArrayView(bytes).first(cut));
        got += d.decode(QByteArrayView(bytes).sliced(cut));
        // Gives out what is still held back; without it a text that ends in an unfinished sequence
        // would come out short.
        got += d.finish();
        QCOMPARE(got, expected);
    }
}

void tst_httpclient::decoderKeepsAByteOrderMarkInsideThePage()
{
    // Dropped at the very start only; inside the page (also right after a byte that is no
    // UTF-8, or twice in a row) it is a character, wherever the blocks are cut.
    const QByteArray bom = "\xef\xbb\xbf";
    const QByteArray bytes = bom + "a" + bom + "\xff" + bom + bom + "b";
    // Of the four marks the first is gone and three remain, and FF, which occurs nowhere in UTF-8,
    // appears as U+00FF.
    const QString expected = QStringLiteral("a\ufeff\u00ff\ufeff\ufeffb");
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        PageTextDecoder d;
        QString got = d.decode(QByteArrayView(bytes).first(cut));
        got += d.decode(QByteArrayView(bytes).sliced(cut));
        got += d.finish();
        QCOMPARE(got, expected);
    }
}

void tst_httpclient::pageBound_data()
{
    QTest::addColumn<bool>("announced");
    QTest::addRow("length announced") << true;
    QTest::addRow("length not announced") << false;
}

void tst_httpclient::pageBound()
{
    QFETCH(bool, announced);
    TestHttpServer server;
    // 4096 bytes over the limit, so the document is too large by little and a client that checked
    // late would pass nearly all of it on.
    TestHttpServer::Response big =
        TestHttpServer::generated(HTTPClient::MaxPageBytes + 4096, "text/html");
    // Chunked framing hides the length, so the client can notice the excess just by counting what
    // arrives.
    if (!announced)
        big.framing = TestHttpServer::Response::Chunked;
    server.route(QStringLiteral("/big"), big);
    HTTPClient client;
    Recorder rec(client);
    qint64 longest = 0;
    QObject::connect(&client, &HTTPClient::DocOutput, &client,
                     [&](const HTTPClient::DocumentOutput &d) {
                         if (d.State == HTTPClient::DocData)
                             longest = qMax(longest, d.BytesTransferred);
                     });
    client.GetDoc(server.url(QStringLiteral("/big")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 60000);
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    QCOMPARE(rec.errors.size(), 1);
    QVERIFY2(rec.errors.first().startsWith(QStringLiteral("The document is larger than 64 MiB")),
             qPrintable(rec.errors.first()));
    // The block that would cross the limit must not be handed out, even when the size was not
    // known beforehand.
    QVERIFY(longest <= HTTPClient::MaxPageBytes);
    if (announced)
        QCOMPARE(longest, qint64(0)); // refused from its headers, nothing read
    // The last five characters are enough here, as the rows differ before the error: with an
    // announced length no data comes first.
    QCOMPARE(trace(rec.states).right(5), QStringLiteral("E 4 5"));
}

void tst_httpclient::largeFileStreamsToDisk()
{
    const qint64 size = qint64(160) * 1024 * 1024;
    TestHttpServer server;
    server.route(QStringLiteral("/big.bin"), TestHttpServer::generated(size));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.bin"));
    HTTPClient client;
    Recorder rec(client);
    const qint64 before = residentBytes();
    qint64 peak = before;
    int blocks = 0;
    bool visibleEarly = false;
    QObject::connect(&client, &HTTPClient::DocOutput, &client,
                     [&](const HTTPClient::DocumentOutput &d) {
                         // Counts Data blocks and goes on at each 64th, so that reading /proc and
                         // looking for the file do not slow down the whole transfer.
                         if (d.State != HTTPClient::DocData || ++blocks % 64)
                             return;
                         peak = qMax(peak, residentBytes());
                         visibleEarly = visibleEarly || QFile::exists(target);
                     });
    // Must be set before GetDoc, which then returns with the document ended; the handler above
    // still runs during the call.
    client.setBlocking(true);
    client.GetDoc(server.url(QStringLiteral("/big.bin")).toString(), {}, target);
    client.setBlocking(false);
    // Blocking: the file is complete when the call returns.
    QCOMPARE(rec.ends, 1);
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
    QVERIFY(rec.last().ToFile);
    QCOMPARE(rec.last().BytesTransferred, size);
    QVERIFY(rec.text.isEmpty()); // a file's data is not handed out as text
    QVERIFY2(!visibleEarly, "the file appeared before it was complete");
    QCOMPARE(QFileInfo(target).size(), size);
    QCOMPARE(fileSha256(target), TestHttpServer::generatedSha256(size));
    // The file is 160 MiB, so a client that kept it in memory would exceed the 48 MiB allowed
    // here. The shift by 20 turns bytes into MiB for the message.
    QVERIFY2(peak - before < 48 * 1024 * 1024,
             qPrintable(QStringLiteral("memory grew by %1 MiB").arg((peak - before) >> 20)));
    // Hidden files are listed too, so a temporary file left beside the target would be found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("big.bin")});
}

void tst_httpclient::failedFileLeavesNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("outcome");
    // Four ways to fail, each without and with an earlier file at the target, make eight rows. The
    // outcome travels as int and is compared as int.
    for (bool existing : {false, true}) {
        const char *e = existing ? "existing file" : "no file";
        QTest::addRow("404, %s", e)
            << QStringLiteral("/missing") << existing << int(Outcome::Failed);
        QTest::addRow("dropped, %s", e)
            << QStringLiteral("/drop") << existing << int(Outcome::Failed);
        QTest::addRow("stalled, %s", e)
            << QStringLiteral("/stall") << existing << int(Outcome::TimedOut);
        QTest::addRow("cancelled, %s", e)
            << QStringLiteral("/slow") << existing << int(Outcome::Cancelled);
    }
}

void tst_httpclient::failedFileLeavesNothing()
{
    QFETCH(QString, path);
    QFETCH(bool, existing);
    QFETCH(int, outcome);
    TestHttpServer server;
    TestHttpServer::Response drop = TestHttpServer::generated(2'000'000);
    drop.dropAfter = 700'000;
    server.route(QStringLiteral("/drop"), drop);
    TestHttpServer::Response stall = TestHttpServer::generated(2'000'000);
    stall.stallAfter = 500'000;
    server.route(QStringLiteral("/stall"), stall);
    TestHttpServer::Response slow = TestHttpServer::generated(2'000'000);
    // 200 pieces of 10,000 bytes at 10 ms apart take about two seconds, which leaves plenty of
    // time to cancel once 100,000 bytes have passed.
    slow.chunkSize = 10'000;
    slow.chunkDelayMs = 10;
    server.route(QStringLiteral("/slow"), slow);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.zip"));
    if (existing) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the old copy");
    }
    HTTPClient client;
    // Ends the /stall row after 500 ms of silence; the pieces of /slow come far more often and do
    // not set it off.
    client.setTimeout(2, 500);
    Recorder rec(client);
    // Cancels from inside the client's own DocOutput signal while GetDoc is still blocking, so the
    // client must cope with being ended in the middle of reporting data.
    if (outcome == int(Outcome::Cancelled))
        QObject::connect(&client, &HTTPClient::DocOutput, &client,
                         [&](const HTTPClient::DocumentOutput &d) {
                             if (d.State == HTTPClient::DocData && d.BytesTransferred > 100'000)
                                 client.Cancel();
                         });
    client.setBlocking(true);
    client.GetDoc(server.url(path).toString(), {}, target);
    QCOMPARE(rec.ends, 1);
    QCOMPARE(int(client.LastOutcome()), outcome);
    QVERIFY(!client.LastErrorText().isEmpty());
    // For a file the count at the end is what reached the target, so it is 0 after a failure even
    // though data had arrived. A cancelled page, in contrast, keeps its count.
    QCOMPARE(rec.last().BytesTransferred, qint64(0)); // nothing was copied
    // The earlier file must survive unchanged, so the target may be replaced after success but not
    // emptied at the start.
    if (existing)
        QCOMPARE(fileBytes(target), QByteArray("the old copy"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             existing ? QStringList{QStringLiteral("a.zip")} : QStringList{});
}

void tst_httpclient::unwritableOutputFile()
{
    TestHttpServer server;
    server.route(QStringLiteral("/f"), TestHttpServer::file("data"));
    QTemporaryDir dir;
    HTTPClient client;
    Recorder rec(client);
    client.setBlocking(true);
    // The directories do not exist, and the client is expected to report that instead of creating
    // them.
    client.GetDoc(server.url(QStringLiteral("/f")).toString(), {},
                  dir.filePath(QStringLiteral("no/such/dir/f")));
    QCOMPARE(rec.ends, 1);
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    QVERIFY2(rec.errors.value(0).startsWith(QStringLiteral("Cannot write ")),
             qPrintable(rec.errors.value(0)));
    QVERIFY(server.requests().isEmpty()); // refused before anything was asked of the server
}

void tst_httpclient::blockingKeepsEventsRunning()
{
    TestHttpServer server;
    TestHttpServer::Response stalled = TestHttpServer::generated(1000);
    // Just 7 of the 1000 bytes come, so the call would block on without the timer below.
    stalled.stallAfter = 7;
    server.route(QStringLiteral("/f"), stalled);
    QTemporaryDir dir;
    HTTPClient client;
    client.setTimeout(2, 0);
    Recorder rec(client);
    // A timer is a window event: it runs inside the blocking call and cancels it.
    bool timerRan = false;
    // Started before the blocking call, since nothing after GetDoc runs until it returns. It can
    // fire because blocking turns an event loop instead of stopping the thread.
    QTimer::singleShot(300, &client, [&] {
        timerRan = true;
        QVERIFY(client.Busy());
        client.Cancel();
    });
    client.setBlocking(true);
    client.GetDoc(server.url(QStringLiteral("/f")).toString(), {},
                  dir.filePath(QStringLiteral("f")));
    QVERIFY(timerRan);
    QCOMPARE(rec.ends, 1);
    QCOMPARE(client.LastOutcome(), Outcome::Cancelled);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("f"))));
}

void tst_httpclient::https()
{
    TestHttpServer secure(TestHttpServer::Scheme::Https);
    secure.route(QStringLiteral("/"), TestHttpServer::page("secret page"));
    TestHttpServer plain;
    plain.route(QStringLiteral("/"), TestHttpServer::page("plain page"));
    // These two routes are set after both servers exist, because each needs the address of the
    // other.
    secure.route(QStringLiteral("/down"), TestHttpServer::redirect(plain.url().toEncoded()));
    plain.route(QStringLiteral("/up"), TestHttpServer::redirect(secure.url().toEncoded()));

    {
        // A certificate nobody vouches for is an error, never ignored.
        HTTPClient client;
        Recorder rec(client);
        // Has to come before the test certificate is added below, as that setting belongs to the
        // shared engine and would make this request succeed.
        client.GetDoc(secure.url().toString());
        QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
        QCOMPARE(client.LastOutcome(), Outcome::Failed);
        QVERIFY2(rec.errors.value(0).contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
                 qPrintable(rec.errors.value(0)));
        QVERIFY(rec.text.isEmpty());
    }

    TransferEngine::shared()->setExtraTrustedCertificates(TestHttpServer::trustedCertificatePem());
    // Runs on each way out, including the early return of a failed check, so the added certificate
    // does not stay trusted in the tests that follow.
    auto restore = qScopeGuard([] { TransferEngine::shared()->setExtraTrustedCertificates({}); });

    HTTPClient client;
    Recorder rec(client);
    // The scheme is written in capitals on purpose of the check: URL schemes do not depend on
    // case, and this one must be accepted like "https".
    client.GetDoc(QStringLiteral("HTTPS://127.0.0.1:%1/").arg(secure.port()));
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 1, 10000);
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
    QCOMPARE(rec.text, QStringLiteral("secret page"));

    // http to https is followed; https to http is not.
    client.GetDoc(plain.url(QStringLiteral("/up")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 2, 10000);
    QCOMPARE(client.LastOutcome(), Outcome::Succeeded);
    QCOMPARE(client.FinalUrl(), secure.url());
    client.GetDoc(secure.url(QStringLiteral("/down")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rec.ends, 3, 10000);
    QCOMPARE(client.LastOutcome(), Outcome::Failed);
    // The plain server saw /up and nothing else, so the way down from https was refused before a
    // request was sent, not after an answer came back.
    QVERIFY(plain.requestedPaths() == QStringList{QStringLiteral("/up")});
    // This recorder saw two successes before, so its first error is the one of the refused
    // redirect.
    QVERIFY2(rec.errors.value(0).contains(QStringLiteral("https")),
             qPrintable(rec.errors.value(0)));
}

void tst_httpclient::storedSettingsAreRestored()
{
    // Comes before the clients, which are expected to find the stored values as soon as they are
    // constructed.
    TestSettings settings;
    settings.store().save(QStringLiteral("Tessarin"), QStringLiteral("Proxy"),
                          QStringLiteral("Enabled"), QStringLiteral("True"));
    settings.store().save(QStringLiteral("Tessarin"), QStringLiteral("Proxy"),
                          QStringLiteral("Host"), QStringLiteral("proxy.example"));
    settings.store().save(QStringLiteral("Tessarin"), QStringLiteral("Proxy"),
                          QStringLiteral("Port"), QStringLiteral("3128"));
    settings.store().save(QStringLiteral("Tessarin"), QStringLiteral("Options"),
                          QStringLiteral("TimeOut"), QStringLiteral("1500"));
    HTTPClient client;
    QVERIFY(client.ProxyEnabled());
    QCOMPARE(client.ProxyHost(), QStringLiteral("proxy.example"));
    QCOMPARE(client.ProxyPort(), 3128);
    // The stored "TimeOut" is the same silence time-out that the other tests set with
    // setTimeout(2, ...), in milliseconds.
    QCOMPARE(client.Timeout(2), 1500);

    // A value the options could not read either leaves the default.
    settings.store().save(QStringLiteral("Tessarin"), QStringLiteral("Proxy"),
                          QStringLiteral("Enabled"), QStringLiteral("perhaps"));
    // A new client is needed to see the changed value, as the check is on what construction reads
    // from the store.
    HTTPClient second;
    QVERIFY(!second.ProxyEnabled());
    // One unreadable value affects just its own setting: the proxy falls back to disabled, while
    // the stored port is still taken over.
    QCOMPARE(second.ProxyPort(), 3128);
}

// Runs the slots under a QCoreApplication, which gives the event loop the transfers need without a
// display. The moc file is included below because the class with Q_OBJECT is declared in a source
// file, not in a header.
QTEST_GUILESS_MAIN(tst_httpclient)
#include "tst_httpclient.moc"
