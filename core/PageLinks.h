#pragma once

#include <algorithm>
#include <iterator>

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// What the page scan reads a link value as, the way a browser reads an href: character
// references decoded, outer blanks dropped, tabs and line breaks inside dropped, cut before
// its query and fragment; links of other schemes told apart; and the page's <base href>.
namespace PageLinks {

// The link an attribute value (as the scan took it from the page) names, cut before its
// query ("?") and fragment ("#"), decoded ones included.
QString linkOf(QString value);

// True for a link of a scheme other than http and https (mailto:, javascript:, ftp:...).
bool hasOtherScheme(QStringView link);

// The page's <base> elements: where they stand (no link to list) and the first href
// among them, which every relative link of the page is read against.
struct BaseElements {
    std::optional<QString> href;
    // [start, end) of each <base ...>, in the page's order, none inside another.
    QList<std::pair<qsizetype, qsizetype>> tags;

    bool covers(qsizetype pos) const
    {
        // The last tag that starts at or before pos.
        const auto after = std::upper_bound(
            tags.cbegin(), tags.cend(), pos,
            [](qsizetype p, const std::pair<qsizetype, qsizetype> &tag) { return p < tag.first; });
        return after != tags.cbegin() && pos < std::prev(after)->second;
    }
};

// Every <base> element of the page and the first href among them (references decoded).
BaseElements findBaseElements(const QString &page);

} // namespace PageLinks
