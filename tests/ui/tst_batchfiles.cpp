// Which files a batch takes and where they land: the selection and the order shown, a file
// already in the way (skip, overwrite, rename, a link), and the names that servers and their
// listing pages give.
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "BatchFixture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

using TestFiles::readFile;

} // namespace

// Runs real batches from the client window against a local test server and checks the result from
// four sides: the files on disk, the requests the server got, the lines of the report and the log.
// The fixture holds the shared state (window, server, prompt script, download directory). A test
// first sets routes, existing files, options and log, then starts the batch, as the batch acts on
// what it finds at that point. VERIFY_PROMPT comes after a batch, so a dialog that was not
// scripted shows up before the detailed comparisons.
class tst_BatchFiles : public QObject, protected BatchFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingSelected_data();
    void nothingSelected();
    void existingFile_data();
    void existingFile();
    void renameTwice();
    void linkAtTheTarget_data();
    void linkAtTheTarget();
    void namesFromAServerListing();
    void serverNamesTheFiles();
    void fetchesInTheOrderShown();
};

void tst_BatchFiles::init()
{
    // Qt Test calls this before each test function and again for each data row, so a row can set
    // options, routes and files without undoing them itself.
    openBatchWindow();
}

void tst_BatchFiles::cleanup()
{
    // Qt Test runs this even when a check has failed and left the test early, so the window is
    // closed on that path too.
    closeBatchWindow();
}

void tst_BatchFiles::nothingSelected_data()
{
    QTest::addColumn<bool>("withOtherKinds");
    QTest::addRow("empty list") << false;
    QTest::addRow("only directories and pages selected") << true;
}

void tst_BatchFiles::nothingSelected()
{
    QFETCH(bool, withOtherKinds);
    // The last argument leaves the file unselected: a file that could be fetched is in the list,
    // yet its presence alone must not start a batch.
    addFile(QStringLiteral("a.bin"), QStringLiteral("a.bin"), false);
    if (withOtherKinds) {
        m_main->remoteEntries->add(QStringLiteral("d/"), QStringLiteral("d/"), IconKind::Dir);
        m_main->remoteEntries->add(QStringLiteral("p.htm"), QStringLiteral("p.htm"),
                                   IconKind::Hyperlink);
        // a.bin took row 0, so the directory is row 1 and the page row 2. Adding an entry before
        // these would shift the numbers.
        m_main->remoteEntries->setSelected(1, true);
        m_main->remoteEntries->setSelected(2, true);
    }
    // The log is switched on although none is expected. Without this, the check below that no log
    // file exists would prove nothing about a batch that stops before it starts.
    useLog();
    copyAndWait();
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(m_prompt->asked.isEmpty());
    QCOMPARE(m_main->pnlStatus->panelText(1),
             QStringLiteral("Status : No Files selected for transfer"));
    QVERIFY(m_main->cmdCopy->isEnabled());
    QVERIFY(!frmTransfer::loaded());
    QVERIFY(!QFile::exists(logPath()));
    QVERIFY(m_server->requestedPaths().isEmpty());
}

void tst_BatchFiles::existingFile_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QByteArray>("original"); // a.txt afterwards
    QTest::addColumn<QByteArray>("renamed");  // a.tx_ afterwards, empty when absent
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("counts"); // files transfered / errors
    // A skipped file counts in both figures, hence "1/1": one file transfered and one error. The
    // literal goes into a QString column because Qt Test turns a streamed const char * into a
    // QString.
    QTest::addRow("skip") << true << false << QByteArray("old") << QByteArray() << false << "1/1";
    QTest::addRow("skip wins over overwrite")
        << true << true << QByteArray("old") << QByteArray() << false << "1/1";
    QTest::addRow("overwrite") << false << true << QByteArray("new!") << QByteArray() << true
                               << "1/0";
    // With both options off the new file gives way: the last character of the extension becomes an
    // underscore, so a.txt is stored as a.tx_ and the old file stays.
    QTest::addRow("rename") << false << false << QByteArray("old") << QByteArray("new!") << true
                            << "1/0";
}

