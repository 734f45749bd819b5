#include "core/ErrorTrap.h"
#include "core/RemoteEntryModel.h"
#include "core/SiteUrl.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/CredentialStore.h"
#include "net/TransferEngine.h"
#include "ui/LocalLists.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmSource.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

const char *const ErrorsQuestion = "Errors were detected during the transfer process";
const char *const CancelQuestion = "Application is currently connected & busy";

QStringList keysOf(const RemoteEntryModel &m)
{
    QStringList out;
    for (int i = 0; i < m.count(); ++i)
        out << m.at(i).key;
    return out;
}

} // namespace

// The site request through the real main window, offscreen, against the test server.
class tst_SiteRequest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addressOfSiteText_data();
    void addressOfSiteText();
    void notAPortIsAConversionFailure_data();
    void notAPortIsAConversionFailure();
    void siteTextThroughTheWindow_data();
    void siteTextThroughTheWindow();
    void loginInTheSiteText_data();
    void loginInTheSiteText();
    void loginKeptOutOfEveryTextAndFile_data();
    void loginKeptOutOfEveryTextAndFile();
    void protectedSiteAsksOnce_data();
    void protectedSiteAsksOnce();
    void oneCancelCoversTheBatch();
    void pageIsParsedIntoTheList();
    void enterRequestsTheSiteOnce_data();
    void enterRequestsTheSiteOnce();
    void pickedFromTheListThenEdited();
    void blankSiteDoesNothing();
    void failedRequestOffersTheErrors_data();
    void failedRequestOffersTheErrors();
    void errorsDeclined();
    void timedOutRequest();
    void conversionFailureIgnoredOrAborted_data();
    void conversionFailureIgnoredOrAborted();
    void cancelDuringTheWait_data();
    void cancelDuringTheWait();
    void cancelWhileIdleAsksNothing();
    void secondConnectDuringTheWait();
    void documentEvents();
    void transferProgressBar();

private:
    // Types a site text and connects; returns when the request is over.
    void connectTo(const QString &text);
    QString status(int panel = 1) const { return m_w->pnlStatus->panelText(panel); }
    void verifyIdle() const;

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_w;
};

void tst_SiteRequest::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_server = std::make_unique<TestHttpServer>();
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_w = std::make_unique<frmClient>();
    m_w->Form_Load();
    objParser->setAccuracy(2);
}

void tst_SiteRequest::cleanup()
{
    // Logins are kept for the running program: the next test starts without them.
    TransferEngine::shared()->credentials()->clear();
    m_w.reset();
    frmSource::unload();
    frmTransfer::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_prompt.reset();
    m_server.reset();
    ReleaseGlobals();
    m_settings.reset();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void tst_SiteRequest::connectTo(const QString &text)
{
    m_w->cmbSiteList->setEditText(text);
    QVERIFY(m_w->cmdConnect->isEnabled());
    m_w->cmdConnect_Click();
}

// The window is usable again: nothing left busy.
void tst_SiteRequest::verifyIdle() const
{
    QVERIFY(m_w->cmbSiteList->isEnabled());
    QVERIFY(m_w->itmConnect->isEnabled());
    QVERIFY(m_w->toolbarButton(QStringLiteral("CONNECT"))->isEnabled());
    QVERIFY(m_w->mnuView->isEnabled());
    QVERIFY(!m_w->HTTPClient->Busy());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void tst_SiteRequest::addressOfSiteText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("port"); // -1: the text is not host:port
    QTest::addRow("host:port") << "host:8080"
                               << "http://host:8080" << 8080;
    QTest::addRow("host:port/path") << "host:8080/dir/"
                                    << "http://host:8080/dir/" << 8080;
    QTest::addRow("blanks around") << "  host: 8080  "
                                   << "http://host:8080" << 8080;
    QTest::addRow("port and query") << "host:81?a=b"
                                    << "http://host:81?a=b" << 81;
    QTest::addRow("no colon") << "example.com/files/"
                              << "http://example.com/files/" << -1;
    QTest::addRow("http, any case") << "HtTp://Host/"
                                    << "HtTp://Host/" << -1;
    QTest::addRow("http with its own port") << "http://host:8080/x"
                                            << "http://host:8080/x" << -1;
    QTest::addRow("https") << "https://host/dir/"
                           << "https://host/dir/" << -1;
    QTest::addRow("HTTPS") << "HTTPS://host:8443/"
                           << "HTTPS://host:8443/" << -1;
    QTest::addRow("blanks before a URL") << "   http://host/  "
                                         << "http://host/" << -1;
    QTest::addRow("http-named host with port") << "httpd.example:8080"
                                               << "http://httpd.example:8080" << -1;
}

void tst_SiteRequest::addressOfSiteText()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(int, port);
    QCOMPARE(SiteUrl::isHostPort(text), port >= 0);
    if (port >= 0)
        QCOMPARE(SiteUrl::portOf(text), port);
    QCOMPARE(SiteUrl::withScheme(SiteUrl::addressOf(text)), url);
}

