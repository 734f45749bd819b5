/*
 * Drives clsParser, which turns the HTML of a page into the entries of a RemoteEntryModel. The
 * string helpers are tested alone first; the later tests pass whole pages through GetDirectory and
 * compare the resulting list, the addresses its entries are requested from and the calls made on
 * the view. RecordingView stands in for the windows and ScriptedPrompt for the user's answers, so
 * expected questions must be scripted before the scan that asks them. A scan that leaves the list
 * empty asks a question, which is why tests with no expected entries script an answer first.
 */
#include "core/ErrorTrap.h"
#include "core/ParserView.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"
#include "core/clsParser.h"

#include "ScriptedPrompt.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Ends with a slash, so a relative link is read below "files/"; many expected keys and texts
// depend on this.
const QString kSite = QStringLiteral("http://host/files/");
// Only the end of the question; emptyResultOffersTheResponse compares the full text.
const QString kQuestion = QStringLiteral("Do you wish to view response?");
const QString kFrames = QStringLiteral("This page uses frames.");

// Records what page processing asks of the windows.
class RecordingView final : public ParserView
{
public:
    // Mode 2 lists directories, pages and files alike; the "files only" row sets 1, which leaves
    // just the files.
    qint16 mode = 2;
    int eventsLet = 0;
    QStringList statuses;
    // The balance of setBusy calls: +1 for on, -1 for off, so 0 after a scan means each on had its
    // off. As 0 also results when nothing was called, busyCalls counts the calls themselves.
    int busy = 0;
    int busyCalls = 0;
    bool copyEnabled = false;
    QStringList recentSites;
    QStringList shown;

    void letEventsRun() override { ++eventsLet; }
    qint16 displayMode() const override { return mode; }
    void setStatus(const QString &text) override { statuses << text; }
    void setBusy(bool on) override
    {
        busy += on ? 1 : -1;
        ++busyCalls;
    }
    void enableCopy() override { copyEnabled = true; }
    void storeRecentSite(const QString &url) override { recentSites << url; }
    void showSource(const QString &text) override { shown << text; }
};

// The list as "key|text|icon" lines, in its order.
QStringList rows(const RemoteEntryModel &m)
{
    // One string per entry lets a single QCOMPARE check key, text, icon and order together.
    QStringList out;
    for (const RemoteEntry &e : m.entries())
        out << e.key + QLatin1Char('|') + e.text + QLatin1Char('|') + e.icon;
    return out;
}

// The value goes in unescaped, so a row controls the exact bytes of the attribute, entities
// included. A double quote in it would end the attribute early.
QString anchor(const QString &value)
{
    return QStringLiteral("<a href=\"") + value + QStringLiteral("\">x</a>\n");
}

// The page scanned on the site at accuracy 2, into a list that reads links against the site.
void scanOnSite(RemoteEntryModel &list, clsParser &parser, const QString &page)
{
    // The view is thrown away: callers look only at the list.
    RecordingView view;
    // Set again before each scan, because a <base href> in the page replaces the list's base; a
    // second scan with the same list would otherwise start from the base of the first page.
    list.setBaseUrl(QUrl(kSite));
    parser.setAccuracy(2);
    // The empty page URL makes the site URL stand for the page as well, so links are shortened
    // against kSite.
    parser.GetDirectory(list, page, kSite, QStringLiteral("*"), QString(), view);
}

} // namespace

class tst_Parser : public QObject
{
    Q_OBJECT

private slots:
    void addSpaces_data();
    void addSpaces();
    void getHost_data();
    void getHost();
    void getFile_data();
    void getFile();
    void stripFile_data();
    void stripFile();
    void stripDir_data();
    void stripDir();

    void scan_data();
    void scan();
    void baseHref_data();
    void baseHref();
    void baseOfTheOtherScheme();
    void baseWithAHostOnlyABrowserReads();
    void serverListingNames_data();
    void serverListingNames();
    void filter_data();
    void filter();
    void linksKeepTheirAddress_data();
    void linksKeepTheirAddress();
    void starDotKeepsTheList();
    void markerFoundBesideLengthChangingLetters();
    void pageUrlAndSiteUrlAreKeptApart();
    void entriesFoundFinishTheWindows();
    void emptyResultOffersTheResponse_data();
    void emptyResultOffersTheResponse();
};

// Covers the order of work on a raw link: cut at a raw quote, "?" or "#", then decode the escapes
// that give valid UTF-8 and cannot change the meaning of the link.
void tst_Parser::addSpaces_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    QTest::addRow("encoded space") << "my%20file.zip"
                                   << "my file.zip";
    // "%of" is no escape because "o" is no hex digit, so the percent sign is ordinary text.
    QTest::addRow("percent without hex digits stays") << "50%off.zip"
                                                      << "50%off.zip";
    QTest::addRow("any escape is decoded") << "%41b.zip"
                                           << "Ab.zip";
    QTest::addRow("query and fragment cut") << "a.zip?x=1#top"
                                            << "a.zip";
    // The opening quote is dropped and the value ends at the next one, so " more" is lost.
    QTest::addRow("leading quote, cut at the next") << "\"a.zip\" more"
                                                    << "a.zip";
    QTest::addRow("empty") << ""
                           << "";
    QTest::addRow("anchor only") << "#top"
                                 << "";
    QTest::addRow("apostrophe is no delimiter") << "a.zip'"
                                                << "a.zip'";
    // Looking for two digits after the "%" must not run past the end of the text.
    QTest::addRow("percent and one digit at the end") << "ab%2"
                                                      << "ab%2";
    // The counterpart of the row before: an escape that fills the last three characters is
    // complete and is decoded.
    QTest::addRow("encoded space at the end") << "ab%20"
                                              << "ab ";
    // Escapes are decoded as a run, not one by one: C3 and A9 together make one "é".
    QTest::addRow("UTF-8 run") << "%C3%A9t%C3%A9.zip" << QStringLiteral("été.zip");
    // F0 9F 98 80 is U+1F600, which takes two QChars, so the result of one sequence can be longer
    // than one character.
    QTest::addRow("four-byte sequence") << "%F0%9F%98%80.zip" << QStringLiteral("😀.zip");
    QTest::addRow("lower-case hex") << "%c3%a9.zip" << QStringLiteral("é.zip");
    // E9 opens a three-byte sequence in UTF-8 and "t" cannot continue it, so the escape is left as
    // written.
    QTest::addRow("not UTF-8 stays") << "%E9t%E9.zip"
                                     << "%E9t%E9.zip";
    // C0 AF is a two-byte spelling of "/" that UTF-8 forbids; decoding it would put a slash into
    // the name.
    QTest::addRow("overlong form stays") << "%C0%AFx"
                                         << "%C0%AFx";
    // A bad byte spoils only itself: in the same run 20 becomes a blank while FF stays an escape.
    QTest::addRow("valid part of a run decoded") << "%20%FF"
                                                 << " %FF";
    // Decoded, the slash would read as a directory separator and the link would name another file.
    QTest::addRow("escaped slash stays") << "a%2Fb.zip"
                                         << "a%2Fb.zip";
    // The cut looks for a raw "?"; as %3F stays an escape, no later step can take it for the start
    // of a query.
    QTest::addRow("escaped query mark is no cut") << "a%3Fb.zip"
                                                  << "a%3Fb.zip";
    // Decoding %25 here could build a new escape: "%2541" would turn into "%41" and then, decoded
    // again, into "A".
    QTest::addRow("escaped percent stays") << "100%25.zip"
                                           << "100%25.zip";
    QTest::addRow("control character stays") << "a%0Ab"
                                             << "a%0Ab";
}

