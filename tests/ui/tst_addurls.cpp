// URLs handed to the window as text: the "Add URLs" box and links dropped on the remote list,
// and the copy of the entries they give.
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "ui/LocalLists.h"
#include "ui/frmAddUrls.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using TestFiles::readFile;

// Flattens the model into one string per entry, such as "docs|ICON_DIR|sel", so a single
// comparison checks names, kinds, selection and order together. An entry that is not selected ends
// after its icon.
QStringList listed(const RemoteEntryModel &m)
{
    QStringList out;
    for (const RemoteEntry &e : m.entries())
        out << e.text + QLatin1Char('|') + e.icon +
                   (e.selected ? QStringLiteral("|sel") : QString());
    return out;
}

} // namespace

// The fixture base supplies the main window, its local directory and the scripted prompt; init()
// adds a fresh server and cleanup() takes all of it away, so no test sees another's entries or
// requests.
class tst_AddUrls : public QObject, protected MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pastedTextGivesEntriesToCopy();
    void droppedLinks();
    void droppedTextWithJunkShowsTheBox();
    void aLoginIsSentNeverShown();
    void siteBoxFileOffersCopy_data();
    void siteBoxFileOffersCopy();

private:
    frmAddUrls *openBox();
    void drop(QMimeData *data);

    std::unique_ptr<TestHttpServer> m_server;
};

void tst_AddUrls::init()
{
    QVERIFY(openMainWindow());
    m_server = std::make_unique<TestHttpServer>();
    objOptions->setTimeOut(15000);
    objOptions->setLog(false);
    objOptions->setPlaySound(false);
    // The number is padded to two digits, giving photo01.jpg to photo03.jpg with 1000, 2000 and
    // 3000 bytes. The same seed and size rebuild the expected bytes after the copy.
    for (int i = 1; i <= 3; ++i)
        m_server->route(QStringLiteral("/f/photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
                        TestHttpServer::file(TestHttpServer::generatedData(i, 1000 * i)));
    m_server->route(QStringLiteral("/f/a b.zip"), TestHttpServer::file("zip"));
}

void tst_AddUrls::cleanup()
{
    // The windows go first, so nothing in them can still be talking to the server when it is
    // destroyed.
    closeWindows();
    releaseWindowEnvironment();
    m_server.reset();
}

// Returns null when the main window cannot be activated or no visible box turns up in time, so
// callers must check the pointer before using it. The box is looked up as a child of the main
// window, which is also how the tests check that it is gone.
frmAddUrls *tst_AddUrls::openBox()
{
    if (!UserInput::activate(m_main.get()))
        return nullptr;
    // The menu's key wins over the site box's own keys, as Connect's and Cancel's do.
    UserInput::click(m_main->cmbSiteList);
    UserInput::key(Qt::Key_U, Qt::ControlModifier);
    frmAddUrls *box = nullptr;
    // The pointer is looked up afresh at each poll. A box that exists but is not visible yet keeps
    // the wait going, since clicks on it would be too early.
    const bool shown = QTest::qWaitFor([&] {
        box = m_main->findChild<frmAddUrls *>();
        return box && box->isVisible();
    });
    return shown ? box : nullptr;
}

void tst_AddUrls::pastedTextGivesEntriesToCopy()
{
    frmAddUrls *box = openBox();
    QVERIFY(box);
    QVERIFY(UserInput::activate(box));
    UserInput::click(box->txtUrls);
    // The paste below goes to whatever has the keyboard focus, so the focus is checked first.
    QCOMPARE(QApplication::focusWidget(), box->txtUrls);
    const QString base = m_server->url(QStringLiteral("/f/")).toString();
    // Six lines: the range photo[01-03].jpg gives three files, a%20b.zip stands in brackets with a
    // full stop behind it that must not end up in the URL, and the ftp line names no http or https
    // address. Three and one make the four entries expected below.
    const QString text = QStringLiteral("Hello, the pictures:\n") + base +
                         QStringLiteral("photo[01-03].jpg\njunk line\n\nand (") + base +
                         QStringLiteral("a%20b.zip).\nftp://elsewhere/x.zip\n");
    QGuiApplication::clipboard()->setText(text);
    UserInput::key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->txtUrls->toPlainText(), text);
    UserInput::click(box->cmdAdd);

    QCOMPARE(listed(*m_main->remoteEntries),
             (QStringList{"photo01.jpg|ICON_FILE|sel", "photo02.jpg|ICON_FILE|sel",
                          "photo03.jpg|ICON_FILE|sel", "a b.zip|ICON_FILE|sel"}));
    // The lines that gave nothing stay, with their reasons.
    QVERIFY(box->isVisible());
    QVERIFY(box->txtSkipped->isVisible());
    QCOMPARE(box->lblSkipped->text(), QStringLiteral("4 added. These lines were skipped:"));
    QCOMPARE(box->txtUrls->toPlainText(),
             QStringLiteral("Hello, the pictures:\njunk line\nftp://elsewhere/x.zip"));
    QVERIFY2(box->txtSkipped->toPlainText().contains(
                 QStringLiteral("Line 3: no http or https URL: junk line")),
             qPrintable(box->txtSkipped->toPlainText()));
    // Adding the same again lists nothing twice.
    box->txtUrls->setPlainText(base + QStringLiteral("photo01.jpg"));
    UserInput::click(box->cmdAdd);
    QCOMPARE(m_main->remoteEntries->count(), 4);
    QVERIFY(box->txtSkipped->toPlainText().contains(QStringLiteral("listed already")));
    UserInput::click(box->cmdClose);
    // Polled, because the box need not be destroyed by the time the click returns.
    QTRY_VERIFY(!m_main->findChild<frmAddUrls *>());

    // "<< Copy" takes the added entries as it takes a page's.
    QVERIFY(UserInput::activate(m_main.get()));
    // The answer is queued before the click, since the report appears while the wait below is
    // running events.
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    UserInput::click(m_main->cmdCopy);
    QVERIFY(QTest::qWaitFor([&] { return !m_main->batchRun(); }, 60000));
    VERIFY_PROMPT(*m_prompt);
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(readFile(m_dir->filePath(
                     QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')))),
                 TestHttpServer::generatedData(i, 1000 * i));
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("a b.zip"))), QByteArray("zip"));
}

