/*
 * Turns the program's argument list into one CommandOptions value without touching settings, files
 * or network. parse() answers help and version first, then refuses a password, checks the command
 * word and lets three readers fill the same object, one group of options each. A reader hands back
 * a Fault at its first mistake, and parse() exchanges the half-filled object for a usage error.
 * Optional fields stay empty when their option is not given, which lets the run tell "not given"
 * from a value and keep the user's settings. The policy table and the limit on simultaneous files
 * feed both the checks and the help text.
 */
#include "cli/CommandOptions.h"

#include "core/AppInfo.h"
#include "core/clsOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// More at once than the window offers is allowed here: a script fetching thousands of
// small files from a server that allows it; the engine's own bound per connection holds.
constexpr int MaxSimultaneous = 64;
// One day. GetCommand multiplies the seconds by 1000 in an int: 86400 gives 86,400,000, which
// fits; a much larger bound here would overflow there.
constexpr int MaxTimeoutSeconds = 24 * 3600;

// Both bounds are included: for 1 to 64, "64" gives 64 while "0" and "65" give nullopt. Text that
// is no number, an empty value or a number too large for an int leaves `ok` false and ends the
// same way, so callers need one message for every mistake.
std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// Starts from a fresh object, so nothing read before the mistake reaches the caller;
// CommandLine::run() prints the reason and picks the exit status.
CommandOptions usage(const QString &why)
{
    CommandOptions o;
    o.action = CommandOptions::Action::UsageError;
    o.message = why;
    return o;
}

