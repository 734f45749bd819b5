/*
 * Checks what a double click or Enter in the remote list does: an entry that is a page is fetched
 * and replaces the list, a file is downloaded and opened if launching is on. A local HTTP server
 * with routes set by each case plays the site and records the paths asked for, and a handler
 * records what would be opened on the desktop. A case first calls requestSite(), then selects
 * entries and triggers the list, and last compares requests, local files and opened files.
 */
#include "core/RemoteEntryModel.h"
#include "core/RemoteSortModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/DesktopOpen.h"
#include "ui/LocalLists.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmSource.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Builds a page in which each link's text is its address. The addresses go in unchanged, so they
// must not contain quotes or other characters special to HTML.
QByteArray links(std::initializer_list<const char *> hrefs)
{
    QByteArray html = "<html><body>\n";
    for (const char *href : hrefs)
        html += QByteArray("<a href=\"") + href + "\">" + href + "</a>\n";
    return html + "</body></html>\n";
}

// Gives the keys in the order of the source model, whatever the view is sorted by. A position in
// this list is therefore a source row, which select() and doubleClick() rely on.
QStringList keysOf(const RemoteEntryModel &m)
{
    QStringList out;
    for (const RemoteEntry &e : m.entries())
        out << e.key;
    return out;
}

// A missing file and an empty one both give an empty result; the cases that expect no file ask
// QFileInfo::exists instead.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The helpers below work on the members that init() creates. A check that fails inside a helper
// leaves the helper but not the calling case, which runs on and is reported as failed.
class tst_Navigation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followsTwoLevelsDown();
    void followsFromWhereARedirectEnded();
    void keyForms_data();
    void keyForms();
    void launch_data();
    void launch();
    void launchedFileTakesTheServersName();
    void launchedFileIsTheOneTheBatchWouldFetch();
    void failedLaunchOpensNothing();
    void launchedFileIsRetriedAndResumed();
    void launchRefusesNamesThatLeaveTheDirectory_data();
    void launchRefusesNamesThatLeaveTheDirectory();
    void filesBeforeTheFirstPageAreLaunched();
    void enterVisitsTheEntriesInTheOrderShown();
    void nothingSelectedDoesNothing();
    void nothingFollowedDuringABatch();

private:
    // A site request for `path` on the server, as the user makes it.
    void requestSite(const QString &path);
    // Selects the entries with these keys (only those) in the remote list.
    void select(const QStringList &keys);
    // Selects one entry and double-clicks it in the list.
    void doubleClick(const QString &key);
    // The paths since the last clearRequests(), in order of arrival. requestSite() clears them, so
    // the request for the site itself does not show up.
    QStringList requested() const { return m_server->requestedPaths(); }

    // These are created in init() and destroyed in cleanup() by hand, since the order matters: the
    // window uses all the others and goes first.
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_local;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_w;
    QList<QPair<QString, QString>> m_opened; // file, working directory
};

// Server, directory and prompt are ready before the window exists. The accuracy and the local
// directory are set after Form_Load, because loading applies the stored values and would overwrite
// them.
void tst_Navigation::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_server = std::make_unique<TestHttpServer>();
    m_local = std::make_unique<QTemporaryDir>();
    QVERIFY(m_local->isValid());
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_opened.clear();
    // Takes the place of the desktop: files are noted instead of opened. It captures this object,
    // so cleanup() removes it again.
    DesktopOpen::setHandler([this](const QString &file, const QString &workingDirectory) {
        m_opened.append({file, workingDirectory});
    });
    m_w = std::make_unique<frmClient>();
    m_w->Form_Load();
    objParser->setAccuracy(2);
    m_w->dirLocal->setPath(m_local->path());
}

void tst_Navigation::cleanup()
{
    m_w.reset();
    frmSource::unload();
    // Objects given up with deleteLater() are destroyed now, while the globals still exist, and
    // not at some point during the next case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_prompt.reset();
    DesktopOpen::setHandler({});
    m_local.reset();
    m_server.reset();
    ReleaseGlobals();
    // A plain global that releasing does not reset. 2 is the value a window has after loading, so
    // the next case starts from the usual one.
    DisplayMode = 2;
    m_settings.reset();
}

