/*
 * Opens the proxy dialog over a real main window and checks how its tick, host and port reach the
 * HTTP client, objOptions, the status bar panel and the settings file. Unlike the options dialog,
 * this one reloads the options from the store when it opens and is unloaded by Apply as well as by
 * Cancel, so a test must call open() again after either. The last test sends real requests through
 * a tinyproxy process to a local web server, to show that an applied setting changes the route.
 */
#include "core/AppInfo.h"
#include "core/IniSettingsStore.h"
#include "core/clsOptions.h"
#include "ui/frmClient.h"
#include "ui/frmProxy.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString kProxy = QStringLiteral("Proxy");

// Gives an empty string for a key that was never written, which the tests for errors and Cancel
// rely on.
QString stored(TestSettings &settings, const QString &key)
{
    // A fresh store reads the file itself, not what the program's store holds in memory.
    IniSettingsStore onDisk(settings.directory());
    return onDisk.read(AppInfo::applicationName(), kProxy, key);
}

// Deletions requested with deleteLater are carried out here at once instead of waiting for an
// event loop.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// tinyproxy on a free 127.0.0.1 port with a configuration of its own.
class TinyProxy final
{
public:
    // Returns true once the proxy really takes connections, which is later than the start of its
    // process. The port is chosen anew on each call and can be read from the port member
    // afterwards.
    bool start(QString *why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
        if (program.isEmpty()) {
            *why = QStringLiteral("tinyproxy is not installed: run scripts/setup.sh");
            return false;
        }
        {
            // Listening on port 0 lets the system pick a free port. The inner block closes the
            // probe at its end, which frees the number for tinyproxy to bind.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        const QString config = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                               "MaxClients 5\nLogLevel Info\nPidFile \"%2\"\n")
                    .arg(port)
                    .arg(m_dir.filePath(QStringLiteral("tinyproxy.pid")))
                    .toUtf8());
        f.close();
        // With both output channels merged, the line waited for below is found whichever channel
        // tinyproxy writes it to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Connected before the process starts, so that no early output is missed; the collected
        // text also serves as the error message if the proxy does not come up.
        QObject::connect(&m_process, &QProcess::readyRead,
                         [this] { m_output += m_process.readAll(); });
        // The -d switch keeps tinyproxy in the foreground. Otherwise it would detach, and the
        // destructor would have no process to end.
        m_process.start(program, {QStringLiteral("-d"), QStringLiteral("-c"), config});
        if (!m_process.waitForStarted(5000)) {
            *why = m_process.errorString();
            return false;
        }
        // qWaitFor keeps handling events while it waits, which is what lets the readyRead handler
        // fill m_output.
        if (!QTest::qWaitFor([this] { return m_output.contains("Accepting connections"); },
                             10000)) {
            *why = QString::fromLocal8Bit(m_output);
            return false;
        }
        return true;
    }
    // Asks the process to end and gives it five seconds before killing it, so no proxy is left
    // running after the test. If start() failed early there is no process and nothing is done.
    ~TinyProxy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    quint16 port = 0;

private:
    // Members are destroyed in reverse order, so the directory with the configuration and the pid
    // file goes after the process object that uses them.
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class tst_ProxyDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyStoreOpensClearedAndAppliesNone();
    void frameFollowsTheTick();
    void apply_data();
    void apply();
    void portThatIsNoPortIsTrapped_data();
    void portThatIsNoPortIsTrapped();
    void storedProxyIsShownAndClearingForgetsTheBoxes();
    void openingRereadsTheStore();
    void cancelChangesNothing();
    void menuOpensItModally();
    void applyRoutesTheNextRequestThroughTheProxy();

private:
    frmProxy *open();

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<frmClient> m_window;
};

void tst_ProxyDialog::init()
{
    // Settings, then globals, then the window, as the later ones work with the earlier; cleanup
    // takes them down the other way round.
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_window = std::make_unique<frmClient>();
    m_window->Form_Load();
}

void tst_ProxyDialog::cleanup()
{
    // Apply and Cancel unload the dialog themselves, so this matters for tests that leave it open,
    // such as the one for rejected ports. With none loaded it deletes null, which is harmless.
    delete frmProxy::loaded();
    flushDeletes();
    m_window.reset();
    ReleaseGlobals();
    m_settings.reset();
}

frmProxy *tst_ProxyDialog::open()
{
    // Shown without a modal wait, so the test goes on with the dialog open. Pointers from an
    // earlier open() must not be used after an Apply or a Cancel.
    m_window->showProxyDialog(false);
    return frmProxy::loaded();
}

