// Page processing of the stored response and the response viewer.
#include "ui/frmClient.h"

#include "core/ErrorTrap.h"
#include "core/ParserView.h"
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/frmSource.h"
#include "ui/modClient.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Page processing's view of the main window.
class ClientParserView final : public ParserView
{
public:
    explicit ClientParserView(frmClient &window) : m_window(window) {}

    void letEventsRun() override { DoEvents(); }
    qint16 displayMode() const override { return DisplayMode; }
    void setStatus(const QString &text) override { SetStatus(m_window.pnlStatus, text, 0); }
    void setBusy(bool busy) override
    {
        if (busy)
            SetHourglass();
        else
            SetNormalPointer();
    }
    void enableCopy() override { m_window.cmdCopy->setEnabled(true); }
    void storeRecentSite(const QString &url) override { objOptions->WriteRecentFiles(url); }
    void showSource(const QString &text) override { m_window.showSource(text); }

private:
    frmClient &m_window;
};

void loadSource(const QString &text)
{
    frmSource::instance()->txtSource->setPlainText(text);
}

void showViewer()
{
    frmSource *viewer = frmSource::instance();
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

} // namespace

void frmClient::processPage()
{
    // Links are read against the page that was actually received (a followed link, the
    // end of a redirect); the recent sites keep the site the user asked for.
    const QString pageUrl = PageURL.isEmpty() ? CurrentURL : PageURL.toString();
    // The URL column shows what a batch or a double click will request: links are read
    // against the page itself unless the page names a <base href> (the parser sets it).
    remoteEntries->setBaseUrl(PageURL.isEmpty() ? QUrl(CurrentURL) : PageURL);
    ClientParserView view(*this);
    objParser->GetDirectory(*remoteEntries, ResponseText, CurrentURL, txtFilter->text(), pageUrl,
                            view);
}

void frmClient::cmdViewSource_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: cmdViewSource_Click"));
    trap.step(1, [&] { loadSource(ResponseText); }) && trap.step(2, [&] { showViewer(); });
}

void frmClient::showSource(const QString &text)
{
    loadSource(text);
    showViewer();
}