// The options `get` knows, each under all its names.
struct Switches {
    // The descriptions are empty because helpText() is written by hand and the parser's own help
    // is not used. An option with a third argument, such as DIR, takes a value; one without it is
    // a plain switch.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")}, QString()};
    QCommandLineOption directory{
        {QStringLiteral("d"), QStringLiteral("directory")}, QString(), QStringLiteral("DIR")};
    QCommandLineOption input{
        {QStringLiteral("i"), QStringLiteral("input")}, QString(), QStringLiteral("FILE")};
    QCommandLineOption fromPage{QStringLiteral("from-page"), QString()};
    QCommandLineOption tree{QStringLiteral("tree"), QString()};
    QCommandLineOption depth{QStringLiteral("depth"), QString(), QStringLiteral("N")};
    QCommandLineOption accept{QStringLiteral("accept"), QString(), QStringLiteral("P")};
    QCommandLineOption existing{QStringLiteral("existing"), QString(), QStringLiteral("P")};
    QCommandLineOption simultaneous{
        {QStringLiteral("j"), QStringLiteral("simultaneous")}, QString(), QStringLiteral("N")};
    QCommandLineOption retries{QStringLiteral("retries"), QString(), QStringLiteral("N")};
    QCommandLineOption limitRate{QStringLiteral("limit-rate"), QString(), QStringLiteral("N")};
    QCommandLineOption timeout{QStringLiteral("timeout"), QString(), QStringLiteral("S")};
    QCommandLineOption proxy{QStringLiteral("proxy"), QString(), QStringLiteral("HOST:PORT")};
    QCommandLineOption log{QStringLiteral("log"), QString(), QStringLiteral("FILE")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")}, QString()};
    QCommandLineOption user{QStringLiteral("user"), QString(), QStringLiteral("NAME")};
    QCommandLineOption passwordEnv{QStringLiteral("password-env"), QString(),
                                   QStringLiteral("VAR")};
    // Named only to refuse it with the reason.
    QCommandLineOption password{QStringLiteral("password"), QString(), QStringLiteral("P")};

    // An option declared above but left out of this list would be refused by the parser as
    // unknown, so a new member has to be added here too.
    QList<QCommandLineOption> all() const
    {
        return {help,   version,  directory,    input,       fromPage,  tree,    depth,
                accept, existing, simultaneous, retries,     limitRate, timeout, proxy,
                log,    quiet,    user,         passwordEnv, password};
    }
};

// What is wrong with a group of options; nullopt when nothing is.
using Fault = std::optional<QString>;

// The URLs' sources, where the files go and which of them are copied.
Fault readWhatAndWhere(const QCommandLineParser &p, const Switches &s, CommandOptions &o)
{
    // Without the option the default "." stays. An explicit empty value replaces it and is caught
    // by the next check.
    if (p.isSet(s.directory))
        o.directory = p.value(s.directory);
    if (o.directory.isEmpty())
        return QStringLiteral("--directory needs a directory");
    o.inputFile = p.value(s.input);
    if (o.urls.isEmpty() && !p.isSet(s.input))
        return QStringLiteral("get needs a URL or --input FILE");
    // A page listing and a tree copy read the same URLs in different ways, so only one of them can
    // be chosen.
    o.fromPage = p.isSet(s.fromPage);
    o.tree = p.isSet(s.tree);
    if (o.fromPage && o.tree)
        return QStringLiteral("--from-page and --tree exclude each other");
    // The range is tested before the partner option: a bad number is reported as such even when
    // --tree is missing as well. A good number without --tree is still refused, since it would
    // have no effect.
    if (p.isSet(s.depth)) {
        o.depth = wholeNumber(p.value(s.depth), clsOptions::MinTreeDepth, clsOptions::MaxTreeDepth);
        if (!o.depth)
            return QStringLiteral("--depth takes a number from %1 to %2")
                .arg(clsOptions::MinTreeDepth)
                .arg(clsOptions::MaxTreeDepth);
        if (!o.tree)
            return QStringLiteral("--depth goes with --tree");
    }
    o.accept = p.value(s.accept);
    return std::nullopt;
}

// How the files are fetched: the existing-file policy, how many at once, tries, rate, time-out.
Fault readTransferLimits(const QCommandLineParser &p, const Switches &s, CommandOptions &o)
{
    // The name must match a table row exactly, so "Skip" with a capital finds none and leaves
    // `existing` empty, which the test after the loop takes as the mistake. When the option is
    // repeated, the parser's value() gives the last one.
    if (p.isSet(s.existing)) {
        for (const CommandOptions::PolicyName &n : CommandOptions::policyNames())
            if (p.value(s.existing) == QLatin1String(n.name))
                o.existing = n.policy;
        if (!o.existing) {
            // The choices come from the table, so a new row appears in this message without a
            // change here.
            QStringList names;
            for (const CommandOptions::PolicyName &n : CommandOptions::policyNames())
                names.append(QString::fromLatin1(n.name));
            return QStringLiteral("--existing takes one of: ") + names.join(QStringLiteral(", "));
        }
    }
    if (p.isSet(s.simultaneous)) {
        o.simultaneous = wholeNumber(p.value(s.simultaneous), 1, MaxSimultaneous);
        if (!o.simultaneous)
            return QStringLiteral("--simultaneous takes a number from 1 to %1")
                .arg(MaxSimultaneous);
    }
    // Zero is allowed and means that a failed file gets no further try, unlike the count of
    // simultaneous files, which starts at 1.
    if (p.isSet(s.retries)) {
        o.retries = wholeNumber(p.value(s.retries), 0, clsOptions::MaxRetries);
        if (!o.retries)
            return QStringLiteral("--retries takes a number from 0 to %1")
                .arg(clsOptions::MaxRetries);
    }
    if (p.isSet(s.limitRate)) {
        o.limitRate = CommandOptions::byteRate(p.value(s.limitRate));
        if (!o.limitRate)
            return QStringLiteral("--limit-rate takes bytes per second: 500000, 500K, 2M");
    }
    // Zero passes the check and stands for no time limit, as the help text says.
    if (p.isSet(s.timeout)) {
        o.timeoutSeconds = wholeNumber(p.value(s.timeout), 0, MaxTimeoutSeconds);
        if (!o.timeoutSeconds)
            return QStringLiteral("--timeout takes seconds from 0 to %1").arg(MaxTimeoutSeconds);
    }
    return std::nullopt;
}

// The way to the servers and what is said about it: proxy, log, output, login.
Fault readConnection(const QCommandLineParser &p, const Switches &s, CommandOptions &o)
{
    // Three cases must stay apart: no option leaves proxyHost unset and the settings' proxy in
    // force, "" or "none" stores an empty host that switches the proxy off, and HOST:PORT replaces
    // it.
    if (p.isSet(s.proxy)) {
        const QString v = p.value(s.proxy).trimmed();
        if (v.isEmpty() || v == QLatin1String("none")) {
            o.proxyHost = QString();
        } else {
            // The last colon divides host and port, so a host that holds colons itself works:
            // "[::1]:8080" gives "[::1]" and 8080. A missing colon (-1) or an empty host (0) fails
            // the `colon > 0` test, and "proxy:0" fails the port range.
            const qsizetype colon = v.lastIndexOf(u':');
            const std::optional<int> port =
                colon > 0 ? wholeNumber(v.mid(colon + 1), 1, 65535) : std::nullopt;
            if (!port)
                return QStringLiteral("--proxy takes HOST:PORT");
            o.proxyHost = v.left(colon);
            o.proxyPort = *port;
        }
    }
    if (p.isSet(s.log)) {
        // An empty name has to be refused here, because GetCommand::prepareRun() takes an empty
        // log name as "no log" and would run without the one asked for.
        o.logFile = p.value(s.log);
        if (o.logFile->isEmpty())
            return QStringLiteral("--log needs a file name");
    }
    o.quiet = p.isSet(s.quiet);
    // A user without a variable is fine: the password is then asked on the terminal. A variable
    // without a user is refused, since GetCommand::takeLogin() returns before it looks at the
    // variable when no user is set.
    o.user = p.value(s.user);
    o.passwordEnv = p.value(s.passwordEnv);
    if (!o.passwordEnv.isEmpty() && o.user.isEmpty())
        return QStringLiteral("--password-env goes with --user");
    return std::nullopt;
}

} // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// The row order is the order shown to the user: skip, overwrite, rename, newer.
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