void tst_SiteRequest::notAPortIsAConversionFailure_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addRow("another scheme") << "mailto:someone@host" << int(ErrNo::TypeMismatch);
    QTest::addRow("ftp") << "ftp://host/" << int(ErrNo::TypeMismatch);
    QTest::addRow("letters after the port") << "host:80abc" << int(ErrNo::TypeMismatch);
    QTest::addRow("empty port") << "host:" << int(ErrNo::TypeMismatch);
    QTest::addRow("beyond 32 bits") << "host:99999999999" << int(ErrNo::Overflow);
}

void tst_SiteRequest::notAPortIsAConversionFailure()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QVERIFY(SiteUrl::isHostPort(text));
    try {
        SiteUrl::portOf(text);
        QFAIL("no failure raised");
    } catch (const TrapError &e) {
        QCOMPARE(e.number(), number);
    }
    // The address stays what was typed, so the request names it in its error.
    QCOMPARE(SiteUrl::addressOf(text), text.trimmed());
}

void tst_SiteRequest::siteTextThroughTheWindow_data()
{
    // PORT stands for the test server's port.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");    // CurrentURL and the site box afterwards
    QTest::addColumn<bool>("rewritten"); // the site box was given the URL
    QTest::addColumn<bool>("portSet");
    QTest::addColumn<QString>("path"); // requested from the server
    QTest::addRow("host:port") << "127.0.0.1:PORT"
                               << "http://127.0.0.1:PORT" << true << true << "/";
    QTest::addRow("host:port/path") << "127.0.0.1:PORT/dir/"
                                    << "http://127.0.0.1:PORT/dir/" << true << true << "/dir/";
    QTest::addRow("blanks") << "  127.0.0.1: PORT/dir/ "
                            << "http://127.0.0.1:PORT/dir/" << true << true << "/dir/";
    QTest::addRow("URL") << "HTTP://127.0.0.1:PORT/dir/"
                         << "HTTP://127.0.0.1:PORT/dir/" << false << false << "/dir/";
    QTest::addRow("URL with blanks") << " http://127.0.0.1:PORT/dir/ "
                                     << "http://127.0.0.1:PORT/dir/" << false << false << "/dir/";
}

void tst_SiteRequest::siteTextThroughTheWindow()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(bool, rewritten);
    QFETCH(bool, portSet);
    QFETCH(QString, path);
    const QString port = QString::number(m_server->port());
    text.replace(QLatin1String("PORT"), port);
    url.replace(QLatin1String("PORT"), port);
    m_server->route(QStringLiteral("/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    m_server->route(QStringLiteral("/dir/"), TestHttpServer::page("<a href=\"b.zip\">b</a>"));

    connectTo(text);
    QCOMPARE(m_w->CurrentURL, url);
    QCOMPARE(m_w->cmbSiteList->currentText(), rewritten ? url : text);
    QCOMPARE(m_w->HTTPClient->RemotePort(), portSet ? m_server->port() : 80);
    QCOMPARE(m_server->requestedPaths(), QStringList{path});
    QCOMPARE(m_w->remoteEntries->count(), 1);
    // What the recent sites keep works again as typed.
    QCOMPARE(objOptions->GetRecentFiles().value(0), url);
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::loginInTheSiteText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("without");
    QTest::addColumn<QString>("user"); // empty: no login
    QTest::addColumn<QString>("password");
    QTest::addRow("URL") << "http://ann:pw@host/dir/"
                         << "http://host/dir/"
                         << "ann"
                         << "pw";
    QTest::addRow("escapes decoded") << "https://ann%40corp:p%3Aw%40rd%20x@host:8443/"
                                     << "https://host:8443/"
                                     << "ann@corp"
                                     << "p:w@rd x";
    QTest::addRow("user only") << "http://ann@host/"
                               << "http://host/"
                               << "ann"
                               << "";
    QTest::addRow("host:port text") << "ann:pw@host:8080/dir/"
                                    << "host:8080/dir/"
                                    << "ann"
                                    << "pw";
    QTest::addRow("host text, blanks kept") << "  ann:pw@host/dir/ "
                                            << "  host/dir/ "
                                            << "ann"
                                            << "pw";
    QTest::addRow("an @ in the path is no login") << "http://host/a@b/"
                                                  << "http://host/a@b/"
                                                  << ""
                                                  << "";
    QTest::addRow("an @ in the query is no login") << "host/x?to=a@b"
                                                   << "host/x?to=a@b"
                                                   << ""
                                                   << "";
    QTest::addRow("the last @ ends it") << "http://a@b:c@host/"
                                        << "http://host/"
                                        << "a@b"
                                        << "c";
    QTest::addRow("none") << "http://host:8080/"
                          << "http://host:8080/"
                          << ""
                          << "";
}

void tst_SiteRequest::loginInTheSiteText()
{
    QFETCH(QString, text);
    QFETCH(QString, without);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QCOMPARE(SiteUrl::withoutLogin(text), without);
    const std::optional<Prompt::Login> login = SiteUrl::loginOf(text);
    QCOMPARE(login.has_value(), !user.isEmpty());
    if (login) {
        QCOMPARE(login->user, user);
        QCOMPARE(login->password, password);
    }
}