void tst_BatchFiles::existingFile()
{
    QFETCH(bool, skip);
    QFETCH(bool, overwrite);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, renamed);
    QFETCH(bool, requested);
    QFETCH(QString, counts);
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("new!"));
    // The old content has three bytes and the new one four, so the contents and the byte figure in
    // the report both tell the two apart.
    writeFile(local("a.txt"), "old");
    addFile(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    objOptions->setSkipFile(skip);
    objOptions->setOverwrite(overwrite);
    useLog();

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local("a.txt")), original);
    // An empty "renamed" column means that a.tx_ must not exist. The content is read just when a
    // name is expected, since an absent file has none to compare.
    QCOMPARE(QFile::exists(local("a.tx_")), !renamed.isEmpty());
    if (!renamed.isEmpty())
        QCOMPARE(readFile(local("a.tx_")), renamed);
    // Skipping is decided before the server is asked: the count is 0 for the skip rows and 1 for
    // the others, so a file that was fetched and then thrown away would fail here.
    QCOMPARE(m_server->requestedPaths().size(), requested ? 1 : 0);
    // The column packs two figures around a slash: for "1/0", section 0 is the files transfered
    // and section 1, used below, the errors.
    QCOMPARE(reportLine(report, 4),
             QStringLiteral("Files transfered : ") + counts.section('/', 0, 0));
    QCOMPARE(reportLine(report, 7),
             QStringLiteral("Errors Detected  : ") + counts.section('/', 1, 1));
    if (skip) {
        // Nothing received: the figure is empty; the log has the started line only.
        QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : "));
        compareLog({"File transfer of 1 started on <T1>", "", "Copying file a.txt started at <T1>",
                    " ", "1 file not copied"});
    } else {
        // Four is the length of "new!", the one body that was received.
        QCOMPARE(reportLine(report, 5), QStringLiteral("Bytes transfered : 4"));
        // A file stored under another name than its listed one says so.
        compareLog({"File transfer of 1 started on <T1>", "", "Copying file a.txt started at <T1>",
                    overwrite ? "Copying file a.txt COMPLETED at <T1>"
                              : "Copying file a.txt COMPLETED at <T1> (stored as a.tx_)",
                    " ", " ", "All files copied"});
    }
    verifyIdleAfterBatch();
}

// Runs the same entry twice under the rename policy, with three different contents, so that each
// file on disk can be traced to the step that wrote it.
void tst_BatchFiles::renameTwice()
{
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("first"));
    writeFile(local("a.txt"), "mine");
    addFile(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    // Neither skip nor overwrite is set in this test, so it relies on renaming being the policy in
    // force when the window opens.
    runBatch();
    QCOMPARE(readFile(local("a.tx_")), QByteArray("first"));
    // The second batch finds the changed name taken too: a name of its own, nothing lost.
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("second, longer"));
    // Nothing is added or selected again: the entry from the first batch is still selected and is
    // fetched a second time, now with a.txt and a.tx_ both taken.
    runBatch();
    VERIFY_PROMPT(*m_prompt);
    // The number goes before the extension and the changed extension stays: a.txt gives a.tx_, and
    // when that is taken, a (2).tx_.
    QCOMPARE(readFile(local("a (2).tx_")), QByteArray("second, longer"));
    QCOMPARE(readFile(local("a.tx_")), QByteArray("first"));
    QCOMPARE(readFile(local("a.txt")), QByteArray("mine"));
    // Three files are the user's own, the first download and the second. A fourth would be a
    // leftover or a stray copy.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 3);
}

void tst_BatchFiles::linkAtTheTarget_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("dangling"); // the link points nowhere
    // Three policies times two kinds of link give six rows. The dangling kind matters because an
    // ordinary existence test follows the link and reports that nothing is there.
    for (bool dangling : {false, true}) {
        const char *to = dangling ? "pointing nowhere" : "to a file elsewhere";
        QTest::addRow("skip, link %s", to) << true << false << dangling;
        QTest::addRow("overwrite, link %s", to) << false << true << dangling;
        QTest::addRow("rename, link %s", to) << false << false << dangling;
    }
}

