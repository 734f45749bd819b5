#include "core/UrlList.h"

#include "core/RemoteName.h"
#include "core/SiteUrl.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"

#include <QRegularExpression>
#include <QSet>

namespace UrlList {

namespace {

// The number of bracket ranges of one URL, so a pattern cannot ask for a product the
// counts overflow in.
constexpr int MaxRanges = 8;

QString attributeText(const QString &url)
{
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

} // namespace

QStringList expandRanges(const QString &url, QString *why)
{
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

Parsed parseLines(const QString &text, bool urlPerLine)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QRegularExpression alone(QStringLiteral("^https?://\\S+$"),
                                          QRegularExpression::CaseInsensitiveOption);
    Parsed parsed;
    const QStringList lines = text.split(lineBreak);
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        parseLine(line, i + 1, urlPerLine && alone.match(line.trimmed()).hasMatch(), parsed);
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

Listed entriesFor(const QStringList &urls, const QList<int> &lineOf)
{
    Listed listed;
    listed.entries.reserve(urls.size());
    listed.lines.reserve(urls.size());
    listed.urls.reserve(urls.size());
    clsParser parser;
    parser.setAccuracy(clsOptions::DefaultAccuracy);
    RemoteEntryModel scratch;
    QSet<QString> keys;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QString &url = urls.at(i);
        const int line = i < lineOf.size() ? lineOf.at(i) : int(i + 1);
        const QString shown = SiteUrl::withoutLogin(url);
        // One link on a page of its own in the directory above it: the entry is exactly what
        // the list makes of a link there.
        const QUrl page = pageAbove(url);
        parser.ListLinks(scratch,
                         QStringLiteral("<a href=\"") + attributeText(url) +
                             QStringLiteral("\">link</a>"),
                         page.toString(QUrl::FullyEncoded), QString(), 2);
        if (scratch.count() == 0) {
            listed.skipped.append({line, shown, QStringLiteral("not a link the list can take")});
            continue;
        }
        RemoteEntry entry = scratch.at(0);
        // Whatever list it joins, it is requested from where the URL points.
        const RequestUrl absolute = TransferRules::requestUrl(entry.link, page);
        if (absolute.isEmpty()) {
            listed.skipped.append({line, shown, QStringLiteral("not a link the list can take")});
            continue;
        }
        entry.link = absolute.text();
        if (!entry.key.contains(QLatin1String("://")))
            entry.key = RemoteName::decodedLink(entry.link);
        entry.key = SiteUrl::withoutLogin(entry.key);
        if (keys.contains(entry.key)) {
            listed.skipped.append({line, shown, QStringLiteral("listed already"), true});
            continue;
        }
        keys.insert(entry.key);
        listed.entries.append(entry);
        listed.lines.append(line);
        listed.urls.append(absolute);
    }
    return listed;
}

} // namespace UrlList
