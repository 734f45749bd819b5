// URLs handed over as text: the "Add URLs" box and links dropped on the remote list.
#include "ui/frmClient.h"

#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/RemoteSortModel.h"
#include "ui/frmAddUrls.h"
#include "ui/modClient.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// The text a drop carries: the links of a text/uri-list (its comment lines are no links),
// else its plain text.
QString droppedText(const QMimeData &data)
{
    if (data.hasUrls()) {
        QStringList lines;
        for (const QUrl &url : data.urls())
            lines.append(url.toString(QUrl::FullyEncoded));
        return lines.join(u'\n');
    }
    return data.text();
}

} // namespace

void frmClient::itmAddUrls_Click()
{
    auto *box = findChild<frmAddUrls *>(QString(), Qt::FindDirectChildrenOnly);
    if (!box) {
        box = new frmAddUrls(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &frmAddUrls::addRequested, this, [this, box](const QString &text) {
            const AddedUrls result = addUrlEntries(text);
            box->showResult(result.added, result.skipped);
        });
    }
    box->show();
    box->raise();
    box->activateWindow();
}

frmClient::AddedUrls frmClient::addUrlEntries(const QString &text)
{
    AddedUrls result;
    const UrlList::Parsed parsed = UrlList::parse(text);
    const UrlList::Listed listed = UrlList::entriesFor(parsed.urls, parsed.lines);
    result.skipped = parsed.skipped + listed.skipped;
    QList<int> rows;
    for (qsizetype i = 0; i < listed.entries.size(); ++i) {
        const RemoteEntry &e = listed.entries.at(i);
        if (!remoteEntries->add(e.key, e.text, e.icon, e.link)) {
            result.skipped.append({listed.lines.at(i), e.key, QStringLiteral("listed already")});
            continue;
        }
        rows.append(remoteEntries->count() - 1);
    }
    std::stable_sort(
        result.skipped.begin(), result.skipped.end(),
        [](const UrlList::Skipped &a, const UrlList::Skipped &b) { return a.line < b.line; });
    result.added = int(rows.size());
    if (rows.isEmpty())
        return result;
    // The new entries selected: "<< Copy" takes them next.
    QItemSelection selection;
    for (int row : std::as_const(rows)) {
        const QModelIndex shown = remoteOrder->mapFromSource(remoteEntries->index(row, 0));
        selection.select(shown, shown);
    }
    lvwRemoteFiles->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    fitRemoteColumns();
    // As after a page's listing; a batch running now keeps the button as it is.
    if (!m_batch && !TransferActive)
        cmdCopy->setEnabled(true);
    return result;
}

bool frmClient::remoteDropEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const QMimeData *data = drag->mimeData();
        if (!data || !(data->hasUrls() || data->hasText()))
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData())
            return false;
        const QString text = droppedText(*drop->mimeData());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        const AddedUrls result = addUrlEntries(text);
        if (!result.skipped.isEmpty()) {
            // Not lost silently: the box shows what was skipped, to mend and add again.
            itmAddUrls_Click();
            if (auto *box = findChild<frmAddUrls *>(QString(), Qt::FindDirectChildrenOnly))
                box->showResult(result.added, result.skipped);
        }
        return true;
    }
    default:
        return false;
    }
}

void frmClient::offerFileCopy(const QUrl &url, const QByteArray &type)
{
    const QString shown = url.toDisplayString();
    const QString kind =
        RemoteName::visible(QString::fromLatin1(type).section(u';', 0, 0).trimmed());
    if (msgBox(QStringLiteral("%1 is a file (%2), not a page. Copy it into the local directory?")
                   .arg(RemoteName::visible(shown), kind),
               Prompt::YesNo, Prompt::Question) != Prompt::Yes) {
        SetStatus(pnlStatus, QStringLiteral("Nothing listed: the address is a file"), 0);
        return;
    }
    // The copy begins once the site request has left the window as it leaves it.
    QTimer::singleShot(0, this, [this, url] {
        if (m_batch || TransferActive)
            return;
        remoteEntries->clear();
        const AddedUrls added = addUrlEntries(url.toString(QUrl::FullyEncoded));
        if (added.added == 1)
            cmdCopy_Click();
    });
}