void tst_ProxyDialog::emptyStoreOpensClearedAndAppliesNone()
{
    ScriptedPrompt p;
    frmProxy *d = open();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("Proxy Setup"));
    QVERIFY(!d->chkEnableProxy->isChecked());
    QVERIFY(!d->frameProxy->isVisible());
    QVERIFY(d->txtProxyHost->text().isEmpty());
    QVERIFY(d->txtProxyPort->text().isEmpty());
    // Apply is enabled from the start here, without any edit, so a user can confirm the settings
    // as shown.
    QVERIFY(d->cmdApply->isEnabled());

    d->cmdApply->click();
    // An untouched dialog still writes its state: the key was missing before and is now False.
    QCOMPARE(stored(*m_settings, QStringLiteral("Enabled")), QStringLiteral("False"));
    QCOMPARE(m_window->pnlStatus->panelText(2), QStringLiteral("Proxy : None"));
    QVERIFY(!d->isVisible());
    QCOMPARE(frmProxy::loaded(), nullptr); // unloaded: the next opening loads again
    VERIFY_PROMPT(p);
}

void tst_ProxyDialog::frameFollowsTheTick()
{
    ScriptedPrompt p;
    frmProxy *d = open();
    // The frame with host and port appears and disappears directly with the tick, without an
    // Apply.
    QTest::mouseClick(d->chkEnableProxy, Qt::LeftButton);
    QVERIFY(d->frameProxy->isVisible());
    QTest::mouseClick(d->chkEnableProxy, Qt::LeftButton);
    QVERIFY(!d->frameProxy->isVisible());
    VERIFY_PROMPT(p);
}

// The host is trimmed, and an empty one switches the proxy off even if the box is ticked, leaving
// the client's old host in place. An empty port means 80, but the port is passed on even when the
// host is empty.
void tst_ProxyDialog::apply_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hostAfter");
    QTest::addColumn<int>("portAfter");
    // The client holds old.proxy:3128 (switched off) from an earlier Apply.
    QTest::addRow("host, empty port is 80") << true << "proxy.example"
                                            << "" << true << "proxy.example" << 80;
    QTest::addRow("outer spaces go") << true << "  proxy.example  "
                                     << " 8080 " << true << "proxy.example" << 8080;
    QTest::addRow("empty host: off, port still passed") << true << ""
                                                        << "8081" << false << "old.proxy" << 8081;
    // Three spaces trim to nothing, so this counts as an empty host; the port box is empty too and
    // gives 80 in place of 3128.
    QTest::addRow("blank host: off") << true << "   "
                                     << "" << false << "old.proxy" << 80;
    // 40000 does not fit a signed 16-bit number, so this row guards against a narrower type
    // anywhere between box, client, options and file.
    QTest::addRow("port above 32767") << true << "10.0.0.1"
                                      << "40000" << true << "10.0.0.1" << 40000;
    QTest::addRow("highest port") << true << "p"
                                  << "65535" << true << "p" << 65535;
    // Without the tick the boxes are not read at all, so new.proxy and 1 are dropped and 3128
    // stays.
    QTest::addRow("cleared box keeps the client's host and port")
        << false << "new.proxy"
        << "1" << false << "old.proxy" << 3128;
}

void tst_ProxyDialog::apply()
{
    QFETCH(bool, tick);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, enabled);
    QFETCH(QString, hostAfter);
    QFETCH(int, portAfter);
    ScriptedPrompt p;
    ::HTTPClient *client = m_window->HTTPClient;
    // The client starts with values that no row types in, so a kept value can be told from an
    // applied one.
    client->setProxyEnabled(false);
    client->setProxyHost(QStringLiteral("old.proxy"));
    client->setProxyPort(3128);

    frmProxy *d = open();
    d->chkEnableProxy->setChecked(tick);
    d->txtProxyHost->setText(host);
    d->txtProxyPort->setText(port);
    d->cmdApply->click();

    QCOMPARE(client->ProxyEnabled(), enabled);
    QCOMPARE(client->ProxyHost(), hostAfter);
    QCOMPARE(client->ProxyPort(), portAfter);
    // Options and file must agree with what the client ended up with, not with what was typed: for
    // an empty host both hold old.proxy.
    QCOMPARE(objOptions->ProxyEnable(), enabled);
    QCOMPARE(objOptions->ProxyHost(), hostAfter);
    QCOMPARE(objOptions->ProxyPort(), portAfter);
    QCOMPARE(stored(*m_settings, QStringLiteral("Enabled")),
             enabled ? QStringLiteral("True") : QStringLiteral("False"));
    QCOMPARE(stored(*m_settings, QStringLiteral("Host")), hostAfter);
    QCOMPARE(stored(*m_settings, QStringLiteral("Port")), QString::number(portAfter));
    // The panel names the host while the proxy is on and says None when it is off, even though a
    // host is still kept.
    QCOMPARE(m_window->pnlStatus->panelText(2),
             enabled ? QStringLiteral("Proxy : ") + hostAfter : QStringLiteral("Proxy : None"));
    QCOMPARE(frmProxy::loaded(), nullptr);

    // What was stored loads back.
    clsOptions reloaded;
    reloaded.LoadOptions();
    QCOMPARE(reloaded.ProxyPort(), portAfter);
    QCOMPARE(reloaded.ProxyHost(), hostAfter);
    VERIFY_PROMPT(p);
}

