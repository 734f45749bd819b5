// Page processing speed: the text of a large listing page to a filled remote list.
//
//   bench_parse --write-page FILE [MB]   writes a generated page of about MB megabytes
//                                        (default 10: about 90,000 links)
//   bench_parse [--runs N] [FILE]        processes FILE (or a generated 10 MB page held in
//                                        memory) N times (default 7) and prints the median
#include "core/ParserView.h"
#include "core/RemoteEntryModel.h"
#include "core/clsParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

// Page processing with no window behind it.
class QuietView final : public ParserView
{
public:
    void letEventsRun() override {}
    qint16 displayMode() const override { return 2; }
    void setStatus(const QString &) override {}
    void setBusy(bool) override {}
    void enableCopy() override {}
    void storeRecentSite(const QString &) override {}
    void showSource(const QString &) override {}
};

// A directory listing as servers write them: one table row per link, mostly files, with
// directories, pages, escapes, entities, mail and script links and repeats mixed in.
QString generatePage(double megabytes)
{
    // Megabytes are decimal, so 10 gives 10,000,000. The generated text is pure ASCII, so
    // characters counted here equal bytes once it is written as UTF-8.
    const qsizetype target = qsizetype(megabytes * 1000 * 1000);
    QString page;
    // The margin takes the row that overshoots the target and the closing tags, so the string need
    // not grow while it is built.
    page.reserve(target + 4096);
    page += QStringLiteral("<!DOCTYPE html>\n<html><head><title>Index of /files/</title></head>\n"
                           "<body><h1>Index of /files/</h1>\n<table>\n"
                           "<tr><th>Name</th><th>Last modified</th><th>Size</th></tr>\n");
    // A fixed seed makes the page identical on each run, which keeps timings comparable.
    quint32 seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly,
        // so they are shifted out and 16 higher bits are returned, 0 to 65535.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; page.size() < target; ++i) {
        QString href;
        QString name;
        // Rows repeat in a cycle of 20: remainders 0 to 6 give the special links, the other 13
        // plain files.
        switch (i % 20) {
        case 0:
            href = name = QStringLiteral("dir%1/").arg(i);
            break;
        case 1:
            href = name = QStringLiteral("page%1.html").arg(i);
            break;
        case 2:
            // arg() fills the lowest-numbered marker. It reads "%20" as marker 20, so only "%2" is
            // replaced and the escapes survive: i = 22 gives "my%20file%20122.zip", which decodes
            // to the name below.
            href = QStringLiteral("my%20file%201%2.zip").arg(i);
            name = QStringLiteral("my file 1%1.zip").arg(i);
            break;
        case 3:
            href = QStringLiteral("http://host/files/sub/archive-%1.tar.gz").arg(i);
            name = QStringLiteral("archive-%1.tar.gz").arg(i);
            break;
        case 4:
            href = QStringLiteral("get.php?id=%1&amp;t=2").arg(i);
            name = QStringLiteral("get %1").arg(i);
            break;
        case 5:
            href = QStringLiteral("file-%1.zip").arg(i - 5); // a repeat of an earlier file
            name = QStringLiteral("again");
            break;
        case 6:
            href = QStringLiteral("mailto:owner%1@example.org").arg(i);
            name = QStringLiteral("mail");
            break;
        default:
            href = QStringLiteral("file-%1.zip").arg(i);
            name = href;
            break;
        }
        // The arg() calls bind to the last literal alone, before the concatenation. Applied to the
        // whole row they would also see the percent escapes in href as markers. Days run from 01
        // to 28, so each date is valid.
        page += QStringLiteral("<tr><td><a href=\"") + href + QStringLiteral("\">") + name +
                QStringLiteral("</a></td><td>2024-03-%1 10:%2</td><td>%3K</td></tr>\n")
                    .arg(1 + next() % 28, 2, 10, QLatin1Char('0'))
                    .arg(next() % 60, 2, 10, QLatin1Char('0'))
                    .arg(next() % 9000);
    }
    page += QStringLiteral("</table>\n<address>generated listing</address>\n</body></html>\n");
    return page;
}

// Opens the target before generating, so an unwritable path fails at once. Returns the process
// exit code.
int writePage(const QString &path, double megabytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = generatePage(megabytes).toUtf8();
    f.write(bytes);
    std::printf("wrote %s: %lld bytes\n", qPrintable(path), qint64(bytes.size()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // value() yields an empty string past the end of the list, so these tests need no size check.
    if (args.value(0) == QLatin1String("--write-page"))
        return writePage(args.value(1), args.size() > 2 ? args.value(2).toDouble() : 10.0);

    int runs = 7;
    if (args.value(0) == QLatin1String("--runs")) {
        // A missing or unreadable count converts to 0 and is raised to 1, because the median needs
        // at least one sample.
        runs = std::max(1, args.value(1).toInt());
        args = args.mid(2);
    }
    QString page;
    qint64 bytes = 0;
    if (!args.isEmpty()) {
        QFile f(args.first());
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args.first()));
            return 1;
        }
        const QByteArray data = f.readAll();
        bytes = data.size();
        page = QString::fromUtf8(data);
    } else {
        page = generatePage(10);
        // Counted in UTF-8 bytes, as for a file read from disk, so both kinds of input give
        // comparable throughput.
        bytes = page.toUtf8().size();
    }

    // The parser and the list are built once and reused, so their construction stays out of the
    // timings.
    clsParser parser;
    parser.setAccuracy(2);
    RemoteEntryModel list;
    QuietView view;
    const QString site = QStringLiteral("http://host/files/");
    QList<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        parser.GetDirectory(list, page, site, QStringLiteral("*"), QString(), view);
        ms << t.nsecsElapsed() / 1e6;
    }
    // Sorting a copy leaves the times in run order for printing, where a slow first run stays
    // visible.
    QList<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // Seven runs take sorted[3]; four runs average sorted[1] and sorted[2].
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    const double mb = bytes / 1e6;
    std::printf("page_mb %.2f\n", mb);
    std::printf("entries %d\n", list.count());
    std::printf("runs %d:", runs);
    for (double m : ms)
        std::printf(" %.1f", m);
    std::printf("\n");
    std::printf("median_ms %.1f\n", median);
    // The median is in milliseconds: 10 MB in 50 ms prints 200.0.
    std::printf("mb_per_s %.1f\n", mb / (median / 1000));
    // An empty list fails the benchmark, so a run that found no links cannot pass as a fast one.
    return list.count() > 0 ? 0 : 1;
}
