#include "core/UrlList.h"

#include "core/RemoteName.h"
#include "core/SiteUrl.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <thread>
#include <vector>

namespace UrlList {

namespace {

// The number of bracket ranges of one URL, so a pattern cannot ask for a product the
// counts overflow in.
constexpr int MaxRanges = 8;

QString attributeText(const QString &url)
{
    if (std::none_of(url.cbegin(), url.cend(),
                     [](QChar c) { return c == u'&' || c == u'"' || c == u'<' || c == u'>'; }))
        return url; // most URLs: nothing to escape
    QString out = url;
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

// A mark that closes the sentence around a URL rather than the URL: "see http://h/a.zip."
QString withoutClosingMarks(QString url)
{
    static const QString marks = QStringLiteral(".,;:!?'\"");
    while (!url.isEmpty()) {
        const QChar last = url.back();
        if (marks.contains(last) || (last == u')' && url.count(u')') > url.count(u'(')) ||
            (last == u']' && url.count(u']') > url.count(u'['))) {
            url.chop(1);
            continue;
        }
        break;
    }
    return url;
}

// The directory a URL is listed in: a file's own, a directory's parent.
QUrl pageAbove(const QString &url)
{
    return QUrl(url).resolved(
        QUrl(url.endsWith(u'/') ? QStringLiteral("..") : QStringLiteral(".")));
}

// URLs read together as the links of one page: at most this many.
constexpr qsizetype MostOnOnePage = 256;

// For a plain URL ("http://host/dir/name", "https://host:1/dir/sub/"), the text up to its
// last segment: URLs that share it are listed in the same directory, whatever their last
// segments are. Empty for any other: a query, a fragment, a backslash, a blank, a login, a
// segment that begins with a dot ("..", ".hidden") or a link marker in it. Those are read
// each on a page of its own.
QStringView sharedDirectory(const QString &url)
{
    const qsizetype authority = url.startsWith(QLatin1String("http://"))    ? 7
                                : url.startsWith(QLatin1String("https://")) ? 8
                                                                            : -1;
    if (authority < 0)
        return {};
    const auto lower = [](char16_t u) { return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u; };
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char16_t u = url.at(i).unicode();
        if (u <= u' ' || u >= 0x7f || u == u'?' || u == u'#' || u == u'\\' || u == u'@' ||
            u == u'"' || u == u'<' || u == u'>' || u == u'&')
            return {};
        if (u == u'.' && url.at(i - 1) == u'/') // i > 0: the URL begins with its scheme
            return {};
        if (lower(u) == u'h' && i + 3 < url.size() && lower(url.at(i + 1).unicode()) == u'r' &&
            lower(url.at(i + 2).unicode()) == u'e' && lower(url.at(i + 3).unicode()) == u'f')
            return {};
    }
    const qsizetype slash = url.lastIndexOf(u'/', url.size() - 2);
    if (slash < 0 || slash < url.indexOf(u'/', authority))
        return {};
    return QStringView(url).left(slash + 1);
}

} // namespace

QStringList expandRanges(const QString &url, QString *why)
{
    if (!url.contains(u'['))
        return {url}; // no range in it: most URLs
    static const QRegularExpression range(QStringLiteral("\\[(\\d{1,18})-(\\d{1,18})\\]"));
    struct Range {
        qsizetype start, length;
        qint64 first, last;
        int width;
    };
    QList<Range> ranges;
    qint64 product = 1;
    for (auto it = range.globalMatch(url); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString from = m.captured(1);
        const qint64 first = from.toLongLong();
        const qint64 last = m.captured(2).toLongLong();
        if (last < first) {
            if (why)
                *why = QStringLiteral("the range ") + m.captured(0) +
                       QStringLiteral(" runs backwards");
            return {};
        }
        const qint64 count = last - first + 1;
        if (count > MaxRangeEntries || ranges.size() >= MaxRanges ||
            product * count > MaxRangeEntries) {
            if (why)
                *why = QStringLiteral("more than ") + QString::number(MaxRangeEntries) +
                       QStringLiteral(" addresses");
            return {};
        }
        product *= count;
        const int width = from.size() > 1 && from.startsWith(u'0') ? int(from.size()) : 0;
        ranges.append({m.capturedStart(), m.capturedLength(), first, last, width});
    }
    QStringList out{url};
    // From the last range back, so the earlier ranges' places stay where they were found.
    for (auto r = ranges.crbegin(); r != ranges.crend(); ++r) {
        QStringList next;
        next.reserve(out.size() * (r->last - r->first + 1));
        // This range's numbers outside the later ranges' ones: the first range varies slowest.
        for (qint64 n = r->first; n <= r->last; ++n)
            for (const QString &u : std::as_const(out)) {
                QString v = u;
                v.replace(r->start, r->length,
                          QStringLiteral("%1").arg(n, r->width, 10, QLatin1Char('0')));
                next.append(v);
            }
        out = next;
    }
    return out;
}

namespace {

// The URLs of one line into `parsed`: the line itself when `whole` says it is one URL,
// else every URL found in it.
void parseLine(const QString &line, int number, bool whole, Parsed &parsed)
{
    static const QRegularExpression found(QStringLiteral("https?://[^\\s<>\"'`{}|\\\\^]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList urls;
    if (whole)
        urls.append(line.trimmed());
    else
        for (auto it = found.globalMatch(line); it.hasNext();)
            urls.append(withoutClosingMarks(it.next().captured(0)));
    if (urls.isEmpty()) {
        parsed.skipped.append({number, line, QStringLiteral("no http or https URL")});
        return;
    }
    for (const QString &url : std::as_const(urls)) {
        QString why;
        const QStringList expanded = expandRanges(url, &why);
        if (expanded.isEmpty()) {
            parsed.skipped.append({number, line, why});
            continue;
        }
        for (const QString &u : expanded) {
            parsed.urls.append(u);
            parsed.lines.append(number);
        }
    }
}

// Whether `text` is an http(s) URL and nothing else (no blank in it).
bool aloneOnItsLine(const QString &text)
{
    const qsizetype scheme = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)    ? 7
                             : text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ? 8
                                                                                               : 0;
    if (scheme == 0 || text.size() == scheme)
        return false;
    // Most lines are printable ASCII: nothing in them is a blank of any kind.
    if (std::all_of(text.cbegin(), text.cend(),
                    [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; }))
        return true;
    static const QRegularExpression alone(QStringLiteral("^https?://\\S+$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return alone.match(text).hasMatch();
}

Parsed parseLines(const QString &text, bool urlPerLine)
{
    Parsed parsed;
    // Lines end at CR LF, CR or LF.
    int number = 0;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        ++number;
        const QString line = text.mid(start, end - start);
        if (end < text.size() && text.at(end) == u'\r' && end + 1 < text.size() &&
            text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        parseLine(line, number, urlPerLine && aloneOnItsLine(trimmed), parsed);
    }
    return parsed;
}

} // namespace

Parsed parse(const QString &text)
{
    return parseLines(text, false);
}

Parsed parseList(const QString &text)
{
    return parseLines(text, true);
}

namespace {

// What one URL gives: an entry and what it requests, or nothing (skipped).
struct Outcome {
    RemoteEntry entry; // its key and link absolute
    RequestUrl url;    // empty: not a link the list can take
};

// The entries of the URLs [from, to) as the list makes them of links on a page in the
// directory above them, in the order given; a URL given twice is the caller's to tell.
class Lister final
{
public:
    Lister(const QStringList &urls, qsizetype from, qsizetype to)
        : m_urls(urls), m_from(from), m_to(to)
    {
        m_parser.setAccuracy(clsOptions::DefaultAccuracy);
        m_outcomes.resize(to - from);
    }

    QList<Outcome> run()
    {
        for (qsizetype i = m_from; i < m_to;) {
            // A run of plain URLs of one directory is read as one page of their links: each
            // link on it gives the entry it gives on a page of its own, read once instead of
            // once per URL. Where the page gives other than one entry per link (a URL given
            // twice), each is read alone.
            const QStringView directory = sharedDirectory(m_urls.at(i));
            qsizetype end = i + 1;
            while (!directory.isEmpty() && end < m_to && end - i < MostOnOnePage &&
                   sharedDirectory(m_urls.at(end)) == directory)
                ++end;
            const QUrl page = pageAbove(m_urls.at(i));
            if (end - i == 1 || !listTogether(i, end, page)) {
                for (qsizetype k = i; k < end; ++k)
                    listAlone(k, k == i ? page : pageAbove(m_urls.at(k)));
            }
            i = end;
        }
        return std::move(m_outcomes);
    }

private:
    void scan(const QString &links, const QUrl &page)
    {
        m_parser.ListLinks(m_scratch, links, page.toString(QUrl::FullyEncoded), QString(), 2);
    }

    static QString linkTo(const QString &url)
    {
        return QStringLiteral("<a href=\"") + attributeText(url) + QStringLiteral("\">link</a>");
    }

    bool listTogether(qsizetype from, qsizetype end, const QUrl &page)
    {
        QString links;
        for (qsizetype k = from; k < end; ++k)
            links += linkTo(m_urls.at(k)) + u'\n';
        scan(links, page);
        if (m_scratch.count() != end - from)
            return false;
        for (qsizetype k = from; k < end; ++k)
            take(k, m_scratch.at(int(k - from)), page);
        return true;
    }

    // One link on a page of its own in the directory above it: the entry is exactly what
    // the list makes of a link there.
    void listAlone(qsizetype i, const QUrl &page)
    {
        scan(linkTo(m_urls.at(i)), page);
        if (m_scratch.count() > 0)
            take(i, m_scratch.at(0), page);
    }

    void take(qsizetype i, RemoteEntry entry, const QUrl &page)
    {
        // Whatever list it joins, it is requested from where the URL points.
        const RequestUrl absolute = TransferRules::requestUrl(entry.link, page);
        if (absolute.isEmpty())
            return;
        entry.link = absolute.text();
        if (!entry.key.contains(QLatin1String("://")))
            entry.key = RemoteName::decodedLink(entry.link);
        entry.key = SiteUrl::withoutLogin(entry.key);
        m_outcomes[i - m_from] = {std::move(entry), absolute};
    }

    const QStringList &m_urls;
    const qsizetype m_from;
    const qsizetype m_to;
    clsParser m_parser;
    RemoteEntryModel m_scratch;
    QList<Outcome> m_outcomes;
};

// URLs a thread of the list's reading takes at least, and threads at most.
constexpr qsizetype UrlsPerThread = 256;
constexpr qsizetype MostThreads = 4;

// The outcome of every URL, in order. A long list is read by several threads at once, each
// a part of it (each URL's outcome is its own); one whose reading fails is read again here.
QList<Outcome> outcomesOf(const QStringList &urls)
{
    const qsizetype threads =
        std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, MostThreads);
    const int parts = int(std::clamp<qsizetype>(urls.size() / UrlsPerThread, 1, threads));
    const auto bound = [&](int part) { return urls.size() * part / parts; };
    std::vector<QList<Outcome>> results(parts);
    std::vector<char> failed(parts, 0);
    if (parts == 1) {
        results[0] = Lister(urls, 0, urls.size()).run();
    } else {
        // Every part on a thread of its own, this one waiting: a new thread is often started
        // on the processor of the one that made it, where it would wait for this one's part.
        std::vector<std::thread> helpers;
        for (int part = 0; part < parts; ++part)
            helpers.emplace_back([&, part] {
                try {
                    results[part] = Lister(urls, bound(part), bound(part + 1)).run();
                } catch (...) {
                    failed[part] = 1;
                }
            });
        for (std::thread &helper : helpers)
            helper.join();
    }
    QList<Outcome> all;
    all.reserve(urls.size());
    for (int part = 0; part < parts; ++part) {
        if (failed[part])
            results[part] = Lister(urls, bound(part), bound(part + 1)).run();
        all.append(std::move(results[part]));
    }
    return all;
}

} // namespace

Listed entriesFor(const QStringList &urls, const QList<int> &lineOf)
{
    const QList<Outcome> outcomes = outcomesOf(urls);
    Listed listed;
    listed.entries.reserve(urls.size());
    listed.lines.reserve(urls.size());
    listed.urls.reserve(urls.size());
    QSet<QString> keys;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const int line = i < lineOf.size() ? lineOf.at(i) : int(i + 1);
        const Outcome &o = outcomes.at(i);
        if (o.url.isEmpty()) {
            listed.skipped.append({line, SiteUrl::withoutLogin(urls.at(i)),
                                   QStringLiteral("not a link the list can take")});
            continue;
        }
        if (keys.contains(o.entry.key)) {
            listed.skipped.append(
                {line, SiteUrl::withoutLogin(urls.at(i)), QStringLiteral("listed already"), true});
            continue;
        }
        keys.insert(o.entry.key);
        listed.entries.append(o.entry);
        listed.lines.append(line);
        listed.urls.append(o.url);
    }
    return listed;
}

} // namespace UrlList
