// The batch download and the completion sound.
#include "ui/frmClient.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/TransferLog.h"
#include "core/TransferReport.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "net/AtomicFileWriter.h"
#include "net/CredentialStore.h"
#include "net/TransferEngine.h"
#include "ui/LocalLists.h"
#include "ui/PaintPacing.h"
#include "ui/SoundPlayer.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace {

const QString cancelAllRequest = QStringLiteral("CANCEL_ALL");

// The number of entries a batch transfers. No 16-bit limit: a long list is no error.
qint64 SelectedFiles(const RemoteEntryModel *list)
{
    qint64 count = 0;
    runTrapped(QStringLiteral(": modClient: SelectedFiles"),
               [&] { count = TransferRules::transferableCount(list->entries()); });
    return count;
}

// The statistics' counters are 32-bit: a sum past the limit is an overflow, not a wrap.
void addOne(qint32 &counter)
{
    if (counter == std::numeric_limits<qint32>::max())
        raiseError(ErrNo::Overflow, QStringLiteral("Overflow"));
    ++counter;
}

// The text after the key's last "/", decoded, as it is shown.
QString fileOfKey(const QString &key)
{
    return RemoteName::visible(RemoteName::decoded(key.mid(key.lastIndexOf(QLatin1Char('/')) + 1)));
}

// A file of the batch from the moment it is handed to the queue until its end is taken up.
struct BatchFile {
    QString key;
    QString logged;              // the key as the log names it
    QString name;                // as the transfer window shows it
    bool renamedLocally = false; // stored under another name than the listed one
    bool begun = false;          // its first request went out
    QStringList retryLines;      // written with its other lines when it ends
    // Refused before anything was asked: the log says why, the status bar does not.
    bool refused(const TransferQueue::Result &r) const { return r.target.isEmpty(); }
};

struct BatchEvent {
    enum Kind { Started, Retrying, Finished } kind;
    TransferQueue::JobId id;
    TransferQueue::Result result;
    TransferQueue::Retry retry;
};

} // namespace

void frmClient::configureTransferQueue()
{
    const bool proxy = HTTPClient->ProxyEnabled() && !HTTPClient->ProxyHost().trimmed().isEmpty();
    transferQueue->setProxy(proxy ? HTTPClient->ProxyHost() : QString(), HTTPClient->ProxyPort());
    transferQueue->setStallTimeout(HTTPClient->Timeout(2));
    const int atOnce = objOptions->SimultaneousTransfers();
    transferQueue->setMaxTransfers(atOnce);
    transferQueue->setMaxPerHost(atOnce);
}

void frmClient::cancelRunningTransfers()
{
    // With Cancel All nothing more begins: the files not begun yet go too, leaving no trace.
    if (Tag == cancelAllRequest)
        transferQueue->cancelAll();
    else
        transferQueue->cancelStarted();
}

void frmClient::cancelTransfer(quint64 id)
{
    transferQueue->cancel(id);
}

