// The remote list: filter, display mode, re-parse, refresh and link navigation.
#include "ui/frmClient.h"

#include "core/ErrorTrap.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteSortModel.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "ui/DesktopOpen.h"
#include "ui/LocalLists.h"
#include "ui/Twips.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include <optional>

namespace {

constexpr int EnterKey = 13;
constexpr int RightButton = 2;

// The hourglass for one scope, also when a step fails and its trap takes over.
class Hourglass final
{
public:
    Hourglass() { SetHourglass(); }
    ~Hourglass() { SetNormalPointer(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

bool isPage(const RemoteEntry &entry)
{
    return entry.icon == IconKind::Dir || entry.icon == IconKind::Hyperlink;
}

} // namespace

void frmClient::connectRemoteHandlers()
{
    connect(cmdViewSource, &QPushButton::clicked, this, &frmClient::cmdViewSource_Click);
    // Only a button that becomes selected acts: choosing the selected one again, by a
    // click or from the View menu, changes nothing.
    for (int i = 0; i < 2; ++i)
        connect(rbDisplayOptions[i], &QRadioButton::toggled, this, [this, i](bool selected) {
            if (selected)
                rbDisplayOptions_Click(i);
        });
}

void frmClient::txtFilter_KeyUp(int KeyCode, int Shift)
{
    Q_UNUSED(Shift);
    ErrorTrap trap(QStringLiteral(": frmClient: txtFilter_KeyUp"));
    // "Parse Again" is enabled once a page was processed; before that Enter does nothing.
    trap.step(1, [&] {
        if (KeyCode == EnterKey && itmParseAgain->isEnabled())
            itmParseAgain_Click();
    });
}

void frmClient::itmParseAgain_Click()
{
    const Hourglass busy;
    processPage();
    cmdViewSource->setEnabled(true);
}

void frmClient::rbDisplayOptions_Click(int Index)
{
    ErrorTrap trap(QStringLiteral(": frmClient: rbDisplayOptions_Click"));
    trap.step(1, [&] { DisplayMode = Index == 0 ? 1 : 2; }) &&
        trap.step(2, [&] { itmParseAgain_Click(); });
}

void frmClient::itmViewType_Click(int Index)
{
    if (Index != 0 && Index != 1)
        return;
    itmViewType[1 - Index]->setChecked(false);
    itmViewType[Index]->setChecked(true);
    rbDisplayOptions[Index]->setChecked(true);
}

void frmClient::itmRefresh_Click()
{
    const Hourglass busy;
    ButtonState(false);
    processPage();
    cmdViewSource->setEnabled(true);
    driveLocal->refresh();
    fileLocal->refresh();
    dirLocal->refresh();
    ButtonState(true);
}

void frmClient::lvwRemoteFiles_MouseDown(int Button, const QPoint &pos)
{
    if (Button == RightButton)
        mnuParsing->popup(pos);
}

QUrl frmClient::listBaseUrl() const
{
    // What the list's links were read against: the page, or the page's own <base href>.
    if (!remoteEntries->baseUrl().isEmpty())
        return remoteEntries->baseUrl();
    return PageURL.isEmpty() ? QUrl(CurrentURL) : PageURL;
}

QStringList frmClient::keysInShownOrder() const
{
    QStringList keys;
    const QList<int> rows = remoteOrder->sourceRowsInOrder();
    keys.reserve(rows.size());
    for (int row : rows)
        keys.append(remoteEntries->at(row).key);
    return keys;
}

void frmClient::updateRemoteCount()
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const int listed = remoteEntries->count();
    pnlStatus->setNote(english.toString(listed) +
                       (listed == 1 ? QStringLiteral(" entry, ") : QStringLiteral(" entries, ")) +
                       english.toString(remoteEntries->selectedCount()) +
                       QStringLiteral(" selected"));
}

void frmClient::fitRemoteColumns()
{
    if (m_nameColumnByUser)
        return;
    // The name column as designed, or two fifths of a wider list; the URL column takes
    // the rest.
    const int width = qMax(Twips::toPixels(2900), lvwRemoteFiles->viewport()->width() * 2 / 5);
    m_fittingColumns = true;
    lvwRemoteFiles->header()->resizeSection(0, width);
    m_fittingColumns = false;
}

bool frmClient::fetchFile(const TransferQueue::Job &job, QString *stored)
{
    QEventLoop loop;
    TransferQueue::JobId id = 0;
    std::optional<TransferQueue::Result> result;
    QObject listening;
    connect(transferQueue, &TransferQueue::finished, &listening,
            [&](TransferQueue::JobId ended, const TransferQueue::Result &r) {
                if (ended != id)
                    return;
                result = r;
                loop.quit();
            });
    connect(transferQueue, &TransferQueue::progressed, &listening, [&](TransferQueue::JobId which) {
        if (which != id)
            return;
        const TransferQueue::Progress p = transferQueue->progress(id);
        SetStatus(pnlStatus,
                  p.total > 0 ? QStringLiteral("Transferred ") + QString::number(p.received) +
                                    QStringLiteral(" of ") + QString::number(p.total)
                              : QStringLiteral("Receiving Directory data"),
                  0);
    });
    SetHourglass();
    id = transferQueue->enqueue(job);
    while (!result)
        loop.exec();
    SetNormalPointer();
    if (result->outcome == TransferQueue::Outcome::Failed)
        HTTPClient->addError(::HTTPClient::RequestFailedNumber, result->reason);
    if (stored)
        *stored = result->target;
    return result->outcome == TransferQueue::Outcome::Completed;
}

void frmClient::lvwRemoteFiles_DblClick()
{
    ErrorTrap trap(QStringLiteral(": frmClient: lvwRemoteFiles_DblClick"));
    // A running batch reads the list by position and owns the HTTP client: following a
    // link now would cancel its file and refill the list under it.
    if (TransferActive)
        return;
    // Entries are visited in the order the list shows them: files are launched until the
    // first page or directory, which is followed and ends the visit. The order is taken
    // once: window events run while a file downloads and may sort or refill the list.
    const QStringList keys = keysInShownOrder();
    for (const QString &shownKey : keys) {
        const int row = remoteEntries->rowOf(shownKey);
        if (row < 0)
            continue; // no longer listed
        const RemoteEntry entry = remoteEntries->at(row);
        if (!entry.selected)
            continue;
        // Links found on a page lead from that page (after its redirects), as in a browser.
        const QUrl base = listBaseUrl();
        if (isPage(entry)) {
            QString url;
            trap.step(1, [&] { LinkTarget = entry.key; }) &&
                trap.step(2, [&] { SetHourglass(); }) &&
                trap.step(3, [&] { ResponseText.clear(); }) &&
                trap.step(4, [&] { cmdViewSource->setEnabled(false); }) &&
                trap.step(5,
                          [&] {
                              url = TransferRules::requestUrl(entry.link, base).text();
                              HTTPClient->GetDoc(url);
                          }) &&
                trap.step(6, [&] { waitForDocument(); }) &&
                // The document's end resets the pointer; the page is not processed yet.
                trap.step(7, [&] { SetHourglass(); }) &&
                trap.step(8,
                          [&] {
                              if (!cancelledWithNothing())
                                  processPage();
                          }) &&
                trap.step(9, [&] { cmdViewSource->setEnabled(true); }) &&
                trap.step(10, [&] { SetNormalPointer(); });
            if (trap.aborted())
                SetNormalPointer();
            return;
        }
        if (entry.icon != IconKind::File || !objOptions->Launch())
            continue;
        QString localFile;
        bool fetched = false;
        // A name that cannot be stored (empty, "." or "..", a "/" or a control character)
        // is refused before anything is requested.
        if (!trap.step(11,
                       [&] { localFile = TransferRules::localPath(dirLocal->path(), entry.text); }))
            return;
        if (localFile.isEmpty())
            continue; // refused and passed over: nothing to write, nothing to open
        if (!trap.step(12, [&] {
                // One job of the transfer queue: written complete or not at all, tried again
                // after a failure that may pass, resumed where an earlier try stopped.
                applyTransferSettings();
                TransferQueue::Job job;
                job.url = TransferRules::requestUrl(entry.link, base);
                job.target = localFile;
                job.retries = objOptions->Retries();
                job.resolveTarget = TransferQueue::nameFromResponse(dirLocal->path());
                fetched = fetchFile(job, &localFile);
            }))
            return;
        // Only a complete download is handed to the desktop.
        if (fetched && !trap.step(13, [&] {
                DesktopOpen::open(localFile, QFileInfo(localFile).absolutePath());
            }))
            return;
    }
}
