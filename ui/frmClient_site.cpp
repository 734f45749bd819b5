// Site request and the HTTP client's document events.
#include "ui/frmClient.h"

#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/SiteScheme.h"
#include "core/SiteUrl.h"
#include "net/CredentialStore.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <limits>

void frmClient::connectSiteHandlers()
{
    connect(cmbSiteList, &QComboBox::editTextChanged, this, &frmClient::cmbSiteList_Change);
    connect(cmbSiteList, &QComboBox::activated, this, [this] {
        // Enter in the text is the key handler's; only a choice from the list is a click.
        if (!m_siteEnterDown)
            cmbSiteList_Click();
    });
    connect(cmdConnect, &QPushButton::clicked, this, &frmClient::cmdConnect_Click);
    connect(HTTPClient, &::HTTPClient::DocOutput, this, &frmClient::HTTPClient_DocOutput);
    connect(HTTPClient, &::HTTPClient::Error, this, &frmClient::HTTPClient_Error);
    connect(HTTPClient, &::HTTPClient::StateChanged, this, &frmClient::HTTPClient_StateChanged);
    connect(HTTPClient, &::HTTPClient::ProtocolStateChanged, this,
            &frmClient::HTTPClient_ProtocolStateChanged);
}

void frmClient::cmbSiteList_Change()
{
    cmdConnect->setEnabled(!cmbSiteList->currentText().trimmed().isEmpty());
}

void frmClient::cmbSiteList_Click()
{
    cmdConnect->setEnabled(true);
    cmdConnect_Click();
}

void frmClient::cmbSitelist_KeyUp(int KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    ErrorTrap trap(QStringLiteral(": frmClient: cmbSiteList_KeyUp"));
    trap.step(1, [&] {
        if (KeyCode == 13)
            cmdConnect_Click();
    });
}

void frmClient::cmdConnect_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: cmdConnect_Click"));
    // Never leave the window busy, whatever step is aborted.
    trap.onExit([this] {
        SetNormalPointer();
        ButtonState(true);
    });
    bool empty = false;
    const bool go = trap.step(1, [&] { HTTPClient->ClearErrors(); }) &&
                    trap.step(2, [&] { itmParseAgain->setEnabled(false); }) &&
                    trap.step(3, [&] { empty = cmbSiteList->currentText().trimmed().isEmpty(); });
    if (!go || empty)
        return;
    if (refuseUnsupportedScheme())
        return;
    requestSite(trap);
}

bool frmClient::refuseUnsupportedScheme()
{
    // Only http and https can be requested: say so, request nothing, and leave the text as
    // typed for the user to mend.
    const QString scheme =
        SiteScheme::unsupported(SiteUrl::withoutLogin(cmbSiteList->currentText()));
    if (scheme.isEmpty())
        return false;
    SetStatus(pnlStatus, QStringLiteral("Only http:// and https:// addresses are supported"), 0);
    msgBox(QStringLiteral("Only http:// and https:// addresses are supported; this one "
                          "begins with \"%1\". Nothing was requested.")
               .arg(scheme),
           Prompt::OkOnly, Prompt::Information);
    cmbSiteList->setFocus(Qt::OtherFocusReason);
    return true;
}