// A symbolic link where a file goes is an existing file like any other for the policy; it
// is never written through, so the file it points to stays as it was.
void tst_BatchFiles::linkAtTheTarget()
{
    QFETCH(bool, skip);
    QFETCH(bool, overwrite);
    QFETCH(bool, dangling);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("precious"));
    if (!dangling)
        writeFile(outside, "precious");
    // The first argument is what the link points to, the second the link itself. The link can be
    // made even when "precious" was never written, which is how the dangling rows get theirs.
    QVERIFY(QFile::link(outside, local(QStringLiteral("a.txt"))));
    m_server->route(QStringLiteral("/dir/a.txt"), TestHttpServer::file("new!"));
    addFile(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    objOptions->setSkipFile(skip);
    objOptions->setOverwrite(overwrite);

    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // readFile reports an absent file as "<missing>", so one comparison covers both kinds. For a
    // dangling link, writing through it would have created "precious" here.
    QCOMPARE(readFile(outside), dangling ? QByteArray("<missing>") : QByteArray("precious"));
    // Lists the whole outside directory, so a file created beside "precious" under another name is
    // caught as well.
    QCOMPARE(TestFiles::everything(elsewhere.path()),
             dangling ? QStringList() : QStringList{"precious"});
    const QFileInfo target(local(QStringLiteral("a.txt")));
    // The checks use isSymLink(), which looks at the link itself. exists() follows it and would be
    // false for a dangling link that is still in place.
    if (overwrite && !skip) {
        QVERIFY(!target.isSymLink()); // the link itself was replaced
        QCOMPARE(readFile(target.filePath()), QByteArray("new!"));
    } else {
        QVERIFY(target.isSymLink());
        QCOMPARE(target.symLinkTarget(), outside);
    }
    // The renamed file appears just when both options are off, also for a dangling link: its name
    // counts as taken though nothing can be read through it.
    QCOMPARE(QFileInfo::exists(local(QStringLiteral("a.tx_"))), !skip && !overwrite);
    if (!skip && !overwrite)
        QCOMPARE(readFile(local(QStringLiteral("a.tx_"))), QByteArray("new!"));
    QCOMPARE(m_server->requestedPaths().size(), skip ? 0 : 1);
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : ") + (skip ? "1" : "0"));
}

// Links that name no file ("get/latest") arrive under the names their responses give
// (Content-Disposition); a name the server gives that may not be used leaves the file under
// its link's name, as does a response without one. The log names both.
void tst_BatchFiles::serverNamesTheFiles()
{
    // Sizes and seeds differ, so a body stored under the wrong one of these names cannot compare
    // equal.
    const QByteArray report = binary(5000, 1);
    const QByteArray rates = binary(3000, 2);
    const QByteArray plain = binary(2000, 3);
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page("<a href=\"get/latest\">a</a>\n"
                                                                  "<a href=\"get/euro\">b</a>\n"
                                                                  "<a href=\"get/evil\">c</a>\n"
                                                                  "<a href=\"plain.bin\">d</a>\n"));
    // Served under the name the response gives, never the link's.
    const auto named = [](const QByteArray &body, const QByteArray &disposition) {
        TestHttpServer::Response response = TestHttpServer::file(body);
        response.headers.append(QPair<QByteArray, QByteArray>("Content-Disposition", disposition));
        return response;
    };
    m_server->route(QStringLiteral("/dir/get/latest"),
                    named(report, "attachment; filename=\"report-2026.pdf\""));
    m_server->route(QStringLiteral("/dir/get/euro"),
                    named(rates, "attachment; filename*=UTF-8''%E2%82%AC%20rates.csv"));
    // ".." names the parent directory, not a file. The body must still arrive, stored as "evil",
    // the last part of the link get/evil.
    m_server->route(QStringLiteral("/dir/get/evil"), named("never", "attachment; filename=\"..\""));
    m_server->route(QStringLiteral("/dir/plain.bin"), TestHttpServer::file(plain));
    // One transfer at a time keeps the started and COMPLETED lines of a file together, so the log
    // can be compared as a fixed sequence.
    objOptions->setSimultaneousTransfers(1);
    useLog();

    m_main->PageURL = QUrl();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    m_main->cmdConnect_Click();
    QCOMPARE(m_main->remoteEntries->count(), 4);
    for (int row = 0; row < 4; ++row)
        m_main->remoteEntries->setSelected(row, true);
    const QString text = runBatch();
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(readFile(local(QStringLiteral("report-2026.pdf"))), report);
    QCOMPARE(readFile(local(QStringLiteral("\u20ac rates.csv"))), rates);
    QCOMPARE(readFile(local(QStringLiteral("plain.bin"))), plain);
    QCOMPARE(readFile(local(QStringLiteral("evil"))), QByteArray("never"));
    // Hidden files are listed too, so a leftover whose name begins with a dot would make the
    // comparison fail.
    QStringList onDisk = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    // Plain sorting compares character codes, the order in which the expected list is written: the
    // euro sign comes after the Latin letters.
    onDisk.sort();
    QCOMPARE(onDisk, (QStringList{"evil", "plain.bin", "report-2026.pdf", "\u20ac rates.csv"}));
    QCOMPARE(reportLine(text, 4), QStringLiteral("Files transfered : 4"));
    QCOMPARE(reportLine(text, 7), QStringLiteral("Errors Detected  : 0"));
    // The log names a file by its link path, "get/latest", and adds the stored name when it
    // differs from the last part the link would give. plain.bin has no such addition.
    compareLog({"File transfer of 4 started on <T1>", "", "Copying file get/latest started at <T1>",
                "Copying file get/latest COMPLETED at <T1> (stored as report-2026.pdf)", " ",
                "Copying file get/euro started at <T1>",
                "Copying file get/euro COMPLETED at <T1> (stored as \u20ac rates.csv)", " ",
                "Copying file get/evil started at <T1>",
                "Copying file get/evil COMPLETED at <T1> (the server's name \"..\" refused, "
                "stored under the link's name)",
                " ", "Copying file plain.bin started at <T1>",
                "Copying file plain.bin COMPLETED at <T1>", " ", " ", "All files copied"});
}

