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
#include "ui/LocalLists.h"
#include "ui/PaintPacing.h"
#include "ui/SoundPlayer.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>

#include <limits>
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

} // namespace

void frmClient::cmdCopy_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: cmdCopy_Click"));
    TransferLog log;
    // Abort closes the log with what it holds and leaves the window usable: a batch state
    // left behind (TransferActive above all) would keep later pages from being collected.
    trap.onExit([&] {
        log.close();
        HTTPClient->setBlocking(false);
        HTTPClient->setSyncOutputFiles(true);
        fileLocal->setPaced(false);
        TransferActive = false;
        frmTransfer::unload();
        ButtonState(true);
        SetNormalPointer();
    });

    qint64 selected = 0;
    bool logging = false;
    std::optional<PaintPacing> pacing;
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
    qint64 fileCounter = 0;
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
        // One flush of the directory's file system at the end instead of one per file.
        HTTPClient->setSyncOutputFiles(false);
    }) && trap.step(9, [&] {
        frmTransfer::instance()->show();
    }) && trap.step(10, [&] { TransferStats.StartTime = QDateTime::currentDateTime(); });
    if (!started)
        return;

    // The files go in the order the list shows them, so the log and the report follow what
    // the user sees. The order is taken once: a click on a header or a new page while files
    // arrive changes neither what comes next nor the order of the log. Whether an entry is
    // still selected is read when its turn comes.
    const QStringList order = keysInShownOrder();
    for (const QString &shownKey : order) {
        if (!trap.step(20, [&] { TransferActive = true; }))
            return;
        const int row = remoteEntries->rowOf(shownKey);
        if (row < 0)
            continue; // no longer listed
        const RemoteEntry entry = remoteEntries->at(row);
        if (!TransferRules::isTransferable(entry))
            continue;
        ++fileCounter;
        const QString key = entry.key;
        // The log names a file by its cleaned link, fully decoded.
        const QString logged = RemoteName::decoded(key);
        QString url;
        QString localPath;
        QString storedAs; // the name it is stored under, when not the listed one
        QString failure; // why this file is not copied; empty while it may be
        bool skipped = false;
        bool leave = false;
        const bool ok = trap.step(21, [&] {
            url = TransferRules::requestUrl(entry.link, base).toString(QUrl::FullyEncoded);
        }) && trap.step(22, [&] {
            if (logging)
                log.writeStarted(logged);
        }) && trap.step(23, [&] {
            // An unsafe name is refused for this file only, never written.
            try {
                localPath = TransferRules::localPath(dirLocal->path(), entry.text);
            } catch (const TrapError &e) {
                failure = e.description();
            }
        }) && trap.step(24, [&] {
            if (!failure.isEmpty() || !TransferRules::exists(localPath))
                return;
            switch (TransferRules::policy(objOptions->SkipFile(), objOptions->Overwrite())) {
            case TransferRules::Policy::Skip:
                skipped = true;
                addOne(TransferStats.TotalErrors);
                break;
            case TransferRules::Policy::Rename:
                localPath = TransferRules::renamedPath(localPath);
                break;
            case TransferRules::Policy::Overwrite:
                break;
            }
        });
        if (!ok)
            return;

        if (!skipped) {
            const bool fetched = trap.step(25, [&] {
                frmTransfer::instance()->cmdCancelAll->setEnabled(selected > 1);
            }) && trap.step(26, [&] {
                if (isMinimisedState())
                    return;
                frmTransfer *window = frmTransfer::instance();
                if (!window->isVisible())
                    window->show();
                window->lblStatus->setText(QStringLiteral("Copying ") + fileOfKey(key));
                SetStatus(pnlStatus,
                          QStringLiteral("[file ") + QString::number(fileCounter) +
                              QStringLiteral(" of ") + QString::number(selected) + QLatin1Char(']'),
                          3);
            }) && trap.step(27, [&] {
                if (failure.isEmpty())
                    HTTPClient->setBlocking(true);
            }) && trap.step(28, [&] {
                if (!failure.isEmpty())
                    return;
                HTTPClient->GetDoc(url, QString(), localPath);
                if (HTTPClient->LastSucceeded()) {
                    wroteInto.insert(QFileInfo(localPath).absolutePath());
                    return;
                }
                failure = HTTPClient->LastErrorText();
                if (failure.isEmpty())
                    failure = QStringLiteral("Transfer failed");
            }) && trap.step(29, [&] {
                HTTPClient->setBlocking(false);
            }) && trap.step(30, [&] {
                if (Tag == cancelAllRequest) {
                    addOne(TransferStats.TotalErrors);
                    leave = true;
                }
            });
            if (!fetched)
                return;
            if (leave)
                break;
            const bool recorded = trap.step(31, [&] {
                if (!logging)
                    return;
                if (!failure.isEmpty())
                    log.writeFailed(logged, failure);
                else if (TransferRules::localName(entry.text) != entry.text)
                    log.writeCompleted(logged, QFileInfo(localPath).fileName());
                else
                    log.writeCompleted(logged);
            }) && trap.step(32, [&] {
                // A file that did not arrive is an error, not a copied file.
                if (!failure.isEmpty())
                    addOne(TransferStats.TotalErrors);
            }) && trap.step(33, [&] {
                progressFiles->setValue(
                    int(qMin<qint64>(fileCounter, std::numeric_limits<int>::max())));
            });
            if (!recorded)
                return;
        }

        const bool done = trap.step(34, [&] { fileLocal->refresh(); }) &&
                          trap.step(35, [&] { DoEvents(); }) && trap.step(36, [&] {
                              if (Tag == cancelAllRequest) {
                                  if (logging)
                                      log.writeCancelled();
                                  leave = true;
                              } else if (failure.isEmpty()) {
                                  addOne(TransferStats.TotalFiles);
                              }
                          });
        if (!done)
            return;
        if (leave)
            break;
    }

    // From here on, as usual: the list, the report and the end state are shown at once.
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
                      HTTPClient->setSyncOutputFiles(true);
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