void tst_SiteRequest::loginKeptOutOfEveryTextAndFile_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("hostPort"); // typed as host:port, without "http://"
    QTest::addRow("Basic, URL") << "Basic" << false;
    QTest::addRow("Digest, URL") << "Digest" << false;
    QTest::addRow("Basic, host:port") << "Basic" << true;
}

// A site text with a login: the page lists without a question, a batch of the site's
// protected files fetches them without one, and neither the password nor the user name
// appears in the site box, the list, the status bar, the recent sites, the settings file,
// the transfer log or the report.
void tst_SiteRequest::loginKeptOutOfEveryTextAndFile()
{
    QFETCH(QString, scheme);
    QFETCH(bool, hostPort);
    const QString user = QStringLiteral("annika");
    const QString password = QStringLiteral("pa55:w@rd");
    const QByteArray a = TestHttpServer::generatedData(0, 5000);
    const QByteArray b = TestHttpServer::generatedData(7, 3000);
    auto guard = [&](const TestHttpServer::Response &ok) {
        return scheme == QLatin1String("Digest")
                   ? m_server->digestAuth(QStringLiteral("Site"), user, password, ok)
                   : m_server->basicAuth(QStringLiteral("Site"), user, password, ok);
    };
    m_server->route(QStringLiteral("/site/"),
                    guard(TestHttpServer::page("<a href=\"a.bin\">a</a> <a href=\"b.bin\">b</a> "
                                               "<a href=\"sub/\">sub</a>")));
    m_server->route(QStringLiteral("/site/a.bin"), guard(TestHttpServer::file(a)));
    m_server->route(QStringLiteral("/site/b.bin"), guard(TestHttpServer::file(b)));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logFile = dir.filePath(QStringLiteral("transfer.log"));
    objOptions->setLog(true);
    objOptions->setLogFile(logFile);
    objOptions->SaveOptions();
    QDir(dir.path()).mkpath(QStringLiteral("files"));
    m_w->dirLocal->setPath(dir.filePath(QStringLiteral("files")));

    const QString site = QStringLiteral("127.0.0.1:%1/site/").arg(m_server->port());
    const QString typed = QStringLiteral("annika:pa55%3Aw%40rd@") + site;
    connectTo(hostPort ? typed : QStringLiteral("http://") + typed);
    VERIFY_PROMPT(*m_prompt);
    const QString clean = QStringLiteral("http://") + site;
    QCOMPARE(m_w->CurrentURL, clean);
    QCOMPARE(m_w->cmbSiteList->currentText(), clean);
    QCOMPARE(keysOf(*m_w->remoteEntries), (QStringList{"a.bin", "b.bin", "sub/"}));

    // The batch: the site's login serves its files, no question.
    for (int i = 0; i < 2; ++i)
        m_w->remoteEntries->setSelected(i, true);
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_w->cmdCopy_Click();
    QVERIFY(QTest::qWaitFor([&] { return !m_w->batchRun(); }, 60000));
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(TestFiles::readFile(dir.filePath(QStringLiteral("files/a.bin"))), a);
    QCOMPARE(TestFiles::readFile(dir.filePath(QStringLiteral("files/b.bin"))), b);

    // Everything the window and the files hold, searched for any part of the login.
    QStringList texts;
    for (QWidget *w : QApplication::allWidgets()) {
        texts << w->windowTitle() << w->toolTip() << w->statusTip();
        if (auto *e = qobject_cast<QLineEdit *>(w))
            texts << e->text();
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        if (auto *t = qobject_cast<QAbstractButton *>(w))
            texts << t->text();
        if (auto *t = qobject_cast<QPlainTextEdit *>(w))
            texts << t->toPlainText();
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model())
            for (int row = 0; row < v->model()->rowCount(); ++row)
                for (int col = 0; col < v->model()->columnCount(); ++col)
                    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::EditRole),
                                     int(Qt::UserRole)})
                        texts << v->model()->index(row, col).data(role).toString();
    }
    for (int panel = 0; panel < 4; ++panel)
        texts << m_w->pnlStatus->panelText(panel);
    for (const auto &box : m_prompt->asked)
        texts << box.text;
    texts << m_w->CurrentURL << m_w->PageURL.toString() << m_w->ResponseText
          << m_w->HTTPClient->FinalUrl().toString();
    for (int i = 0; i < m_w->remoteEntries->count(); ++i)
        texts << m_w->remoteEntries->at(i).key << m_w->remoteEntries->at(i).text;
    texts << QString::fromUtf8(TestFiles::readFile(m_settings->filePath()))
          << QString::fromUtf8(TestFiles::readFile(logFile));
    QVERIFY(TestFiles::readFile(logFile).contains("a.bin"));
    QVERIFY(TestFiles::readFile(m_settings->filePath()).contains(clean.toUtf8()));
    for (const QString &secret : {QStringLiteral("pa55"), QStringLiteral("%40rd"),
                                  QStringLiteral("w@rd"), QStringLiteral("annika")})
        for (const QString &text : std::as_const(texts))
            QVERIFY2(!text.contains(secret), qPrintable(secret + QStringLiteral(" in ") + text));
}