void frmClient::cmdCopy_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: cmdCopy_Click"));
    TransferLog log;
    // What the queue reports is taken up by the loop below, one event at a time, between
    // window events: a question on the screen (Cancel's) holds it back until answered.
    QObject listening;
    QList<BatchEvent> events;
    QEventLoop *waiting = nullptr;
    std::map<TransferQueue::JobId, BatchFile> files; // begun and not yet taken up as ended
    QTimer frame; // the transfer window follows the files at most once per frame
    // Abort closes the log with what it holds and leaves the window usable: a batch state
    // left behind (TransferActive above all) would keep later pages from being collected.
    trap.onExit([&] {
        QObject::disconnect(transferQueue, nullptr, &listening, nullptr);
        frame.stop();
        transferQueue->cancelAll();
        log.close();
        fileLocal->setPaced(false);
        TransferActive = false;
        frmTransfer::unload();
        ButtonState(true);
        SetNormalPointer();
    });

    qint64 selected = 0;
    bool logging = false;
    std::optional<PaintPacing> pacing;
    std::optional<CredentialStore::DeclineHold> declineHold;
    if (!trap.step(1, [&] { ButtonState(false); }) ||
        !trap.step(2, [&] { selected = SelectedFiles(remoteEntries); }))
        return;
    if (selected == 0) {
        trap.step(
            3,
            [&] { SetStatus(pnlStatus, QStringLiteral("No Files selected for transfer"), 0); }) &&
            trap.step(4, [&] { ButtonState(true); });
        return;
    }
    // The list's own page is the base of its links, whatever the batch fetches meanwhile.
    const QUrl base = listBaseUrl();
    const int atOnce = objOptions->SimultaneousTransfers();
    QSet<QString> wroteInto; // the directories that received files
    const bool started = trap.step(5, [&] {
        progressFiles->setMaximum(int(qMin<qint64>(selected, std::numeric_limits<int>::max())));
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
        // Set first: after an ignored open failure each line fails on its own.
        logging = true;
        log.open(objOptions->LogFile(), selected);
    }) && trap.step(8, [&] {
        SetHourglass();
        pacing.emplace();
        fileLocal->setPaced(true);
        configureTransferQueue();
        // A login box cancelled during the batch is not shown again for its other files.
        declineHold.emplace(transferQueue->engine()->credentials());
    }) && trap.step(9, [&] {
        frmTransfer::instance()->show();
    }) && trap.step(10, [&] { TransferStats.StartTime = QDateTime::currentDateTime(); });
    if (!started)
        return;

    auto wake = [&] {
        if (waiting)
            waiting->quit();
    };
    auto mine = [&](TransferQueue::JobId id) { return files.count(id) > 0; };
    connect(transferQueue, &TransferQueue::started, &listening, [&](TransferQueue::JobId id) {
        if (!mine(id))
            return;
        events.append({BatchEvent::Started, id, {}, {}});
        wake();
    });
    connect(transferQueue, &TransferQueue::retrying, &listening,
            [&](TransferQueue::JobId id, const TransferQueue::Retry &retry) {
                if (!mine(id))
                    return;
                events.append({BatchEvent::Retrying, id, {}, retry});
                wake();
            });
    connect(transferQueue, &TransferQueue::finished, &listening,
            [&](TransferQueue::JobId id, const TransferQueue::Result &result) {
                if (!mine(id))
                    return;
                events.append({BatchEvent::Finished, id, result, {}});
                wake();
            });
    frame.setSingleShot(true);
    frame.setInterval(int(PaintPacing::FrameMs));
    connect(transferQueue, &TransferQueue::progressed, &listening, [&] {
        if (!frame.isActive())
            frame.start();
    });

    qint64 finished = 0;
    auto showCounter = [&] {
        if (isMinimisedState())
            return;
        SetStatus(pnlStatus,
                  QStringLiteral("[file ") + QString::number(qMin(finished + 1, selected)) +
                      QStringLiteral(" of ") + QString::number(selected) + QLatin1Char(']'),
                  3);
    };

    qint64 barShows = -1;               // the finished files the main bar and the counter show
    qint64 lastArrived = -1;            // the size of the file that completed last
    TransferQueue::JobId captioned = 0; // the file the transfer window's "Copying" names
    // What the status bar, the main progress bar and the transfer window show.
    auto showProgress = [&] {
        if (finished != barShows) {
            barShows = finished;
            progressFiles->setValue(int(qMin<qint64>(finished, std::numeric_limits<int>::max())));
            showCounter();
        }
        qint64 received = 0;
        qint64 total = 0;
        QList<frmTransfer::FileState> shown;
        for (const auto &[id, f] : files) {
            if (!f.begun || !transferQueue->contains(id))
                continue; // not begun, or ended and not taken up yet
            const TransferQueue::Progress p = transferQueue->progress(id);
            frmTransfer::FileState state;
            state.id = id;
            state.name = f.name;
            state.received = p.received;
            state.total = p.total;
            state.rate = p.rate;
            state.waiting = p.waiting;
            state.retryInMs = p.retryInMs;
            state.retry = p.retries;
            state.retries = objOptions->Retries();
            shown.append(state);
            received += p.received;
            if (p.total > 0)
                total += p.total;
        }
        if (frmTransfer *window = frmTransfer::loaded()) {
            // "Copying" names a file still arriving, not one that ended since it began.
            if (!shown.isEmpty() &&
                std::none_of(shown.cbegin(), shown.cend(),
                             [&](const frmTransfer::FileState &f) { return f.id == captioned; })) {
                captioned = shown.first().id;
                window->lblStatus->setText(QStringLiteral("Copying ") + shown.first().name);
            }
            window->showFiles(shown);
            // A file waiting for its retry holds no connection: it is not running.
            const auto waiting =
                std::count_if(shown.cbegin(), shown.cend(),
                              [](const frmTransfer::FileState &f) { return f.waiting; });
            window->lblTotal->setText(
                QStringLiteral("%1 of %2 files done, %3 running, %4 waiting, %5")
                    .arg(finished)
                    .arg(selected)
                    .arg(shown.size() - waiting)
                    .arg(waiting)
                    .arg(frmTransfer::rateText(transferQueue->rate())));
        }
        if (shown.isEmpty()) {
            // Nothing running: the file that arrived last shows its whole size, as a single
            // download ends (its last figure before the end is out of date).
            if (lastArrived >= 0)
                SetStatus(pnlStatus,
                          QStringLiteral("Transferred ") + QString::number(lastArrived) +
                              QStringLiteral(" of ") + QString::number(lastArrived),
                          0);
            return;
        }
        SetStatus(pnlStatus,
                  total > 0 ? QStringLiteral("Transferred ") + QString::number(received) +
                                  QStringLiteral(" of ") + QString::number(total)
                            : QStringLiteral("Receiving Directory data"),
                  0);
    };
    connect(&frame, &QTimer::timeout, &listening, showProgress);
    // The files start in the order the list shows them, so the log and the report follow what
    // the user sees. The order is taken once: a click on a header or a new page while files
    // arrive changes neither what comes next nor the order of the log. Whether an entry is
    // still selected is read shortly before its turn: a file is handed to the queue when
    // there is room for it. With several at once as many again wait in the queue, so that
    // a file that ends is followed at once by the next, not after its own end steps; one at
    // a time, the next file is handed over only after those steps, as it always was.
    const QStringList order = keysInShownOrder();
    const int handedOver = atOnce > 1 ? 2 * atOnce : 1;
    qsizetype next = 0;
    qint64 fileCounter = 0;
    bool leave = false;
    bool cancelAll = false;   // Cancel All seen
    bool cancelNoted = false; // "Transfer cancelled on" written (or due)
    auto handOver = [&]() -> bool {
        while (!leave && int(files.size()) < handedOver && next < order.size()) {
            const QString shownKey = order.at(next++);
            if (!trap.step(20, [&] { TransferActive = true; }))
                return false;
            const int row = remoteEntries->rowOf(shownKey);
            if (row < 0)
                continue; // no longer listed
            const RemoteEntry entry = remoteEntries->at(row);
            if (!TransferRules::isTransferable(entry))
                continue;
            ++fileCounter;
            BatchFile file;
            file.key = entry.key;
            // The log names a file by its cleaned link, fully decoded.
            file.logged = RemoteName::decoded(entry.key);
            file.name = fileOfKey(entry.key);
            TransferQueue::Job job;
            const bool ok = trap.step(21, [&] {
                job.url = TransferRules::requestUrl(entry.link, base);
            }) && trap.step(23, [&] {
                // An unsafe name is refused for this file only, never written.
                try {
                    job.target = TransferRules::localPath(dirLocal->path(), entry.text);
                    file.renamedLocally = TransferRules::localName(entry.text) != entry.text;
                } catch (const TrapError &e) {
                    job.refusal = e.description();
                    job.target.clear();
                }
            }) && trap.step(24, [&] {
                job.existing =
                    TransferRules::policy(objOptions->SkipFile(), objOptions->Overwrite());
                job.retries = objOptions->Retries();
                // A name the server gives the file wins over the link's.
                if (job.refusal.isEmpty())
                    job.resolveTarget = TransferQueue::nameFromResponse(dirLocal->path());
                // One flush of the directory's file system at the end instead of one per file.
                job.syncOnCommit = false;
                files.emplace(transferQueue->enqueue(job), file);
            });
            if (!ok)
                return false;
        }
        return true;
    };
    if (!handOver())
        return;

    while (!files.empty()) {
        if (events.isEmpty()) {
            QEventLoop loop;
            waiting = &loop;
            loop.exec();
            waiting = nullptr;
            // What woke the loop may have started the next file: its request goes out first
            // (the engine sends it on the next pass of the event loop), then this file's end
            // steps run.
            QCoreApplication::processEvents();
            continue;
        }
        const BatchEvent event = events.takeFirst();
        const auto it = files.find(event.id);
        if (it == files.end())
            continue;
        // Cancel All is taken as soon as it is seen: a transfer window loaded again later
        // clears the request.
        if (Tag == cancelAllRequest)
            cancelAll = true;
        BatchFile &file = it->second;
        if (event.kind == BatchEvent::Started) {
            file.begun = true;
            if (cancelAll)
                continue; // it ends at once; the window stays closed
            const bool shown = trap.step(25, [&] {
                frmTransfer::instance()->cmdCancelAll->setEnabled(selected > 1);
            }) && trap.step(26, [&] {
                if (isMinimisedState())
                    return;
                frmTransfer *window = frmTransfer::instance();
                if (!window->isVisible())
                    window->show();
                window->lblStatus->setText(QStringLiteral("Copying ") + file.name);
                captioned = event.id;
            });
            if (!shown)
                return;
            if (!frame.isActive())
                frame.start();
            continue;
        }
        if (event.kind == BatchEvent::Retrying) {
            const TransferQueue::Retry &r = event.retry;
            file.retryLines << TransferLog::retryLine(file.logged, r.at, r.number, r.of, r.reason,
                                                      r.delayMs);
            continue;
        }

        // The file has ended: its lines, its figures, the list.
        const TransferQueue::Result result = event.result;
        const BatchFile ended = file;
        files.erase(it);
        if (!result.reachedTurn)
            continue; // given to the queue, but ended by a Cancel All before it began
        ++finished;
        const bool stoppedByCancelAll =
            result.outcome == TransferQueue::Outcome::Cancelled && cancelAll;
        auto writeLines = [&](bool whole) {
            if (!logging)
                return true;
            // Line by line as it was written before: a failing line is one box.
            QList<QStringList> lines{{TransferLog::startedLine(ended.logged, result.turn)}};
            for (const QString &retry : ended.retryLines)
                lines.append({retry});
            if (whole) {
                const QDateTime now = QDateTime::currentDateTime();
                switch (result.outcome) {
                case TransferQueue::Outcome::Skipped:
                    break;
                case TransferQueue::Outcome::Completed:
                    lines.append(
                        {TransferLog::completedLine(ended.logged, now,
                                                    ended.renamedLocally || result.targetResolved
                                                        ? QFileInfo(result.target).fileName()
                                                        : QString(),
                                                    result.note),
                         QStringLiteral(" ")});
                    break;
                case TransferQueue::Outcome::Failed:
                case TransferQueue::Outcome::Cancelled:
                    lines.append({TransferLog::failedLine(ended.logged, now, result.reason),
                                  QStringLiteral(" ")});
                    break;
                }
            }
            for (const QStringList &group : std::as_const(lines))
                if (!trap.step(31, [&] {
                        for (const QString &text : group)
                            log.writeText(text);
                    }))
                    return false;
            return true;
        };
        if (stoppedByCancelAll) {
            // Stopped by Cancel All while under way: its beginning is in the log, and it
            // counts as an error.
            if (!writeLines(false) || !trap.step(30, [&] { addOne(TransferStats.TotalErrors); }))
                return;
            cancelNoted = true;
            leave = true;
        } else {
            const bool failed = result.outcome == TransferQueue::Outcome::Failed ||
                                result.outcome == TransferQueue::Outcome::Cancelled;
            const bool recorded = writeLines(true) && trap.step(32, [&] {
                switch (result.outcome) {
                case TransferQueue::Outcome::Skipped:
                    addOne(TransferStats.TotalErrors);
                    break;
                case TransferQueue::Outcome::Completed:
                    wroteInto.insert(QFileInfo(result.target).absolutePath());
                    TransferStats.TotalBytes += result.bytes;
                    lastArrived = result.bytes;
                    break;
                case TransferQueue::Outcome::Failed:
                    // A file that did not arrive is an error, not a copied file.
                    addOne(TransferStats.TotalErrors);
                    if (!ended.refused(result))
                        HTTPClient->addError(::HTTPClient::RequestFailedNumber, result.reason);
                    break;
                case TransferQueue::Outcome::Cancelled:
                    addOne(TransferStats.TotalErrors);
                    break;
                }
            }) && trap.step(33, [&] {
                // The bar and the counter follow with the next frame (a bar draws itself at
                // once when its value changes).
                if (!frame.isActive())
                    frame.start();
            }) && trap.step(34, [&] {
                fileLocal->refresh();
            }) && trap.step(35, [&] {
                DoEvents();
            }) && trap.step(36, [&] {
                // Noticed after a file that ended by itself: the log says when, once, unless
                // the request already stopped files under way.
                // The file at whose end it is first seen is not counted, as always; files that
                // ended while the question was asked are counted as they arrived.
                if ((cancelAll || Tag == cancelAllRequest) && !cancelNoted) {
                    cancelAll = true;
                    if (logging)
                        log.writeCancelled();
                    cancelNoted = true;
                    leave = true;
                } else if (!failed) {
                    addOne(TransferStats.TotalFiles);
                }
            });
            if (!recorded)
                return;
        }
        if (frmTransfer::loaded() && !frame.isActive())
            frame.start();
        if (leave) {
            // Nothing more starts; what is under way ends now and is taken up above.
            transferQueue->cancelAll();
            continue;
        }
        if (!handOver())
            return;
    }

    // From here on, as usual: the list, the report and the end state are shown at once.
    QObject::disconnect(transferQueue, nullptr, &listening, nullptr);
    frame.stop();
    trap.step(37, [&] { showProgress(); });
    fileLocal->setPaced(false);
    pacing.reset();
    trap.step(40, [&] { TransferStats.EndTime = QDateTime::currentDateTime(); }) &&
        trap.step(41, [&] { frmTransfer::unload(); }) &&
        trap.step(42,
                  [&] {
                      if (logging)
                          log.writeClosing();
                  }) &&
        trap.step(43, [&] { TransferActive = false; }) &&
        trap.step(51,
                  [&] {
                      // The files are on the disk before the report says they were copied.
                      for (const QString &directory : std::as_const(wroteInto)) {
                          QString reason;
                          if (!AtomicFileWriter::syncFileSystem(directory, &reason))
                              raiseError(ErrNo::PathFileAccess,
                                         QStringLiteral("The copied files could not be written "
                                                        "to the disk (") +
                                             reason + QLatin1Char(')'));
                      }
                  }) &&
        trap.step(
            44,
            [&] { msgBox(TransferReport::text(TransferStats), Prompt::OkOnly, Prompt::NoIcon); }) &&
        trap.step(45, [&] { SetStatus(pnlStatus, AppInfo::title(), 3); }) &&
        trap.step(46, [&] { Reset_Status(); }) && trap.step(47, [&] { PlaySound(); }) &&
        trap.step(48, [&] { SetStatus(pnlStatus, QStringLiteral("All Done"), 0); }) &&
        trap.step(49, [&] { ButtonState(true); }) && trap.step(50, [&] { SetNormalPointer(); });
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