// Goes through the Connect button. When the click returns the page has been read and listed, so
// the count can be checked at once without waiting.
void tst_Navigation::requestSite(const QString &path)
{
    m_w->cmbSiteList->setEditText(m_server->url(path).toString());
    m_w->cmdConnect_Click();
    QVERIFY(m_w->remoteEntries->count() > 0);
    QVERIFY(m_w->itmParseAgain->isEnabled());
    m_server->clearRequests();
}

// Each key is looked up in the source model and mapped to the row where the view shows it, so this
// works under any sorting. An empty list of keys leaves nothing selected; a key that is not listed
// fails.
void tst_Navigation::select(const QStringList &keys)
{
    QItemSelectionModel *selection = m_w->lvwRemoteFiles->selectionModel();
    selection->clearSelection();
    for (const QString &key : keys) {
        const int row = int(keysOf(*m_w->remoteEntries).indexOf(key));
        QVERIFY2(row >= 0, qPrintable(key));
        selection->select(m_w->remoteOrder->mapFromSource(m_w->remoteEntries->index(row, 0)),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The requests and opened files must be empty on entry, since the wait at the end is for the first
// of either. Sends real mouse events, unlike the cases that call lvwRemoteFiles_DblClick directly.
void tst_Navigation::doubleClick(const QString &key)
{
    const int row = int(keysOf(*m_w->remoteEntries).indexOf(key));
    QVERIFY2(row >= 0, qPrintable(key));
    QTreeView *list = m_w->lvwRemoteFiles;
    const QPoint at =
        list->visualRect(m_w->remoteOrder->mapFromSource(m_w->remoteEntries->index(row, 0)))
            .center();
    // A user's double click starts with a single one, and that is what selects the row; the
    // handler works on the selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(m_w->remoteEntries->isSelected(row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // The handler runs once the list has taken the click.
    QTRY_VERIFY(!requested().isEmpty() || !m_opened.isEmpty());
}

// Walks from /files/ to /files/docs/ and on to /files/docs/guides/. CurrentURL keeps the site the
// user typed, while PageURL moves along with each page and is what links are resolved against.
void tst_Navigation::followsTwoLevelsDown()
{
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"docs/", "setup.zip"})));
    m_server->route(QStringLiteral("/files/docs/"),
                    TestHttpServer::page(links({"guides/", "manual.pdf"})));
    m_server->route(QStringLiteral("/files/docs/guides/"),
                    TestHttpServer::page(links({"start.txt", "../../setup.zip"})));
    requestSite(QStringLiteral("/files/"));
    const QString site = m_w->CurrentURL;

    doubleClick(QStringLiteral("docs/"));
    QTRY_COMPARE(m_w->remoteEntries->count(), 2);
    QCOMPARE(requested(), QStringList{"/files/docs/"});
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList({"guides/", "manual.pdf"}));
    QCOMPARE(m_w->LinkTarget, QStringLiteral("docs/"));
    QVERIFY(m_w->ResponseText.contains(QLatin1String("manual.pdf")));
    QVERIFY(m_w->cmdViewSource->isEnabled());
    QCOMPARE(m_w->CurrentURL, site);
    // No wait cursor may be left over once the page is listed.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The second level resolves against the page it was found on, not the site.
    select({QStringLiteral("guides/")});
    m_w->lvwRemoteFiles_DblClick();
    // Resolved against the site, "guides/" would have become /files/guides/, for which there is no
    // route.
    QCOMPARE(requested(), QStringList({"/files/docs/", "/files/docs/guides/"}));
    QVERIFY(keysOf(*m_w->remoteEntries).contains(QStringLiteral("start.txt")));
    QCOMPARE(m_w->CurrentURL, site);
    QCOMPARE(m_w->PageURL, m_server->url(QStringLiteral("/files/docs/guides/")));

    // Re-parsing works on the followed page.
    m_w->txtFilter->setText(QStringLiteral("*.txt"));
    // The filter is applied to the stored text of the page. The number of requests stays at 2, so
    // nothing is fetched again.
    m_w->itmParseAgain_Click();
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"start.txt"});
    QCOMPARE(requested().size(), 2);
    VERIFY_PROMPT(*m_prompt);
}