// A listing page as real servers write it (nginx's, Apache's and Python's escaping mixed):
// the files are listed and stored under their decoded names, each request carries the
// link's escapes, and names that are unsafe as they stand are refused or made safe.
void tst_BatchFiles::namesFromAServerListing()
{
    struct File {
        const char *href; // as the page writes it
        QString name;     // listed as
        QString stored;   // stored under; empty: refused
    };
    // Each name is decoded exactly once: "percent%2541.txt" becomes "percent%41.txt", not
    // "percentA.txt". In "x&amp;y.txt" the HTML entity is resolved first, as it belongs to the
    // page and not to the URL. The order of the entries matters, since the list, the requests and
    // the log are compared against it.
    const QList<File> files = {
        {"C%23%20notes.txt", QStringLiteral("C# notes.txt"), QStringLiteral("C# notes.tx_")},
        {"100%25%20real.bin", QStringLiteral("100% real.bin"), QStringLiteral("100% real.bin")},
        {"what%3f.bin", QStringLiteral("what?.bin"), QStringLiteral("what?.bin")},
        {"x&amp;y.txt", QStringLiteral("x&y.txt"), QStringLiteral("x&y.txt")},
        {"plus%2Bsign.txt", QStringLiteral("plus+sign.txt"), QStringLiteral("plus+sign.txt")},
        {"a;b%3Bc.txt", QStringLiteral("a;b;c.txt"), QStringLiteral("a;b;c.txt")},
        {"%3Cb%3Ebold.bin", QStringLiteral("<b>bold.bin"), QStringLiteral("<b>bold.bin")},
        {"percent%2541.txt", QStringLiteral("percent%41.txt"), QStringLiteral("percent%41.txt")},
        {"caps%41%7a.txt", QStringLiteral("capsAz.txt"), QStringLiteral("capsAz.txt")},
        {"%C3%A9t%C3%A9.bin", QStringLiteral("\u00e9t\u00e9.bin"),
         QStringLiteral("\u00e9t\u00e9.bin")},
        {"back%5Cslash.txt", QStringLiteral("back\\slash.txt"), QStringLiteral("back\\slash.txt")},
        {".bashrc", QStringLiteral(".bashrc"), QStringLiteral("_bashrc")},
        {"new%0Aline.bin", QStringLiteral("new\nline.bin"), QString()},
    };
    QByteArray page = "<html><body><pre>\n";
    QHash<QString, QByteArray> content;
    int seed = 1;
    for (const File &f : files) {
        page += "<a href=\"" + QByteArray(f.href) + "\">x</a>\n";
        // Sizes run from 1037 bytes for seed 1 to 1481 for seed 13, so each file differs in length
        // as well as in content.
        const QByteArray bytes = binary(1000 + 37 * seed, seed);
        ++seed;
        content.insert(f.name, bytes);
        // Routes are set under the decoded name although the requests arrive escaped. The name
        // with the line break gets a route too, so its failure cannot come from a page that is not
        // found.
        m_server->route(QStringLiteral("/dir/") + f.name, TestHttpServer::file(bytes));
    }
    page += "</pre></body></html>\n";
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page(page));
    // An older "C# notes.txt" is kept; the new one goes beside it (rename policy).
    writeFile(local(QStringLiteral("C# notes.txt")), "older");
    useLog();

    m_main->PageURL = QUrl();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/dir/")).toString());
    m_main->cmdConnect_Click();
    QStringList listed;
    for (const RemoteEntry &e : m_main->remoteEntries->entries())
        listed << e.text;
    QStringList names;
    for (const File &f : files)
        names << f.name;
    QCOMPARE(listed, names);
    // Every file, chosen as the user does: into the list, then Ctrl+A.
    QVERIFY(UserInput::activate(m_main.get()));
    UserInput::click(m_main->lvwRemoteFiles);
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    // The name with the line break still counts as transferable. It is refused during the batch,
    // which is why the log below starts with 13 files and not 12.
    QCOMPARE(TransferRules::transferableCount(m_main->remoteEntries->entries()),
             qsizetype(files.size()));

    // Connecting has already fetched the listing page. Clearing here leaves just the requests of
    // the batch for the comparison.
    m_server->clearRequests();
    const QString report = runBatch();
    VERIFY_PROMPT(*m_prompt);

    // The requests: the links' own escapes as written (as a browser sends them), the refused
    // name never.
    QStringList targets;
    for (const auto &r : m_server->requests())
        targets << QString::fromLatin1(r.target);
    // The target is compared raw, so a client that rewrote %3f as %3F or sent %41 as "A" would
    // fail, though both mean the same path. Twelve targets for thirteen links: the refused one is
    // missing.
    QCOMPARE(targets,
             (QStringList{"/dir/C%23%20notes.txt", "/dir/100%25%20real.bin", "/dir/what%3f.bin",
                          "/dir/x&y.txt", "/dir/plus%2Bsign.txt", "/dir/a;b%3Bc.txt",
                          "/dir/%3Cb%3Ebold.bin", "/dir/percent%2541.txt", "/dir/caps%41%7a.txt",
                          "/dir/%C3%A9t%C3%A9.bin", "/dir/back%5Cslash.txt", "/dir/.bashrc"}));
    // The files, byte for byte, and nothing else.
    QStringList expectedOnDisk = {QStringLiteral("C# notes.txt")};
    for (const File &f : files) {
        // A refused file is not looked up by name; the comparison of the whole directory below
        // shows that nothing was stored for it.
        if (f.stored.isEmpty())
            continue;
        QCOMPARE(readFile(local(f.stored)), content.value(f.name));
        expectedOnDisk << f.stored;
    }
    QCOMPARE(readFile(local(QStringLiteral("C# notes.txt"))), QByteArray("older"));
    QStringList onDisk = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort();
    expectedOnDisk.sort();
    QCOMPARE(onDisk, expectedOnDisk);

    // Twelve and one make up the thirteen files: a refused name counts as an error alone, unlike a
    // skipped file, which counts in both figures.
    QCOMPARE(reportLine(report, 4), QStringLiteral("Files transfered : 12"));
    QCOMPARE(reportLine(report, 7), QStringLiteral("Errors Detected  : 1"));
    QStringList log = {"File transfer of 13 started on <T1>", ""};
    for (const File &f : files) {
        // A raw line break in "new\nline.bin" would split a log line in two, so the expected lines
        // are built from the visible form of the name.
        const QString name = RemoteName::visible(f.name);
        log << "Copying file " + name + " started at <T1>";
        // The refused case must come first: its empty stored name also differs from the listed one
        // and would otherwise be taken for a renamed file.
        if (f.stored.isEmpty())
            log << "Copying file " + name + " FAILED at <T1> (Bad file name or number: \"" + name +
                       "\" is not a file name)";
        else if (f.stored != f.name) // a leading "." or the rename policy
            log << "Copying file " + name + " COMPLETED at <T1> (stored as " + f.stored + ")";
        else
            log << "Copying file " + name + " COMPLETED at <T1>";
        log << " ";
    }
    // Each file ends with a " " line; one more comes before the total, so two stand together at
    // the end.
    compareLog(log << " "
                   << "1 file not copied");
}