void tst_Parser::addSpaces()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    ScriptedPrompt p;
    // Each call uses a fresh parser, so no row can depend on the settings or results of another.
    QCOMPARE(clsParser().AddSpaces(link), expected);
    VERIFY_PROMPT(p);
}

// GetHost takes the text between "://" and the next slash, port included. The rows after the plain
// ones fix what it returns when one of the two is missing.
void tst_Parser::getHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("plain") << "http://host/dir/a.zip"
                           << "host";
    QTest::addRow("upper case, port") << "HTTP://host:8080/x"
                                      << "host:8080";
    // Without a slash to end the host the whole input comes back unchanged, so the result is not
    // always a bare host.
    QTest::addRow("nothing after the host") << "http://host"
                                            << "http://host";
    // An empty host is treated the same way: the input is returned, not an empty string.
    QTest::addRow("slash right after the scheme") << "http:///x"
                                                  << "http:///x";
    QTest::addRow("scheme inside the text") << "see http://host/x"
                                            << "host";
    // With no scheme to find, reading starts at a fixed place: the 7th character of
    // "host/dir/a.zip" is "i", and the next slash ends the result at "ir".
    QTest::addRow("no scheme: from the 7th character") << "host/dir/a.zip"
                                                       << "ir";
    QTest::addRow("https") << "https://host/x"
                           << "host";
    QTest::addRow("https upper case, port") << "HTTPS://host:443/x"
                                            << "host:443";
    // The search takes the scheme that stands first in the text, not http before https; otherwise
    // the address in the query would give "b".
    QTest::addRow("the earlier scheme counts") << "https://a/?u=http://b/"
                                               << "a";
}

void tst_Parser::getHost()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(clsParser().GetHost(url), expected);
}

// GetFile returns what follows the last slash, or the whole text when there is none.
void tst_Parser::getFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::addRow("url") << "http://host/dir/a.zip"
                         << "a.zip";
    // A directory has no file name, so callers must expect an empty result.
    QTest::addRow("ends with a slash") << "/dir/"
                                       << "";
    QTest::addRow("no slash") << "a.zip"
                              << "a.zip";
    QTest::addRow("backslash is ordinary") << "a\\b.zip"
                                           << "a\\b.zip";
}

void tst_Parser::getFile()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(clsParser().GetFile(path), expected);
}

// StripFile cuts after the last slash, but only if the text holds a dot somewhere; the rows show
// what follows from so coarse a test.
void tst_Parser::stripFile_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addRow("page") << "http://host/dir/page.htm"
                          << "http://host/dir/";
    // "dir" has no dot, so it is not taken for a file and nothing is cut.
    QTest::addRow("no dot anywhere") << "http://host/dir"
                                     << "http://host/dir";
    QTest::addRow("dotted host, no path") << "http://www.host.com"
                                          << "http://";
    // A dot with no slash leaves nothing to keep, hence the empty result.
    QTest::addRow("dot, no slash") << "a.b"
                                   << "";
}

void tst_Parser::stripFile()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(clsParser().StripFile(url), expected);
}

// StripDir has two results: the returned text is what the list shows, and the link argument itself
// may be rewritten to a path from the root. The linkAfter column checks the second one.
void tst_Parser::stripDir_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("linkAfter");
    const QString u = kSite;
    // The page URL is taken off and "sub/" remains, of which the closing slash is dropped. The
    // empty remote leaves the link whole.
    QTest::addRow("directory below the page") << "http://host/files/sub/" << u << ""
                                              << "sub"
                                              << "http://host/files/sub/";
    // Nothing of the page URL is in the link, so it is returned as it is, closing slash included.
    QTest::addRow("relative") << "sub/" << u << ""
                              << "sub/"
                              << "sub/";
    QTest::addRow("file on the host") << "http://host/files/a/b.zip" << u << u << "ab.zip"
                                      << "/files/a/b.zip";
    // The link is on the host but not below the page: the text stays the full address, while the
    // link is still cut to its path.
    QTest::addRow("elsewhere on the host")
        << "http://host/other/c.zip" << u << u << "http://host/other/c.zip"
        << "/other/c.zip";
    // The comparison ignores case, but the cut takes the link's own characters, so "/Files/" keeps
    // its capital.
    QTest::addRow("letter case ignored, kept") << "HTTP://Host/Files/a.zip" << u << u << "a.zip"
                                               << "/Files/a.zip";
    QTest::addRow("short remote never rewrites") << "http://host/files/a.zip" << u << "http://"
                                                 << "a.zip"
                                                 << "http://host/files/a.zip";
    QTest::addRow("remote without a slash after the host")
        << "http://host/files/a.zip" << u << "http://host"
        << "a.zip"
        << "http://host/files/a.zip";
    // Here the scheme is one character longer than http; a cut at a fixed length would be off by
    // one.
    QTest::addRow("https") << "https://host/files/a/b.zip"
                           << "https://host/files/"
                           << "https://host/files/"
                           << "ab.zip"
                           << "/files/a/b.zip";
}

void tst_Parser::stripDir()
{
    QFETCH(QString, link);
    QFETCH(QString, source);
    QFETCH(QString, remote);
    QFETCH(QString, expected);
    QFETCH(QString, linkAfter);
    QCOMPARE(clsParser().StripDir(link, source, remote, false), expected);
    // Compared after the call, since StripDir changes this local copy.
    QCOMPARE(link, linkAfter);
}