// Two kinds of error are told apart: text that is no number gives error 13, a number outside 1 to
// 65535 gives error 6. A typed 0 is an error, although an empty box is accepted as 80.
void tst_ProxyDialog::portThatIsNoPortIsTrapped_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    QTest::addRow("not a number") << "80a"
                                  << "Error 13: ";
    QTest::addRow("above 65535") << "65536"
                                 << "Error 6: ";
    QTest::addRow("zero") << "0"
                          << "Error 6: ";
    QTest::addRow("negative") << "-8080"
                              << "Error 6: ";
}

void tst_ProxyDialog::portThatIsNoPortIsTrapped()
{
    QFETCH(QString, port);
    QFETCH(QString, error);
    ScriptedPrompt p;
    p.expect(error, Prompt::Abort);
    ::HTTPClient *client = m_window->HTTPClient;
    client->setProxyEnabled(false);
    client->setProxyPort(3128);
    // Noted before the Apply so that the panel can be compared with itself, whatever it says at
    // that time.
    const QString panel = m_window->pnlStatus->panelText(2);

    frmProxy *d = open();
    d->chkEnableProxy->setChecked(true);
    d->txtProxyHost->setText(QStringLiteral("proxy.example"));
    d->txtProxyPort->setText(port);
    d->cmdApply->click();
    VERIFY_PROMPT(p);
    QVERIFY(p.asked[0].text.endsWith(QStringLiteral("in Tessarin: frmProxy: cmdApply_Click")));

    // The flag and host reached the client; the port, options, panel and store did not.
    QVERIFY(client->ProxyEnabled());
    QCOMPARE(client->ProxyHost(), QStringLiteral("proxy.example"));
    QCOMPARE(client->ProxyPort(), 3128);
    QVERIFY(!objOptions->ProxyEnable());
    QCOMPARE(m_window->pnlStatus->panelText(2), panel);
    QVERIFY(stored(*m_settings, QStringLiteral("Enabled")).isEmpty());
    QVERIFY(d->isVisible()); // open for correction
    QCOMPARE(frmProxy::loaded(), d);
}

void tst_ProxyDialog::storedProxyIsShownAndClearingForgetsTheBoxes()
{
    ScriptedPrompt p;
    // Written after the window was loaded, so the dialog can show these values only because
    // opening it loads the options again.
    m_settings->store().save(AppInfo::applicationName(), kProxy, QStringLiteral("Enabled"),
                             QStringLiteral("True"));
    m_settings->store().save(AppInfo::applicationName(), kProxy, QStringLiteral("Host"),
                             QStringLiteral("cache.example"));
    m_settings->store().save(AppInfo::applicationName(), kProxy, QStringLiteral("Port"),
                             QStringLiteral("40000"));
    frmProxy *d = open();
    QVERIFY(d->chkEnableProxy->isChecked());
    QVERIFY(d->frameProxy->isVisible());
    QCOMPARE(d->txtProxyHost->text(), QStringLiteral("cache.example"));
    QCOMPARE(d->txtProxyPort->text(), QStringLiteral("40000"));

    // Apply as shown, then switch it off.
    d->cmdApply->click();
    QCOMPARE(m_window->pnlStatus->panelText(2), QStringLiteral("Proxy : cache.example"));
    // The first Apply unloaded the dialog, so the old pointer is no longer valid and a new dialog
    // has to be fetched.
    d = open();
    d->chkEnableProxy->setChecked(false);
    d->cmdApply->click();
    QCOMPARE(stored(*m_settings, QStringLiteral("Enabled")), QStringLiteral("False"));
    // Switching off changes the flag alone; host and port stay in the file.
    QCOMPARE(stored(*m_settings, QStringLiteral("Host")), QStringLiteral("cache.example"));
    QCOMPARE(stored(*m_settings, QStringLiteral("Port")), QStringLiteral("40000"));
    QCOMPARE(m_window->pnlStatus->panelText(2), QStringLiteral("Proxy : None"));

    d = open();
    QVERIFY(!d->chkEnableProxy->isChecked());
    QVERIFY(!d->frameProxy->isVisible());
    // While the proxy is off the boxes open empty, although the file still holds cache.example and
    // 40000.
    QVERIFY(d->txtProxyHost->text().isEmpty());
    QVERIFY(d->txtProxyPort->text().isEmpty());
    VERIFY_PROMPT(p);
}

