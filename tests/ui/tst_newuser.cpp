// What a new user meets first, driven as they would: an address the program cannot fetch,
// a request they cancel, the local directory chosen from the keyboard, the window's first
// size and the directory kept for the next start, a file nothing on the machine opens, a
// proxy typed with its login, and a settings folder that cannot be written.
#include "core/AppInfo.h"
#include "core/IniSettingsStore.h"
#include "core/RemoteEntryModel.h"
#include "core/WindowPlacement.h"
#include "core/clsOptions.h"
#include "net/CredentialStore.h"
#include "net/HTTPClient.h"
#include "net/TransferEngine.h"
#include "ui/DesktopOpen.h"
#include "ui/LocalLists.h"
#include "ui/frmClient.h"
#include "ui/frmProxy.h"
#include "ui/frmSource.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace {

// A file system of its own that can be made read-only for real. Mounting needs root, which
// the test machines have; without it the test fails and says why.
class SmallFileSystem final
{
public:
    explicit SmallFileSystem(const QString &where) : m_where(where)
    {
        if (::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0,
                    "size=1m,mode=0755") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, QFile::encodeName(m_where).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_where;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

class tst_NewUser final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void otherSchemeIsRefused_data();
    void otherSchemeIsRefused();
    void cancelledRequestAsksNothing();
    void cancelledLinkAsksNothing();
    void enterOpensTheHighlightedFolder();
    void firstStartFitsTheScreen();
    void localDirectoryIsKept();
    void nothingOpensTheFile_data();
    void nothingOpensTheFile();
    void proxyLoginIsNeverShownOrStored();
    void readOnlySettingsFolder();

private:
    void start();
    QString status() const { return m_w->pnlStatus->panelText(1); }
    void typeIntoSiteBox(const QString &text)
    {
        UserInput::click(m_w->cmbSiteList);
        m_w->cmbSiteList->lineEdit()->selectAll();
        UserInput::type(text);
    }

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_w;
};

void tst_NewUser::init()
{
    m_settings = std::make_unique<TestSettings>();
    m_server = std::make_unique<TestHttpServer>();
    m_prompt = std::make_unique<ScriptedPrompt>();
}

void tst_NewUser::start()
{
    CreateGlobals();
    m_w = std::make_unique<frmClient>();
    m_w->Form_Load();
    QVERIFY(UserInput::activate(m_w.get()));
}

void tst_NewUser::cleanup()
{
    TransferEngine::shared()->credentials()->clear();
    TransferEngine::shared()->proxyCredentials()->clear();
    m_w.reset();
    frmSource::unload();
    frmTransfer::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (objOptions)
        ReleaseGlobals();
    m_prompt.reset();
    m_server.reset();
    m_settings.reset();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void tst_NewUser::otherSchemeIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("scheme");
    QTest::addRow("ftp") << "ftp://x"
                         << "ftp:";
    QTest::addRow("file") << "file:///etc"
                          << "file:";
    QTest::addRow("file, one slash") << "FILE:/etc/passwd"
                                     << "FILE:";
    QTest::addRow("javascript") << "javascript:alert(1)" << "javascript:";
    QTest::addRow("ftp with a login") << "ftp://ann:secret@x/"
                                      << "ftp:";
}

// Only http and https can be fetched: one plain box, nothing requested, no error trap, and
// the text stays in the box for mending.
void tst_NewUser::otherSchemeIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, scheme);
    start();
    m_prompt->expect(QStringLiteral("Only http:// and https:// addresses are supported"),
                     Prompt::Ok);
    typeIntoSiteBox(typed);
    UserInput::key(Qt::Key_Return);
    QTRY_VERIFY(m_prompt->pending() == 0);
    VERIFY_PROMPT(*m_prompt);
    QVERIFY(m_prompt->asked.first().text.contains(QLatin1Char('"') + scheme + QLatin1Char('"')));
    QVERIFY(!m_prompt->asked.first().text.contains(QLatin1String("secret")));
    QCOMPARE(m_prompt->asked.first().title, QStringLiteral("Tessarin"));
    QCOMPARE(m_w->cmbSiteList->currentText(), typed);
    QVERIFY(!m_w->HTTPClient->Busy());
    QCOMPARE(m_w->HTTPClient->ErrorCount(), 0);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(m_w->cmbSiteList->isEnabled());
    QVERIFY(!QApplication::overrideCursor());

    // An address it can fetch, typed over it, is requested as ever.
    m_server->route(QStringLiteral("/d/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    typeIntoSiteBox(m_server->url(QStringLiteral("/d/")).toString());
    UserInput::key(Qt::Key_Return);
    QTRY_COMPARE(m_w->remoteEntries->count(), 1);
    VERIFY_PROMPT(*m_prompt);
}

// A site that never answers, cancelled by the user: no question follows, the status says so.
void tst_NewUser::cancelledRequestAsksNothing()
{
    start();
    TestHttpServer::Response never = TestHttpServer::page("x");
    never.headerDelayMs = -1;
    m_server->route(QStringLiteral("/never"), never);
    connect(m_server.get(), &TestHttpServer::requestReceived, m_w.get(), [this] {
        // As the user would, from the keyboard, while the request waits.
        QTimer::singleShot(0, m_w.get(), [] { UserInput::key(Qt::Key_X, Qt::ControlModifier); });
    });
    m_prompt->expect(QStringLiteral("Are you sure you wish to cancel?"), Prompt::Yes);
    typeIntoSiteBox(m_server->url(QStringLiteral("/never")).toString());
    UserInput::key(Qt::Key_Return);
    QTRY_VERIFY(m_w->cmbSiteList->isEnabled() && !m_w->HTTPClient->Busy());
    QTRY_COMPARE(status(), QStringLiteral("Status : Request cancelled"));
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_w->remoteEntries->count(), 0);
    QVERIFY(!QApplication::overrideCursor());
}

