// The batch download (a flat list or trees) as the window shows it, the transfer options,
// and the completion sound.
#include "ui/frmClient.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"
#include "core/TreeLayout.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/BatchRun.h"
#include "net/TransferEngine.h"
#include "net/TransferSettings.h"
#include "ui/LocalLists.h"
#include "ui/PaintPacing.h"
#include "ui/SoundPlayer.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace {

int barValue(qint64 value)
{
    return int(qMin<qint64>(value, std::numeric_limits<int>::max()));
}

QString batchLocation(bool tree)
{
    return tree ? QStringLiteral(": frmClient: itmCopyTree_Click")
                : QStringLiteral(": frmClient: cmdCopy_Click");
}

} // namespace

void frmClient::applyTransferSettings()
{
    // The one place the options reach the network layer: at start-up, and whenever a dialog
    // applies them (also during a batch: its limit, simultaneous transfers and retries apply
    // to it at once; the rest from the next batch).
    const clsOptions &o = *objOptions;
    const bool proxy = o.ProxyEnable() && !o.ProxyHost().trimmed().isEmpty();
    HTTPClient->setProxyEnabled(proxy);
    HTTPClient->setProxyHost(o.ProxyHost());
    HTTPClient->setProxyPort(o.ProxyPort());
    HTTPClient->setTimeout(2, o.TimeOut());
    TransferSettings::fromOptions(o).applyTo(*transferQueue);
    if (m_batch) {
        m_batch->setRetries(o.Retries());
        m_batch->setAtOnce(o.SimultaneousTransfers());
    }
}

void frmClient::cancelRunningTransfers()
{
    if (m_batch)
        m_batch->cancelRunning();
    else
        transferQueue->cancelStarted();
}

void frmClient::cmdCopy_Click()
{
    startBatch(false);
}

void frmClient::itmCopyTree_Click()
{
    startBatch(true);
}

QList<BatchRun::Item> frmClient::batchItems(bool tree) const
{
    // The order the list shows, taken once: a click on a header or a new page while files
    // arrive changes neither what comes next nor the order of the log.
    const QUrl base = listBaseUrl();
    const QString pageDirectory = TreeLayout::directoryOf(base);
    QList<BatchRun::Item> items;
    for (const QString &key : keysInShownOrder()) {
        const int row = remoteEntries->rowOf(key);
        if (row < 0)
            continue;
        const RemoteEntry &entry = remoteEntries->at(row);
        BatchRun::Item item{entry.key, entry.link, entry.text, false};
        if (TransferRules::isTransferable(entry)) {
            items.append(item);
        } else if (tree && entry.selected && entry.icon == IconKind::Dir) {
            // Never the parent nor any directory above the page.
            const QString dir = TreeLayout::canonical(TransferRules::requestUrl(entry.link, base));
            if (pageDirectory.startsWith(dir))
                continue;
            item.directory = true;
            items.append(item);
        }
    }
    return items;
}

BatchRun::Settings frmClient::batchSettings() const
{
    BatchRun::Settings s =
        TransferSettings::fromOptions(*objOptions).batchSettings(dirLocal->path());
    // The page's files, its checksum lists among them. A filtered list shows only some: then
    // the directory is asked for the common lists.
    const QUrl base = listBaseUrl();
    for (const RemoteEntry &entry : remoteEntries->entries())
        if (entry.icon == IconKind::File)
            s.listed.append(TransferRules::requestUrl(entry.link, base));
    const QString filter = txtFilter->text().trimmed();
    s.probeSums = !filter.isEmpty() && filter != QLatin1String("*") &&
                  filter != QLatin1String("*.*");
    s.tree.filter = txtFilter->text();
    s.tree.accuracy = objParser->Accuracy();
    s.tree.maxDirectories = treeDirectoryLimit;
    // Directory pages go as site requests go.
    s.tree.proxyHost.clear();
    s.tree.proxyPort = 0;
    if (HTTPClient->ProxyEnabled() && !HTTPClient->ProxyHost().trimmed().isEmpty()) {
        s.tree.proxyHost = HTTPClient->ProxyHost();
        s.tree.proxyPort = HTTPClient->ProxyPort();
    }
    s.tree.timeoutMs = HTTPClient->Timeout(2);
    return s;
}