void frmClient::requestSite(ErrorTrap &trap)
{
    const auto pagesAgain = qScopeGuard([this] { HTTPClient->setStopAtFiles(false); });
    QString typed;
    // A login typed with the site is handed to the network layer and shown nowhere.
    std::optional<Prompt::Login> login;
    trap.step(4, [&] { SetHourglass(); }) && trap.step(5, [&] { ButtonState(false); }) &&
        trap.step(6, [&] { DocState = 0; }) &&
        trap.step(7,
                  [&] {
                      typed = cmbSiteList->currentText();
                      login = SiteUrl::loginOf(typed);
                      typed = SiteUrl::withoutLogin(typed);
                      if (SiteUrl::isHostPort(typed))
                          HTTPClient->setRemotePort(SiteUrl::portOf(typed));
                  }) &&
        trap.step(8, [&] { CurrentURL = SiteUrl::addressOf(typed); }) &&
        trap.step(9,
                  [&] {
                      cmdCopy->setEnabled(false);
                      remoteEntries->clear();
                  }) &&
        trap.step(10, [&] { completeSiteAddress(login); }) &&
        trap.step(11,
                  [&] {
                      // A file typed as the site is offered for copying, not read as a page.
                      HTTPClient->setStopAtFiles(true);
                      HTTPClient->GetDoc(CurrentURL);
                  }) &&
        trap.step(12, [&] { waitForDocument(); }) &&
        trap.step(13,
                  [&] {
                      SetHourglass();
                      DoEvents();
                  }) &&
        trap.step(14, [&] { showSiteResult(); }) &&
        trap.step(15, [&] { cmdViewSource->setEnabled(true); }) &&
        trap.step(16, [&] { SetNormalPointer(); }) && trap.step(17, [&] { ButtonState(true); });
}

void frmClient::completeSiteAddress(const std::optional<Prompt::Login> &login)
{
    if (SiteUrl::needsScheme(CurrentURL)) {
        CurrentURL = SiteUrl::withScheme(CurrentURL);
        cmbSiteList->setEditText(CurrentURL);
    } else if (login) {
        cmbSiteList->setEditText(CurrentURL);
    }
    if (login)
        if (CredentialStore *logins = HTTPClient->credentials())
            logins->remember(QUrl(CurrentURL), QString(), *login);
}

void frmClient::showSiteResult()
{
    HTTPClient->setStopAtFiles(false);
    if (!HTTPClient->LastFileType().isEmpty()) {
        offerFileCopy(HTTPClient->FinalUrl(), HTTPClient->LastFileType());
        return;
    }
    if (cancelledWithNothing())
        return;
    if (HTTPClient->ErrorCount() == 0) {
        processPage();
        cmdViewSource->setEnabled(true);
        itmParseAgain->setEnabled(true);
        return;
    }
    if (msgBox(QStringLiteral("Errors were detected during the transfer process, do you "
                              "wish to view them?"),
               Prompt::YesNo, Prompt::Question) != Prompt::Yes)
        return;
    const int n = HTTPClient->ErrorCount();
    for (int i = 1; i <= n; ++i)
        ResponseText += QString::number(i) + QStringLiteral(") ") +
                        HTTPClient->ErrorDescription(i) + QStringLiteral("\r\n");
    showSource(ResponseText);
}

void frmClient::itmCancel_Click()
{
    // No file begins while the user is asked: the answer is about what runs now.
    transferQueue->pause();
    const auto resume = qScopeGuard([this] { transferQueue->resume(); });
    if ((HTTPClient->Busy() || transferQueue->startedCount() > 0) &&
        msgBox(QStringLiteral("Application is currently connected & busy. Are you sure you wish "
                              "to cancel?"),
               Prompt::YesNo, Prompt::Information) == Prompt::No)
        return;
    HTTPClient->Cancel();
    // A batch's or a launched file's files running now, as the transfer window's Cancel does.
    cancelRunningTransfers();
    cmdViewSource->setEnabled(false);
    DocState = 3;
}