// An empty expected list means the link is left out, and makes scan() expect the question about
// the response. Accuracy and mode are both 2 unless a row gives others.
void tst_Parser::scan_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");

    auto row = [](const char *name, const QString &page, const QStringList &expected,
                  int accuracy = 2, int mode = 2) {
        // addRow takes its first argument as a printf format, so the name goes through "%s".
        QTest::addRow("%s", name) << page << accuracy << mode << expected;
    };
    row("file", anchor("setup.zip"), {"setup.zip|setup.zip|ICON_FILE"});
    row("encoded space, further attribute", "<a href=\"my%20file.zip\" TARGET=\"_blank\">x</a>",
        {"my file.zip|my file.zip|ICON_FILE"});
    // Key and text part ways here: the key is the path from the root, the text is "tools/t.zip"
    // without its slash, "toolst.zip".
    row("file on the page's host", anchor("http://host/files/tools/t.zip"),
        {"/files/tools/t.zip|toolst.zip|ICON_FILE"});
    // A link to another host keeps its full address as the key, and the text is only its last
    // part.
    row("file elsewhere", anchor("http://other/x.zip"), {"http://other/x.zip|x.zip|ICON_FILE"});
    row("directory", anchor("docs/"), {"docs/|docs/|ICON_DIR"});
    // Given in full, the directory is shown as "docs" without the slash, unlike the relative
    // "docs/" above.
    row("directory below the page", anchor("http://host/files/docs/"),
        {"http://host/files/docs/|docs|ICON_DIR"});
    // A page directly below the page URL is shortened to its name in the key as well, unlike a
    // file, whose key starts at the root.
    row("page", anchor("http://host/files/index.html"), {"index.html|index.html|HYPERLINK"});
    row("mail link", anchor("mailto:someone"), {});
    row("script", anchor("search.cgi?q=1"), {});
    row("active page", anchor("list.asp"), {});
    row("active page, any case", anchor("list.ASPX"), {});
    row("anchor", anchor("#top"), {});
    row("root", anchor("/"), {});
    // Only the page itself or a directory above it is part of the page's URL; a name that
    // merely ends a longer segment of it is a file or directory below the page.
    row("the page itself and above", anchor("http://host/files/") + anchor("/files/") + anchor("/"),
        {});
    row("name that ends a segment of the page URL", anchor("h") + anchor("s/") + anchor("les/"),
        {"h|h|ICON_FILE", "s/|s/|ICON_DIR", "les/|les/|ICON_DIR"});
    // The "?" comes before the entity, so the "&amp;" goes with the query and never reaches the
    // name.
    row("query cut before the entity", anchor("a.zip?x=1&amp;y=2"), {"a.zip|a.zip|ICON_FILE"});
    row("entity", anchor("a&amp;b.zip"), {"a&b.zip|a&b.zip|ICON_FILE"});
    row("every entity, any kind, any case", anchor("a&amp;b&AMP;c.zip") + anchor("x&amp;y/"),
        {"a&b&c.zip|a&b&c.zip|ICON_FILE", "x&y/|x&y/|ICON_DIR"});
    // Character references are decoded as a browser decodes the attribute.
    row("decimal reference", anchor("x&#38;y.bin"), {"x&y.bin|x&y.bin|ICON_FILE"});
    // 2E is the dot, so the extension appears only after the reference is decoded.
    row("hexadecimal reference", anchor("dot&#x2E;bin"), {"dot.bin|dot.bin|ICON_FILE"});
    // &quot; becomes a quote only after the end of the attribute is found; decoded earlier, it
    // would cut the value short.
    row("named references", anchor("&lt;b&gt;&quot;&apos;&nbsp;.bin"),
        {QStringLiteral("<b>\"'\u00a0.bin|<b>\"'\u00a0.bin|ICON_FILE")});
    // "amp" and "lt" are among the old names that count without a semicolon, here because a dot
    // follows each.
    row("old names without ;", anchor("a&amp.b&lt.bin"), {"a&.b<.bin|a&.b<.bin|ICON_FILE"});
    row("old name before a letter stays text", anchor("a&ltb.bin"),
        {"a&ltb.bin|a&ltb.bin|ICON_FILE"});
    row("old name before = stays text", anchor("a&copy=b.bin"),
        {"a&copy=b.bin|a&copy=b.bin|ICON_FILE"});
    row("unknown name stays text", anchor("a&bogus;b.bin"),
        {"a&bogus;b.bin|a&bogus;b.bin|ICON_FILE"});
    // References are decoded before the query is cut, so a "?" written as &#63; (code 63) works
    // like a raw one.
    row("decoded ? cuts the query", anchor("a.zip&#63;x=1"), {"a.zip|a.zip|ICON_FILE"});
    row("decoded # cuts the fragment", anchor("b.zip&#35;top"), {"b.zip|b.zip|ICON_FILE"});
    // The order matters for "#" too: "&#38;" contains one, and a cut before decoding would end
    // "x&#38;y.bin" at "x&".
    row("raw # after a reference", anchor("c&amp;d.zip#top"), {"c&d.zip|c&d.zip|ICON_FILE"});
    // 2F is the slash. File or directory is decided on the decoded link, so this entry gets the
    // directory icon.
    row("reference to a slash makes a directory", anchor("docs&#x2F;"), {"docs/|docs/|ICON_DIR"});
    // Blanks and line breaks as a browser reads a link.
    row("outer blanks", anchor(" report.pdf "), {"report.pdf|report.pdf|ICON_FILE"});
    // A line break inside the value is removed, not turned into a blank: "long" and "name.pdf"
    // join directly.
    row("link wrapped over two lines", anchor("long\nname.pdf"),
        {"longname.pdf|longname.pdf|ICON_FILE"});
    // Other schemes are nothing to fetch.
    row("script link", anchor("javascript:go('a.zip')"), {});
    // Left out even though one names a file and the other a directory on the page's own host name;
    // the scheme decides.
    row("ftp link", anchor("ftp://host/a.zip") + anchor("ftp://host/dir/"), {});
    // With no quote to skip, the value starts right after "=", and the first letter must not be
    // skipped in its place.
    row("unquoted keeps its first letter", "<a href=docs/>", {"docs/|docs/|ICON_DIR"});
    // A blank ends an unquoted value, so "class=x" is no part of the link.
    row("unquoted ends at a blank", "<a href=docs/ class=x>", {"docs/|docs/|ICON_DIR"});
    row("unquoted absolute", "<a href=http://other/x.zip>", {"http://other/x.zip|x.zip|ICON_FILE"});
    row("apostrophes", "<a href='a.zip' class='x'>", {"a.zip|a.zip|ICON_FILE"});
    // Run at accuracy 1, where the blank and the quote behind it both have to be passed over
    // before the value begins.
    row("blank after the equals sign", "<a href= \"a.zip\">", {"a.zip|a.zip|ICON_FILE"}, 1);
    row("https elsewhere", anchor("https://other/x.zip"), {"https://other/x.zip|x.zip|ICON_FILE"});
    // The script extension is found in any case and in a directory name too, so the closing slash
    // does not save the entry.
    row("script directory", anchor("bin.CGI/"), {});
    // Nothing this program could request: another scheme, or a host that cannot be read.
    row("other scheme",
        anchor("ftp://other/x.zip") + anchor("javascript:x.zip") + anchor("data:text/plain,a.txt") +
            anchor("a:b.zip"),
        {});
    row("http without a host",
        anchor("https://@/x.zip") + anchor("http://127.0.0.1\x07/x.iso") +
            anchor("http://127..0.1/y.iso") + anchor("https:a b/x.zip") + anchor("\\/<a b\\x.zip") +
            anchor("/\\a b/x.zip") + anchor("\\\\/x.zip"),
        {});
    // A path from the root that begins with two slashes keeps its host: alone, "//a/x.zip"
    // would be asked of the host "a".
    row("page's host, path opening with two slashes",
        anchor("http://host//a/x.zip") + anchor("http://host/\\b/y.zip"),
        {"http://host//a/x.zip|x.zip|ICON_FILE", "http://host/\\b/y.zip|y.zip|ICON_FILE"}, 1);
    // A host QUrl cannot hold but a browser asks for ("ref=") is listed and requested.
    row("host only a browser reads", anchor("https:ref=/x.zip"),
        {"https:ref=/x.zip|x.zip|ICON_FILE"});
    // A login and a port in front of the path do not make the host unreadable; the key keeps both.
    row("odd host still a host", anchor("http://user@other:8080/x.zip"),
        {"http://user@other:8080/x.zip|x.zip|ICON_FILE"});
    // A "%" of the page's own stays apart from the escapes after it: the name decodes once.
    row("percent before escaped hex digits", anchor("a%%32%46b.txt"),
        {"a%%32Fb.txt|a%2Fb.txt|ICON_FILE"});
    // The closing slash outweighs ".htm": this is a directory, not a page.
    row("page-named directory", anchor("old.htm/"), {"old.htm/|old.htm/|ICON_DIR"});
    // ".htm" anywhere in the name makes the entry a page, even where the extension at the end is
    // another one.
    row("page, not a file", anchor("page.htm.zip"), {"page.htm.zip|page.htm.zip|HYPERLINK"});
    // Duplicates are found by key, after shortening: both links end up as "index.html" and the
    // second is dropped.
    row("same page twice, once with the page URL",
        anchor("http://host/files/index.html") + anchor("index.html"),
        {"index.html|index.html|HYPERLINK"});
    row("duplicates: first wins", anchor("a.zip") + anchor("b.zip") + anchor("a.zip"),
        {"a.zip|a.zip|ICON_FILE", "b.zip|b.zip|ICON_FILE"});
    // No ">" follows the second marker, so neither b.zip nor c.zip is listed; what was found
    // before stays.
    row("no '>' after a marker ends the scan",
        anchor("a.zip") + "<a href=\"b.zip\" <a href=\"c.zip\"", {"a.zip|a.zip|ICON_FILE"});
    // Mode 1 drops the directory and the page and keeps only the file.
    row("files only", anchor("docs/") + anchor("index.html") + anchor("setup.zip"),
        {"setup.zip|setup.zip|ICON_FILE"}, 2, 1);

    // What each accuracy finds.
    const QString mixed = QStringLiteral("<a hreflang=\"en\" href=\"a.zip\">\n"
                                         "<a class=\"c\" href=\"b.zip\">\n"
                                         "<A HREF=\"c.zip\">\n");
    // The four letters also match inside "hreflang". The two characters behind them, "la", are
    // skipped where "=" and a quote would stand, and the value runs from there to the next quote:
    // "ng=".
    row("accuracy 1: every HREF", mixed,
        {"ng=|ng=|ICON_FILE", "a.zip|a.zip|ICON_FILE", "b.zip|b.zip|ICON_FILE",
         "c.zip|c.zip|ICON_FILE"},
        1);
    // The "=" in the marker excludes "hreflang", whose fifth letter is "l", while the real href
    // later in that tag is still found.
    row("accuracy 2: HREF=", mixed,
        {"a.zip|a.zip|ICON_FILE", "b.zip|b.zip|ICON_FILE", "c.zip|c.zip|ICON_FILE"}, 2);
    // The first two anchors have another attribute between "<a" and "href", so only the third
    // matches.
    row("accuracy 3: anchors opening with HREF", mixed, {"c.zip|c.zip|ICON_FILE"}, 3);
    // The value starts three characters further on than at the other levels, so "setup.zip" loses
    // "set".
    row("accuracy 0: three characters later", anchor("setup.zip"), {"up.zip|up.zip|ICON_FILE"}, 0);
    row("accuracy 0: https repair", "<a href=\"abcTTPS://other/y.zip\">",
        {"hTTPS://other/y.zip|y.zip|ICON_FILE"}, 0);
    // The value taken there is a single blank, which a browser reads as no link at all.
    row("accuracy 1: spaced equals sign", "<a href = \"a.zip\">", {}, 1);
    // The marker is "HREF=" with nothing in between, so the blank before the sign hides the link,
    // unlike at accuracy 1.
    row("accuracy 2: spaced equals sign not found", "<a href = \"a.zip\">", {}, 2);
    row("accuracy 3: spaced equals sign not found", "<a href = \"a.zip\">", {}, 3);
    // A find at position 0 is a find; code that takes 0 for "nothing found" would miss this link.
    row("accuracy 1: marker at the very start", "HREF=\"a.zip\">", {"a.zip|a.zip|ICON_FILE"}, 1);
    // Before one far ">", a value ends where the next link begins, not at the ">" (which gave
    // each link the rest of the page: time and memory grew with the square of the page).
    row("a value ends at the next link", "<a href= a.zip href= b.zip\nhref= \"c.zip>",
        {"a.zip|a.zip|ICON_FILE", "b.zip|b.zip|ICON_FILE", "c.zip|c.zip|ICON_FILE"});
    row("accuracy 1: a value ends at the next link", "x HREF= a.zip HREF= b.zip >",
        {"a.zip|a.zip|ICON_FILE", "b.zip|b.zip|ICON_FILE"}, 1);
}