void frmClient::startBatch(bool tree)
{
    if (m_batch)
        return; // one batch at a time
    ErrorTrap trap(batchLocation(tree));
    // Abort leaves the window usable: a batch state left behind (TransferActive above all)
    // would keep later pages from being collected.
    trap.onExit([&] { leaveBatch(); });
    QList<BatchRun::Item> items;
    if (!trap.step(1, [&] { ButtonState(false); }) ||
        !trap.step(2, [&] { items = batchItems(tree); }))
        return;
    if (items.isEmpty()) {
        trap.step(
            3,
            [&] { SetStatus(pnlStatus, QStringLiteral("No Files selected for transfer"), 0); }) &&
            trap.step(4, [&] { ButtonState(true); });
        return;
    }
    const qint64 files = std::count_if(items.cbegin(), items.cend(),
                                       [](const BatchRun::Item &i) { return !i.directory; });
    // What the options say now, whatever was applied before.
    if (!trap.step(3, [&] { applyTransferSettings(); }))
        return;
    m_batch = new BatchRun(transferQueue, batchSettings(), this);
    m_batchTree = files < items.size();
    m_barShows = -1;
    m_captioned = 0;
    const bool ready = trap.step(5, [&] {
        progressFiles->setMaximum(barValue(qMax<qint64>(files, 1)));
        progressFiles->setValue(0);
    }) && trap.step(6, [&] {
        Reset_Status();
    }) && trap.step(7, [&] {
        if (!objOptions->Log())
            return;
        if (objOptions->LogFile().isEmpty()) {
            objOptions->setLog(false); // in memory only
            return;
        }
        // One box with the reason; after Ignore the batch runs without a log.
        m_batch->openLog(objOptions->LogFile(), items.size());
    }) && trap.step(8, [&] {
        SetHourglass();
        m_pacing = std::make_unique<PaintPacing>();
        fileLocal->setPaced(true);
        allowOptionsDuringBatch();
    }) && trap.step(9, [&] {
        transferWindow()->show();
    }) && trap.step(10, [&] { TransferActive = true; });
    if (!ready)
        return;
    connect(m_batch, &BatchRun::fileStarted, this, &frmClient::batchFileStarted);
    connect(m_batch, &BatchRun::progressed, this, &frmClient::showBatchProgress);
    connect(m_batch, &BatchRun::fileEnded, this, &frmClient::batchFileEnded);
    connect(m_batch, &BatchRun::logFailed, this, &frmClient::batchLogFailed);
    connect(m_batch, &BatchRun::finished, this, &frmClient::endBatch);
    m_batch->start(items, listBaseUrl());
}

void frmClient::allowOptionsDuringBatch()
{
    // The transfer options apply to the running batch, the others from the next one.
    mnuView->setEnabled(true);
    mnuView->menuAction()->setEnabled(true);
    for (QAction *a : mnuView->actions())
        a->setEnabled(a == mnuOptions->menuAction());
    mnuOptions->setEnabled(true);
    mnuOptions->menuAction()->setEnabled(true);
    itmOptions->setEnabled(true);
    itmProxyAddress->setEnabled(false);
    toolbarButton(QStringLiteral("OPTIONS"))->setEnabled(true);
}

frmTransfer *frmClient::transferWindow()
{
    frmTransfer *window = frmTransfer::instance();
    window->follow(m_batch);
    connect(window, &frmTransfer::cancelled, this, &frmClient::transferWindowCancelled,
            Qt::UniqueConnection);
    return window;
}

void frmClient::transferWindowCancelled()
{
    // A request of the window's own stops too; the bar starts again from the next file.
    HTTPClient->Cancel();
    progressFiles->setValue(0);
}