// The base for the next link is the address where the redirect ended: "more/" becomes
// /new/home/more/, where the address first asked for would have given /moved/more/.
void tst_Navigation::followsFromWhereARedirectEnded()
{
    m_server->route(QStringLiteral("/start"), TestHttpServer::page(links({"moved/"})));
    m_server->route(QStringLiteral("/moved/"), TestHttpServer::redirect("/new/home/"));
    m_server->route(QStringLiteral("/new/home/"), TestHttpServer::page(links({"more/"})));
    m_server->route(QStringLiteral("/new/home/more/"), TestHttpServer::page(links({"x.bin"})));
    requestSite(QStringLiteral("/start"));
    select({QStringLiteral("moved/")});
    m_w->lvwRemoteFiles_DblClick();
    select({QStringLiteral("more/")});
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(requested(), QStringList({"/moved/", "/new/home/", "/new/home/more/"}));
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"x.bin"});
    VERIFY_PROMPT(*m_prompt);
}

// The page with these links is /files/, so "../up/" leads to /up/ and a leading slash replaces the
// whole path. The expected paths are in decoded form, hence the plain blank in the last row.
void tst_Navigation::keyForms_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("expected"); // path requested
    QTest::addRow("from the server root") << "/top/"
                                          << "/top/";
    QTest::addRow("parent directory") << "../up/"
                                      << "/up/";
    QTest::addRow("absolute, capital scheme") << "HTTP://127.0.0.1:%1/abs/"
                                              << "/abs/";
    QTest::addRow("page with a blank") << "my page.html"
                                       << "/files/my page.html";
}

void tst_Navigation::keyForms()
{
    QFETCH(QString, href);
    QFETCH(QString, expected);
    // The port is known only while the server runs, so the table holds a placeholder for it. Only
    // the absolute address has one; arg() on the others would only print a warning.
    if (href.contains(QLatin1String("%1")))
        href = href.arg(m_server->port());
    m_server->route(QStringLiteral("/files/"),
                    TestHttpServer::page("<a href=\"" + href.toUtf8() + "\">link</a>"));
    m_server->route(expected, TestHttpServer::page(links({"found.txt"})));
    requestSite(QStringLiteral("/files/"));
    QCOMPARE(m_w->remoteEntries->count(), 1);
    // The icon is how an entry is told to be a page: one marked as a file would be launched, not
    // followed.
    QVERIFY(m_w->remoteEntries->at(0).icon != IconKind::File);
    select({m_w->remoteEntries->at(0).key});
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(requested(), QStringList{expected});
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"found.txt"});
    VERIFY_PROMPT(*m_prompt);
}

void tst_Navigation::launch_data()
{
    QTest::addColumn<bool>("launch");
    QTest::addRow("launch on") << true;
    QTest::addRow("launch off") << false;
}

// With launching off, a double click on a file does nothing at all: no request, no local file,
// nothing opened. With it on, the file is stored in the current local directory and opened from
// there, with that directory as the working directory.
void tst_Navigation::launch()
{
    QFETCH(bool, launch);
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"setup.zip", "docs/"})));
    m_server->route(QStringLiteral("/files/setup.zip"), TestHttpServer::file("PK-archive"));
    requestSite(QStringLiteral("/files/"));
    const QStringList before = keysOf(*m_w->remoteEntries);
    objOptions->setLaunch(launch);

    select({QStringLiteral("setup.zip")});
    m_w->lvwRemoteFiles_DblClick();

    const QString local = QDir(m_local->path()).filePath(QStringLiteral("setup.zip"));
    if (launch) {
        QCOMPARE(requested(), QStringList{"/files/setup.zip"});
        QCOMPARE(contentOf(local), QByteArray("PK-archive"));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().first, local);
        QCOMPARE(m_opened.first().second, QDir::cleanPath(m_local->path()));
    } else {
        QCOMPARE(requested(), QStringList());
        QVERIFY(!QFileInfo::exists(local));
        QCOMPARE(m_opened.size(), 0);
    }
    // The list and the stored page are what they were: the filter still works on it.
    QCOMPARE(keysOf(*m_w->remoteEntries), before);
    // Fetching a file must leave the page alone. If its bytes had replaced the stored page,
    // filtering again would find no links and the list would come out empty.
    QVERIFY(!m_w->HTTPClient->Blocking());
    m_w->txtFilter->setText(QStringLiteral("*.zip"));
    m_w->itmParseAgain_Click();
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"setup.zip"});
    VERIFY_PROMPT(*m_prompt);
}