void tst_Parser::scan()
{
    QFETCH(QString, page);
    QFETCH(int, accuracy);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);

    ScriptedPrompt p;
    // An empty list makes GetDirectory ask about the response, so the answer has to be scripted
    // before the call.
    if (expected.isEmpty())
        p.expect(kQuestion, Prompt::No);
    RecordingView view;
    view.mode = qint16(mode);
    RemoteEntryModel list;
    clsParser parser;
    parser.setAccuracy(qint16(accuracy));
    parser.GetDirectory(list, page, kSite, QStringLiteral("*"), QString(), view);
    QCOMPARE(rows(list), expected);
    // Checks the prompts against the script, so a row that does find entries also proves that no
    // question came up.
    VERIFY_PROMPT(p);
    // Holds for the empty result as well: the busy state must be taken back on that path too.
    QCOMPARE(view.busy, 0);
}

// The base column holds the address after the scan: the page's own where the head has no usable
// base, else the base read against the page.
void tst_Parser::baseHref_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("base"); // what the links are read against afterwards
    // A path from the root replaces "/files/" and keeps scheme and host.
    QTest::addRow("absolute path") << "<base href=\"/based/\">"
                                   << "http://host/based/";
    QTest::addRow("relative, read against the page") << "<BASE HREF='sub/'>"
                                                     << "http://host/files/sub/";
    // Unquoted, the value runs up to ">", so the slash just before it belongs to the address and
    // does not close the tag.
    QTest::addRow("other host") << "<base target=_top href=http://cdn.example/x/>"
                                << "http://cdn.example/x/";
    QTest::addRow("first base counts") << "<base href=\"/one/\"><base href=\"/two/\">"
                                       << "http://host/one/";
    // The first <base> has only a target; it must not use up the one base that counts.
    QTest::addRow("first with an href counts") << "<base target=\"_blank\"><base href=\"/two/\">"
                                               << "http://host/two/";
    QTest::addRow("references in it") << "<base href=\"/a&amp;b/\">"
                                      << "http://host/a&b/";
    // 99999 is above the highest port, 65535, so the address is not valid and is ignored.
    QTest::addRow("refused: the page stays") << "<base href=\"http://h:99999/\">"
                                             << "http://host/files/";
    QTest::addRow("other scheme: the page stays") << "<base href=\"ftp://h/\">"
                                                  << "http://host/files/";
    // The tag name must match as a whole: "basefont" merely begins with "base".
    QTest::addRow("no base") << "<basefont size=3>"
                             << "http://host/files/";
    // A "<base" inside a tag is text of that tag, as a browser reads it.
    QTest::addRow("base inside a base tag") << "<base <base href=\"/in/\">"
                                            << "http://host/in/";
    // The quoted target contains "<base href=/in/ ", which is plain text of that value, so the tag
    // has no href at all.
    QTest::addRow("base inside a quoted value") << "<base target=\"<base href=/in/ \">"
                                                << "http://host/files/";
}

