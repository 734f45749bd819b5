/*
 * Lets the user switch an HTTP proxy on or off and carries the choice from the boxes to the HTTP
 * client, then to the options and the status bar. The constructor only builds the controls;
 * Form_Load() has to run after it for the stored settings to appear. Apply writes to the client
 * first and reads the switch, host and port back from it, so what is stored is what the client
 * holds. Apply, Cancel, Esc and the close box all end in unload(), which hides the dialog and
 * leaves its deletion to the event loop.
 */
#include "ui/frmProxy.h"

#include "core/Convert.h"
#include "core/ErrorTrap.h"
#include "core/SiteUrl.h"
#include "core/clsOptions.h"
#include "net/CredentialStore.h"
#include "net/HTTPClient.h"
#include "ui/Twips.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString location(const char *handler)
{
    return QStringLiteral(": frmProxy: ") + QLatin1String(handler);
}

using Twips::place;

// A port number: 1 to 65535 (halves to even). Anything else cannot be a port.
qint32 toPort(const QString &text)
{
    const double number = Convert::toNumber(text);
    // Rounding comes before the range check, so the limits apply to the rounded number: 80.5 gives
    // 80 and 1.5 gives 2, while 0.5 becomes 0 and 65535.5 becomes 65536, and both of those raise
    // Overflow.
    const double port = Convert::roundHalfEven(number);
    if (port < 1 || port > 65535)
        raiseError(ErrNo::Overflow, QStringLiteral("Overflow"));
    return qint32(port);
}

} // namespace

