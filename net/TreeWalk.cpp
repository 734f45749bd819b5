/*
 * Copies a remote directory tree page by page: start directories are queued, a bounded number of
 * pages is fetched at once, and each page read yields file reports and further directories for the
 * queue. Control circles through pump, fetch, onPage and takePage back to pump, driven by transfer
 * signals and retry timers. A directory under way sits in the pending queue, in the running map or
 * in a retry timer counted by m_waiting, and the walk is over when all three are empty. Starts are
 * added before begin(), since done() is held back until then.
 */
#include "net/TreeWalk.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"
#include "core/TreeLayout.h"
#include "core/clsParser.h"
#include "net/HTTPClient.h"
#include "net/PageTextDecoder.h"
#include "net/Transfer.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QTimer>

#include "core/AppInfo.h"

namespace {

// Upper bound of the doubling wait: from a first wait of 1000 ms the tries wait 1, 2, 4, 8 and 16
// s, and the sixth would be 32 s but is held at 30 s.
constexpr int RetryCapMs = 30000;

// Failures that may pass, as for a file: tried again after a wait.
bool transient(const Transfer &t)
{
    switch (t.error()) {
    case Transfer::Error::ConnectionRefused:
    case Transfer::Error::ConnectionClosed:
    case Transfer::Error::TimedOut:
        return true;
    // No transport error means the server answered, so the status code below decides.
    case Transfer::Error::None:
        break;
    default:
        return false;
    }
    switch (t.statusCode()) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

QString statusText(const Transfer &t)
{
    if (t.error() != Transfer::Error::None)
        return t.errorString();
    return QStringLiteral("HTTP ") + QString::number(t.statusCode()) + QLatin1Char(' ') +
           QString::fromLatin1(t.reasonPhrase());
}

// The local names of the path segments, joined below `start`; raises for a refused one.
QString localRelative(const QString &start, const QStringList &segments)
{
    QString relative = start;
    // The empty last segment of a directory link adds nothing: "mirror" with {"a", "b", ""} gives
    // "mirror/a/b", provided the local names equal the remote ones.
    for (const QString &segment : segments)
        if (!segment.isEmpty())
            relative += QLatin1Char('/') + TransferRules::localName(segment);
    return relative;
}

// Why nothing may be written at `relative` below `root` as it stands: a symbolic link or
// something that is not a directory on the way. Empty when the way is clear.
QString blockedWay(const QString &root, const QString &relative)
{
    QString path = root;
    for (const QString &segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = AppInfo::joinPath(path, segment);
        const QFileInfo info(path);
        // Tested before exists(), which follows links: a dangling link would count as missing and
        // the way would be called clear.
        if (info.isSymLink())
            return QStringLiteral("a symbolic link stands where the directory ") +
                   RemoteName::visible(path) + QStringLiteral(" goes");
        // Nothing can stand below a part that does not exist, so the rest of the way needs no
        // look.
        if (!info.exists())
            return {};
        if (!info.isDir())
            return RemoteName::visible(path) + QStringLiteral(" is not a directory");
    }
    return {};
}

} // namespace

TreeWalk::TreeWalk(TransferEngine *engine, const Settings &settings, const QString &localRoot,
                   QObject *parent)
    : QObject(parent), m_engine(engine), m_settings(settings), m_localRoot(localRoot)
{
    // With zero or less, pump() would start no page and the walk would not end.
    m_settings.pagesAtOnce = qMax(1, m_settings.pagesAtOnce);
}

TreeWalk::~TreeWalk()
{
    // Set first so that the stop() below cannot emit done() from a half-destroyed object.
    m_doneSent = true;
    stop();
}

void TreeWalk::addStart(const RequestUrl &start)
{
    const QUrl &url = start;
    Directory dir;
    dir.url = start;
    dir.start = true;
    dir.root = TreeLayout::directoryOf(url);
    // Stands in as the log name if directoryName() raises; once the start's name is known it is
    // replaced by that name and a slash.
    dir.logged = RemoteName::decoded(url.path(QUrl::FullyEncoded));
    try {
        dir.startName = TreeLayout::directoryName(url);
    } catch (const TrapError &e) {
        fail(dir, e.description());
        return;
    }
    dir.relative = dir.startName;
    dir.logged = dir.startName + QLatin1Char('/');
    if (const QString blocked = blockedWay(m_localRoot, dir.relative); !blocked.isEmpty()) {
        fail(dir, blocked);
        return;
    }
    if (!accept(TreeLayout::canonical(url)))
        return;
    m_pending.append(dir);
}

void TreeWalk::begin()
{
    m_begun = true;
    pump();
}

void TreeWalk::stop()
{
    m_stopped = true;
    m_pending.clear();
    // The map is emptied before any transfer is aborted, so a signal raised by abort() finds no
    // entry in it and is ignored.
    auto running = std::move(m_running);
    m_running.clear();
    for (auto &[transfer, dir] : running) {
        Q_UNUSED(dir);
        transfer->abort();
        transfer->deleteLater();
    }
    // Retry timers may still fire, but they return on m_stopped before they touch this count.
    m_waiting = 0;
    finishIfDone();
}

bool TreeWalk::accept(const QString &key)
{
    if (m_seenDirectories.contains(key))
        return false;
    if (m_known >= m_settings.maxDirectories) {
        if (!m_limitReached) {
            m_limitReached = true;
            // Pages already running are still read and their files reported; only queued
            // directories are dropped.
            m_pending.clear(); // the walk ends here
            emit directoryLimitReached(m_settings.maxDirectories);
        }
        return false;
    }
    m_seenDirectories.insert(key);
    ++m_known;
    return true;
}

void TreeWalk::pump()
{
    while (!m_stopped && !m_pending.isEmpty() && int(m_running.size()) < m_settings.pagesAtOnce)
        fetch(m_pending.takeFirst());
    finishIfDone();
}

void TreeWalk::fetch(const Directory &dir)
{
    auto *t = new Transfer(m_engine, this);
    t->setUrl(dir.url);
    // The directory pages say who asks, as the site request and the files do.
    t->setHeaders({{"User-Agent", AppInfo::userAgent()}});
    t->setProxy(m_settings.proxyHost, m_settings.proxyPort);
    t->setStallTimeout(m_settings.timeoutMs);
    // Entered before the signals are connected and the transfer starts, because both handlers look
    // the directory up here and ignore a transfer they don't find.
    m_running.emplace(t, dir);
    connect(t, &Transfer::dataReceived, this, [this, t] {
        if (t->bytesReceived() <= HTTPClient::MaxPageBytes)
            return;
        // A page past the bound is no listing: it is dropped, as a site request drops it.
        const auto it = m_running.find(t);
        if (it == m_running.end())
            return;
        // Copied before the erase, which destroys the map's own entry.
        const Directory dir = it->second;
        m_running.erase(it);
        t->abort();
        t->deleteLater();
        fail(dir, QStringLiteral("the page is larger than ") +
                      QString::number(HTTPClient::MaxPageBytes / (1024 * 1024)) +
                      QStringLiteral(" MiB"));
        pump();
    });
    connect(t, &Transfer::finished, this, [this, t] { onPage(t); });
    t->start();
}

void TreeWalk::onPage(Transfer *transfer)
{
    const auto it = m_running.find(transfer);
    if (it == m_running.end())
        return;
    Directory dir = it->second;
    m_running.erase(it);
    transfer->deleteLater();
    const bool ok = transfer->error() == Transfer::Error::None && transfer->statusCode() >= 200 &&
                    transfer->statusCode() < 300;
    if (!ok) {
        // `dir.tries` counts the retries already made, so `retries` of 2 allows three requests in
        // all.
        if (transient(*transfer) && dir.tries < m_settings.retries) {
            // The shift is done in 64 bits and by at most 20 places, so a large first wait or many
            // tries cannot overflow before the cap brings the result back into int range.
            const int delay =
                qMin<qint64>(RetryCapMs, qint64(m_settings.firstRetryMs) << qMin(dir.tries, 20));
            ++dir.tries;
            // Keeps isDone() false while the directory is in neither the queue nor the running
            // map; without it the pump() below could report the end too early.
            ++m_waiting;
            QTimer::singleShot(delay, this, [this, dir] {
                if (m_stopped)
                    return;
                --m_waiting;
                // Put in front, so a retried page comes before directories found later.
                m_pending.prepend(dir);
                pump();
            });
        } else {
            fail(dir, statusText(*transfer));
        }
        pump();
        return;
    }
    const QUrl pageUrl = transfer->url();
    const QString key = TreeLayout::canonical(pageUrl);
    if (dir.start) {
        // Below the start is judged where its page really is.
        dir.root = TreeLayout::directoryOf(pageUrl);
        // The address after redirects is marked too, so a link back to it is not read as another
        // directory.
        m_seenDirectories.insert(key);
    } else if (key != TreeLayout::canonical(dir.url)) {
        if (!TreeLayout::isBelow(pageUrl, dir.root)) {
            fail(dir, QStringLiteral("redirected outside the start directory"));
            pump();
            return;
        }
        // Two links can redirect to one page; the second counts as read but its files and
        // subdirectories are not taken again.
        if (m_seenDirectories.contains(key)) {
            ++m_read;
            emit progressed();
            pump();
            return; // read already under its own address
        }
        m_seenDirectories.insert(key);
    }
    PageTextDecoder decoder(PageTextDecoder::charsetOf(transfer->responseHeader("Content-Type")));
    QString text = decoder.decode(transfer->takeBody());
    text += decoder.finish();
    ++m_read;
    takePage(dir, pageUrl, text);
    emit progressed();
    pump();
}

void TreeWalk::takePage(const Directory &dir, const QUrl &pageUrl, const QString &text)
{
    takeFiles(dir, pageUrl, text);
    if (!m_stopped)
        takeDirectories(dir, pageUrl, text);
}

void TreeWalk::takeFiles(const Directory &dir, const QUrl &pageUrl, const QString &text)
{
    clsParser parser;
    parser.setAccuracy(m_settings.accuracy);
    RemoteEntryModel entries;
    // The remote filter, exactly as the list applies it.
    parser.ListLinks(entries, text, pageUrl.toString(), m_settings.filter, 1);
    // The unfiltered list can cost a second parse of the page, so it is built only if someone
    // listens.
    if (isSignalConnected(QMetaMethod::fromSignal(&TreeWalk::filesListed))) {
        RemoteEntryModel all;
        if (!m_settings.filter.isEmpty())
            parser.ListLinks(all, text, pageUrl.toString(), QString(), 1);
        QList<QUrl> listed;
        for (const RemoteEntry &entry : (m_settings.filter.isEmpty() ? entries : all).entries())
            if (entry.icon == IconKind::File)
                listed.append(TransferRules::requestUrl(entry.link, pageUrl));
        emit filesListed(listed);
    }
    for (const RemoteEntry &entry : entries.entries()) {
        // Checked for each entry because a slot connected to fileFound may call stop().
        if (m_stopped)
            return;
        if (entry.icon != IconKind::File)
            continue;
        // Resolved as a listed file's link is, so a file of the tree is the file the list
        // would have fetched.
        const RequestUrl url = TransferRules::requestUrl(entry.link, pageUrl);
        QStringList segments = TreeLayout::segmentsBelow(url, dir.root);
        if (segments.isEmpty() || segments.last().isEmpty())
            continue; // outside the start, or not a file
        if (m_seenFiles.contains(TreeLayout::canonical(url)))
            continue;
        m_seenFiles.insert(TreeLayout::canonical(url));
        File file;
        file.url = url;
        file.name = segments.takeLast();
        file.logged = dir.startName + QLatin1Char('/') +
                      (segments + QStringList{file.name}).join(QLatin1Char('/'));
        try {
            // `segments` has lost the file's name by now, so only directory names are turned into
            // local ones here. If one is refused, the file is still reported, with the reason in
            // `refusal` and an empty `relative`.
            file.relative = localRelative(dir.startName, segments);
        } catch (const TrapError &e) {
            file.refusal = e.description();
        }
        file.directory = AppInfo::joinPath(m_localRoot, file.relative);
        emit fileFound(file);
    }
}

void TreeWalk::takeDirectories(const Directory &dir, const QUrl &pageUrl, const QString &text)
{
    clsParser parser;
    parser.setAccuracy(m_settings.accuracy);
    RemoteEntryModel entries;
    // Directories are followed whatever the filter: it chooses files.
    parser.ListLinks(entries, text, pageUrl.toString(), QString(), 2);
    for (const RemoteEntry &entry : entries.entries()) {
        if (m_stopped || m_limitReached)
            return;
        if (entry.icon != IconKind::Dir)
            continue;
        const RequestUrl url = TransferRules::requestUrl(entry.link, pageUrl);
        const QStringList segments = TreeLayout::segmentsBelow(url, dir.root);
        // Below the start only: never the start itself, its parent or another site.
        if (segments.size() < 2 || segments.first().isEmpty())
            continue;
        const int level = int(segments.size()); // "a/b/" is {"a", "b", ""}: level 3
        if (level > m_settings.depth)
            continue;
        const QString key = TreeLayout::canonical(url);
        if (m_seenDirectories.contains(key))
            continue;
        Directory sub;
        sub.url = url;
        sub.root = dir.root;
        sub.startName = dir.startName;
        sub.level = level;
        sub.logged = dir.startName + QLatin1Char('/') + segments.join(QLatin1Char('/'));
        try {
            sub.relative = localRelative(dir.startName, segments);
        } catch (const TrapError &e) {
            // Marked as seen so that other pages linking to the same refused directory don't
            // report it again; it does not count towards the directory limit.
            m_seenDirectories.insert(key);
            fail(sub, e.description());
            continue;
        }
        if (const QString blocked = blockedWay(m_localRoot, sub.relative); !blocked.isEmpty()) {
            m_seenDirectories.insert(key);
            fail(sub, blocked);
            continue;
        }
        // The key is marked when the directory is queued, not when it is read, so two pages
        // listing it before its turn queue it once.
        if (accept(key))
            m_pending.append(sub);
    }
}

void TreeWalk::fail(const Directory &dir, const QString &reason)
{
    // A failed directory counts as read, so progress moves on past it.
    ++m_read;
    emit directoryFailed(dir.logged, reason);
    emit progressed();
}

void TreeWalk::finishIfDone()
{
    // pump() and stop() both end here, possibly several times; m_doneSent lets done() out once.
    if (m_doneSent || !m_begun || !isDone())
        return;
    m_doneSent = true;
    emit done();
}
