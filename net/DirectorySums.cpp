/*
 * Finds the checksums published beside downloaded files by fetching a directory's checksum lists
 * and the files' own sum files. addListing() records which of them exist, the first ready() for a
 * directory starts the fetches, and onFinished() merges what they hold and emits arrived(). A
 * caller told false by ready() asks again after that signal, and reads the digest with expected()
 * once it gets true. A fetch that fails adds no sums but still counts as ended, so files do not
 * wait for it forever.
 */
#include "net/DirectorySums.h"

#include "core/AppInfo.h"
#include "core/RemoteName.h"
#include "net/Transfer.h"

namespace {

// A file's name in its directory, as its link decodes.
QString nameOf(const QUrl &url)
{
    // Cut while still encoded, so an encoded slash does not split the name: "/d/a%2Fb" gives
    // "a%2Fb", which is then decoded. A path ending in a slash gives an empty name.
    const QString path = url.path(QUrl::FullyEncoded);
    return RemoteName::decoded(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

} // namespace

DirectorySums::DirectorySums(TransferEngine *engine, const Settings &settings, QObject *parent)
    : QObject(parent), m_engine(engine), m_settings(settings)
{
}

DirectorySums::~DirectorySums()
{
    stop();
}

QString DirectorySums::directoryOf(const QUrl &url)
{
    return url
        .adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

// Needed before the first ready() for a directory, because its lists are fetched only then; sum
// files of single files are still picked up later.
void DirectorySums::addListing(const QList<QUrl> &files)
{
    for (const QUrl &url : files) {
        const QString key = directoryOf(url);
        Directory &dir = m_directories[key];
        // A real listing replaces guessed names. From here on an empty `lists` means the directory
        // has none, and ready() does not probe for the common ones.
        if (!dir.listed && !dir.asked) {
            dir.listed = true;
            dir.lists.clear();
        }
        const QString name = nameOf(url);
        if (name.isEmpty())
            continue;
        if (ChecksumList::isListName(name) && !dir.lists.contains(name))
            dir.lists.append(name);
        else if (!ChecksumList::sidecarTarget(name).isEmpty())
            dir.sidecars.insert(name);
    }
}

bool DirectorySums::ready(const QUrl &url, const QString &name)
{
    if (m_stopped || (m_directories.isEmpty() && !m_settings.probeUnlisted))
        return true; // nothing known, nothing asked: no need to name the directory
    const QString key = directoryOf(url);
    auto it = m_directories.find(key);
    if (it == m_directories.end()) {
        if (!m_settings.probeUnlisted)
            return true; // nothing known, nothing asked
        it = m_directories.insert(key, Directory());
        it->lists = ChecksumList::commonListNames();
    }
    Directory &dir = *it;
    if (!dir.asked) {
        // Set before the fetches start, so a slot on arrived() that calls ready() does not start
        // them a second time.
        dir.asked = true;
        for (const QString &list : std::as_const(dir.lists))
            fetch(key, list, QString());
    }
    // A file's own sum file, where its directory lists one.
    for (const QString &ending : {QStringLiteral(".sha256"), QStringLiteral(".sha512"),
                                  QStringLiteral(".sha1"), QStringLiteral(".md5")}) {
        const QString sidecar = name + ending;
        // For "a.iso" this looks for "a.iso.sha256" and its like, and fetches each one listed at
        // most once.
        if (dir.sidecars.contains(sidecar) && !dir.sidecarsAsked.contains(sidecar)) {
            dir.sidecarsAsked.insert(sidecar);
            fetch(key, sidecar, name);
        }
    }
    Directory &now = m_directories[key]; // fetch() may have ended at once
    // A directory's list may cover any file in it, so it holds back all of them. A sum file holds
    // back only the file it names.
    if (now.running > 0)
        return false;
    for (const QString &sidecar : std::as_const(now.sidecarsRunning))
        if (ChecksumList::sidecarTarget(sidecar) == name)
            return false;
    return true;
}

// Complete only once ready() has returned true for the file; earlier it may miss sums that are
// still on their way.
FileDigest DirectorySums::expected(const QUrl &url, const QString &name) const
{
    if (m_directories.isEmpty())
        return FileDigest();
    const auto it = m_directories.constFind(directoryOf(url));
    return it == m_directories.constEnd() ? FileDigest() : it->sums.find(name);
}

// An empty `sidecarFor` marks a list for the whole directory; otherwise it names the one file the
// sums are for.
void DirectorySums::fetch(const QString &key, const QString &name, const QString &sidecarFor)
{
    // Encoding the name keeps a '#' or '?' in it part of the path: "a#b.md5" is asked for as
    // "a%23b.md5". An address that is not valid is left before anything is counted, so nothing
    // waits for it.
    const QUrl url =
        QUrl(key, QUrl::StrictMode)
            .resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::StrictMode));
    if (!url.isValid())
        return;
    auto *t = new Transfer(m_engine, this);
    t->setUrl(url);
    t->setHeaders({{"User-Agent", AppInfo::userAgent()}, {"Accept-Encoding", "identity"}});
    t->setProxy(m_settings.proxyHost, m_settings.proxyPort);
    t->setStallTimeout(m_settings.timeoutMs);
    Directory &dir = m_directories[key];
    // Counted and entered in m_running before start(), as onFinished() takes both back and may run
    // at once.
    if (sidecarFor.isEmpty())
        ++dir.running;
    else
        dir.sidecarsRunning.insert(name);
    m_running.emplace(t, Fetch{key, sidecarFor, name});
    ++m_requests;
    connect(t, &Transfer::dataReceived, this, [this, t] {
        if (t->bytesReceived() > MaxListBytes) {
            t->abort(); // quietly: ended here, covering nothing
            onFinished(t);
        }
    });
    connect(t, &Transfer::finished, this, [this, t] { onFinished(t); });
    t->start();
}

// Being in m_running is what makes a transfer count: the first call removes it, so a second one
// for the same transfer returns early and the counters drop once.
void DirectorySums::onFinished(Transfer *t)
{
    const auto it = m_running.find(t);
    if (it == m_running.end())
        return;
    const Fetch fetch = it->second;
    m_running.erase(it);
    // Deferred, because this runs inside a signal of the transfer itself.
    t->deleteLater();
    Directory &dir = m_directories[fetch.directory];
    if (fetch.sidecarFor.isEmpty())
        --dir.running;
    else
        dir.sidecarsRunning.remove(fetch.name);
    const bool ok = t->error() == Transfer::Error::None && t->statusCode() >= 200 &&
                    t->statusCode() < 300 && t->bytesReceived() <= MaxListBytes;
    if (ok) {
        const QByteArray body = t->takeBody();
        dir.sums.merge(ChecksumList::parse(body, fetch.name, fetch.sidecarFor));
    }
    // Sent after failures too, with counters and sums already updated, so a slot can call ready()
    // and expected() directly.
    emit arrived();
}

// Makes ready() answer true from now on, so no file is held back by fetches that will not finish.
// arrived() is not emitted for them.
void DirectorySums::stop()
{
    m_stopped = true;
    // Emptied first and disconnected before the abort, so ending a transfer cannot lead back into
    // onFinished() while the loop runs.
    auto running = std::exchange(m_running, {});
    for (auto &[t, fetch] : running) {
        t->disconnect(this);
        t->abort();
        t->deleteLater();
    }
}