// The same for a followed link whose login box the user cancels.
void tst_NewUser::cancelledLinkAsksNothing()
{
    start();
    m_server->route(QStringLiteral("/p/"), TestHttpServer::page("<a href=\"d/\">d</a>"));
    m_server->route(QStringLiteral("/p/d/"),
                    m_server->basicAuth(QStringLiteral("Staff"), QStringLiteral("ann"),
                                        QStringLiteral("pw"), TestHttpServer::page("x")));
    typeIntoSiteBox(m_server->url(QStringLiteral("/p/")).toString());
    UserInput::key(Qt::Key_Return);
    QTRY_COMPARE(m_w->remoteEntries->count(), 1);
    m_prompt->expectLogin(std::nullopt);
    m_w->remoteEntries->setSelected(0, true);
    m_w->lvwRemoteFiles_DblClick();
    QTRY_VERIFY(!m_w->HTTPClient->Busy());
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(status(), QStringLiteral("Status : Request cancelled"));
    QCOMPARE(m_w->HTTPClient->ErrorCount(), 0);
}

// The target directory chosen without a mouse: the arrow keys highlight a folder, Enter
// opens it, and it is the directory a batch writes into.
void tst_NewUser::enterOpensTheHighlightedFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("alpha")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("beta/inner")));
    start();
    m_w->dirLocal->setPath(dir.path());
    QVERIFY(UserInput::tabTo(m_w->dirLocal));
    // The current directory is highlighted; two rows down is "beta".
    UserInput::key(Qt::Key_Down);
    UserInput::key(Qt::Key_Down);
    QCOMPARE(m_w->dirLocal->highlightedPath(), QDir(dir.path()).filePath(QStringLiteral("beta")));
    UserInput::key(Qt::Key_Return);
    QCOMPARE(m_w->dirLocal->path(), QDir(dir.path()).filePath(QStringLiteral("beta")));
    QCOMPARE(m_w->fileLocal->path(), m_w->dirLocal->path());
    QCOMPARE(m_w->dirLocal->subdirectoryCount(), 1); // "inner"
    // The keypad's Enter does the same, one level up (the parent's row).
    const int parentRow = m_w->dirLocal->currentRow() - 1;
    m_w->dirLocal->setCurrentRow(parentRow);
    UserInput::key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_w->dirLocal->path(), QDir(dir.path()).absolutePath());

    // A file copied now lands in the folder chosen by keyboard.
    UserInput::key(Qt::Key_Down);
    UserInput::key(Qt::Key_Return); // "alpha"
    m_server->route(QStringLiteral("/f.txt"), TestHttpServer::file("payload"));
    m_w->PageURL = m_server->url(QStringLiteral("/"));
    m_w->CurrentURL = m_server->url(QStringLiteral("/")).toString();
    m_w->remoteEntries->add(QStringLiteral("f.txt"), QStringLiteral("f.txt"), IconKind::File);
    m_w->remoteEntries->setSelected(0, true);
    objOptions->setLog(false);
    objOptions->setPlaySound(false);
    m_prompt->expect(QStringLiteral("Transfer Report"), Prompt::Ok);
    m_w->cmdCopy_Click();
    // The batch runs on after the click; its report ends it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->batchRun(), 30000);
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(TestFiles::readFile(QDir(dir.path()).filePath(QStringLiteral("alpha/f.txt"))),
             QByteArray("payload"));
}