void tst_SiteRequest::protectedSiteAsksOnce_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addRow("Basic") << "Basic";
    QTest::addRow("Digest") << "Digest";
}

// A protected site typed without a login: one question for the page, none for its files or a
// followed link; a cancelled question fails that request only, as its 401.
void tst_SiteRequest::protectedSiteAsksOnce()
{
    QFETCH(QString, scheme);
    const Prompt::Login right{QStringLiteral("ann"), QStringLiteral("secret")};
    auto guard = [&](const TestHttpServer::Response &ok) {
        return scheme == QLatin1String("Digest")
                   ? m_server->digestAuth(QStringLiteral("Staff <b>only</b>"), right.user,
                                          right.password, ok)
                   : m_server->basicAuth(QStringLiteral("Staff <b>only</b>"), right.user,
                                         right.password, ok);
    };
    m_server->route(QStringLiteral("/p/"),
                    guard(TestHttpServer::page("<a href=\"1.bin\">1</a><a href=\"2.bin\">2</a>"
                                               "<a href=\"3.bin\">3</a><a href=\"d/\">d</a>")));
    for (const QString name :
         {QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin")})
        m_server->route(QStringLiteral("/p/") + name, guard(TestHttpServer::file("x")));
    m_server->route(QStringLiteral("/p/d/"), guard(TestHttpServer::page("<a href=\"z\">z</a>")));

    // Cancelled: the request ends as the user asked, with no question after it, and
    // nothing is kept.
    m_prompt->expectLogin(std::nullopt);
    connectTo(m_server->url(QStringLiteral("/p/")).toString());
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_w->HTTPClient->ErrorCount(), 0);
    QCOMPARE(m_w->HTTPClient->LastOutcome(), HTTPClient::Outcome::Cancelled);
    QCOMPARE(status(), QStringLiteral("Status : Request cancelled"));
    QCOMPARE(m_w->remoteEntries->count(), 0);
    verifyIdle();
    // The question named the site and the realm, as plain text.
    QCOMPARE(m_prompt->loginTexts.value(0),
             QStringLiteral("The site http://127.0.0.1:%1 asks for a user name and a password.\n"
                            "Realm: Staff <b>only</b>")
                 .arg(m_server->port()));

    // Asked again, answered: the page lists; its files and a followed link ask nothing.
    m_prompt->expectLogin(right);
    connectTo(m_server->url(QStringLiteral("/p/")).toString());
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_w->remoteEntries->count(), 4);
    QTemporaryDir dir;
    m_w->dirLocal->setPath(dir.path());
    for (int i = 0; i < 3; ++i)
        m_w->remoteEntries->setSelected(i, true);
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_w->cmdCopy_Click();
    QVERIFY(QTest::qWaitFor([&] { return !m_w->batchRun(); }, 60000));
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    QVERIFY(m_prompt->asked.last().text.contains(QLatin1String("Errors Detected  : 0")));
    QCOMPARE(m_prompt->loginTexts.size(), 2);
}

