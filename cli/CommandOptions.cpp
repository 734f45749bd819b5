#include "cli/CommandOptions.h"

#include "core/AppInfo.h"
#include "core/clsOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// More at once than the window offers is allowed here: a script fetching thousands of
// small files from a server that allows it; the engine's own bound per connection holds.
constexpr int MaxSimultaneous = 64;
constexpr int MaxTimeoutSeconds = 24 * 3600;

std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

CommandOptions usage(const QString &why)
{
    CommandOptions o;
    o.action = CommandOptions::Action::UsageError;
    o.message = why;
    return o;
}

} // namespace

const QList<CommandOptions::PolicyName> &CommandOptions::policyNames()
{
    static const QList<PolicyName> names{
        {"skip", TransferRules::Policy::Skip},
        {"overwrite", TransferRules::Policy::Overwrite},
        {"rename", TransferRules::Policy::Rename},
        {"newer", TransferRules::Policy::Newer},
    };
    return names;
}

std::optional<qint64> CommandOptions::byteRate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,12})([kKmM]?)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2).toLower();
    if (unit == QLatin1String("k"))
        n *= 1024;
    else if (unit == QLatin1String("m"))
        n *= 1024 * 1024;
    return n;
}

QString CommandOptions::versionText()
{
    return AppInfo::title() + QLatin1Char(' ') + AppInfo::versionText() + QLatin1Char('\n');
}

QString CommandOptions::helpText()
{
    QStringList policies;
    for (const PolicyName &p : policyNames())
        policies.append(QString::fromLatin1(p.name));
    return QStringLiteral(
               "Usage: Tessarin                      start the window\n"
               "       Tessarin get URL... [OPTION]...  copy files without a window\n"
               "\n"
               "Commands:\n"
               "  get            copy the files the URLs name into a directory\n"
               "\n"
               "Options of get:\n"
               "  -d, --directory DIR     store into DIR (default: the current directory)\n"
               "  -i, --input FILE        read URLs from FILE, one per line (- = standard input)\n"
               "      --from-page         copy every file the pages at the URLs list\n"
               "      --tree              copy each URL as a directory tree (DIR/name/...)\n"
               "      --depth N           levels a tree copy goes down (1: the directory's files)\n"
               "      --accept PATTERN    only the files whose link holds PATTERN\n"
               "      --existing POLICY   a file that exists already: %1\n"
               "  -j, --simultaneous N    files at once (1 to %2)\n"
               "      --retries N         further tries of a file after a failure that may pass\n"
               "      --limit-rate N      bytes per second of all files together (N, NK, NM)\n"
               "      --timeout S         give up a transfer silent for S seconds (0: never)\n"
               "      --proxy HOST:PORT   through this HTTP proxy (\"\" : none)\n"
               "      --log FILE          write the transfer log to FILE\n"
               "      --user NAME         log in as NAME; the password is asked on the terminal\n"
               "      --password-env VAR  read the password from the environment variable VAR\n"
               "  -q, --quiet             print errors only\n"
               "  -h, --help              show this text\n"
               "  -V, --version           show the version\n"
               "\n"
               "URLs may hold a numeric range: photo[001-120].jpg.\n"
               "Without an option the window's settings apply; no option changes them.\n"
               "Exit status: 0 all copied or skipped by the policy, 1 some failed, 2 a usage\n"
               "error, 130 interrupted.\n")
        .arg(policies.join(QLatin1Char('|')))
        .arg(MaxSimultaneous);
}

