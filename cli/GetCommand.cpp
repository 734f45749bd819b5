/*
 * Carries out one `get` command from start to exit status. run() lays the command's options over
 * the settings file, gathers the URLs, stores the login, turns the URLs into batch items, and then
 * starts a BatchRun and waits for it in a local event loop. Steps that fail on usage return false
 * and end the run, while bad list lines, unreadable pages and the like are added to m_inputErrors
 * and only change the exit status. interrupt() may come during any of these phases: it sets
 * m_interrupted and m_signal, which are checked between them, and ends whichever wait is under
 * way.
 */
#include "cli/GetCommand.h"

#include "cli/ConsoleOutput.h"
#include "cli/TerminalPassword.h"
#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/PageLinks.h"
#include "core/RemoteFilter.h"
#include "core/RemoteName.h"
#include "core/SiteUrl.h"
#include "core/UrlList.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/CredentialStore.h"
#include "net/HTTPClient.h"
#include "net/PageTextDecoder.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"
#include "net/TransferSettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

// A URL on the terminal: a login written in it is for the request, not for the screen.
QString shown(const QUrl &url)
{
    return RemoteName::visible(url.toDisplayString(QUrl::RemovePassword));
}

QString lastSegment(const QString &link)
{
    QString path = QUrl(link).path();
    while (path.endsWith(u'/'))
        path.chop(1);
    return RemoteName::decoded(path.section(u'/', -1));
}

} // namespace

// The options are copied, but `out` is kept as a reference and must outlive this object.
GetCommand::GetCommand(const CommandOptions &options, ConsoleOutput &out, QObject *parent)
    : QObject(parent), m_options(options), m_out(out)
{
}

GetCommand::~GetCommand() = default;