// A public listing of protected files: one Cancel of the login box covers the batch's other
// files, which fail with their 401 unasked, whether they had begun or not; the next batch
// asks again.
void tst_SiteRequest::oneCancelCoversTheBatch()
{
    const Prompt::Login right{QStringLiteral("ann"), QStringLiteral("secret")};
    m_server->route(QStringLiteral("/pub/"),
                    TestHttpServer::page("<a href=\"1.bin\">1</a><a href=\"2.bin\">2</a>"
                                         "<a href=\"3.bin\">3</a><a href=\"4.bin\">4</a>"));
    for (const char *name : {"1.bin", "2.bin", "3.bin", "4.bin"})
        m_server->route(QStringLiteral("/pub/") + QLatin1String(name),
                        m_server->basicAuth(QStringLiteral("Files"), right.user, right.password,
                                            TestHttpServer::file("x")));
    objOptions->setSimultaneousTransfers(2); // two begin after the question
    connectTo(m_server->url(QStringLiteral("/pub/")).toString());
    QCOMPARE(m_w->remoteEntries->count(), 4);
    QTemporaryDir dir;
    m_w->dirLocal->setPath(dir.path());
    auto copyAll = [&] {
        for (int i = 0; i < 4; ++i)
            m_w->remoteEntries->setSelected(i, true);
        m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
        m_w->cmdCopy_Click();
        QVERIFY(QTest::qWaitFor([&] { return !m_w->batchRun(); }, 60000));
    };

    m_prompt->expectLogin(std::nullopt);
    copyAll();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->loginTexts.size(), 1);
    QVERIFY(m_prompt->asked.last().text.contains(QLatin1String("Errors Detected  : 4")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);

    m_prompt->expectLogin(right);
    copyAll();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->loginTexts.size(), 2);
    QVERIFY(m_prompt->asked.last().text.contains(QLatin1String("Errors Detected  : 0")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

void tst_SiteRequest::pageIsParsedIntoTheList()
{
    // Latin-1 without a charset, reached through a redirect.
    m_server->route(QStringLiteral("/start"), TestHttpServer::redirect("/files/"));
    const QByteArray page = "<html><body>caf\xe9\n"
                            "<a href=\"setup.zip\">setup.zip</a>\n"
                            "<a href=\"docs/\">docs</a>\n"
                            "<a href=\"r\xe9sum\xe9.pdf\">cv</a>\n</body></html>";
    m_server->route(QStringLiteral("/files/"), TestHttpServer::page(page, "text/html"));
    TransferStats.TotalBytes = 0;
    connectTo(m_server->url(QStringLiteral("/start")).toString());

    QCOMPARE(keysOf(*m_w->remoteEntries),
             QStringList({"setup.zip", "docs/", QStringLiteral("r\u00e9sum\u00e9.pdf")}));
    QVERIFY(m_w->ResponseText.startsWith(QStringLiteral("<html><body>caf\u00e9\n")));
    QCOMPARE(m_w->DocState, qint16(2));
    QCOMPARE(m_w->CurrentURL, m_server->url(QStringLiteral("/start")).toString());
    QCOMPARE(m_w->PageURL, m_server->url(QStringLiteral("/files/"))); // where the page is
    QVERIFY(m_w->cmdViewSource->isEnabled());
    QVERIFY(m_w->itmParseAgain->isEnabled());
    QVERIFY(m_w->cmdCopy->isEnabled());
    QCOMPARE(status(), QStringLiteral("Status : Idle"));
    QCOMPARE(m_w->HTTPClient->ErrorCount(), 0);
    QCOMPARE(TransferStats.TotalBytes, qint64(page.size()));
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::enterRequestsTheSiteOnce_data()
{
    QTest::addColumn<QString>("how");  // how the text gets into the site box
    QTest::addColumn<bool>("byTab");   // the focus comes by Tab instead of a click
    QTest::addColumn<int>("enterKey"); // Return or the keypad's Enter
    QTest::addRow("typed, Return") << "typed" << false << int(Qt::Key_Return);
    QTest::addRow("typed, keypad Enter") << "typed" << false << int(Qt::Key_Enter);
    QTest::addRow("typed after Tab, Return") << "typed" << true << int(Qt::Key_Return);
    QTest::addRow("pasted, Return") << "pasted" << false << int(Qt::Key_Return);
    QTest::addRow("pasted after Tab, keypad Enter") << "pasted" << true << int(Qt::Key_Enter);
    // A recent site completes the typed start inline; Enter takes the completion.
    QTest::addRow("completed inline, Return") << "completed" << false << int(Qt::Key_Return);
    QTest::addRow("completed inline, keypad Enter") << "completed" << true << int(Qt::Key_Enter);
}

void tst_SiteRequest::enterRequestsTheSiteOnce()
{
    QFETCH(QString, how);
    QFETCH(bool, byTab);
    QFETCH(int, enterKey);
    m_server->route(QStringLiteral("/site/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    const QString url = m_server->url(QStringLiteral("/site/")).toString();
    if (how == QLatin1String("completed")) {
        m_w->cmbSiteList->addItem(url);
        m_w->cmbSiteList->setCurrentIndex(-1); // as after the start: a list, no text
        m_w->cmbSiteList->clearEditText();
    }

    QVERIFY(UserInput::activate(m_w.get()));
    if (byTab)
        QVERIFY(UserInput::tabTo(m_w->cmbSiteList));
    else
        UserInput::click(m_w->cmbSiteList);
    // The combo box itself holds the focus; its line edit only gets what it hands on.
    QCOMPARE(QApplication::focusWidget(), m_w->cmbSiteList);

    if (how == QLatin1String("pasted")) {
        QGuiApplication::clipboard()->setText(url);
        UserInput::key(Qt::Key_V, Qt::ControlModifier);
    } else if (how == QLatin1String("completed")) {
        UserInput::type(url.left(url.size() - 3));
        QCOMPARE(m_w->cmbSiteList->currentText(), url); // completed, the rest selected
    } else {
        UserInput::type(url);
    }
    QCOMPARE(m_w->cmbSiteList->currentText(), url);
    QVERIFY(m_server->requests().isEmpty()); // typing alone requests nothing

    UserInput::key(Qt::Key(enterKey));
    QCOMPARE(m_server->requestedPaths(), QStringList{QStringLiteral("/site/")});
    QCOMPARE(m_w->remoteEntries->count(), 1);
    QCOMPARE(m_w->CurrentURL, url);
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::pickedFromTheListThenEdited()
{
    m_server->route(QStringLiteral("/one/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    m_server->route(QStringLiteral("/two/"), TestHttpServer::page("<a href=\"b.zip\">b</a>"));
    const QString one = m_server->url(QStringLiteral("/one/")).toString();
    m_w->cmbSiteList->addItem(one);
    m_w->cmbSiteList->setCurrentIndex(-1);
    m_w->cmbSiteList->clearEditText();
    QVERIFY(UserInput::activate(m_w.get()));
    UserInput::click(m_w->cmbSiteList);
    QCOMPARE(QApplication::focusWidget(), m_w->cmbSiteList);

    // Alt+Down opens the list, Down and Return pick the recent site: that connects at once.
    UserInput::key(Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(m_w->cmbSiteList->view()->isVisible());
    UserInput::key(Qt::Key_Down);
    // The press picks the entry and connects; the release comes when the request is over.
    UserInput::press(Qt::Key_Return);
    QTRY_COMPARE(m_server->requestedPaths(), QStringList{QStringLiteral("/one/")});
    QTRY_VERIFY(m_w->cmbSiteList->isEnabled());
    UserInput::release(Qt::Key_Return);
    QCOMPARE(m_server->requestedPaths(), QStringList{QStringLiteral("/one/")});
    QCOMPARE(m_w->cmbSiteList->currentText(), one);

    // Edited and entered: one request for the edited text, none for the picked one.
    m_server->clearRequests();
    UserInput::click(m_w->cmbSiteList); // the request moved the focus on
    UserInput::key(Qt::Key_End);
    UserInput::key(Qt::Key_Backspace);
    UserInput::key(Qt::Key_Backspace);
    UserInput::key(Qt::Key_Backspace);
    UserInput::key(Qt::Key_Backspace);
    UserInput::type(QStringLiteral("two/"));
    UserInput::key(Qt::Key_Return);
    QCOMPARE(m_server->requestedPaths(), QStringList{QStringLiteral("/two/")});
    QCOMPARE(m_w->remoteEntries->at(0).key, QStringLiteral("b.zip"));
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::blankSiteDoesNothing()
{
    m_w->cmbSiteList->setEditText(QStringLiteral("   "));
    QVERIFY(!m_w->cmdConnect->isEnabled());
    m_w->itmParseAgain->setEnabled(true);
    m_w->cmdConnect_Click();
    QVERIFY(!m_w->itmParseAgain->isEnabled());
    QVERIFY(m_w->CurrentURL.isEmpty());
    QVERIFY(m_server->requests().isEmpty());
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::failedRequestOffersTheErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::addRow("404") << "/missing"
                         << "HTTP 404 Not Found";
    QTest::addRow("500") << "/broken"
                         << "HTTP 500 Internal Server Error";
    QTest::addRow("dropped") << "/dropped"
                             << "Connection closed by the server after 20 of 4000 bytes";
    QTest::addRow("redirect loop")
        << "/loop"
        << "Too many redirects (more than 20): the site redirects in a loop";
}

void tst_SiteRequest::failedRequestOffersTheErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    m_server->route(QStringLiteral("/broken"), TestHttpServer::status(500));
    TestHttpServer::Response dropped = TestHttpServer::page(
        "<a href=\"a.zip\">a</a><a href=\"b.zip\">b</a>" + QByteArray(4000 - 42, ' '));
    dropped.dropAfter = 20;
    m_server->route(QStringLiteral("/dropped"), dropped);
    m_server->route(QStringLiteral("/loop"), TestHttpServer::redirect("/loop"));

    m_prompt->expect(QString::fromLatin1(ErrorsQuestion), Prompt::Yes);
    connectTo(m_server->url(path).toString());

    const QString list = QStringLiteral("1) ") + error + QStringLiteral("\r\n");
    QCOMPARE(m_w->ResponseText, list); // the error page itself is gone
    QVERIFY(frmSource::loaded());
    QVERIFY(frmSource::loaded()->isVisible());
    QCOMPARE(frmSource::loaded()->txtSource->toPlainText().trimmed(), list.trimmed());
    QCOMPARE(m_w->remoteEntries->count(), 0);
    QVERIFY(!m_w->itmParseAgain->isEnabled());
    QVERIFY(m_w->cmdViewSource->isEnabled());
    QCOMPARE(status(), QStringLiteral("Status : Error : ") + error);
    const Prompt::Icon icon = m_prompt->asked.value(0).icon;
    QCOMPARE(icon, Prompt::Question);
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);

    // The window works again for the next site.
    m_server->route(QStringLiteral("/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    connectTo(m_server->url().toString());
    QCOMPARE(m_w->remoteEntries->count(), 1);
    QCOMPARE(m_w->HTTPClient->ErrorCount(), 0);
}

void tst_SiteRequest::errorsDeclined()
{
    m_prompt->expect(QString::fromLatin1(ErrorsQuestion), Prompt::No);
    connectTo(m_server->url(QStringLiteral("/nothing")).toString());
    QVERIFY(m_w->ResponseText.isEmpty());
    QVERIFY(!frmSource::loaded());
    QCOMPARE(m_w->remoteEntries->count(), 0);
    QVERIFY(!m_w->itmParseAgain->isEnabled());
    QVERIFY(m_w->cmdViewSource->isEnabled());
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::timedOutRequest()
{
    TestHttpServer::Response stalled = TestHttpServer::page(QByteArray(500, 'x'));
    stalled.stallAfter = 10;
    m_server->route(QStringLiteral("/"), stalled);
    m_w->HTTPClient->setTimeout(2, 300);
    m_prompt->expect(QString::fromLatin1(ErrorsQuestion), Prompt::Yes);
    connectTo(m_server->url().toString());
    QCOMPARE(m_w->ResponseText, QStringLiteral("1) Timed out: nothing arrived for 300 ms\r\n"));
    QCOMPARE(status(), QStringLiteral("Status : Error : Timed out: nothing arrived for 300 ms"));
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::conversionFailureIgnoredOrAborted_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("Ignore") << int(Prompt::Ignore);
    QTest::addRow("Abort") << int(Prompt::Abort);
}

void tst_SiteRequest::conversionFailureIgnoredOrAborted()
{
    QFETCH(int, answer);
    m_w->HTTPClient->setRemotePort(81);
    m_prompt->expect(QStringLiteral("Error 13: \r\nType mismatch"), Prompt::Answer(answer));
    if (answer == Prompt::Ignore)
        m_prompt->expect(QString::fromLatin1(ErrorsQuestion), Prompt::No);
    connectTo(QStringLiteral("127.0.0.1:abc"));
    QCOMPARE(m_prompt->asked.value(0).title, QStringLiteral("Tessarin Error"));
    QVERIFY(
        m_prompt->asked.value(0).text.contains(QStringLiteral(": frmClient: cmdConnect_Click")));
    QCOMPARE(m_w->HTTPClient->RemotePort(), 81); // left as it was
    if (answer == Prompt::Ignore) {
        // Going on: the address is refused by the request, with a clear error.
        QCOMPARE(m_w->CurrentURL, QStringLiteral("http://127.0.0.1:abc"));
        QCOMPARE(status(), QStringLiteral("Status : Error : Not a valid http or https address: "
                                          "http://127.0.0.1:abc"));
    }
    QVERIFY(m_server->requests().isEmpty());
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::cancelDuringTheWait_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addRow("Yes") << true;
    QTest::addRow("No") << false;
}

void tst_SiteRequest::cancelDuringTheWait()
{
    QFETCH(bool, confirm);
    TestHttpServer::Response slow = TestHttpServer::page(
        "<a href=\"one.zip\">1</a>" + QByteArray(2000, ' ') + "<a href=\"two.zip\">2</a>");
    slow.chunkSize = 100;
    slow.chunkDelayMs = 20; // about half a second in all
    m_server->route(QStringLiteral("/"), slow);
    m_prompt->expect(QString::fromLatin1(CancelQuestion), confirm ? Prompt::Yes : Prompt::No);

    bool busyDuringWait = false;
    bool cancelStillUsable = false;
    QObject::connect(
        m_w->HTTPClient, &HTTPClient::DocOutput, m_w.get(),
        [&](const HTTPClient::DocumentOutput &d) {
            if (d.State != HTTPClient::DocData || d.BytesTransferred < 300 || busyDuringWait)
                return;
            busyDuringWait = !m_w->cmbSiteList->isEnabled();
            cancelStillUsable = m_w->itmCancel->isEnabled() &&
                                m_w->toolbarButton(QStringLiteral("CANCEL"))->isEnabled();
            // As the user would: from an event, while the request waits.
            QTimer::singleShot(
                0, m_w.get(), [this] { m_w->tlbHTTPClient_ButtonClick(QStringLiteral("CANCEL")); });
        });
    connectTo(m_server->url().toString());

    QVERIFY(busyDuringWait);
    QVERIFY(cancelStillUsable);
    if (confirm) {
        // Whatever had arrived is processed; no error was recorded.
        QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"one.zip"});
        QVERIFY(m_w->ResponseText.size() < 2000);
        QCOMPARE(m_w->HTTPClient->LastOutcome(), HTTPClient::Outcome::Cancelled);
    } else {
        QCOMPARE(keysOf(*m_w->remoteEntries), QStringList({"one.zip", "two.zip"}));
        QCOMPARE(m_w->HTTPClient->LastOutcome(), HTTPClient::Outcome::Succeeded);
    }
    QVERIFY(m_w->cmdViewSource->isEnabled());
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::cancelWhileIdleAsksNothing()
{
    m_w->cmdViewSource->setEnabled(true);
    m_w->itmCancel_Click();
    QVERIFY(!m_w->cmdViewSource->isEnabled());
    QCOMPARE(m_w->DocState, qint16(3));
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::secondConnectDuringTheWait()
{
    // Connect stays usable while busy; a second site request inside the wait replaces
    // the first, and both handlers leave the window idle.
    TestHttpServer::Response never = TestHttpServer::page("x");
    never.headerDelayMs = -1;
    m_server->route(QStringLiteral("/slow"), never);
    m_server->route(QStringLiteral("/quick"), TestHttpServer::page("<a href=\"q.zip\">q</a>"));
    QObject::connect(m_server.get(), &TestHttpServer::requestReceived, m_w.get(),
                     [this](const QString &path) {
                         if (path != QLatin1String("/slow"))
                             return;
                         QTimer::singleShot(0, m_w.get(), [this] {
                             QVERIFY(m_w->cmdConnect->isEnabled());
                             connectTo(m_server->url(QStringLiteral("/quick")).toString());
                         });
                     });
    connectTo(m_server->url(QStringLiteral("/slow")).toString());
    QCOMPARE(m_server->requestedPaths(), QStringList({"/slow", "/quick"}));
    QCOMPARE(keysOf(*m_w->remoteEntries), QStringList{"q.zip"});
    verifyIdle();
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::documentEvents()
{
    using Doc = HTTPClient::DocumentOutput;
    TransferStats.TotalBytes = 0;
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocBegin, 0, 0, {}});
    QCOMPARE(m_w->DocState, qint16(1));
    QVERIFY(QApplication::overrideCursor());
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 0, 5, QStringLiteral("abcde")});
    QCOMPARE(status(), QStringLiteral("Status : Receiving Directory data"));
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 0, 8, QStringLiteral("fgh")});
    QCOMPARE(m_w->ResponseText, QStringLiteral("abcdefgh"));

    // An error notification empties the text; the end then ends the wait.
    m_w->HTTPClient_Error(404, QStringLiteral("HTTP 404 Not Found  "));
    QCOMPARE(status(), QStringLiteral("Status : Error : HTTP 404 Not Found"));
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocError, 0, 8, {}});
    QVERIFY(m_w->ResponseText.isEmpty());
    QCOMPARE(m_w->DocState, qint16(1));
    Doc end{HTTPClient::DocEnd, 0, 8, {}};
    end.Url = QUrl(QStringLiteral("http://127.0.0.1/page/"));
    m_w->HTTPClient_DocOutput(end);
    QCOMPARE(m_w->DocState, qint16(2));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(TransferStats.TotalBytes, qint64(8));
    QCOMPARE(m_w->PageURL, end.Url);

    // During a batch no block is appended, and a file's end is not a page's URL.
    m_w->TransferActive = true;
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocBegin, 0, 0, {}});
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 3, 3, QStringLiteral("zip")});
    Doc fileEnd{HTTPClient::DocEnd, 3, 3, {}};
    fileEnd.ToFile = true;
    fileEnd.Url = QUrl(QStringLiteral("http://127.0.0.1/page/a.zip"));
    m_w->HTTPClient_DocOutput(fileEnd);
    QVERIFY(m_w->ResponseText.isEmpty());
    QCOMPARE(m_w->PageURL, end.Url);
    // Byte counts are 64-bit: no overflow past 2 GB.
    TransferStats.TotalBytes = 2147483647;
    m_w->HTTPClient_DocOutput(fileEnd);
    QCOMPARE(TransferStats.TotalBytes, qint64(2147483650));

    // The state events show the client's own texts.
    m_w->HTTPClient_StateChanged(0);
    QCOMPARE(status(), QStringLiteral("Status : ") + m_w->HTTPClient->StateText());
    m_w->HTTPClient_ProtocolStateChanged(0);
    QCOMPARE(status(), QStringLiteral("Status : ") + m_w->HTTPClient->ProtocolStateText());
    VERIFY_PROMPT(*m_prompt);
}