frmProxy::frmProxy(HTTPClient *client, pnlStatusBar *statusBar, QWidget *parent)
    : QDialog(parent), m_client(client), m_statusBar(statusBar)
{
    using Twips::rect;
    registerLoaded(this);
    setObjectName(QStringLiteral("frmProxy"));
    setWindowTitle(QStringLiteral("Proxy Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toPixels(5070), Twips::toPixels(3495));

    lblProxy = place(
        new QLabel(QStringLiteral("Tessarin lets you setup a proxy which Tessarin will connect "
                                  "through when accessing a site. This proxy must be a HTTP "
                                  "proxy server, this release DOES NOT support a SOCKS proxy."),
                   this),
        rect(120, 120, 4695, 735));
    // Wrapping has to be on before the height is measured below, or the text would count as a
    // single line.
    lblProxy->setWordWrap(true);
    lblProxy->setTextFormat(Qt::PlainText);
    // Wider fonts wrap into more lines than the design height holds.
    lblProxy->resize(lblProxy->width(),
                     qMax(lblProxy->height(), lblProxy->heightForWidth(lblProxy->width())));
    chkEnableProxy = place(new QCheckBox(QStringLiteral("Enable HTTP Proxy"), this),
                           rect(1680, 1200, 2055, 375));
    chkEnableProxy->resize(qMax(chkEnableProxy->width(), chkEnableProxy->sizeHint().width()),
                           chkEnableProxy->height());
    frameProxy = place(new QGroupBox(this), rect(480, 1560, 4335, 1095));
    // The box starts unticked and toggled() fires only on a change, so the frame must be hidden
    // here to match it.
    frameProxy->hide();
    auto heading = [this](const QString &text, QRect r) {
        auto *label = place(new QLabel(text, frameProxy), r);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A wider font than designed for: grow to the left, keeping the right edge.
        const int wanted = label->sizeHint().width();
        // QRect::right() is x + width - 1, hence the + 1. In pixels, a label at x 8 and 65 wide
        // ends at 73: a text of 70 moves its left edge to 3, while one of 80 stops at 2 and gets a
        // width of 71.
        if (wanted > r.width()) {
            const int left = qMax(2, r.right() + 1 - wanted);
            label->setGeometry(left, r.y(), r.right() + 1 - left, r.height());
        }
        return label;
    };
    lblProxyHeadings[0] = heading(QStringLiteral("Host Address"), rect(120, 240, 975, 255));
    txtProxyHost = place(new QLineEdit(frameProxy), rect(1200, 240, 3015, 285));
    lblProxyHeadings[1] = heading(QStringLiteral("Port"), rect(120, 600, 975, 255));
    txtProxyPort = place(new QLineEdit(frameProxy), rect(1200, 600, 855, 285));
    cmdApply = place(new QPushButton(QStringLiteral("&Apply"), this), rect(720, 2880, 1335, 375));
    cmdApply->setDefault(true);
    cmdCancel =
        place(new QPushButton(QStringLiteral("&Cancel"), this), rect(3240, 2880, 1335, 375));
    // Keeps Apply the default button even while Cancel has the focus, so Enter does not switch to
    // cancelling.
    cmdCancel->setAutoDefault(false);

    // The frame follows the tick however it changes.
    connect(chkEnableProxy, &QCheckBox::toggled, this, &frmProxy::chkEnableProxy_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmProxy::cmdApply_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmProxy::cmdCancel_Click);
}

frmProxy::~frmProxy()
{
    // unload() has already done this on the usual way out; here it covers a dialog deleted
    // directly, for instance along with its parent.
    unregisterLoaded();
}

void frmProxy::Form_Load()
{
    ErrorTrap trap(location("Form_Load"));
    // The steps are joined by &&, so one that returns false keeps the later ones from running. The
    // options are loaded before step 4 reads them. With the proxy switched off, step 4 returns
    // early and both text boxes stay empty, even if a host is stored.
    trap.step(1, [&] { form_center(this); }) && trap.step(2, [&] { frameProxy->hide(); }) &&
        trap.step(3, [&] { objOptions->LoadOptions(); }) && trap.step(4, [&] {
            if (!objOptions->ProxyEnable())
                return;
            frameProxy->show();
            chkEnableProxy->setChecked(true);
            txtProxyHost->setText(objOptions->ProxyHost());
            txtProxyPort->setText(QString::number(objOptions->ProxyPort()));
        });
}

void frmProxy::chkEnableProxy_Click()
{
    ErrorTrap trap(location("chkEnableProxy_Click"));
    trap.step(1, [&] { frameProxy->setVisible(chkEnableProxy->isChecked()); });
}

// Works as a chain in which a step returning false skips the rest, unload() included, so the
// dialog stays open with what was typed. The order matters: the client is set in steps 2 and 3,
// copied to the options in step 4, shown in step 5 and saved in step 6.
void frmProxy::cmdApply_Click()
{
    ErrorTrap trap(location("cmdApply_Click"));
    HTTPClient *client = nullptr;
    // Filled in step 2 but used in step 3, because the proxy's address is complete only once the
    // port is set too.
    std::optional<Prompt::Login> login;
    trap.step(1,
              [&] {
                  // The QPointer is null once the client has been destroyed; the later steps use
                  // this plain pointer without checking it again.
                  client = m_client.data();
                  if (!client)
                      raiseError(ErrNo::InvalidPropertyValue,
                                 QStringLiteral("Invalid property value"));
              }) &&
        trap.step(2,
                  [&] {
                      if (!chkEnableProxy->isChecked()) {
                          client->setProxyEnabled(false);
                          return;
                      }
                      client->setProxyEnabled(true);
                      QString host = txtProxyHost->text().trimmed();
                      // A login typed with the host ("user:pw@proxy") is kept in memory for
                      // the proxy and never shown or stored: the box keeps the host alone.
                      login = SiteUrl::loginOf(host);
                      if (login) {
                          host = SiteUrl::withoutLogin(host).trimmed();
                          txtProxyHost->setText(host);
                      }
                      // A ticked box without a host counts as no proxy: the client keeps its
                      // former host and is switched off again. A login typed with nothing after it
                      // ends here too.
                      if (!host.isEmpty())
                          client->setProxyHost(host);
                      else
                          client->setProxyEnabled(false);
                  }) &&
        trap.step(3,
                  [&] {
                      if (!chkEnableProxy->isChecked())
                          return;
                      const QString port = txtProxyPort->text().trimmed();
                      // An empty box means port 80. Text that is no valid port raises an error in
                      // toPort() before the client's port is touched.
                      client->setProxyPort(port.isEmpty() ? 80 : toPort(port));
                      // ProxyEnabled() is asked again because step 2 may have switched the proxy
                      // off for want of a host; the login is then dropped. The address is built
                      // from the client's own host and port, not from the boxes.
                      if (login && client->ProxyEnabled())
                          if (CredentialStore *logins = client->proxyCredentials()) {
                              QUrl proxy;
                              proxy.setScheme(QStringLiteral("http"));
                              proxy.setHost(client->ProxyHost());
                              proxy.setPort(client->ProxyPort());
                              logins->remember(proxy, QString(), *login);
                          }
                  }) &&
        trap.step(4,
                  [&] {
                      // With the box unticked, steps 2 and 3 left the client's host and port
                      // alone, so these lines store them unchanged beside a switch that is off.
                      objOptions->setProxyEnable(client->ProxyEnabled());
                      objOptions->setProxyHost(client->ProxyHost());
                      objOptions->setProxyPort(client->ProxyPort());
                  }) &&
        trap.step(5,
                  [&] {
                      // Relies on step 4 having updated the options. The status bar may be gone by
                      // now, in which case nothing is shown and the chain goes on.
                      if (m_statusBar)
                          m_statusBar->setPanelText(2, objOptions->ProxyEnable()
                                                           ? QStringLiteral("Proxy : ") +
                                                                 client->ProxyHost()
                                                           : QStringLiteral("Proxy : None"));
                  }) &&
        trap.step(6, [&] { objOptions->SaveOptions(); }) &&
        trap.step(7,
                  [&] {
                      if (frmClient *main = mainWindow())
                          main->applyTransferSettings();
                  }) &&
        trap.step(8, [&] { unload(); });
}

void frmProxy::cmdCancel_Click()
{
    ErrorTrap trap(location("Command1_Click"));
    trap.step(1, [&] { unload(); });
}

void frmProxy::unload()
{
    // The first call does the work and later ones return at once, as the object lives on until the
    // event loop deletes it. It is unregistered before that, so it no longer counts as loaded
    // while it waits. Deleting it directly would destroy it under the click handler that is still
    // running.
    if (m_unloading)
        return;
    m_unloading = true;
    unregisterLoaded();
    hide();
    deleteLater();
}

void frmProxy::reject()
{
    // QDialog calls this for Esc. Its own version would only hide the dialog and leave it loaded.
    cmdCancel_Click();
}

void frmProxy::closeEvent(QCloseEvent *event)
{
    event->accept();
    // QDialog's handler is not called, so closing the window does not go through reject() and
    // Cancel's error trap.
    unload();
}