// At most twelve digits and one optional unit letter: "64K" gives 65536, "2m" gives 2097152, and
// "1.5M", "-1" or "3G" give nullopt. The digit limit also prevents overflow: 999999999999 times
// 1048576 is about 1.05e18, below the qint64 maximum of about 9.2e18.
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

// Ends with its own newline because CommandLine::run() writes the message as it stands.
QString CommandOptions::versionText()
{
    return AppInfo::title() + QLatin1Char(' ') + AppInfo::versionText() + QLatin1Char('\n');
}

// The two places in the text are filled in number order, %1 with the policy names joined by "|"
// and %2 with the limit on simultaneous files. A new "%" followed by a digit in the text would be
// taken as a further place and shift the values.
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
               "      --accept PATTERN    only the files whose link holds PATTERN, read as\n"
               "                          the window's filter (*.zip: zip, *: all)\n"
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
    // With this mode "-j4" is -j with the value 4; the other mode would look for a long option
    // named "j4". The next line lets options follow the URLs, as in `get URL -q`.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const Switches s;
    p.addOptions(s.all());
    // parse() rather than process(), which would print the error and end the program itself; here
    // the mistake goes back to the caller as a value.
    if (!p.parse(arguments))
        return usage(p.errorText());
    // Answered before the command word is looked at, so --help works alone and also after `get`
    // without a URL. When --version is given too, help wins.
    if (p.isSet(s.help)) {
        CommandOptions o;
        o.action = Action::Help;
        o.message = helpText();
        return o;
    }
    if (p.isSet(s.version)) {
        CommandOptions o;
        o.action = Action::Version;
        o.message = versionText();
        return o;
    }
    if (p.isSet(s.password))
        return usage(QStringLiteral("a password is never taken from the command line (every "
                                    "user of the machine can read it): use --password-env VAR "
                                    "or answer the question on the terminal"));
    // The parser has already dropped the program's name, so the first word left is the command and
    // the others are URLs.
    QStringList positional = p.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString command = positional.takeFirst();
    if (command != QLatin1String("get"))
        return usage(QStringLiteral("unknown command \"") + command + QLatin1Char('"'));

    // The URLs are stored unchecked; GetCommand::gatherUrls() tests their form and expands their
    // ranges.
    CommandOptions o;
    o.action = Action::Get;
    o.urls = positional;
    // In this order, so that the first mistake of a command line is the one reported.
    if (const Fault why = readWhatAndWhere(p, s, o))
        return usage(*why);
    if (const Fault why = readTransferLimits(p, s, o))
        return usage(*why);
    if (const Fault why = readConnection(p, s, o))
        return usage(*why);
    return o;
}