// Plays a whole drag by hand: enter, move and drop, sent straight to the viewport, which is the
// widget that receives an item view's drag events. Each must be accepted, as a real drag is not
// dropped on a target that refused it. The data stays the caller's.
void tst_AddUrls::drop(QMimeData *data)
{
    QWidget *target = m_main->lvwRemoteFiles->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QVERIFY(move.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropped);
    QVERIFY(dropped.isAccepted());
}

void tst_AddUrls::droppedLinks()
{
    QVERIFY(UserInput::activate(m_main.get()));
    QMimeData data;
    // The trailing slash makes the third link a directory entry named "docs". It needs no route,
    // because the drop only lists it.
    data.setUrls({m_server->url(QStringLiteral("/f/photo02.jpg")),
                  m_server->url(QStringLiteral("/f/a b.zip")),
                  m_server->url(QStringLiteral("/f/docs/"))});
    QVERIFY(data.hasFormat(QStringLiteral("text/uri-list")));
    drop(&data);
    QCOMPARE(
        listed(*m_main->remoteEntries),
        (QStringList{"photo02.jpg|ICON_FILE|sel", "a b.zip|ICON_FILE|sel", "docs|ICON_DIR|sel"}));
    // Nothing skipped: no box.
    QVERIFY(!m_main->findChild<frmAddUrls *>());
    QCOMPARE(m_main->lvwRemoteFiles->model()->index(0, 1).data().toString(),
             m_server->url(QStringLiteral("/f/photo02.jpg")).toString());
}

void tst_AddUrls::droppedTextWithJunkShowsTheBox()
{
    QVERIFY(UserInput::activate(m_main.get()));
    QMimeData data;
    // Plain text without a URL list: the first line holds a URL among words, the second none, so
    // one entry is added and the box opens for the rest.
    data.setText(QStringLiteral("see ") +
                 m_server->url(QStringLiteral("/f/photo03.jpg")).toString() +
                 QStringLiteral("\nnothing here\u0007\n"));
    drop(&data);
    QCOMPARE(listed(*m_main->remoteEntries), QStringList{"photo03.jpg|ICON_FILE|sel"});
    frmAddUrls *box = m_main->findChild<frmAddUrls *>();
    QVERIFY(box && box->isVisible());
    // A control character from outside is shown, never acted on.
    QVERIFY2(box->txtSkipped->toPlainText().contains(QStringLiteral("nothing here%07")),
             qPrintable(box->txtSkipped->toPlainText()));
}