// No size kept: the window opens at a size made for the screen, never below its design size,
// inside the screen.
void tst_NewUser::firstStartFitsTheScreen()
{
    start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect expected = WindowPlacement::firstPlace(m_w->minimumSize(), screen);
    QCOMPARE(m_w->size(), expected.size());
    QVERIFY(m_w->width() >= m_w->minimumWidth() && m_w->height() >= m_w->minimumHeight());
    QVERIFY(screen.contains(m_w->geometry()));
}

// The local directory of the last run is where the next one starts; one that is gone is
// passed over.
void tst_NewUser::localDirectoryIsKept()
{
    QTemporaryDir dir;
    const QString chosen = QDir(dir.path()).filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(chosen));
    start();
    m_w->dirLocal->setPath(chosen);
    m_w->saveWindowPlacement(); // as the program does when it ends
    m_w.reset();
    ReleaseGlobals();

    start();
    QCOMPARE(m_w->dirLocal->path(), chosen);
    QCOMPARE(m_w->fileLocal->path(), chosen);
    m_w.reset();
    ReleaseGlobals();

    QVERIFY(QDir(chosen).removeRecursively());
    start();
    QCOMPARE(m_w->dirLocal->path(), QDir::currentPath());
}

void tst_NewUser::nothingOpensTheFile_data()
{
    QTest::addColumn<int>("exitCode"); // the opener's answer
    QTest::addColumn<bool>("told");
    QTest::addRow("no program for it") << 3 << true;
    QTest::addRow("opening failed") << 4 << true;
    QTest::addRow("opened") << 0 << false;
}