void tst_SiteRequest::transferProgressBar()
{
    using Doc = HTTPClient::DocumentOutput;
    frmTransfer *transfer = frmTransfer::instance();
    transfer->prgTransfer->setRange(0, 100);
    transfer->prgTransfer->setValue(42);
    // Hidden: untouched.
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 1000, 500, {}});
    QCOMPARE(transfer->prgTransfer->value(), 42);

    transfer->show();
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 0, 500, {}}); // size unknown
    QCOMPARE(transfer->prgTransfer->maximum(), 100);
    QCOMPARE(transfer->prgTransfer->value(), 42);
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 1000, 500, {}});
    QCOMPARE(transfer->prgTransfer->maximum(), 10);
    QCOMPARE(transfer->prgTransfer->value(), 5);
    QCOMPARE(status(), QStringLiteral("Status : Transferred 500 of 1000"));
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 1000, 1000, {}});
    QCOMPARE(transfer->prgTransfer->value(), 10);
    QCOMPARE(status(), QStringLiteral("Status : Transferred 1000 of 1000"));

    // A count past the announced size is refused by the bar and reported; Ignore goes on.
    m_prompt->expect(QStringLiteral("Error 380: \r\nInvalid property value"), Prompt::Ignore);
    m_w->HTTPClient_DocOutput(Doc{HTTPClient::DocData, 1000, 1200, {}});
    QCOMPARE(status(), QStringLiteral("Status : Transferred 1200 of 1000"));
    QVERIFY(m_prompt->asked.value(0).text.contains(
        QStringLiteral(": frmClient: HTTPClient_DocOutput")));
    VERIFY_PROMPT(*m_prompt);
}

QTEST_MAIN(tst_SiteRequest)
#include "tst_siterequest.moc"