void frmClient::batchFileStarted(quint64 id, const QString &name)
{
    ErrorTrap trap(batchLocation(m_batchTree));
    trap.onExit([&] { leaveBatch(); });
    const BatchRun::Snapshot s = m_batch->snapshot();
    trap.step(25,
              [&] { transferWindow()->cmdCancelAll->setEnabled(m_batchTree || s.total > 1); }) &&
        trap.step(26, [&] {
            if (isMinimisedState())
                return;
            frmTransfer *window = transferWindow();
            if (!window->isVisible())
                window->show();
            window->lblStatus->setText(QStringLiteral("Copying ") + name);
            m_captioned = id;
        });
}

void frmClient::batchFileEnded(quint64 id, const TransferQueue::Result &result)
{
    Q_UNUSED(id);
    ErrorTrap trap(batchLocation(m_batchTree));
    trap.onExit([&] { leaveBatch(); });
    trap.step(32,
              [&] {
                  // A file refused before anything was asked is in the log, not among the errors of
                  // the site's requests.
                  if (result.outcome == TransferQueue::Outcome::Failed && !result.target.isEmpty())
                      HTTPClient->addError(::HTTPClient::RequestFailedNumber, result.reason);
              }) &&
        trap.step(33,
                  [&] {
                      // A file checked against its published sum gets its mark.
                      frmTransfer *window = frmTransfer::loaded();
                      if (result.verified.isEmpty() || !window || !m_batch)
                          return;
                      const BatchRun::Snapshot s = m_batch->snapshot();
                      window->showChecked(RemoteName::visible(QFileInfo(result.target).fileName()),
                                          result.verified, result.mismatch, s.verified,
                                          s.mismatches);
                  }) &&
        trap.step(34, [&] { fileLocal->refresh(); });
}

void frmClient::batchLogFailed(const QString &reason)
{
    ErrorTrap trap(batchLocation(m_batchTree));
    bool told = false;
    // Told once; Retry and Ignore go on without the log, Abort ends the batch.
    if (!trap.step(31,
                   [&] {
                       if (!std::exchange(told, true))
                           raiseError(ErrNo::PathFileAccess, reason);
                   }) &&
        m_batch)
        m_batch->cancelAll();
}

void frmClient::showBatchCounter(const BatchRun::Snapshot &s)
{
    if (isMinimisedState())
        return;
    QString text = QStringLiteral("[file ") + QString::number(qMin(s.done + 1, s.total)) +
                   QStringLiteral(" of ") + QString::number(s.total);
    if (s.tree)
        text += QStringLiteral(", ") + QString::number(s.directoriesRead) +
                QStringLiteral(" directories");
    SetStatus(pnlStatus, text + QLatin1Char(']'), 3);
}

