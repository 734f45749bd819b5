#pragma once

#include "core/RemoteEntryModel.h"
#include "core/RequestUrl.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The URLs a user hands over as text (pasted, dropped, read from a file or standard input):
// every http or https URL in it, a numeric range in brackets expanded, and the lines that
// gave none kept with the reason, never silently lost.
namespace UrlList {

// The most URLs one range (and one URL with several ranges) expands to.
inline constexpr qint64 MaxRangeEntries = 10000;

struct Skipped {
    int line = 0; // 1-based
    QString text; // the line as it stood (remote text: shown as plain text)
    QString reason;
    bool duplicate = false; // the URL was given before: a note, nothing lost
};

struct Parsed {
    QStringList urls; // in the order of the text, ranges expanded
    QList<int> lines; // the line of each URL
    QList<Skipped> skipped;
};

// "photo[001-120].jpg" gives photo001.jpg ... photo120.jpg: a first number written with a
// leading zero sets the width of all. Brackets that hold no "[N-M]" stay as they are (an
// IPv6 host). Raises nothing: a range running backwards or past MaxRangeEntries gives an
// empty list and `why`.
QStringList expandRanges(const QString &url, QString *why);

// Every http(s) URL of the text, line by line: a line may hold several among other words;
// a closing punctuation mark at a URL's end belongs to the sentence, not to the URL. A
// non-blank line without one is skipped, as is a line whose range cannot be expanded.
Parsed parse(const QString &text);

// A list of URLs, one a line (a file given to read): a line that is an http(s) URL and
// nothing else (no blank) is that URL whole, whatever marks it holds or ends with; any
// other line is read as parse() reads text.
Parsed parseList(const QString &text);

// The remote list's entries those URLs give, made as a page in the directory above each
// would list it (the page scan's name rules and its judgement of what is a file, a
// directory or a page), with links that are absolute, so they join any list. A URL the scan
// takes no entry from is skipped with the reason, as is one given twice; `lineOf` maps each
// URL back to its line (empty: the URL's index + 1).
struct Listed {
    QList<RemoteEntry> entries;
    QList<int> lines; // the line of each entry
    QList<RequestUrl> urls; // what each entry requests
    QList<Skipped> skipped;
};
Listed entriesFor(const QStringList &urls, const QList<int> &lineOf = {});

} // namespace UrlList