CommandOptions CommandOptions::parse(const QStringList &arguments)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QString());
    const QCommandLineOption directory({QStringLiteral("d"), QStringLiteral("directory")},
                                       QString(), QStringLiteral("DIR"));
    const QCommandLineOption input({QStringLiteral("i"), QStringLiteral("input")}, QString(),
                                   QStringLiteral("FILE"));
    const QCommandLineOption fromPage(QStringLiteral("from-page"), QString());
    const QCommandLineOption tree(QStringLiteral("tree"), QString());
    const QCommandLineOption depth(QStringLiteral("depth"), QString(), QStringLiteral("N"));
    const QCommandLineOption accept(QStringLiteral("accept"), QString(), QStringLiteral("P"));
    const QCommandLineOption existing(QStringLiteral("existing"), QString(), QStringLiteral("P"));
    const QCommandLineOption simultaneous({QStringLiteral("j"), QStringLiteral("simultaneous")},
                                          QString(), QStringLiteral("N"));
    const QCommandLineOption retries(QStringLiteral("retries"), QString(), QStringLiteral("N"));
    const QCommandLineOption limitRate(QStringLiteral("limit-rate"), QString(),
                                       QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("S"));
    const QCommandLineOption proxy(QStringLiteral("proxy"), QString(), QStringLiteral("HOST:PORT"));
    const QCommandLineOption log(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, QString());
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption passwordEnv(QStringLiteral("password-env"), QString(),
                                         QStringLiteral("VAR"));
    // Named only to refuse it with the reason.
    const QCommandLineOption password(QStringLiteral("password"), QString(), QStringLiteral("P"));
    p.addOptions({help, version, directory, input, fromPage, tree, depth, accept, existing,
                  simultaneous, retries, limitRate, timeout, proxy, log, quiet, user, passwordEnv,
                  password});
    if (!p.parse(arguments))
        return usage(p.errorText());
    if (p.isSet(help)) {
        CommandOptions o;
        o.action = Action::Help;
        o.message = helpText();
        return o;
    }
    if (p.isSet(version)) {
        CommandOptions o;
        o.action = Action::Version;
        o.message = versionText();
        return o;
    }
    if (p.isSet(password))
        return usage(QStringLiteral("a password is never taken from the command line (every "
                                    "user of the machine can read it): use --password-env VAR "
                                    "or answer the question on the terminal"));
    QStringList positional = p.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString command = positional.takeFirst();
    if (command != QLatin1String("get"))
        return usage(QStringLiteral("unknown command \"") + command + QLatin1Char('"'));

    CommandOptions o;
    o.action = Action::Get;
    o.urls = positional;
    if (p.isSet(directory))
        o.directory = p.value(directory);
    if (o.directory.isEmpty())
        return usage(QStringLiteral("--directory needs a directory"));
    o.inputFile = p.value(input);
    if (o.urls.isEmpty() && !p.isSet(input))
        return usage(QStringLiteral("get needs a URL or --input FILE"));
    o.fromPage = p.isSet(fromPage);
    o.tree = p.isSet(tree);
    if (o.fromPage && o.tree)
        return usage(QStringLiteral("--from-page and --tree exclude each other"));
    if (p.isSet(depth)) {
        o.depth = wholeNumber(p.value(depth), clsOptions::MinTreeDepth, clsOptions::MaxTreeDepth);
        if (!o.depth)
            return usage(QStringLiteral("--depth takes a number from %1 to %2")
                             .arg(clsOptions::MinTreeDepth)
                             .arg(clsOptions::MaxTreeDepth));
        if (!o.tree)
            return usage(QStringLiteral("--depth goes with --tree"));
    }
    o.accept = p.value(accept);
    if (p.isSet(existing)) {
        for (const PolicyName &n : policyNames())
            if (p.value(existing) == QLatin1String(n.name))
                o.existing = n.policy;
        if (!o.existing) {
            QStringList names;
            for (const PolicyName &n : policyNames())
                names.append(QString::fromLatin1(n.name));
            return usage(QStringLiteral("--existing takes one of: ") +
                         names.join(QStringLiteral(", ")));
        }
    }
    if (p.isSet(simultaneous)) {
        o.simultaneous = wholeNumber(p.value(simultaneous), 1, MaxSimultaneous);
        if (!o.simultaneous)
            return usage(
                QStringLiteral("--simultaneous takes a number from 1 to %1").arg(MaxSimultaneous));
    }
    if (p.isSet(retries)) {
        o.retries = wholeNumber(p.value(retries), 0, clsOptions::MaxRetries);
        if (!o.retries)
            return usage(QStringLiteral("--retries takes a number from 0 to %1")
                             .arg(clsOptions::MaxRetries));
    }
    if (p.isSet(limitRate)) {
        o.limitRate = byteRate(p.value(limitRate));
        if (!o.limitRate)
            return usage(QStringLiteral("--limit-rate takes bytes per second: 500000, 500K, 2M"));
    }
    if (p.isSet(timeout)) {
        o.timeoutSeconds = wholeNumber(p.value(timeout), 0, MaxTimeoutSeconds);
        if (!o.timeoutSeconds)
            return usage(
                QStringLiteral("--timeout takes seconds from 0 to %1").arg(MaxTimeoutSeconds));
    }
    if (p.isSet(proxy)) {
        const QString v = p.value(proxy).trimmed();
        if (v.isEmpty() || v == QLatin1String("none")) {
            o.proxyHost = QString();
        } else {
            const qsizetype colon = v.lastIndexOf(u':');
            const std::optional<int> port =
                colon > 0 ? wholeNumber(v.mid(colon + 1), 1, 65535) : std::nullopt;
            if (!port)
                return usage(QStringLiteral("--proxy takes HOST:PORT"));
            o.proxyHost = v.left(colon);
            o.proxyPort = *port;
        }
    }
    if (p.isSet(log)) {
        o.logFile = p.value(log);
        if (o.logFile->isEmpty())
            return usage(QStringLiteral("--log needs a file name"));
    }
    o.quiet = p.isSet(quiet);
    o.user = p.value(user);
    o.passwordEnv = p.value(passwordEnv);
    if (!o.passwordEnv.isEmpty() && o.user.isEmpty())
        return usage(QStringLiteral("--password-env goes with --user"));
    return o;
}