// A link that names no file ("get/latest") is stored and opened under the name its
// response gives.
void tst_Navigation::launchedFileTakesTheServersName()
{
    // The link's own last part is "latest", but the header says "manual-3.1.pdf". The header wins
    // for both the stored and the opened file, and nothing stays behind under the other name.
    TestHttpServer::Response named = TestHttpServer::file("%PDF-1.7");
    named.headers.append(QPair<QByteArray, QByteArray>(
        "Content-Disposition", "attachment; filename=\"manual-3.1.pdf\""));
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"get/latest"})));
    m_server->route(QStringLiteral("/files/get/latest"), named);
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    select({m_w->remoteEntries->at(0).key});
    m_w->lvwRemoteFiles_DblClick();

    const QString local = QDir(m_local->path()).filePath(QStringLiteral("manual-3.1.pdf"));
    QCOMPARE(contentOf(local), QByteArray("%PDF-1.7"));
    QVERIFY(!QFileInfo::exists(QDir(m_local->path()).filePath(QStringLiteral("latest"))));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().first, local);
    VERIFY_PROMPT(*m_prompt);
}

// Of the link "pkg/read%20me.txt" on /files/docs/ the server sees /files/docs/pkg/read me.txt, and
// the local name is the decoded last part, without the directory "pkg".
void tst_Navigation::launchedFileIsTheOneTheBatchWouldFetch()
{
    // A file two levels down, linked relative to its own page and with an encoded name.
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"docs/"})));
    m_server->route(QStringLiteral("/files/docs/"),
                    TestHttpServer::page(links({"pkg/read%20me.txt"})));
    m_server->route(QStringLiteral("/files/docs/pkg/read me.txt"), TestHttpServer::file("hello"));
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    // A stale copy of the same name is replaced by the complete new one.
    const QString local = QDir(m_local->path()).filePath(QStringLiteral("read me.txt"));
    {
        // The old text is longer than the 5 bytes of the new file, so writing over it without
        // cutting it off would leave a tail. The block closes the file before the launch replaces
        // it.
        QFile old(local);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content, longer than the new one");
    }
    select({QStringLiteral("docs/")});
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(m_w->remoteEntries->count(), 1);
    select({m_w->remoteEntries->at(0).key});
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(requested(), QStringList({"/files/docs/", "/files/docs/pkg/read me.txt"}));
    QCOMPARE(contentOf(local), QByteArray("hello"));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().first, local);
    VERIFY_PROMPT(*m_prompt);
}

// Two ways to fail, one with no file at all and one in the middle of the data. The first must not
// stop the second from being tried, and a copy from an earlier download survives because the
// partial data does not touch it.
void tst_Navigation::failedLaunchOpensNothing()
{
    m_server->route(QStringLiteral("/files/"),
                    TestHttpServer::page(links({"gone.zip", "cut.zip"})));
    m_server->route(QStringLiteral("/files/gone.zip"), TestHttpServer::status(404));
    TestHttpServer::Response cut = TestHttpServer::file(QByteArray(4000, 'x'));
    // The connection ends after 1000 of the 4000 bytes, so the client can tell that the file is
    // incomplete.
    cut.dropAfter = 1000;
    m_server->route(QStringLiteral("/files/cut.zip"), cut);
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    objOptions->setRetries(0); // the failure itself, not what a retry makes of it
    const QString kept = QDir(m_local->path()).filePath(QStringLiteral("cut.zip"));
    {
        QFile old(kept);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier copy");
    }

    select({QStringLiteral("gone.zip"), QStringLiteral("cut.zip")});
    m_w->lvwRemoteFiles_DblClick();

    QCOMPARE(requested(), QStringList({"/files/gone.zip", "/files/cut.zip"}));
    QVERIFY(!QFileInfo::exists(QDir(m_local->path()).filePath(QStringLiteral("gone.zip"))));
    QCOMPARE(contentOf(kept), QByteArray("earlier copy"));
    QCOMPARE(m_opened.size(), 0);
    QVERIFY(!m_w->HTTPClient->Blocking());
    VERIFY_PROMPT(*m_prompt);
}