bool GetCommand::readUntilStopped(int fd, QByteArray &bytes, QString &error)
{
    // Standard input may be a terminal or a pipe that stays open: Ctrl+C must end the wait,
    // and a blocking read restarted after the signal never would.
    char buffer[64 * 1024];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // Without a stop descriptor only the first entry is polled. The timeout of -1 waits as
        // long as it takes.
        if (::poll(fds, m_stopFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue; // the stop pipe tells which signal
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // The stop descriptor is looked at before the input, so a signal wins when both are ready.
        // The byte read from it is the signal's number.
        if (m_stopFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            char number = 0;
            if (::read(m_stopFd, &number, 1) == 1) {
                interrupt(int(number));
                return false;
            }
        }
        // Any event leads to the read, not only POLLIN: a closed pipe may report just POLLHUP, and
        // read() then returns the end or the error. Testing for POLLIN alone would loop here
        // without end.
        if (fds[0].revents == 0)
            continue;
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Zero bytes mean the end of the input, the only way this method succeeds.
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

bool GetCommand::readInput(QString &text)
{
    QFile file;
    const bool standardInput = m_options.inputFile == QLatin1String("-");
    const bool opened =
        standardInput ? file.open(stdin, QIODevice::ReadOnly)
                      : (file.setFileName(m_options.inputFile), file.open(QIODevice::ReadOnly));
    // Holds the reason when opening failed; a failed read replaces it with its own.
    QString error = file.errorString();
    QByteArray bytes;
    if (!opened || !readUntilStopped(file.handle(), bytes, error)) {
        // After a stop signal nothing is reported as unreadable: run() returns the signal's exit
        // status instead.
        if (!m_interrupted)
            m_out.error(QStringLiteral("cannot read ") + m_options.inputFile +
                        QStringLiteral(": ") + error);
        return false;
    }
    text = QString::fromUtf8(bytes);
    return true;
}

bool GetCommand::gatherUrls(QStringList &urls)
{
    static const QRegularExpression scheme(QStringLiteral("^https?://[^/\\s]"),
                                           QRegularExpression::CaseInsensitiveOption);
    // A bad argument ends the command as a usage error, unlike a bad line in the input list, which
    // is reported and passed over.
    for (const QString &argument : std::as_const(m_options.urls)) {
        // One URL per argument, whole whatever marks it holds, a range in it expanded.
        QString why;
        const bool isUrl = scheme.match(argument).hasMatch() &&
                           !argument.contains(QRegularExpression(QStringLiteral("\\s")));
        const QStringList expanded = isUrl ? UrlList::expandRanges(argument, &why) : QStringList();
        // An argument that is no URL and a range that cannot be expanded both arrive here as an
        // empty list; `why` adds the detail when there is one.
        if (expanded.isEmpty()) {
            m_out.error(
                QStringLiteral("not an http or https URL: ") + RemoteName::visible(argument) +
                (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
            return false;
        }
        urls += expanded;
    }
    if (!m_options.inputFile.isEmpty() && !readUrlList(urls))
        return false;
    if (m_options.tree) {
        // A tree is copied into a directory named after its top: a site's root has no name.
        for (const QString &u : std::as_const(urls)) {
            const QString path = QUrl(u).path();
            if (path.isEmpty() || path == QLatin1String("/")) {
                m_out.error(QStringLiteral("--tree needs a directory below the site's root, "
                                           "not the root itself: ") +
                            shown(QUrl(u)));
                return false;
            }
        }
    }
    return true;
}

bool GetCommand::readUrlList(QStringList &urls)
{
    QString text;
    if (!readInput(text))
        return false;
    const UrlList::Parsed parsed = UrlList::parseList(text);
    for (const UrlList::Skipped &s : parsed.skipped) {
        // A comment line of a URL list is no error.
        if (s.text.trimmed().startsWith(u'#'))
            continue;
        // Written as input:line, with passwords taken out of the text before it reaches the
        // screen.
        m_out.error(m_options.inputFile + QLatin1Char(':') + QString::number(s.line) +
                    QStringLiteral(": skipped (") + s.reason + QStringLiteral("): ") +
                    RemoteName::visible(SiteUrl::withoutPasswords(s.text)));
        // The remaining lines are still used, but report() will return ExitFailed even if all
        // their files are copied.
        ++m_inputErrors;
    }
    urls += parsed.urls;
    return true;
}

bool GetCommand::takeLogin(const QStringList &urls)
{
    CredentialStore *logins = TransferEngine::shared()->credentials();
    // No window to ask in: a site that wants a login not given here fails its files.
    logins->setAsker([](const CredentialStore::Question &) { return std::nullopt; });
    // The asker above is set before this return on purpose: it is needed also when no user was
    // given.
    if (m_options.user.isEmpty())
        return true;
    std::optional<QString> password;
    if (!m_options.passwordEnv.isEmpty()) {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only a missing variable is an error; one that is set but empty gives an empty password.
        if (!env.contains(m_options.passwordEnv)) {
            m_out.error(QStringLiteral("the environment variable ") + m_options.passwordEnv +
                        QStringLiteral(" is not set"));
            return false;
        }
        password = env.value(m_options.passwordEnv);
    } else {
        int interruptedBy = 0;
        password = TerminalPassword::ask(QStringLiteral("Password for ") + m_options.user +
                                             QStringLiteral(": "),
                                         &interruptedBy);
        // A signal during the prompt comes back through this variable and not through interrupt(),
        // so the same two members are set here for run() to find.
        if (interruptedBy != 0) {
            m_interrupted = true;
            m_signal = interruptedBy;
            return false;
        }
        // With this return and the one for the missing variable, `password` has a value whenever
        // the loop below is reached.
        if (!password) {
            m_out.error(QStringLiteral("no terminal to ask the password on: use --password-env"));
            return false;
        }
    }
    // The login goes to the servers named here only, as one typed with a site in the window.
    for (const QString &u : urls)
        logins->remember(QUrl(u), QString(), CredentialStore::Login{m_options.user, *password});
    return true;
}

bool GetCommand::accepted(const QString &key) const
{
    // As the list's filter takes a link of a page (and --tree and --from-page take theirs).
    return RemoteFilter::accepts(m_options.accept, key);
}

QList<BatchRun::Item> GetCommand::itemsOf(const QStringList &urls)
{
    QList<BatchRun::Item> items;
    const UrlList::Listed listed = UrlList::entriesFor(urls);
    items.reserve(listed.entries.size());
    for (const UrlList::Skipped &s : listed.skipped) {
        if (s.duplicate) {
            // Asked for twice (a list with repeats, overlapping ranges): fetched once, no fault.
            m_out.note(QStringLiteral("given twice, fetched once: ") + RemoteName::visible(s.text));
            continue;
        }
        m_out.error(QStringLiteral("skipped (") + s.reason + QStringLiteral("): ") +
                    RemoteName::visible(s.text));
        ++m_inputErrors;
    }
    // Runs by index because listed.urls is read at the same position as the entry it belongs to.
    for (qsizetype i = 0; i < listed.entries.size(); ++i) {
        const RemoteEntry &e = listed.entries.at(i);
        if (m_options.tree) {
            QString link = e.link;
            if (!link.endsWith(u'/'))
                link += u'/';
            const QString name = e.icon == IconKind::Dir ? e.text : lastSegment(link);
            items.append({link, link, name, true});
            continue;
        }
        // Without --tree a directory is refused rather than copied, and it counts towards the exit
        // status.
        if (e.icon == IconKind::Dir) {
            m_out.error(QStringLiteral("a directory (copy it with --tree or --from-page): ") +
                        RemoteName::visible(e.key));
            ++m_inputErrors;
            continue;
        }
        // A file the filter leaves out is dropped silently and is no error. Trees never get this
        // far: prepareRun() hands the filter to the batch for them.
        if (!accepted(e.key))
            continue;
        // A page named on its own is a file like any other here.
        items.append({e.key, e.link, e.icon == IconKind::File ? e.text : lastSegment(e.link), false,
                      listed.urls.at(i)});
    }
    return items;
}

QString GetCommand::readPage(const QUrl &url, QUrl &pageUrl)
{
    // Uses the shared engine, the one whose credential store takeLogin() and itemsOfPages() fill.
    Transfer t(TransferEngine::shared());
    t.setUrl(url);
    t.setHeaders({{"User-Agent", AppInfo::userAgent()}});
    t.setProxy(m_settings.proxyHost, m_settings.proxyPort);
    t.setStallTimeout(m_settings.timeoutMs);
    QEventLoop loop;
    bool tooLarge = false;
    connect(&t, &Transfer::dataReceived, &loop, [&] {
        // The size is checked as the data comes in, so an oversized page is stopped early and not
        // held whole. The flag is kept because it decides the error text below.
        if (t.bytesReceived() > HTTPClient::MaxPageBytes) {
            tooLarge = true;
            t.abort();
            loop.quit();
        }
    });
    connect(&t, &Transfer::finished, &loop, &QEventLoop::quit);
    // Lets interrupt() end this wait. It must be cleared after exec(), since the loop is local to
    // this method.
    m_pageLoop = &loop;
    t.start();
    loop.exec();
    m_pageLoop = nullptr;
    // Comes before the error check, so that a page cut off by a signal is neither reported nor
    // counted as an input error.
    if (m_interrupted)
        return {};
    if (tooLarge || t.error() != Transfer::Error::None || t.statusCode() < 200 ||
        t.statusCode() >= 300) {
        m_out.error(shown(url) + QStringLiteral(": ") +
                    (tooLarge ? QStringLiteral("the page is too large")
                     : t.error() != Transfer::Error::None
                         ? t.errorString()
                         : QStringLiteral("HTTP ") + QString::number(t.statusCode())));
        ++m_inputErrors;
        return {};
    }
    // The address after redirects, against which the caller resolves the page's links.
    pageUrl = t.url();
    PageTextDecoder decoder(PageTextDecoder::charsetOf(t.responseHeader("Content-Type")));
    QString text = decoder.decode(t.takeBody());
    // finish() must follow decode(): it adds what the decoder still holds once the body has ended.
    return text + decoder.finish();
}

QList<BatchRun::Item> GetCommand::itemsOfPages(const QStringList &urls)
{
    QList<BatchRun::Item> items;
    clsParser parser;
    // Set by takeSettings(), which therefore has to run before the pages are read.
    parser.setAccuracy(m_accuracy);
    for (const QString &u : urls) {
        const QUrl page(u);
        // A login written in the page's URL is asked for its files too, as the page's own
        // links carry none.
        if (!page.userName().isEmpty())
            TransferEngine::shared()->credentials()->remember(
                page, QString(), CredentialStore::Login{page.userName(), page.password()});
        QUrl pageUrl;
        const QString text = readPage(page, pageUrl);
        if (m_interrupted)
            return {};
        // A failed page has already been reported and counted by readPage(); an empty page is
        // passed over without an error. The other pages go on.
        if (text.isEmpty())
            continue;
        RemoteEntryModel entries;
        // The files the list would show for this page, with the filter as the list applies it.
        parser.ListLinks(entries, text, pageUrl.toString(), m_options.accept, 1);
        for (const RemoteEntry &e : entries.entries())
            if (e.icon == IconKind::File)
                items.append(
                    {e.key, TransferRules::requestUrl(e.link, pageUrl).text(), e.text, false});
        // Every file the page lists, whichever are copied: its checksum lists are among them.
        RemoteEntryModel all;
        // The second pass uses no filter: a checksum list that --accept leaves out of the items
        // still gets into m_pageFiles. prepareRun() gives that list to the batch, so the pages
        // must be read first.
        parser.ListLinks(all, text, pageUrl.toString(), QString(), 1);
        for (const RemoteEntry &e : all.entries())
            if (e.icon == IconKind::File)
                m_pageFiles.append(TransferRules::requestUrl(e.link, pageUrl));
    }
    return items;
}

void GetCommand::interrupt(int signalNumber)
{
    // Before the batch exists and outside a page read, both pointers are null and these two
    // members are all that is set; run() finds them at its next check.
    m_interrupted = true;
    m_signal = signalNumber;
    // As Cancel All, but what has arrived is kept: the next run resumes it.
    if (m_run)
        m_run->cancelAll(true);
    if (m_pageLoop)
        m_pageLoop->quit(); // a page read under way ends
}

void GetCommand::takeSettings(const clsOptions &options)
{
    TransferSettings &s = m_settings;
    // The file's values come first, since each option below overwrites only what was given on the
    // command line.
    s = TransferSettings::fromOptions(options);
    m_accuracy = options.Accuracy();
    // An option given here wins over the settings file, for this run only.
    if (m_options.existing)
        s.existing = *m_options.existing;
    if (m_options.simultaneous)
        s.atOnce = *m_options.simultaneous;
    if (m_options.retries)
        s.retries = *m_options.retries;
    if (m_options.limitRate)
        s.limitBytesPerSecond = *m_options.limitRate;
    // Given in seconds, kept in milliseconds: 30 becomes 30000.
    if (m_options.timeoutSeconds)
        s.timeoutMs = *m_options.timeoutSeconds * 1000;
    // An empty host is still a given value, so it replaces a proxy from the settings file and
    // turns it off. The port always changes along with the host.
    if (m_options.proxyHost) {
        s.proxyHost = *m_options.proxyHost;
        s.proxyPort = m_options.proxyPort;
    }
    if (m_options.depth)
        s.treeDepth = *m_options.depth;
}

bool GetCommand::prepareRun(const clsOptions &options, const QString &directory,
                            qsizetype itemCount)
{
    // The queue and the run are children of this object, which deletes them.
    m_queue = new TransferQueue(nullptr, this);
    m_settings.applyTo(*m_queue);
    BatchRun::Settings batch = m_settings.batchSettings(directory);
    batch.listed = m_pageFiles;
    batch.tree.filter = m_options.accept;
    batch.tree.accuracy = options.Accuracy();
    m_run = new BatchRun(m_queue, batch, this);

    // The option wins, and the file's path counts only when logging is switched on there. An
    // option with an empty path therefore means no log, even if the settings file has one.
    const QString logFile =
        m_options.logFile.value_or(options.Log() ? options.LogFile() : QString());
    if (!logFile.isEmpty()) {
        try {
            m_run->openLog(logFile, itemCount);
        } catch (const TrapError &e) {
            // A log that only the settings file asks for is reported when it cannot be opened, and
            // the run goes on without it.
            m_out.error(QStringLiteral("cannot open the log ") + logFile + QStringLiteral(": ") +
                        e.description());
            if (m_options.logFile)
                return false; // asked for here: no run without it
        }
    }
    return true;
}

BatchRun::Summary GetCommand::runBatch(const QList<BatchRun::Item> &items, const QString &directory,
                                       qint64 &skipped)
{
    // Names by job, needed for results that carry no target path. The lambdas below refer to this
    // table, to `skipped` and to `summary`, so this method must not return before the batch has
    // finished.
    QHash<TransferQueue::JobId, QString> names;
    connect(m_run, &BatchRun::fileStarted, this,
            [&](TransferQueue::JobId id, const QString &name) { names.insert(id, name); });
    connect(m_run, &BatchRun::progressed, this,
            [this](const BatchRun::Snapshot &snapshot) { m_out.progress(snapshot); });
    connect(m_run, &BatchRun::fileEnded, this,
            [&](TransferQueue::JobId id, const TransferQueue::Result &result) {
                // Only a skip by the existing-file policy counts among the report's errors; a
                // file found unchanged is no error at all.
                if (result.outcome == TransferQueue::Outcome::Skipped && !result.unchanged)
                    ++skipped;
                // The name is worked out only when a line will be written. With the directory
                // /data, the target /data/a/b.iso is shown as a/b.iso.
                const QString name = !m_out.namesFile(result) ? QString()
                                     : !result.target.isEmpty()
                                         ? QDir(directory).relativeFilePath(result.target)
                                         : names.value(id);
                names.remove(id);
                m_out.fileEnded(name, result);
            });
    connect(m_run, &BatchRun::directoryFailed, this,
            [this](const QString &logged, const QString &reason) {
                m_out.error(QStringLiteral("failed directory ") + RemoteName::visible(logged) +
                            QStringLiteral(": ") + RemoteName::visible(reason));
            });
    connect(m_run, &BatchRun::logFailed, this, [this](const QString &reason) {
        m_out.error(QStringLiteral("the log cannot be written any more: ") + reason);
    });
    BatchRun::Summary summary;
    QEventLoop loop;
    connect(m_run, &BatchRun::finished, this, [&](const BatchRun::Summary &s) {
        summary = s;
        loop.quit();
    });
    // Started only after all signals are connected, as the batch may already report, or even
    // finish, inside this call.
    m_run->start(items, QUrl());
    // If the batch ended inside start(), the quit() came before the loop ran and had no effect;
    // exec() would then wait forever.
    if (!m_run->isFinished())
        loop.exec();
    return summary;
}

int GetCommand::report(const BatchRun::Summary &summary, qint64 skipped)
{
    if (!summary.syncError.isEmpty())
        m_out.error(QStringLiteral("the copied files could not be written to the disk (") +
                    summary.syncError + QLatin1Char(')'));
    m_out.report(summary.report);
    // The signal decides before anything else: 130 for SIGINT (2), 143 for SIGTERM (15). The
    // report has been written by then.
    if (m_interrupted)
        return 128 + m_signal;
    if (summary.cancelled)
        return ExitInterrupted;
    // Skipped files count among the report's errors; by the policy they are no failure.
    const qint64 failed = qint64(summary.stats.TotalErrors) - skipped + m_inputErrors;
    return failed > 0 || !summary.syncError.isEmpty() ? ExitFailed : ExitOk;
}

int GetCommand::run()
{
    clsOptions options;
    options.LoadOptions();
    takeSettings(options);

    QStringList urls;
    // False stands for a usage error or a signal while the list was read; m_interrupted tells them
    // apart.
    if (!gatherUrls(urls))
        return m_interrupted ? 128 + m_signal : ExitUsage;
    if (!takeLogin(urls))
        return m_interrupted ? 128 + m_signal : ExitUsage;
    // Succeeds also when the directory already exists.
    if (!QDir().mkpath(m_options.directory)) {
        m_out.error(QStringLiteral("cannot make the directory ") + m_options.directory);
        return ExitFailed;
    }
    const QString directory = QDir(m_options.directory).absolutePath();

    const QList<BatchRun::Item> items = m_options.fromPage ? itemsOfPages(urls) : itemsOf(urls);
    // The items may be incomplete after a signal, so no batch is started with them.
    if (m_interrupted)
        return 128 + m_signal;

    if (!prepareRun(options, directory, items.size()))
        return ExitFailed;
    qint64 skipped = 0;
    const BatchRun::Summary summary = runBatch(items, directory, skipped);
    return report(summary, skipped);
}