// Opening the proxy dialog reloads the other options too, so a change held only in memory is lost
// at that moment: Launch is set to true here and comes back as the stored False.
void tst_ProxyDialog::openingRereadsTheStore()
{
    ScriptedPrompt p;
    m_settings->store().save(AppInfo::applicationName(), QStringLiteral("Options"),
                             QStringLiteral("Launch Attachment"), QStringLiteral("False"));
    objOptions->setLaunch(true);
    open();
    QVERIFY(!objOptions->Launch());
    VERIFY_PROMPT(p);
}

void tst_ProxyDialog::cancelChangesNothing()
{
    ScriptedPrompt p;
    ::HTTPClient *client = m_window->HTTPClient;
    const QString panel = m_window->pnlStatus->panelText(2);
    frmProxy *d = open();
    d->chkEnableProxy->setChecked(true);
    d->txtProxyHost->setText(QStringLiteral("proxy.example"));
    d->txtProxyPort->setText(QStringLiteral("8080"));
    QVERIFY(UserInput::activate(d));
    UserInput::click(d->txtProxyPort); // the focus in a text box, as after typing there
    UserInput::key(Qt::Key_Escape);    // the Cancel button
    QCOMPARE(frmProxy::loaded(), nullptr);
    QVERIFY(!client->ProxyEnabled());
    // The client of a newly loaded window has no host, so an empty one means that the typed text
    // did not get through.
    QVERIFY(client->ProxyHost().isEmpty());
    QVERIFY(!objOptions->ProxyEnable());
    QCOMPARE(m_window->pnlStatus->panelText(2), panel);
    QVERIFY(stored(*m_settings, QStringLiteral("Enabled")).isEmpty());
    VERIFY_PROMPT(p);
}

void tst_ProxyDialog::menuOpensItModally()
{
    ScriptedPrompt p;
    bool modal = false;
    // Set up before trigger(), which blocks until the dialog closes. The lambda runs in the
    // dialog's event loop, finds it as the active modal widget and ends the wait with Cancel.
    QTimer::singleShot(50, m_window.get(), [&] {
        auto *d = qobject_cast<frmProxy *>(QApplication::activeModalWidget());
        QVERIFY(d);
        modal = d->isModal();
        d->cmdCancel->click();
    });
    m_window->itmProxyAddress->trigger(); // returns when the dialog is closed
    QVERIFY(modal);
    QCOMPARE(frmProxy::loaded(), nullptr);
    VERIFY_PROMPT(p);
}

void tst_ProxyDialog::applyRoutesTheNextRequestThroughTheProxy()
{
    TinyProxy proxy;
    QString why;
    // A missing or failing tinyproxy fails the test with its reason instead of skipping it.
    QVERIFY2(proxy.start(&why), qPrintable(why));
    TestHttpServer server;
    server.route(QStringLiteral("/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    ScriptedPrompt p;

    frmProxy *d = open();
    d->chkEnableProxy->setChecked(true);
    d->txtProxyHost->setText(QStringLiteral("127.0.0.1"));
    d->txtProxyPort->setText(QString::number(proxy.port));
    d->cmdApply->click();
    QCOMPARE(m_window->pnlStatus->panelText(2), QStringLiteral("Proxy : 127.0.0.1"));

    m_window->cmbSiteList->setEditText(server.url().toString());
    // Called directly rather than through the button. The request has been made by the time it
    // returns, so the server's list can be read on the next line.
    m_window->cmdConnect_Click();
    QCOMPARE(server.requests().size(), 1);
    // A proxy adds a Via header to what it forwards, so its presence shows that the request took
    // the detour.
    QVERIFY2(server.requests().first().header("Via").contains("tinyproxy"),
             server.requests().first().header("Via").constData());

    // Switched off, the next request goes straight to the site.
    d = open();
    d->chkEnableProxy->setChecked(false);
    d->cmdApply->click();
    // Drops the first request, so that the count of 1 and the missing Via header belong to the
    // second.
    server.clearRequests();
    m_window->cmdConnect_Click();
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().header("Via").isEmpty());
    VERIFY_PROMPT(p);
}

// Supplies the QApplication for the widgets; the include below brings in the moc output for the
// class defined in this source file.
QTEST_MAIN(tst_ProxyDialog)
#include "tst_proxydialog.moc"