void frmClient::showBatchProgress(const BatchRun::Snapshot &s)
{
    if (!m_batch)
        return;
    if (s.done != m_barShows || s.tree) {
        m_barShows = s.done;
        if (s.tree)
            progressFiles->setMaximum(barValue(qMax<qint64>(s.total, 1)));
        progressFiles->setValue(barValue(s.done));
        showBatchCounter(s);
    }
    QList<frmTransfer::FileState> shown;
    for (const BatchRun::FileState &f : s.running)
        shown.append({f.id, f.name, f.received, f.total, f.rate, f.waiting, f.retryInMs, f.retry,
                      f.retries});
    if (frmTransfer *window = frmTransfer::loaded()) {
        // "Copying" names a file still arriving, not one that ended since it began.
        if (!shown.isEmpty() &&
            std::none_of(shown.cbegin(), shown.cend(),
                         [&](const frmTransfer::FileState &f) { return f.id == m_captioned; })) {
            m_captioned = shown.first().id;
            window->lblStatus->setText(QStringLiteral("Copying ") + shown.first().name);
        }
        window->showFiles(shown);
        const QString rate = frmTransfer::rateText(s.rate);
        // A file waiting for its retry holds no connection: it is not running.
        const auto waiting = std::count_if(shown.cbegin(), shown.cend(),
                                           [](const frmTransfer::FileState &f) { return f.waiting; });
        const auto running = shown.size() - waiting;
        window->lblTotal->setText(
            s.tree ? QStringLiteral(
                         "%1 directories scanned, %2 files found, %3 done, %4 running, %5 waiting, %6")
                         .arg(s.directoriesRead)
                         .arg(s.total)
                         .arg(s.done)
                         .arg(running)
                         .arg(waiting)
                         .arg(rate)
                   : QStringLiteral("%1 of %2 files done, %3 running, %4 waiting, %5")
                         .arg(s.done)
                         .arg(s.total)
                         .arg(running)
                         .arg(waiting)
                         .arg(rate));
    }
    if (shown.isEmpty()) {
        // Nothing running: the file that arrived last shows its whole size, as a single
        // download ends (its last figure before the end is out of date).
        if (s.lastArrived >= 0)
            SetStatus(pnlStatus,
                      QStringLiteral("Transferred ") + QString::number(s.lastArrived) +
                          QStringLiteral(" of ") + QString::number(s.lastArrived),
                      0);
        return;
    }
    SetStatus(pnlStatus,
              s.expected > 0 ? QStringLiteral("Transferred ") + QString::number(s.received) +
                                   QStringLiteral(" of ") + QString::number(s.expected)
                             : QStringLiteral("Receiving Directory data"),
              0);
}

void frmClient::endBatch(const BatchRun::Summary &summary)
{
    ErrorTrap trap(batchLocation(m_batchTree));
    trap.onExit([&] { leaveBatch(); });
    fileLocal->setPaced(false);
    m_pacing.reset();
    TransferStats = summary.stats;
    trap.step(41, [&] { frmTransfer::unload(); }) &&
        trap.step(43, [&] { TransferActive = false; }) &&
        trap.step(51,
                  [&] {
                      if (!summary.syncError.isEmpty())
                          raiseError(ErrNo::PathFileAccess,
                                     QStringLiteral("The copied files could not be written "
                                                    "to the disk (") +
                                         summary.syncError + QLatin1Char(')'));
                  }) &&
        trap.step(44, [&] { msgBox(summary.report, Prompt::OkOnly, Prompt::NoIcon); }) &&
        trap.step(45, [&] { SetStatus(pnlStatus, AppInfo::title(), 3); }) &&
        trap.step(46, [&] { Reset_Status(); }) && trap.step(47, [&] { PlaySound(); }) &&
        trap.step(48, [&] { SetStatus(pnlStatus, QStringLiteral("All Done"), 0); }) &&
        trap.step(49, [&] { leaveBatch(); });
}

void frmClient::leaveBatch()
{
    if (BatchRun *run = std::exchange(m_batch, nullptr)) {
        disconnect(run, nullptr, this, nullptr);
        run->cancelAll();
        run->deleteLater();
    }
    fileLocal->setPaced(false);
    m_pacing.reset();
    TransferActive = false;
    frmTransfer::unload();
    ButtonState(true);
    for (QAction *a : mnuView->actions())
        a->setEnabled(true);
    itmProxyAddress->setEnabled(true);
    SetNormalPointer();
    emit batchEnded();
}

void frmClient::PlaySound()
{
    ErrorTrap trap(QStringLiteral(": frmClient: PlaySound"));
    bool wanted = false;
    QString file;
    if (!trap.step(1, [&] { wanted = objOptions->PlaySound(); }) || !wanted)
        return;
    if (!trap.step(2, [&] { file = objOptions->SoundFile(); }) || file.isEmpty() ||
        !QFileInfo(file).isFile())
        return; // nothing to play, nothing to say
    trap.step(3,
              [&] {
                  if (!MCISound)
                      MCISound = new SoundPlayer(this);
              }) &&
        trap.step(4, [&] { MCISound->playToEnd(file); }) && trap.step(5, [&] { DoEvents(); });
}
