// URL resolution: a link as a page wrote it, against the page's URL. A relative link stays
// on the page's site and scheme, and what is requested is a URL that can be sent as it
// stands (no blank, no control character, nothing outside ASCII).

#include "FuzzSupport.h"

#include "core/TransferRules.h"

#include <QUrl>

namespace {

// The function under test, in one place so that it can be pointed at another resolver.
RequestUrl resolve(const QString &link, const QUrl &page)
{
    return TransferRules::requestUrl(link, page);
}

const char *const PageUrls[] = {"http://127.0.0.1/dir/page.html", "https://example.test/",
                                "http://host:8080/a/b/", "https://h/x/index.htm",
                                "http://[::1]:81/%7Euser/a%20b/"};

// Starts with a scheme ("x:"), or with "//" or "\\" (a host of its own), once the blanks
// and control characters around it and every tab and line break are gone, as a browser
// reads it.
bool leavesThePage(QString link)
{
    link.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    qsizetype start = 0;
    while (start < link.size() && link[start].unicode() <= 0x20)
        ++start;
    link.remove(0, start);
    if (link.startsWith(QLatin1String("//")) || link.startsWith(QLatin1String("\\\\")) ||
        link.startsWith(QLatin1String("/\\")) || link.startsWith(QLatin1String("\\/")))
        return true;
    if (link.isEmpty() ||
        !((link[0] >= u'a' && link[0] <= u'z') || (link[0] >= u'A' && link[0] <= u'Z')))
        return false;
    for (QChar c : link) {
        if (c == QLatin1Char(':'))
            return true;
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QUrl page(QString::fromLatin1(PageUrls[(data[0] >> 1) % std::size(PageUrls)]));
    const QString link = fuzz::text(data, size);
    const RequestUrl request = resolve(link, page);
    const QUrl &url = request.url();
    // What goes on the request line.
    const QString sent = request.sentText();
    for (QChar c : sent)
        fuzz::check(c.unicode() > 0x20 && c.unicode() < 0x7F,
                    "a requested URL holds a blank, a control character or non-ASCII", sent);

    if (!leavesThePage(link)) {
        fuzz::check(request.isHttp() && url.isValid(), "a relative link resolves to no URL", link);
        fuzz::check(url.scheme() == page.scheme(), "a relative link changed the scheme", sent);
        fuzz::check(url.host() == page.host() && url.port() == page.port(),
                    "a relative link left the page's site", sent);
        fuzz::check(url.path().startsWith(QLatin1Char('/')), "a resolved path is not absolute",
                    sent);
        // Dot segments are gone: a link cannot climb above the server root.
        const QString path = url.path(QUrl::FullyEncoded);
        fuzz::check(!path.contains(QLatin1String("/../")) && !path.endsWith(QLatin1String("/..")),
                    "a resolved path keeps a .. segment", sent);
        const QString sentPath = sent.left(sent.indexOf(u'?'));
        fuzz::check(!sentPath.contains(QLatin1String("/../")) &&
                        !sentPath.endsWith(QLatin1String("/..")),
                    "a sent path keeps a .. segment", sent);
    }
    return 0;
}