// A launched file is a job like a batch's: a connection dropped half-way is tried again,
// only the rest is asked for, and the whole file is opened.
void tst_Navigation::launchedFileIsRetriedAndResumed()
{
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"big.zip"})));
    const QByteArray bytes = TestHttpServer::generatedData(4, 80'000);
    // The route's handler refers to this counter and to `bytes`, both local to the case, so
    // requests for the file must be over when the case returns.
    int asked = 0;
    m_server->route(QStringLiteral("/files/big.zip"), [&](const TestHttpServer::Request &) {
        TestHttpServer::Response r = TestHttpServer::file(bytes);
        // Both answers carry the same ETag, the sign in HTTP that the file is unchanged and that
        // its parts belong together.
        r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"z\"")));
        r.ranges = true;
        // Only the first answer is cut, at 20000 of 80000 bytes; the second one runs to its end,
        // so a single retry is enough.
        if (asked++ == 0)
            r.dropAfter = 20'000;
        return r;
    });
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    objOptions->setRetries(1);
    select({QStringLiteral("big.zip")});
    m_w->lvwRemoteFiles_DblClick();
    const QString local = QDir(m_local->path()).filePath(QStringLiteral("big.zip"));
    QCOMPARE(contentOf(local), bytes);
    QCOMPARE(requested(), QStringList({"/files/big.zip", "/files/big.zip"}));
    // Positions count from 0: with bytes 0 to 19999 received, the next one needed is 20000.
    QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=20000-"));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().first, local);
    // Hidden files are listed too, so a partial file kept under a dotted name during the download
    // would be noticed.
    QCOMPARE(QDir(m_local->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.zip"});
    VERIFY_PROMPT(*m_prompt);
}

// These texts stand in the display column. None of them leaves a file name inside the local
// directory: two are directories, and the other two have nothing after the last separator.
void tst_Navigation::launchRefusesNamesThatLeaveTheDirectory_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("parent") << "..";
    QTest::addRow("current") << ".";
    QTest::addRow("empty") << "";
    QTest::addRow("ends in a separator") << "sub/";
}

void tst_Navigation::launchRefusesNamesThatLeaveTheDirectory()
{
    QFETCH(QString, text);
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"a.zip"})));
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    // An entry whose display text names no file of its own.
    m_w->remoteEntries->clear();
    // The key is an ordinary name and would be accepted, so it is the display text that gets the
    // entry refused.
    QVERIFY(m_w->remoteEntries->add(QStringLiteral("weird"), text, IconKind::File));
    select({QStringLiteral("weird")});
    m_prompt->expect(QStringLiteral("in Tessarin: frmClient: lvwRemoteFiles_DblClick"),
                     Prompt::Ignore);
    // The refusal comes before any network traffic. It surfaces as error 52 in a question, and the
    // answer Ignore lets the handler return normally with the directory still empty.
    m_w->lvwRemoteFiles_DblClick();
    QVERIFY(m_prompt->asked.first().text.startsWith(QStringLiteral("Error 52: ")));
    QCOMPARE(requested(), QStringList());
    QCOMPARE(m_opened.size(), 0);
    QCOMPARE(QDir(m_local->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    VERIFY_PROMPT(*m_prompt);
}

// Following a page replaces the list, so the visit ends there: "one.bin" and "two.bin" come before
// "docs/" and are launched, "three.bin" comes after it and is not. The order is that of the list,
// not the one in which the entries were selected below.
void tst_Navigation::filesBeforeTheFirstPageAreLaunched()
{
    m_server->route(QStringLiteral("/files/"),
                    TestHttpServer::page(links({"one.bin", "two.bin", "docs/", "three.bin"})));
    for (const char *name : {"one.bin", "two.bin", "three.bin"})
        m_server->route(QStringLiteral("/files/") + QLatin1String(name),
                        TestHttpServer::file(QByteArray(name)));
    m_server->route(QStringLiteral("/files/docs/"), TestHttpServer::page(links({"inner.txt"})));
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    select({QStringLiteral("one.bin"), QStringLiteral("docs/"), QStringLiteral("two.bin"),
            QStringLiteral("three.bin")});
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(requested(), QStringList({"/files/one.bin", "/files/two.bin", "/files/docs/"}));
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"inner.txt"});
    VERIFY_PROMPT(*m_prompt);
}