// A page's <base href> is what its links are requested against; the element is no link.
void tst_Parser::baseHref()
{
    QFETCH(QString, head);
    QFETCH(QString, base);
    // The href of <base> also matches the marker of accuracy 2, so the three rows expected below
    // prove that it is not listed. &#46; is a dot and &#38; an ampersand.
    const QString page = QStringLiteral("<html><head>") + head + QStringLiteral("</head><body>") +
                         anchor("f1.bin") + anchor("dot&#46;bin") + anchor("x&#38;y.bin") +
                         QStringLiteral("</body></html>");
    RemoteEntryModel list;
    clsParser parser;
    scanOnSite(list, parser, page);
    QCOMPARE(rows(list), QStringList({"f1.bin|f1.bin|ICON_FILE", "dot.bin|dot.bin|ICON_FILE",
                                      "x&y.bin|x&y.bin|ICON_FILE"}));
    // GetDirectory itself puts the base into the list; scanOnSite had set kSite.
    QCOMPARE(list.baseUrl().toString(QUrl::FullyEncoded), base);
    // The requests are plain base plus name, so they also show that references are decoded before
    // a link is resolved.
    QCOMPARE(list.requestUrl(0), base + QStringLiteral("f1.bin"));
    QCOMPARE(list.requestUrl(1), base + QStringLiteral("dot.bin"));
    QCOMPARE(list.requestUrl(2), base + QStringLiteral("x&y.bin"));
}

void tst_Parser::baseOfTheOtherScheme()
{
    // Against the http page "http:</x.zip" is a path; against the https base, its host "<"
    // cannot be read: it is no link, and it is not listed without an address.
    const QString page =
        QStringLiteral("<base href=\"https://h/d/\">") + anchor("http:</x.zip") + anchor("ok.zip");
    RemoteEntryModel list;
    clsParser parser;
    scanOnSite(list, parser, page);
    QCOMPARE(rows(list), QStringList{"ok.zip|ok.zip|ICON_FILE"});
    // The remaining link is at row 0: the refused one leaves no gap, and list rows and requests
    // stay in step.
    QCOMPARE(list.requestUrl(0), QStringLiteral("https://h/d/ok.zip"));
}

void tst_Parser::baseWithAHostOnlyABrowserReads()
{
    // "a+b" is a host to a browser but not to the list's URL type: a relative link has no
    // address to be asked of and is left out, an absolute one keeps its own.
    const QString page = QStringLiteral("<base href=\"http://a+b/x/\">") + anchor("rel.zip") +
                         anchor("http://host/abs.zip");
    RemoteEntryModel list;
    clsParser parser;
    scanOnSite(list, parser, page);
    // The key is shortened to a path because the link is on the page's host, yet the request must
    // not depend on that short form.
    QCOMPARE(rows(list), QStringList{"/abs.zip|abs.zip|ICON_FILE"});
    QCOMPARE(list.requestUrl(0), QStringLiteral("http://host/abs.zip"));
    // Nor does a base on another host take over the page's own absolute links.
    const QString other = QStringLiteral("<base href=\"http://cdn.example/x/\">") +
                          anchor("http://host/abs.zip") + anchor("http://host/files/p.htm");
    scanOnSite(list, parser, other);
    // Read against the new base, the shortened "/abs.zip" would be asked of cdn.example. The entry
    // must therefore remember the address the page gave.
    QCOMPARE(list.requestUrl(0), QStringLiteral("http://host/abs.zip"));
    QCOMPARE(list.requestUrl(1), QStringLiteral("http://host/files/p.htm"));
}