// A launched file that nothing on the machine opens: a box says so and names where the file
// is. The opener found on the PATH is a stand-in that answers as the desktop's does.
void tst_NewUser::nothingOpensTheFile()
{
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    QTemporaryDir bin;
    QTemporaryDir downloads;
    const QString ran = bin.filePath(QStringLiteral("ran"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\n: > \"" + QFile::encodeName(ran) + "\"\nexit " +
                 QByteArray::number(exitCode) + "\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    start();
    objOptions->setLaunch(true);
    m_server->route(QStringLiteral("/notes.qqz"), TestHttpServer::file("data"));
    m_w->PageURL = m_server->url(QStringLiteral("/"));
    m_w->CurrentURL = m_server->url(QStringLiteral("/")).toString();
    m_w->dirLocal->setPath(downloads.path());
    m_w->remoteEntries->add(QStringLiteral("notes.qqz"), QStringLiteral("notes.qqz"),
                            IconKind::File);
    m_w->remoteEntries->setSelected(0, true);
    const QString saved = QDir(downloads.path()).filePath(QStringLiteral("notes.qqz"));
    if (told)
        m_prompt->expect(QStringLiteral("No program on this machine opens \"notes.qqz\""),
                         Prompt::Ok);
    m_w->lvwRemoteFiles_DblClick();
    QCOMPARE(TestFiles::readFile(saved), QByteArray("data"));
    QTRY_VERIFY(QFileInfo::exists(ran));
    if (told) {
        QTRY_COMPARE(m_prompt->pending(), 0);
        QVERIFY(m_prompt->asked.first().text.contains(saved));
    } else {
        // The opener has ended (its mark is there); a request's round trip lets its end be
        // heard, and a box that was going to come would be up by then.
        m_server->route(QStringLiteral("/x"), TestHttpServer::file("x"));
        m_w->HTTPClient->GetDoc(m_server->url(QStringLiteral("/x")).toString());
        QTRY_VERIFY(!m_w->HTTPClient->Busy());
    }
    VERIFY_PROMPT(*m_prompt);

    // The same from the local file list.
    QFile::remove(ran);
    if (told)
        m_prompt->expect(QStringLiteral("No program on this machine opens \"notes.qqz\""),
                         Prompt::Ok);
    m_w->fileLocal->refresh();
    QTRY_COMPARE(m_w->fileLocal->count(), 1);
    m_w->fileLocal->setCurrentRow(0);
    m_w->fileLocal_DblClick();
    QTRY_VERIFY(QFileInfo::exists(ran));
    if (told)
        QTRY_COMPARE(m_prompt->pending(), 0);
    VERIFY_PROMPT(*m_prompt);
}

// "user:pass@host" typed as the proxy host: the login is kept in memory for the proxy, the
// box, the status bar and the settings file hold the host alone.
void tst_NewUser::proxyLoginIsNeverShownOrStored()
{
    start();
    // Not modal, as the notification area's menu opens it, so the test can type into it.
    m_w->showProxyDialog(false);
    frmProxy *d = frmProxy::loaded();
    QVERIFY(d);
    QVERIFY(UserInput::activate(d));
    UserInput::click(d->chkEnableProxy);
    QVERIFY(d->chkEnableProxy->isChecked());
    UserInput::click(d->txtProxyHost);
    UserInput::type(QStringLiteral("ann:s%40cret@127.0.0.1"));
    UserInput::click(d->txtProxyPort);
    UserInput::type(QStringLiteral("3128"));
    UserInput::click(d->cmdApply);
    QTRY_VERIFY(!frmProxy::loaded());
    VERIFY_PROMPT(*m_prompt);

    QCOMPARE(m_w->pnlStatus->panelText(2), QStringLiteral("Proxy : 127.0.0.1"));
    QCOMPARE(objOptions->ProxyHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_w->HTTPClient->ProxyHost(), QStringLiteral("127.0.0.1"));
    const QByteArray file = TestFiles::readFile(m_settings->filePath());
    QVERIFY(file.contains("Host=127.0.0.1\n"));
    QVERIFY2(!file.contains("cret") && !file.contains("ann"), file.constData());
    // Kept for that proxy, in memory.
    QUrl proxy(QStringLiteral("http://127.0.0.1:3128"));
    const auto kept = TransferEngine::shared()->proxyCredentials()->find(proxy, QString());
    QVERIFY(kept.has_value());
    QCOMPARE(kept->user, QStringLiteral("ann"));
    QCOMPARE(kept->password, QStringLiteral("s@cret"));
    QVERIFY(!TransferEngine::shared()->credentials()->find(proxy, QString()).has_value());
}

// A settings folder on a read-only file system: one box with the file system's own reason,
// then the program goes on (Apply closes the dialog and its values apply; a page is stored
// among the recent sites in memory) without a further box.
void tst_NewUser::readOnlySettingsFolder()
{
    QTemporaryDir mountPoint;
    SmallFileSystem fs(mountPoint.path());
    QVERIFY2(fs.mounted(), qPrintable(QStringLiteral("mount: ") + fs.error()));
    QVERIFY(fs.makeReadOnly());
    IniSettingsStore store(QDir(mountPoint.path()).filePath(QStringLiteral("config/Tessarin")));
    setSettingsStore(&store);
    auto restore = qScopeGuard([this] { setSettingsStore(&m_settings->store()); });
    start();

    m_prompt->expect(QStringLiteral("Read-only file system"), Prompt::Ok);
    m_server->route(QStringLiteral("/d/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    typeIntoSiteBox(m_server->url(QStringLiteral("/d/")).toString());
    UserInput::key(Qt::Key_Return);
    QTRY_COMPARE(m_w->remoteEntries->count(), 1);
    QTRY_COMPARE(m_prompt->pending(), 0);
    QCOMPARE(m_prompt->asked.first().title, QStringLiteral("Tessarin"));
    QVERIFY(!m_prompt->asked.first().text.contains(QLatin1String("Error 76")));

    // Once per run: another page, the options applied, the end of the run ask nothing more.
    m_server->route(QStringLiteral("/e/"), TestHttpServer::page("<a href=\"b.zip\">b</a>"));
    typeIntoSiteBox(m_server->url(QStringLiteral("/e/")).toString());
    UserInput::key(Qt::Key_Return);
    QTRY_COMPARE(m_w->remoteEntries->count(), 1);
    objOptions->setRetries(7);
    objOptions->SaveOptions();
    m_w->saveWindowPlacement();
    VERIFY_PROMPT(*m_prompt);
    QCOMPARE(m_prompt->asked.size(), 1);
    // What was saved holds for the rest of the run.
    objOptions->setRetries(2);
    objOptions->LoadOptions();
    QCOMPARE(objOptions->Retries(), qint16(7));
    QCOMPARE(objOptions->GetRecentFiles().size(), 2);
}

// The screen of a desktop larger than the window's design size (1280 x 1024), on the
// offscreen platform the tests run on.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1280,
                    "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return 1;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    tst_NewUser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_newuser.moc"