void tst_BatchFiles::fetchesInTheOrderShown()
{
    // The names mix case and number lengths to pin down the sorting. Comparing character codes
    // would put "B2" before all the lower-case names and "a10" next to "a1" without regard to its
    // value; the order expected further down ignores case and reads 10 as more than 2.
    const QStringList names{"b10.bin", "B2.bin", "a1.bin", "c.bin", "a10.bin"};
    QByteArray listing = "<html><body>\n<a href=\"sub/\">sub</a>\n";
    for (const QString &name : names) {
        listing += "<a href=\"" + name.toUtf8() + "\">" + name.toUtf8() + "</a>\n";
        // Each body is the file's own name, so reading a file back shows which one the server
        // sent.
        m_server->route(QStringLiteral("/site/") + name, TestHttpServer::file(name.toUtf8()));
    }
    m_server->route(QStringLiteral("/site/"), TestHttpServer::page(listing + "</body></html>"));
    m_main->PageURL = QUrl();
    m_main->cmbSiteList->setEditText(m_server->url(QStringLiteral("/site/")).toString());
    m_main->cmdConnect_Click();
    VERIFY_PROMPT(*m_prompt);

    QTreeView *list = m_main->lvwRemoteFiles;
    QHeaderView *header = list->header();
    const QPoint nameHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
    // Reads the texts through the view's own model, row by row, so the result follows the sorting
    // on screen. Column 0 holds the names and column 1 the URLs.
    auto shown = [list](int column) {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, column).data().toString();
        return texts;
    };
    // Sorted by name, down: the directory first, then the files from the last name.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
    // The first click sorts upwards and this one turns the order round. A third click, made later
    // during the batch, brings back the order of the page.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
    const QStringList order{"c.bin", "b10.bin", "B2.bin", "a10.bin", "a1.bin"};
    QCOMPARE(shown(0), QStringList{"sub/"} + order);
    // Taken now, because sorting again during the batch changes what the rows show. mid(1) drops
    // the row of the directory.
    const QStringList urls = shown(1).mid(1);

    // Everything selected from the keyboard.
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    // The key press goes to whichever widget has the focus, so the test waits until the click has
    // given it to the list.
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    // The directory is among the six selected entries, but the batch takes just the five files, as
    // the start of the log shows.
    QCOMPARE(m_main->pnlStatus->note(), QStringLiteral("6 entries, 6 selected"));

    // While the first file arrives the user sorts the list again: the batch keeps the
    // order it started with.
    bool resorted = false;
    // c.bin is first in the sorted order, so this handler runs while the four other files are
    // still to come. It captures local variables by reference, so the batch must end before the
    // test function does.
    m_server->route(QStringLiteral("/site/c.bin"), [&](const TestHttpServer::Request &) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
        resorted = true;
        return TestHttpServer::file("c.bin");
    });
    useLog();
    m_server->clearRequests();
    // The answer to the report is scripted before the click, because the dialog appears while the
    // test is waiting for the batch.
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    QTest::mouseClick(m_main->cmdCopy, Qt::LeftButton);
    QVERIFY(waitForBatch());
    VERIFY_PROMPT(*m_prompt);
    // Without this check the order below would also be right if the list had never been sorted
    // again, and the test would prove nothing.
    QVERIFY(resorted);
    QCOMPARE(shown(0).mid(1), names); // the page's order again, as the user asked

    QStringList paths, fetched;
    for (const QString &name : order)
        paths << QStringLiteral("/site/") + name;
    // A batch that read the list again after the third click would go on in page order, with
    // b10.bin, B2.bin and a1.bin after c.bin, and fail here.
    QCOMPARE(m_server->requestedPaths(), paths);
    // Each file came from the URL its row showed.
    for (const TestHttpServer::Request &r : m_server->requests())
        fetched << m_server->url(QString::fromLatin1(r.target)).toString();
    QCOMPARE(fetched, urls);
    for (const QString &name : order)
        QCOMPARE(readFile(local(name)), name.toUtf8());

    QStringList log{"File transfer of 5 started on <T1>", ""};
    for (const QString &name : order)
        log << QStringLiteral("Copying file %1 started at <T1>").arg(name)
            << QStringLiteral("Copying file %1 COMPLETED at <T1>").arg(name) << " ";
    log << " "
        << "All files copied";
    compareLog(log);
    verifyIdleAfterBatch();
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_BatchFiles)
#include "tst_batchfiles.moc"