void tst_Parser::serverListingNames_data()
{
    // The links of real servers' directory listings for the same files, each in the
    // server's own escaping and letter case of hex digits (taken from nginx 1.22 autoindex,
    // Apache 2.4 mod_autoindex, lighttpd 1.4 mod_dirlisting and Python 3's http.server).
    QTest::addColumn<QString>("href");    // as the listing writes it, HTML entities included
    QTest::addColumn<QString>("display"); // the name in the list
    // An empty string stands for a name that localName refuses with ErrNo::BadFileName.
    QTest::addColumn<QString>("local");   // the name it is stored under; empty: refused (52)
    // Server and case together make the row name, so a failure tells whose spelling broke.
    auto row = [](const char *server, const char *name, const QString &href, const QString &display,
                  const QString &local) {
        QTest::addRow("%s: %s", server, name) << href << display << local;
    };
    // %23 must become part of the name without acting as the start of a fragment, which would
    // leave just "C".
    const QString cNotes = QStringLiteral("C# notes.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "hash", QStringLiteral("C%23%20notes.txt"), cNotes, cNotes);
    row("Apache", "hash", QStringLiteral("C%23%20notes.txt"), cNotes, cNotes);

    // After decoding, a bare "%" stands before a blank; the name must not be read as an escape
    // again.
    const QString percent = QStringLiteral("100% real.bin");
    for (const char *server : {"nginx", "Apache", "lighttpd", "Python"})
        row(server, "percent", QStringLiteral("100%25%20real.bin"), percent, percent);
    const QString what = QStringLiteral("what?.bin");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "question mark", QStringLiteral("what%3F.bin"), what, what);
    // The same escape with a lower-case digit; the request has to repeat that spelling, not a
    // normalised one.
    row("Apache", "question mark", QStringLiteral("what%3f.bin"), what, what);

    const QString semicolon = QStringLiteral("a;b.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "semicolon", QStringLiteral("a%3Bb.txt"), semicolon, semicolon);
    row("Apache", "semicolon", semicolon, semicolon, semicolon);
    const QString amp = QStringLiteral("x&y.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "ampersand", QStringLiteral("x%26y.txt"), amp, amp);
    // The ampersand comes as an HTML entity here and as a URL escape in the rows above: two layers
    // of decoding, one name.
    row("Apache", "ampersand", QStringLiteral("x&amp;y.txt"), amp, amp);
    const QString plus = QStringLiteral("plus+sign.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "plus", QStringLiteral("plus%2Bsign.txt"), plus, plus);
    row("Apache", "plus", plus, plus, plus);
    const QString colon = QStringLiteral("colon:name.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "colon", QStringLiteral("colon%3Aname.txt"), colon, colon);
    // Without "./" in front, "colon:" would be read as a scheme. The prefix is gone from both the
    // shown and the stored name.
    row("Apache", "colon", QStringLiteral("./colon:name.txt"), colon, colon);
    const QString markup = QStringLiteral("<b>bold.bin");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "markup", QStringLiteral("%3Cb%3Ebold.bin"), markup, markup);
    row("Apache", "markup", QStringLiteral("%3cb%3ebold.bin"), markup, markup);
    // Escaped as %5C it is an ordinary character of the name and is kept, not taken for a
    // separator.
    const QString backslash = QStringLiteral("back\\slash.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "backslash", QStringLiteral("back%5Cslash.txt"), backslash, backslash);
    row("Apache", "backslash", QStringLiteral("back%5cslash.txt"), backslash, backslash);
    const QString quote = QStringLiteral("q\"uote.txt");
    for (const char *server : {"nginx", "Apache", "lighttpd", "Python"})
        row(server, "double quote", QStringLiteral("q%22uote.txt"), quote, quote);
    // Decoded once, %25 gives "%" and the name reads "percent%41.txt"; a second pass would turn it
    // into "percentA.txt".
    const QString escapedPercent = QStringLiteral("percent%41.txt");
    for (const char *server : {"nginx", "Apache", "lighttpd", "Python"})
        row(server, "percent before hex digits", QStringLiteral("percent%2541.txt"), escapedPercent,
            escapedPercent);
    const QString accent = QStringLiteral("\u00e9.txt");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "UTF-8", QStringLiteral("%C3%A9.txt"), accent, accent);
    row("Apache", "UTF-8", QStringLiteral("%c3%a9.txt"), accent, accent);
    // Names that are unsafe as they stand.
    const QString newline = QStringLiteral("new\nline.bin");
    for (const char *server : {"nginx", "lighttpd", "Python"})
        row(server, "newline", QStringLiteral("new%0Aline.bin"), newline, QString());
    row("Apache", "newline", QStringLiteral("new%0aline.bin"), newline, QString());
    // 1B is the escape character, and with "[31m" behind it a terminal would switch colour. The
    // text keeps it, but nothing is stored under it.
    row("any", "escape character", QStringLiteral("red%1B%5B31m.txt"),
        QStringLiteral("red\x1b[31m.txt"), QString());
    // AddSpaces leaves %2F alone, but the text of the entry is decoded fully. The slash shows up
    // there, and the name is refused because it would point into a directory.
    row("any", "escaped slash", QStringLiteral("a%2Fb.txt"), QStringLiteral("a/b.txt"), QString());
    // 2E is the dot, so this names the parent directory.
    row("any", "escaped dot dot", QStringLiteral("%2E%2E"), QStringLiteral(".."), QString());
    // Escapes that are no UTF-8 stay escapes: never U+FFFD or half a character in a name.
    row("any", "encoded lone surrogate", QStringLiteral("a%ED%A0%80b.bin"),
        QStringLiteral("a%ED%A0%80b.bin"), QStringLiteral("a%ED%A0%80b.bin"));
    // These bytes encode D83D and DE00, the two halves of U+1F600, one by one. UTF-8 allows no
    // surrogates, so even a matching pair is not joined.
    row("any", "encoded surrogate pair", QStringLiteral("%ED%A0%BD%ED%B8%80.bin"),
        QStringLiteral("%ED%A0%BD%ED%B8%80.bin"), QStringLiteral("%ED%A0%BD%ED%B8%80.bin"));
    row("any", "lone byte", QStringLiteral("caf%E9.bin"), QStringLiteral("caf%E9.bin"),
        QStringLiteral("caf%E9.bin"));
    row("any", "overlong slash", QStringLiteral("a%C0%AFb.bin"), QStringLiteral("a%C0%AFb.bin"),
        QStringLiteral("a%C0%AFb.bin"));
    // F4 90 80 80 would be U+110000, one past the last code point.
    row("any", "beyond U+10FFFF", QStringLiteral("a%F4%90%80%80.bin"),
        QStringLiteral("a%F4%90%80%80.bin"), QStringLiteral("a%F4%90%80%80.bin"));
    // E2 announces three bytes and only two are there.
    row("any", "truncated sequence", QStringLiteral("a%E2%82.bin"), QStringLiteral("a%E2%82.bin"),
        QStringLiteral("a%E2%82.bin"));
    // The bytes are valid UTF-8 for U+FFFD, yet they stay escaped: decoded, the name would look
    // like one that failed to decode.
    row("any", "encoded replacement character", QStringLiteral("a%EF%BF%BD.bin"),
        QStringLiteral("a%EF%BF%BD.bin"), QStringLiteral("a%EF%BF%BD.bin"));
    // In one run the valid C3 A9 is decoded and the stray E9 is kept.
    row("any", "valid sequence beside an invalid one", QStringLiteral("%C3%A9%E9.bin"),
        QStringLiteral("\u00e9%E9.bin"), QStringLiteral("\u00e9%E9.bin"));
    // C2 85 is U+0085, a control character outside ASCII; it is decoded for the text but refused
    // as a file name, like the newline above.
    row("any", "encoded C1 control", QStringLiteral("a%C2%85b.bin"), QStringLiteral("a\u0085b.bin"),
        QString());
    // The leading dot is replaced, not refused, so the stored file does not become a hidden one.
    for (const char *server : {"Apache", "Python"})
        row(server, "hidden file", QStringLiteral(".bashrc"), QStringLiteral(".bashrc"),
            QStringLiteral("_bashrc"));
    // What is no UTF-8 (a Latin-1 name on the server) stays as its escape.
    row("any", "Latin-1 byte", QStringLiteral("caf%E9.txt"), QStringLiteral("caf%E9.txt"),
        QStringLiteral("caf%E9.txt"));
}

// A listing's link: the list shows the fully decoded name, the file is stored under it
// (or refused), and the request carries the link's own escapes exactly.
void tst_Parser::serverListingNames()
{
    QFETCH(QString, href);
    QFETCH(QString, display);
    QFETCH(QString, local);
    ScriptedPrompt p;
    RecordingView view;
    RemoteEntryModel list;
    clsParser parser;
    parser.setAccuracy(2);
    parser.GetDirectory(list, anchor(href), kSite, QStringLiteral("*"), QString(), view);
    // Must hold before at(0) is used; a failed QCOMPARE leaves the slot.
    QCOMPARE(list.count(), 1);
    const RemoteEntry &entry = list.at(0);
    QCOMPARE(entry.icon, IconKind::File);
    QCOMPARE(entry.text, display);
    // Shown with a control character as %XX, never as a line break.
    QCOMPARE(list.index(0, 0).data().toString(), RemoteName::visible(display));

    QString stored;
    // Stays 0 if localName throws nothing, which is what the rows with a stored name require.
    int refusal = 0;
    try {
        stored = TransferRules::localName(entry.text);
    } catch (const TrapError &e) {
        refusal = e.number();
    }
    if (local.isEmpty()) {
        QCOMPARE(refusal, int(ErrNo::BadFileName));
    } else {
        QCOMPARE(refusal, 0);
        QCOMPARE(stored, local);
    }

    // A refused name is never requested. The link's own escapes go out as written, as a
    // browser sends them.
    if (!local.isEmpty()) {
        // The expected address is built from the href as written. Only the HTML layer is undone,
        // since the entity belongs to the page's markup while the % escapes belong to the address.
        QString requested = href;
        requested.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // Resolving a link against the page removes a leading "./", so it is taken off here too.
        if (requested.startsWith(QLatin1String("./")))
            requested.remove(0, 2);
        // The request is made from entry.link, not from the decoded text: "C%23%20notes.txt" has
        // to go out with both escapes, since a raw "#" would start a fragment.
        QCOMPARE(TransferRules::requestUrl(entry.link, QUrl(kSite)).text(), kSite + requested);
    }
    VERIFY_PROMPT(p);
}

// The filter is looked for as a part of the name, not matched as a full pattern; the expected keys
// follow from that.
void tst_Parser::filter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("keys");
    const QStringList all = {"a.zip", "b.txt", "docs/", "zipped/", "page.htm"};
    // The five spellings from here on all mean no filter, blanks and the empty string included.
    QTest::addRow("star") << "*" << all;
    QTest::addRow("star dot star") << "*.*" << all;
    QTest::addRow("dot") << "." << all;
    QTest::addRow("blank") << "   " << all;
    QTest::addRow("empty") << "" << all;
    // The leading "*." is dropped and "zip" is searched for, so the directory "zipped/" passes as
    // well.
    QTest::addRow("star dot zip") << "*.zip" << QStringList{"a.zip", "zipped/"};
    QTest::addRow("zip") << "zip" << QStringList{"a.zip", "zipped/"};
    QTest::addRow("letter case") << " ZIP " << QStringList{"a.zip", "zipped/"};
    // Without the star the dot is part of the search: "a.zip" contains ".zip", "zipped/" does not.
    QTest::addRow("dot zip") << ".zip" << QStringList{"a.zip"};
    // The star counts as a wildcard only in first place. The blank in front keeps it there as an
    // ordinary character, and no name contains "*.zip".
    QTest::addRow("blank before the star is no wildcard") << " *.zip" << QStringList{};
}

void tst_Parser::filter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, keys);
    ScriptedPrompt p;
    // A filter that matches nothing ends like a page without links, with the question.
    if (keys.isEmpty())
        p.expect(kQuestion, Prompt::No);
    RecordingView view;
    RemoteEntryModel list;
    clsParser parser;
    parser.setAccuracy(2);
    const QString page = anchor("a.zip") + anchor("b.txt") + anchor("docs/") + anchor("zipped/") +
                         anchor("page.htm");
    parser.GetDirectory(list, page, kSite, filter, QString(), view);
    QStringList got;
    for (const RemoteEntry &e : list.entries())
        got << e.key;
    QCOMPARE(got, keys);
    VERIFY_PROMPT(p);
}