void tst_AddUrls::aLoginIsSentNeverShown()
{
    // The file's text is served behind a login, so finding "mine" on the disk at the end shows
    // that user and password were sent.
    m_server->route(QStringLiteral("/f/private.txt"),
                    m_server->basicAuth(QStringLiteral("r"), QStringLiteral("bob"),
                                        QStringLiteral("s3cret"), TestHttpServer::file("mine")));
    QUrl url = m_server->url(QStringLiteral("/f/private.txt"));
    url.setUserName(QStringLiteral("bob"));
    url.setPassword(QStringLiteral("s3cret"));
    QVERIFY(UserInput::activate(m_main.get()));
    QMimeData data;
    data.setUrls({url});
    drop(&data);
    QCOMPARE(listed(*m_main->remoteEntries), QStringList{"private.txt|ICON_FILE|sel"});
    const QModelIndex urlCell = m_main->lvwRemoteFiles->model()->index(0, 1);
    // Column 1 holds the URL. The user name stays visible in it and the password is left out; the
    // tooltips of both columns are checked as well, since they are filled separately from the cell
    // text.
    QCOMPARE(urlCell.data().toString(),
             QStringLiteral("http://bob@127.0.0.1:%1/f/private.txt").arg(m_server->port()));
    QVERIFY(!urlCell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("s3cret")));
    QVERIFY(!m_main->lvwRemoteFiles->model()
                 ->index(0, 0)
                 .data(Qt::ToolTipRole)
                 .toString()
                 .contains(QStringLiteral("s3cret")));

    // Hidden from the eye only: the copy still logs in with it.
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    UserInput::click(m_main->cmdCopy);
    QVERIFY(QTest::qWaitFor([&] { return !m_main->batchRun(); }, 60000));
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("private.txt"))), QByteArray("mine"));
}

void tst_AddUrls::siteBoxFileOffersCopy_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addRow("yes") << true;
    QTest::addRow("no") << false;
}

void tst_AddUrls::siteBoxFileOffersCopy()
{
    QFETCH(bool, copy);
    // Larger than a page may be: it is copied, never read into memory as a page.
    const qint64 size = 3 * 1024 * 1024;
    m_server->route(QStringLiteral("/f/data set.bin"), TestHttpServer::generated(size));
    // Fully encoded, the space becomes %20, so the typed address is one a user could paste. The
    // request count at the end uses the decoded path.
    const QString url =
        m_server->url(QStringLiteral("/f/data set.bin")).toString(QUrl::FullyEncoded);
    QVERIFY(UserInput::activate(m_main.get()));
    UserInput::click(m_main->cmbSiteList);
    // Selecting all first makes the typed address replace what the box holds instead of being
    // added to it.
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    UserInput::type(url);
    m_prompt->expect(QStringLiteral("is a file (application/octet-stream), not a page. Copy it "
                                    "into the local directory?"),
                     copy ? Prompt::Yes : Prompt::No);
    // Answers are queued in the order the questions come: the offer to copy first, the report only
    // if a batch follows.
    if (copy)
        m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    UserInput::key(Qt::Key_Return);
    if (copy) {
        // The prompts are waited for before batchRun(), which may still be null while the first
        // request runs and would end that wait too early.
        QTRY_VERIFY2_WITH_TIMEOUT(m_prompt->done(), qPrintable(m_prompt->report()), 30000);
        QVERIFY(QTest::qWaitFor([&] { return !m_main->batchRun(); }, 30000));
        QCOMPARE(readFile(m_dir->filePath(QStringLiteral("data set.bin"))),
                 TestHttpServer::generatedData(0, size));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(m_prompt->done(), qPrintable(m_prompt->report()), 30000);
        // Connect is enabled again once the request is over; only then does an empty directory
        // prove that nothing was stored.
        QTRY_VERIFY(m_main->cmdConnect->isEnabled());
        QCOMPARE(TestFiles::everything(m_dir->path()), QStringList());
        QCOMPARE(m_main->remoteEntries->count(), 0);
    }
    VERIFY_PROMPT(*m_prompt);
    // The request for the file stopped at its headers; the copy asked once more.
    QCOMPARE(m_server->requestedPaths().count(QStringLiteral("/f/data set.bin")), copy ? 2 : 1);
}

QTEST_MAIN(tst_AddUrls)
#include "tst_addurls.moc"