// The same four links as in the case above, but sorted so that "docs/" comes last. All three files
// are then launched before the page is followed, which shows that the order on screen decides and
// not the one in the page.
void tst_Navigation::enterVisitsTheEntriesInTheOrderShown()
{
    m_server->route(QStringLiteral("/files/"),
                    TestHttpServer::page(links({"one.bin", "two.bin", "docs/", "three.bin"})));
    for (const char *name : {"one.bin", "two.bin", "three.bin"})
        m_server->route(QStringLiteral("/files/") + QLatin1String(name),
                        TestHttpServer::file(QByteArray(name)));
    m_server->route(QStringLiteral("/files/docs/"), TestHttpServer::page(links({"inner.txt"})));
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);

    // Sorted by URL, down: two, three, one, then the directory.
    QTreeView *list = m_w->lvwRemoteFiles;
    QHeaderView *header = list->header();
    // A point 10 pixels into the second column's header, clear of the edge where a press would
    // resize the column.
    const QPoint urlHeader(header->sectionViewportPosition(1) + 10, header->height() / 2);
    // The first click sorts upwards, the second turns the order round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, urlHeader);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, urlHeader);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("two.bin"));

    m_w->activateWindow();
    // Keys go to the focused widget, and a widget has focus only in an active window. The click on
    // the first row then moves the focus into the list.
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(requested(),
             QStringList({"/files/two.bin", "/files/three.bin", "/files/one.bin", "/files/docs/"}));
    QCOMPARE(m_opened.size(), 3);
    QCOMPARE(QFileInfo(m_opened.first().first).fileName(), QStringLiteral("two.bin"));
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"inner.txt"});
    VERIFY_PROMPT(*m_prompt);
}

// After a double click that must do nothing, one that launches a file: once that file is
// open, the server has seen every request made before it, and only its own.
void tst_Navigation::nothingSelectedDoesNothing()
{
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"a.zip", "docs/"})));
    m_server->route(QStringLiteral("/files/a.zip"), TestHttpServer::file("zip"));
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    // The list still has its entries; only the selection is empty. The handler must not fall back
    // on the first or the current row.
    select({});
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList({"a.zip", "docs/"}));
    select({QStringLiteral("a.zip")});
    m_w->lvwRemoteFiles_DblClick();
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(requested(), QStringList{"/files/a.zip"});

    // An empty list: nothing to follow or launch.
    m_server->clearRequests();
    m_w->remoteEntries->clear();
    m_w->lvwRemoteFiles_DblClick();
    // The site asked for again: once its page is listed, the server has seen every request
    // made before.
    m_w->cmdConnect_Click();
    QTRY_COMPARE(m_w->remoteEntries->count(), 2);
    // A request set off by the click on the empty list would stand in front of this one.
    QCOMPARE(requested(), QStringList{"/files/"});
    QCOMPARE(m_opened.size(), 1);
    VERIFY_PROMPT(*m_prompt);
}

// The same selection is tried during and after a batch. No batch really runs: setting the flag is
// enough, as it is what the handler looks at.
void tst_Navigation::nothingFollowedDuringABatch()
{
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(links({"a.zip", "docs/"})));
    m_server->route(QStringLiteral("/files/a.zip"), TestHttpServer::file("zip"));
    requestSite(QStringLiteral("/files/"));
    objOptions->setLaunch(true);
    select({QStringLiteral("a.zip"), QStringLiteral("docs/")});
    const QStringList before = keysOf(*m_w->remoteEntries);
    // A batch reads the list by position: a double click then neither follows nor launches.
    m_w->TransferActive = true;
    m_w->lvwRemoteFiles_DblClick();
    m_w->TransferActive = false;
    // An unchanged list shows that "docs/" was not followed, since following would have replaced
    // the entries under the batch.
    QCOMPARE(keysOf(*m_w->remoteEntries), before);
    // After the batch, the same double click on the file alone launches it: once it is open,
    // the server has seen every request made before, and only this one.
    select({QStringLiteral("a.zip")});
    m_w->lvwRemoteFiles_DblClick();
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(requested(), QStringList{"/files/a.zip"});
    QCOMPARE(keysOf(*m_w->remoteEntries), before);
    VERIFY_PROMPT(*m_prompt);
}

QTEST_MAIN(tst_Navigation)
#include "tst_navigation.moc"