void tst_Parser::starDotKeepsTheList()
{
    ScriptedPrompt p;
    RecordingView view;
    RemoteEntryModel list;
    clsParser parser;
    parser.setAccuracy(2);
    // Fills the list first, so that the second call has something to keep.
    parser.GetDirectory(list, anchor("a.zip"), kSite, "*", QString(), view);
    QCOMPARE(list.count(), 1);

    // A different page: "*." scans nothing, so the old entry stays and counts as found.
    view = RecordingView();
    // Created after the first scan, so it counts only resets made by the second.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    parser.GetDirectory(list, anchor("b.zip"), kSite, "*.", QString(), view);
    QCOMPARE(rows(list), QStringList{"a.zip|a.zip|ICON_FILE"});
    QCOMPARE(resets.count(), 0);
    // "Parsing Directory Data" is missing, which shows that the scan was passed over and only the
    // finishing steps ran.
    QCOMPARE(view.statuses, QStringList{"Idle"});
    QVERIFY(view.copyEnabled);
    VERIFY_PROMPT(p);
}

void tst_Parser::markerFoundBesideLengthChangingLetters()
{
    // "ß" upper-cases to "SS": positions from an upper-cased copy would drift by one per ß.
    ScriptedPrompt p;
    RecordingView view;
    RemoteEntryModel list;
    // The three accuracies look for different markers, so each has to find its positions
    // correctly. The list is reused, each scan replacing its entries.
    for (int accuracy : {1, 2, 3}) {
        clsParser parser;
        parser.setAccuracy(qint16(accuracy));
        // Three ß stand before the first link, so upper-casing would shift it by 3. The second has
        // four more behind it, and "ﬃ" grows by two and "ŉ" by one: a shift of 10.
        const QString page = QStringLiteral("<p>Straße, Fußweg, Maß</p>") + anchor("a.zip") +
                             QStringLiteral("ßßßß ﬃ ŉ") + anchor("b.zip");
        parser.GetDirectory(list, page, kSite, "*", QString(), view);
        QCOMPARE(rows(list), QStringList({"a.zip|a.zip|ICON_FILE", "b.zip|b.zip|ICON_FILE"}));
    }
    VERIFY_PROMPT(p);
}

void tst_Parser::linksKeepTheirAddress_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QStringList>("links");
    // Links that begin with the page's URL (or its host): shortened for the list, each must
    // still be asked of the address the page gave.
    const QStringList belowDirectory = {"http://host/files//a.htm",  "http://host/files/\\b.htm",
                                        "http://host/files/c:d.htm", "http://host/files/e.htm",
                                        "http://host//f.zip",        "http://host/\\g.zip",
                                        "http://host/files/h.zip"};
    // Cut to what follows the page URL, some of these change meaning: "/a.htm" would be read from
    // the root, "c:d.htm" as a scheme "c", and "//f.zip" as a host.
    QTest::addRow("page is a directory") << "http://host/files/" << belowDirectory;
    QTest::addRow("page is a file")
        << "http://host/files/index.html"
        << QStringList{"http://host/files/index.html/a.htm", "http://host/files/index.htmlb.htm",
                       "http://host/files/index.html/c.zip", "http://host/files/d.htm"};
    QTest::addRow("site without a path") << "http://host" << QStringList{"http://hostile/a.htm"};
}

