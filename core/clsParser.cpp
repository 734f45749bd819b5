#include "core/clsParser.h"

#include "core/ErrorTrap.h"
#include "core/PageLinks.h"
#include "core/ParserView.h"
#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteFilter.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"
#include "core/WebUrl.h"

#include <QStringMatcher>
#include <QStringView>

#include <optional>

namespace {

constexpr auto CI = Qt::CaseInsensitive;

// The link cut before its first "?" and "#" (query and fragment) and at a closing double
// quote (a leading one is dropped). Its escapes are left as they are: an escaped "?" or
// "#" is part of a name, never a cut.
QString cutLink(const QString &path)
{
    QString r = path;
    qsizetype cut = r.indexOf(u'?');
    if (cut >= 0)
        r.truncate(cut);
    cut = r.indexOf(u'#');
    if (cut >= 0)
        r.truncate(cut);
    cut = r.indexOf(u'"');
    if (cut == 0) {
        r.remove(0, 1);
        cut = r.indexOf(u'"');
    }
    if (cut >= 0)
        r.truncate(cut);
    return r;
}

// The cleaned link: cut first, then decoded except where decoding would change the link.
QString addSpaces(const QString &path)
{
    return RemoteName::decodedLink(cutLink(path));
}

QString getHost(const QString &s)
{
    const qsizetype plain = s.indexOf(QLatin1String("http://"), 0, CI);
    const qsizetype secure = s.indexOf(QLatin1String("https://"), 0, CI);
    qsizetype start = 6; // as if a 7-character scheme stood in front
    if (plain >= 0 && (secure < 0 || plain < secure))
        start = plain + 7;
    else if (secure >= 0)
        start = secure + 8;
    const qsizetype slash = start < s.size() ? s.indexOf(u'/', start) : -1;
    return slash > start ? s.mid(start, slash - start) : s;
}

QString getFile(const QString &s)
{
    return s.mid(s.lastIndexOf(u'/') + 1);
}

QString stripFile(const QString &s)
{
    if (!s.contains(u'.'))
        return s;
    return s.left(s.lastIndexOf(u'/') + 1);
}

// A link that begins with the scheme and host of `remote` (up to the first "/" after
// them) loses them, but for its "/": a path from the server root. A path that begins with
// two slashes ("http://host//a/x") keeps its host: "//a/x" alone would name the host "a".
void dropHostPrefix(QString &link, const QString &remote)
{
    const qsizetype from = remote.startsWith(QLatin1String("https://"), CI) ? 8 : 7;
    const qsizetype slash = from < remote.size() ? remote.indexOf(u'/', from) : -1;
    if (slash >= 0) {
        const QStringView host = QStringView(remote).left(slash + 1);
        const auto isSlash = [](QChar c) { return c == u'/' || c == u'\\'; };
        if (!host.trimmed().isEmpty() && QStringView(link).startsWith(host, CI) &&
            !(link.size() > host.size() && isSlash(link.at(host.size()))))
            link = link.mid(host.size() - 1);
    }
}

QString stripDir(QString &link, const QString &sourceDir, const QString &remote)
{
    const QString original = link;
    dropHostPrefix(link, remote);
    if (!original.contains(sourceDir, CI))
        return original;
    QString tail = original.right(original.size() - sourceDir.size());
    tail.remove(u'/');
    tail.remove(u'\\');
    return tail;
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Letter-case-blind search for a needle of ASCII characters given in lower case. The
// fixed link tests run once per link, so this avoids the general Unicode folding.
bool hasNoCase(QStringView hay, QLatin1StringView lowerNeedle)
{
    const qsizetype m = lowerNeedle.size();
    for (qsizetype i = 0, last = hay.size() - m; i <= last; ++i) {
        qsizetype j = 0;
        while (j < m && asciiLower(hay[i + j].unicode()) == char16_t(lowerNeedle[j].unicode()))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool invalidFile(const QString &link)
{
    return hasNoCase(link, QLatin1String("ailto:")) || link.contains(u'?') ||
           hasNoCase(link, QLatin1String(".asp")) || hasNoCase(link, QLatin1String(".cgi")) ||
           link.startsWith(u'#');
}

QString linkMarker(qint16 accuracy)
{
    switch (accuracy) {
    case 3:
        return QStringLiteral("<A HREF=");
    case 2:
        return QStringLiteral("HREF=");
    default:
        return QStringLiteral("HREF");
    }
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Where a link names a host of its own ("http://host/...", "//host/..."), the link up to the
// end of that host (its scheme and authority); empty for a link without one.
QStringView authorityPart(QStringView link)
{
    // A browser reads a backslash as "/" in an http(s) link, so "\/" and "/\" open a host too.
    const auto slash = [](QChar c) { return c == u'/' || c == u'\\'; };
    qsizetype at = -1;
    for (qsizetype i = 0; i + 1 < link.size(); ++i)
        if (slash(link[i]) && slash(link[i + 1])) {
            at = i;
            break;
        }
    // Only at the link's start or right after its scheme.
    if (at < 0 || (at > 0 && link[at - 1] != u':'))
        return {};
    qsizetype end = at + 2;
    while (end < link.size() && !slash(link[end]) && link[end] != u'?' && link[end] != u'#')
        ++end;
    return link.first(end);
}

// Runs a finishing step whose failure must not stop the others.
template <typename F> void ignoringFailure(F &&body)
{
    try {
        body();
    } catch (const std::exception &) {
    }
}

// One scan of a page: the link values after each marker, cleaned, sorted into files,
// directories and pages, added to the list unless a test rejects them.
class LinkScan final
{
public:
    LinkScan(RemoteEntryModel &list, const QString &page, const QString &pageUrl,
             const QString &filter, qint16 displayMode, bool baseMoved)
        : m_list(list), m_page(page), m_url(pageUrl), m_filter(filter),
          m_filterGiven(!filter.trimmed().isEmpty()), m_displayMode(displayMode),
          m_baseMoved(baseMoved),
          m_baseUnusable(!list.baseUrl().isEmpty() && !list.baseUrl().isValid()),
          m_readAgainst(baseMoved ? list.baseUrl() : QUrl(pageUrl))
    {
    }

    // The raw link value whose marker-relative start is v0 (0-based), ending at the latest
    // where the next marker begins (`limit`); nullopt when no ">" follows, which also holds
    // for every later marker. Markers come in the page's order.
    std::optional<QString> valueAt(qsizetype v0, qsizetype limit)
    {
        const qsizetype n = m_page.size();
        qsizetype start = v0;
        QChar quote = u'"';
        // Right after "=": an apostrophe quotes the value, and anything but a double quote
        // or a blank is the first character of an unquoted value. A blank there (or no
        // "=" right before) leaves the value where the marker's offset puts it.
        if (v0 - 1 < n && m_page.at(v0 - 2) == u'=') {
            const QChar c = m_page.at(v0 - 1);
            if (c == u'\'')
                quote = c;
            else if (c != u'"' && !isBlank(c))
                quote = QChar(), start = v0 - 1;
        }
        // Many markers before one far ">" share it: found once, not once per marker.
        if (m_close < start)
            m_close = start < n ? m_page.indexOf(u'>', start) : -1;
        const qsizetype close = m_close;
        if (close < 0)
            return std::nullopt;
        // A value never runs into the next link: a page of many markers before its first ">"
        // (script text, broken markup, a hostile page) would otherwise give each of them the
        // rest of the page, time and memory growing with the square of the page.
        const qsizetype end = limit > start ? qMin(close, limit) : close;
        QStringView value = QStringView(m_page).mid(start, end - start);
        if (quote.isNull()) {
            for (qsizetype i = 0; i < value.size(); ++i)
                if (isBlank(value.at(i))) {
                    value.truncate(i);
                    break;
                }
        } else if (quote == u'\'') {
            const qsizetype end = value.indexOf(quote);
            if (end >= 0)
                value.truncate(end);
        }
        return value.toString();
    }

    void take(QString value)
    {
        if (value.endsWith(u'"'))
            value.chop(1);
        // An unquoted absolute link that lost its first letter.
        if (value.startsWith(QLatin1String("TTP:/"), CI) ||
            value.startsWith(QLatin1String("TTPS:/"), CI))
            value.prepend(u'h');
        // The link as the page wrote it is what is requested; the cleaned link (the key)
        // is what is tested, shown and logged; the names are fully decoded.
        QString link = PageLinks::linkOf(std::move(value));
        if (link.contains(u':') && PageLinks::hasOtherScheme(link))
            return;
        // Without escapes (most links) the key is the link itself.
        const bool escaped = link.contains(u'%');
        QString key = escaped ? RemoteName::decodedLink(link) : link;
        if (key.isEmpty() || (m_url.contains(key) && pageOrAbove(link)) || hostless(link))
            return;
        if (m_baseUnusable && TransferRules::requestUrl(link, m_list.baseUrl()).isEmpty())
            return;
        if (hasNoCase(key, QLatin1String(".cgi")))
            return;

        const QChar last = key.at(key.size() - 1); // const access: no copy of a shared key
        if (last == u'/' || last == u'\\') {
            if (m_displayMode != 2 || !key.contains(m_filter, CI))
                return;
            QString rewritten = key;
            const QString text = stripDir(rewritten, m_url, QString());
            m_list.add(key, RemoteName::decoded(text), IconKind::Dir, link);
        } else if (hasNoCase(key, QLatin1String(".htm"))) {
            if (m_displayMode != 2)
                return;
            if (key.startsWith(m_url) && readsAlike(QStringView(key).sliced(m_url.size())))
                key.remove(0, m_url.size());
            if (link.startsWith(m_url) && readsAlike(QStringView(link).sliced(m_url.size())))
                link.remove(0, m_url.size());
            if (!key.contains(m_filter, CI))
                return;
            m_list.add(key, RemoteName::decoded(key), IconKind::Hyperlink, link);
        } else {
            if (invalidFile(key))
                return;
            if (m_filterGiven && !key.contains(m_filter, CI))
                return;
            const QString text = getFile(stripDir(key, m_url, m_url));
            // The same path from the server root, unless a base moved what it is read against.
            if (!m_baseMoved) {
                if (escaped)
                    dropHostPrefix(link, m_url);
                else
                    link = key;
            }
            m_list.add(key, escaped ? RemoteName::decoded(text) : text, IconKind::File, link);
        }
    }

private:
    // Whether `rest`, the part of a link after the page's URL, names the same address alone
    // as with that URL before it. It does only below a directory's URL, and only as a
    // relative path: "/x.htm" or "//x.htm" would leave the directory, "c:x.htm" is read as
    // a scheme, and after "index.html" a name replaces the page's last segment.
    bool readsAlike(QStringView rest) const
    {
        if (m_baseMoved || !m_url.endsWith(u'/'))
            return false;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QChar c = rest.at(i);
            if (c == u'/' || c == u'\\')
                return i > 0;
            if (c == u'?' || c == u'#')
                return true;
            if (c == u':')
                return false;
        }
        return true;
    }

    // A link that is part of the page's own URL is the page itself or a directory above it
    // ("/", "/pub/", the page's whole URL) and no entry; a relative name that only happens
    // to end a longer segment ("b/" in ".../pub/a/") is a directory below it and is one.
    bool pageOrAbove(const QString &link) const
    {
        const QUrl page(m_url);
        const QString resolved = TransferRules::requestUrl(link, page).text();
        const QString own = TransferRules::requestUrl(m_url, page).text();
        return resolved.isEmpty() || resolved == own ||
               (resolved.endsWith(u'/') && own.startsWith(resolved));
    }

    // A link naming a host that cannot be read ("https://@/x", "http://a..b/x"): nothing
    // could be requested from it. A page's absolute links mostly share their host: the last
    // answer is kept. The "/" keeps a control character at the host's end inside the link,
    // where it is, instead of at its end, where it would be stripped.
    bool hostless(QStringView link)
    {
        const QStringView authority = authorityPart(link);
        if (authority.isEmpty()) {
            // "https:a b/x" on an http page names the host "a b", as "https://a b/x" would:
            // these rare links are resolved whole.
            const QStringView text = link.trimmed();
            return (text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
                    text.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) &&
                   TransferRules::requestUrl(link.toString(), m_readAgainst).isEmpty();
        }
        if (authority != m_lastAuthority) {
            m_lastAuthority = authority.toString();
            m_lastHostless =
                TransferRules::requestUrl(m_lastAuthority + u'/', m_readAgainst).isEmpty();
        }
        return m_lastHostless;
    }

    RemoteEntryModel &m_list;
    const QString &m_page;
    const QString &m_url;
    const QString &m_filter;
    const bool m_filterGiven;
    const qint16 m_displayMode;
    // A <base href> moved what links are read against: a link is asked for as written,
    // never shortened by the page's own URL.
    const bool m_baseMoved;
    // A <base href> the list's URL type cannot hold: a relative link has no address then.
    const bool m_baseUnusable;
    // What the list reads links against (under a <base href> of the other scheme,
    // "https:</x" names the host "<" there, though it is a path against the page): read
    // once, not once per link.
    const QUrl m_readAgainst;
    QString m_lastAuthority;
    bool m_lastHostless = false;
    qsizetype m_close = -2; // the ">" the last value ended at (-1: none after it)
};

// Page processing without a window: a fixed display mode, nothing shown.
class QuietView final : public ParserView
{
public:
    explicit QuietView(qint16 displayMode) : m_displayMode(displayMode) {}
    void letEventsRun() override {}
    qint16 displayMode() const override { return m_displayMode; }
    void setStatus(const QString &) override {}
    void setBusy(bool) override {}
    void enableCopy() override {}
    void storeRecentSite(const QString &) override {}
    void showSource(const QString &) override {}

private:
    qint16 m_displayMode;
};

} // namespace

void clsParser::ListLinks(RemoteEntryModel &lvwDest, const QString &sSrcBuff,
                          const QString &sPageURL, const QString &sFilter,
                          qint16 iDisplayMode) const
{
    QuietView view(iDisplayMode);
    // "*." alone asks for no scan: nothing is listed.
    if (const auto word = RemoteFilter::word(sFilter))
        ParseFiles(lvwDest, sSrcBuff, linkMarker(m_Accuracy), sPageURL, *word, view);
    else
        lvwDest.clear();
}

QString clsParser::AddSpaces(const QString &sThePath) const
{
    QString result;
    ErrorTrap trap(QStringLiteral(": frmClient: AddSpaces"));
    trap.step(1, [&] { result = addSpaces(sThePath); });
    return trap.aborted() ? QString() : result;
}

QString clsParser::GetHost(const QString &sHostString) const
{
    QString result;
    ErrorTrap trap(QStringLiteral(": modClient: GetHost"));
    trap.step(1, [&] { result = getHost(sHostString); });
    return trap.aborted() ? QString() : result;
}

QString clsParser::GetFile(const QString &sRemotePath) const
{
    QString result;
    ErrorTrap trap(QStringLiteral(": modClient: GetFile"));
    trap.step(1, [&] { result = getFile(sRemotePath); });
    return trap.aborted() ? QString() : result;
}

QString clsParser::StripDir(QString &sTheString, const QString &sSourceDir, const QString &sRemote,
                            bool bLeavePaths) const
{
    Q_UNUSED(bLeavePaths);
    QString result;
    ErrorTrap trap(QStringLiteral(": frmClient: StripDir"));
    trap.step(1, [&] { result = stripDir(sTheString, sSourceDir, sRemote); });
    return trap.aborted() ? QString() : result;
}

QString clsParser::StripFile(const QString &sRemotePath) const
{
    QString result;
    ErrorTrap trap(QStringLiteral(": modClient: StripFile"));
    trap.step(1, [&] { result = stripFile(sRemotePath); });
    return trap.aborted() ? QString() : result;
}

bool clsParser::InvalidFile(const QString &link) const
{
    bool result = false;
    ErrorTrap trap(QStringLiteral(": modClient: InvalidFile"));
    trap.step(1, [&] { result = invalidFile(link); });
    return trap.aborted() ? false : result;
}

void clsParser::GetDirectory(RemoteEntryModel &lvwDest, const QString &sSrcBuff,
                             const QString &sRemote, const QString &sFilter,
                             const QString &sPageURL, ParserView &view)
{
    ErrorTrap trap(QStringLiteral(": frmClient: GetDirectory"));
    QString marker;
    bool found = false;
    if (!trap.step(1, [&] { view.letEventsRun(); }) ||
        !trap.step(2, [&] { marker = linkMarker(m_Accuracy); }) ||
        !trap.step(3,
                   [&] {
                       // "*." alone asks for no scan: the list keeps what it holds.
                       if (const auto word = RemoteFilter::word(sFilter))
                           ParseFiles(lvwDest, sSrcBuff, marker,
                                      sPageURL.isEmpty() ? sRemote : sPageURL, *word, view);
                   }) ||
        !trap.step(4, [&] { found = lvwDest.count() > 0; }))
        return;

    if (found) {
        trap.step(5, [&] { view.enableCopy(); }) &&
            trap.step(6, [&] { view.setStatus(QStringLiteral("Idle")); }) &&
            trap.step(7, [&] { view.storeRecentSite(sRemote); });
        return;
    }
    bool show = false;
    trap.step(8,
              [&] {
                  if (sSrcBuff.contains(QLatin1String("<FRAMESET"), CI) &&
                      sSrcBuff.contains(QLatin1String("</FRAMESET>"), CI))
                      msgBox(QStringLiteral(
                                 "This page uses frames. Since we cannot know which page on the "
                                 "frame you wish to tessarin from, please specify a URL which "
                                 "contains a page within the frameset command"),
                             Prompt::OkOnly, Prompt::Information);
              }) &&
        trap.step(9,
                  [&] {
                      show = msgBox(QStringLiteral(
                                        "Cannot read remote site data (or frames being used), Do "
                                        "you wish to view response?"),
                                    Prompt::YesNo, Prompt::Question) == Prompt::Yes;
                  }) &&
        trap.step(10, [&] {
            if (show)
                view.showSource(sSrcBuff);
        });
}

void clsParser::ParseFiles(RemoteEntryModel &lvwDest, const QString &sSrcBuff,
                           const QString &sLinkMarker, const QString &sPageURL,
                           const QString &sFilter, ParserView &view) const
{
    ErrorTrap trap(QStringLiteral(": frmClient: ParseFiles"));
    bool filling = false;
    bool busy = false;
    // Leaving early must not leave the list suspended or the pointer busy.
    trap.onExit([&] {
        if (filling)
            lvwDest.endFill();
        if (busy)
            view.setBusy(false);
    });
    qint16 displayMode = 2;
    // The list is emptied while its redrawing is suspended, so emptying and refilling
    // it is a single model reset.
    if (!trap.step(1, [&] { view.setStatus(QStringLiteral("Parsing Directory Data")); }) ||
        !trap.step(2,
                   [&] {
                       lvwDest.beginFill();
                       filling = true;
                       lvwDest.clear();
                   }) ||
        !trap.step(3, [&] { displayMode = view.displayMode(); }) || !trap.step(4, [&] {
            view.setBusy(true);
            busy = true;
        }))
        return;

    // From here on a failing step is skipped silently and the scan goes on.
    // The marker is found letter-case-blind in the page itself: positions taken from an
    // upper-cased copy would drift wherever upper-casing changes a text's length.
    // A <base href> changes what every relative link of the page is read against; the
    // base element itself is no link.
    PageLinks::BaseElements bases;
    bool baseMoved = false;
    ignoringFailure([&] {
        bases = PageLinks::findBaseElements(sSrcBuff);
        if (!bases.href)
            return;
        const QUrl document = lvwDest.baseUrl().isEmpty() ? QUrl(sPageURL) : lvwDest.baseUrl();
        if (const std::optional<WebUrl> base =
                WebUrl::parse(*bases.href, document.toString(QUrl::FullyEncoded))) {
            lvwDest.setBaseUrl(
                QUrl::fromEncoded(base->requestText().toLatin1(), QUrl::TolerantMode));
            baseMoved = true;
        }
    });
    LinkScan scan(lvwDest, sSrcBuff, sPageURL, sFilter, displayMode, baseMoved);
    const QStringMatcher matcher(sLinkMarker, CI);
    // For the markers HREF and HREF= the value starts 6 characters after the marker's
    // first letter, for <A HREF= (and any other accuracy) 9 characters after it.
    const qsizetype back = (m_Accuracy == 1 || m_Accuracy == 2) ? 3 : 0;
    qsizetype p = matcher.indexIn(sSrcBuff, 0);
    while (p >= 0) {
        if (!bases.tags.isEmpty() && bases.covers(p)) {
            p = matcher.indexIn(sSrcBuff, p + 1);
            continue;
        }
        p -= back;
        const qsizetype next = matcher.indexIn(sSrcBuff, p + 10);
        bool last = false;
        ignoringFailure([&] {
            std::optional<QString> value = scan.valueAt(p + 9, next);
            if (value)
                scan.take(*std::move(value));
            else
                last = true; // no ">" after this marker, nor after any later one
        });
        if (last)
            break;
        p = next;
    }

    ignoringFailure([&] { view.setStatus(QStringLiteral("Idle")); });
    ignoringFailure([&] {
        filling = false;
        lvwDest.endFill();
    });
    ignoringFailure([&] {
        busy = false;
        view.setBusy(false);
    });
}