void frmClient::HTTPClient_DocOutput(const ::HTTPClient::DocumentOutput &doc)
{
    ErrorTrap trap(QStringLiteral(": frmClient: HTTPClient_DocOutput"));
    switch (doc.State) {
    case ::HTTPClient::DocBegin:
        // A file written to disk is no page: the stored page stays for re-parsing after
        // a batch or a launched file.
        trap.step(1, [&] { SetHourglass(); }) &&
            trap.step(2,
                      [&] {
                          if (!doc.ToFile)
                              ResponseText.clear();
                      }) &&
            trap.step(3, [&] { DocState = 1; });
        break;
    case ::HTTPClient::DocHeaders:
        trap.step(4, [&] { DocState = 1; });
        break;
    case ::HTTPClient::DocData: {
        const QString s = QString::number(doc.BytesTransferred) + QStringLiteral(" of ") +
                          QString::number(doc.BytesTotal);
        trap.step(5,
                  [&] {
                      frmTransfer *transfer = frmTransfer::loaded();
                      if (!transfer || !transfer->isVisible() || doc.BytesTotal <= 0)
                          return;
                      const qint64 maximum = doc.BytesTotal / 100;
                      const qint64 value = doc.BytesTransferred / 100;
                      transfer->prgTransfer->setMaximum(
                          int(qMin<qint64>(maximum, std::numeric_limits<int>::max())));
                      // The bar refuses a value past its maximum; say so rather than drop it.
                      if (value > transfer->prgTransfer->maximum())
                          raiseError(ErrNo::InvalidPropertyValue,
                                     QStringLiteral("Invalid property value"));
                      transfer->prgTransfer->setValue(int(value));
                  }) &&
            trap.step(6,
                      [&] {
                          if (doc.BytesTotal > 0)
                              SetStatus(pnlStatus, QStringLiteral("Transferred ") + s, 0);
                          else
                              SetStatus(pnlStatus, QStringLiteral("Receiving Directory data"), 0);
                      }) &&
            trap.step(7,
                      [&] {
                          if (!TransferActive)
                              ResponseText += doc.GetData();
                      }) &&
            trap.step(8, [&] { DocState = 1; });
        break;
    }
    case ::HTTPClient::DocEnd:
        trap.step(9, [&] { SetNormalPointer(); }) &&
            trap.step(10,
                      [&] {
                          // The page just received is the base for its own links; a file is not a
                          // page.
                          if (!doc.ToFile)
                              PageURL = doc.Url;
                      }) &&
            trap.step(11, [&] { DocState = 2; }) &&
            trap.step(12, [&] { TransferStats.TotalBytes += doc.BytesTransferred; });
        break;
    default: // a failed document
        trap.step(13,
                  [&] {
                      if (!doc.ToFile)
                          ResponseText.clear();
                  }) &&
            trap.step(14, [&] { SetNormalPointer(); }) && trap.step(15, [&] { DocState = 1; });
        break;
    }
}

void frmClient::HTTPClient_Error(int number, const QString &description)
{
    Q_UNUSED(number);
    ErrorTrap trap(QStringLiteral(": frmClient: HTTPClient_Error"));
    trap.step(1, [&] { SetStatus(pnlStatus, QStringLiteral("Error : ") + description, 0); });
}

void frmClient::HTTPClient_StateChanged(int state)
{
    Q_UNUSED(state); // the client's current state is what is shown
    ErrorTrap trap(QStringLiteral(": frmClient: HTTPClient_StateChanged"));
    trap.step(1, [&] { SetStatus(pnlStatus, HTTPClient->StateText(), 0); });
}

void frmClient::HTTPClient_ProtocolStateChanged(int state)
{
    Q_UNUSED(state);
    ErrorTrap trap(QStringLiteral(": frmClient: HTTPClient_ProtocolStateChanged"));
    trap.step(1, [&] { SetStatus(pnlStatus, HTTPClient->ProtocolStateText(), 0); });
}

bool frmClient::cancelledWithNothing()
{
    // A cancel the user asked for (Cancel, or a login box cancelled) is no failure: no
    // question follows, and the status says what happened. Whatever did arrive is still
    // processed as the page.
    if (DocState != 3 && HTTPClient->LastOutcome() != ::HTTPClient::Outcome::Cancelled)
        return false;
    if (!ResponseText.isEmpty() || HTTPClient->ErrorCount() > 0)
        return false;
    SetStatus(pnlStatus, QStringLiteral("Request cancelled"), 0);
    return true;
}

void frmClient::waitForDocument()
{
    // Every change of DocState comes from an event (a document notification, a cancel),
    // so sleep until the next event and look again. A client that is no longer busy has
    // nothing more to deliver.
    while (DocState != 2 && DocState != 3 && HTTPClient->Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