void tst_Parser::linksKeepTheirAddress()
{
    QFETCH(QString, pageUrl);
    QFETCH(QStringList, links);
    QString page;
    QStringList expected;
    for (const QString &link : std::as_const(links)) {
        page += anchor(link);
        // The expected address comes from the untouched link, resolved directly against the page
        // without the parser.
        expected << TransferRules::requestUrl(link, QUrl(pageUrl)).text();
    }
    ScriptedPrompt p;
    RecordingView view;
    RemoteEntryModel list;
    list.setBaseUrl(QUrl(pageUrl));
    clsParser parser;
    parser.setAccuracy(2);
    // Site and page are the same address here; the next test covers the case where they differ.
    parser.GetDirectory(list, page, pageUrl, "*", pageUrl, view);
    QStringList requested;
    // Compared by position, so a link that is dropped, joined with another or moved fails the test
    // as well.
    for (int row = 0; row < list.count(); ++row)
        requested << list.requestUrl(row);
    QCOMPARE(requested, expected);
    VERIFY_PROMPT(p);
}

void tst_Parser::pageUrlAndSiteUrlAreKeptApart()
{
    // After a followed link or a redirect the links belong to the page actually parsed;
    // the recent sites keep the site.
    ScriptedPrompt p;
    RecordingView view;
    RemoteEntryModel list;
    clsParser parser;
    parser.setAccuracy(2);
    const QString page = anchor("http://host/files/docs/") + anchor("http://host/files/a/b.zip") +
                         anchor("http://host/files/index.html");
    // The third argument is the site and the fifth the page that was parsed.
    parser.GetDirectory(list, page, QStringLiteral("http://host/"), "*", kSite, view);
    QCOMPARE(rows(list),
             QStringList({"http://host/files/docs/|docs|ICON_DIR",
                          "/files/a/b.zip|ab.zip|ICON_FILE", "index.html|index.html|HYPERLINK"}));
    // The site given by the caller is stored, not the address of the page.
    QCOMPARE(view.recentSites, QStringList{"http://host/"});
    VERIFY_PROMPT(p);
}

void tst_Parser::entriesFoundFinishTheWindows()
{
    ScriptedPrompt p;
    RecordingView view;
    RemoteEntryModel list;
    // An entry from an earlier page, which the scan must remove.
    list.add("old", "old", IconKind::File);
    // Both spies start after the line above, so its own insert is not counted.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&list, &QAbstractItemModel::rowsInserted);
    clsParser parser;
    parser.setAccuracy(3);
    QString page;
    // Many links make any signal sent per row or per link show up clearly in the counts.
    for (int i = 0; i < 200; ++i)
        page += QStringLiteral("<A HREF=\"f%1.zip\">\n").arg(i);
    parser.GetDirectory(list, page, kSite, "*", QString(), view);

    QCOMPARE(list.count(), 200);
    QVERIFY(!list.contains("old"));
    // Emptied and refilled in a single reset, no per-row signals.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    // One call for the whole scan, not one per link.
    QCOMPARE(view.eventsLet, 1);
    // A scan that finds entries reports "Idle" twice; the empty result in the next test reports it
    // once.
    QCOMPARE(view.statuses, QStringList({"Parsing Directory Data", "Idle", "Idle"}));
    // On once and off once; together with a balance of 0 this rules out a scan that never showed
    // itself as busy.
    QCOMPARE(view.busyCalls, 2);
    QCOMPARE(view.busy, 0);
    QVERIFY(view.copyEnabled);
    QCOMPARE(view.recentSites, QStringList{kSite});
    // The response is offered only when nothing was found.
    QVERIFY(view.shown.isEmpty());
    VERIFY_PROMPT(p);
}

void tst_Parser::emptyResultOffersTheResponse_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("frames");
    // Stored as int and turned back into Prompt::Answer in the test.
    QTest::addColumn<int>("answer");
    QTest::addRow("empty response, yes") << "" << false << int(Prompt::Yes);
    QTest::addRow("no links, no") << "<p>nothing</p>" << false << int(Prompt::No);
    // The closing tag is in mixed case, so the search must ignore case. The frame's src is no
    // link, so the list stays empty.
    QTest::addRow("frameset") << "<frameset cols=\"*\"><frame src=\"a.htm\"></FrameSet>" << true
                              << int(Prompt::Yes);
    // The notice about frames needs both the opening and the closing tag; this row and the next
    // leave out one each.
    QTest::addRow("frameset never closed") << "<FRAMESET cols=\"*\">" << false << int(Prompt::No);
    QTest::addRow("only the closing tag") << "</FRAMESET>" << false << int(Prompt::No);
}

void tst_Parser::emptyResultOffersTheResponse()
{
    QFETCH(QString, page);
    QFETCH(bool, frames);
    QFETCH(int, answer);
    ScriptedPrompt p;
    // The notice comes before the question, so it is scripted first.
    if (frames)
        p.expect(kFrames, Prompt::Ok);
    p.expect(kQuestion, Prompt::Answer(answer));
    RecordingView view;
    RemoteEntryModel list;
    clsParser parser;
    parser.setAccuracy(2);
    parser.GetDirectory(list, page, kSite, "*", QString(), view);

    VERIFY_PROMPT(p);
    // Guards the indexes used below: two prompts with frames, else one.
    QCOMPARE(p.asked.size(), frames ? 2 : 1);
    if (frames) {
        QCOMPARE(p.asked[0].icon, Prompt::Information);
        QCOMPARE(p.asked[0].buttons, Prompt::OkOnly);
        QCOMPARE(p.asked[0].title, QStringLiteral("Tessarin"));
    }
    QCOMPARE(p.asked.last().text,
             QStringLiteral("Cannot read remote site data (or frames being used), Do you wish to "
                            "view response?"));
    QCOMPARE(p.asked.last().icon, Prompt::Question);
    QCOMPARE(p.asked.last().buttons, Prompt::YesNo);
    // An empty response answered with Yes must still be shown: a list holding one empty string
    // differs from an empty list.
    QCOMPARE(view.shown, answer == Prompt::Yes ? QStringList{page} : QStringList{});
    // With no entries, the steps that enable copying and store the site must not run.
    QVERIFY(!view.copyEnabled);
    QVERIFY(view.recentSites.isEmpty());
    QCOMPARE(view.statuses, QStringList({"Parsing Directory Data", "Idle"}));
}

// Runs with a QCoreApplication, so no widget may be created here; the windows exist only as
// RecordingView.
QTEST_GUILESS_MAIN(tst_Parser)
#include "tst_parser.moc"
