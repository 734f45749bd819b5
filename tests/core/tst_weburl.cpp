#include "core/TransferRules.h"
#include "core/WebUrl.h"

#include <QTest>

// Links read as a browser reads them, each class of the URL rules with the request it makes.
class tst_WebUrl final : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void requestKeepsItsText();
    void requestIsWhatIsShown();
};

void tst_WebUrl::parse_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("href");    // the URL a browser makes of it
    QTest::addColumn<QString>("request"); // what is asked of the server (and shown)

    const QString dir = QStringLiteral("http://host/dir/page.htm");
    auto row = [&](const char *name, const QString &base, const QString &link, const QString &href,
                   const QString &request = QString()) {
        QTest::addRow("%s", name) << base << link << href << (request.isNull() ? href : request);
    };
    // Blanks and controls around a link go; tabs and newlines inside it are dropped.
    row("outer blanks", dir, " report.pdf ", "http://host/dir/report.pdf");
    row("outer controls", dir, QStringLiteral("\x01\x1f report.pdf\x7f"),
        "http://host/dir/report.pdf%7F");
    row("link wrapped over two lines", dir, "long\n  name.pdf",
        "http://host/dir/long%20%20name.pdf");
    row("tab inside", "", "http://example.com/foo\tbar", "http://example.com/foobar");
    row("carriage return in the host", "", "http://exa\r\nmple.com/", "http://example.com/");
    // A backslash is a slash in http(s) URLs.
    row("backslash", dir, "sub\\a.zip", "http://host/dir/sub/a.zip");
    row("backslashes after the scheme", dir, "http:\\\\other\\x.zip", "http://other/x.zip");
    row("scheme-relative", "https://host/d/", "//cdn/y.zip", "https://cdn/y.zip");
    row("scheme-relative with backslashes", dir, "\\\\cdn\\y.zip", "http://cdn/y.zip");
    row("three slashes", dir, "///other/x", "http://other/x");
    // The scheme alone: the same scheme is relative to the base, another one has a host.
    row("http:x", dir, "http:x.zip", "http://host/dir/x.zip");
    row("http:/x", dir, "http:/pub/x.zip", "http://host/pub/x.zip");
    row("http:/host/x without a base", "", "http:/other/x", "http://other/x");
    row("https:x from an http page", dir, "https:other/x", "https://other/x");
    row("scheme in capitals", dir, "HTTP://Other/Y.zip", "http://other/Y.zip");
    // Dot segments, also escaped ones.
    row("parent", dir, "../up.zip", "http://host/up.zip");
    row("above the root", dir, "../../../x", "http://host/x");
    row("dot", dir, "./a/./b", "http://host/dir/a/b");
    row("escaped dots", dir, "%2e%2E/x", "http://host/x");
    row("dots in an absolute link", dir, "http://h/a/b/../c/./d/..", "http://h/a/c/");
    row("dot-dot at the end", dir, "a/..", "http://host/dir/");
    row("query and fragment", dir, "a.zip?x=1#top", "http://host/dir/a.zip?x=1#top",
        "http://host/dir/a.zip?x=1");
    row("empty link is the page", dir, "", "http://host/dir/page.htm");
    // Hosts: lower case, a trailing dot, escapes, IPv4 number forms, IPv6, IDNA.
    row("host in capitals", "", "http://EXAMPLE.Com/", "http://example.com/");
    row("trailing dot kept", "", "http://example.com./x", "http://example.com./x");
    row("escaped host", "", "http://%65xample.com/", "http://example.com/");
    row("IPv4 hex and octal", "", "http://0x7f.0.0.01/", "http://127.0.0.1/");
    row("IPv4 one number", "", "http://2130706433/", "http://127.0.0.1/");
    row("IPv4 two parts", "", "http://127.1/", "http://127.0.0.1/");
    row("IPv6 compressed", "", "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/");
    row("IPv6 upper case", "", "http://[2001:DB8::A]:8080/", "http://[2001:db8::a]:8080/");
    row("international name", "", QStringLiteral("http://b\u00fccher.de/"),
        "http://xn--bcher-kva.de/");
    row("international name escaped", "", "http://b%C3%BCcher.de/", "http://xn--bcher-kva.de/");
    row("full-width letters", "", QStringLiteral("http://\uff27\uff4f.com/"), "http://go.com/");
    // Ports.
    row("default port dropped", "", "http://host:80/a", "http://host/a");
    row("https default port dropped", "", "https://host:443/a", "https://host/a");
    row("other port kept", "", "http://host:8080/a", "http://host:8080/a");
    row("port with leading zeros", "", "http://host:00080/a", "http://host/a");
    row("empty port", "", "http://host:/a", "http://host/a");
    // What each part escapes.
    row("space and quote in the path", dir, "a b\"c.zip", "http://host/dir/a%20b%22c.zip");
    row("non-ASCII in the path", dir, QStringLiteral("gr\u00f6\u00dfe.zip"),
        "http://host/dir/gr%C3%B6%C3%9Fe.zip");
    row("astral character", dir, QStringLiteral("\U0001F600.zip"),
        "http://host/dir/%F0%9F%98%80.zip");
    row("braces and backtick in the path", dir, "a{b}`c", "http://host/dir/a%7Bb%7D%60c");
    row("apostrophe in the query", dir, "a?it's", "http://host/dir/a?it%27s");
    row("space in the fragment", dir, "a#x y", "http://host/dir/a#x%20y", "http://host/dir/a");
    row("page's escapes kept", dir, "50%25off.zip", "http://host/dir/50%25off.zip");
    row("escaped slash kept", dir, "a%2Fb.zip", "http://host/dir/a%2Fb.zip");
    row("byte that is no UTF-8 kept", dir, "caf%E9.zip", "http://host/dir/caf%E9.zip");
    // Deliberately unlike a browser: a "%" that begins no escape is sent escaped.
    row("lone percent", dir, "50%off.zip", "http://host/dir/50%25off.zip");
    row("percent at the end", dir, "a%", "http://host/dir/a%25");
    row("percent in the query", dir, "a?%zz", "http://host/dir/a?%25zz");
    // A login stays with the URL (the engine sends it as a login, not in the request line).
    row("login", "", "http://us er:p@ss@host/", "http://us%20er:p%40ss@host/");
    row("colon in a name that is no scheme", dir, "1 of 2: a.zip",
        "http://host/dir/1%20of%202:%20a.zip");
}

void tst_WebUrl::parse()
{
    QFETCH(QString, base);
    QFETCH(QString, link);
    QFETCH(QString, href);
    QFETCH(QString, request);
    const std::optional<WebUrl> url =
        base.isEmpty() ? WebUrl::parse(link) : WebUrl::parse(link, QStringView(base));
    QVERIFY(url);
    QCOMPARE(url->href(), href);
    const RequestUrl sent = TransferRules::requestUrl(link, QUrl(base));
    QVERIFY(sent.isHttp());
    QCOMPARE(sent.text(), request);
}

void tst_WebUrl::refused_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("link");
    const QString dir = QStringLiteral("http://host/dir/");
    QTest::addRow("port too large") << ""
                                    << "http://f:999999/c";
    QTest::addRow("port just too large") << ""
                                         << "http://f:65536/c";
    QTest::addRow("port that would wrap") << ""
                                          << "http://f:4294967377/c";
    QTest::addRow("letters in the port") << ""
                                         << "http://f:8a/c";
    QTest::addRow("space in the host") << ""
                                       << "http://exa mple.com/";
    QTest::addRow("forbidden host character") << ""
                                              << "http://a<b/";
    QTest::addRow("escaped forbidden host character") << ""
                                                      << "http://a%3Cb/";
    QTest::addRow("percent left in the host") << ""
                                              << "http://a%zzb/";
    QTest::addRow("no host") << ""
                             << "http:///";
    QTest::addRow("login without a host") << ""
                                          << "http://user@/x";
    QTest::addRow("IPv4 part too large") << ""
                                         << "http://256.0.0.1/";
    QTest::addRow("IPv4 too many parts") << ""
                                         << "http://1.2.3.4.5/";
    QTest::addRow("IPv4 number too large") << ""
                                           << "http://4294967296/";
    QTest::addRow("not an IPv4 number") << ""
                                        << "http://1.2.3.09/";
    QTest::addRow("IPv6 unclosed") << ""
                                   << "http://[::1/";
    QTest::addRow("IPv6 two compressions") << ""
                                           << "http://[1::2::3]/";
    QTest::addRow("IPv6 too many pieces") << ""
                                          << "http://[1:2:3:4:5:6:7:8:9]/";
    QTest::addRow("relative without a base") << ""
                                             << "a.zip";
    QTest::addRow("mail link") << dir << "mailto:someone@host";
    QTest::addRow("script link") << dir << "javascript:go()";
    QTest::addRow("ftp") << dir << "ftp://host/a.zip";
    QTest::addRow("drive letter read as a scheme") << dir << "c:/x.zip";
}

void tst_WebUrl::refused()
{
    QFETCH(QString, base);
    QFETCH(QString, link);
    const std::optional<WebUrl> url =
        base.isEmpty() ? WebUrl::parse(link) : WebUrl::parse(link, QStringView(base));
    QVERIFY2(!url, qPrintable(url ? url->href() : QString()));
    QVERIFY(TransferRules::requestUrl(link, QUrl(base)).isEmpty());
}

void tst_WebUrl::requestKeepsItsText()
{
    // What is sent is the resolved text, where QUrl would spell it otherwise or refuse it.
    const QUrl page(QStringLiteral("http://host/dir/"));
    struct Row {
        const char *link;
        const char *sent;
        bool heldByQUrl;
    };
    for (const Row &row :
         {Row{"a%41%7a.zip", "http://host/dir/a%41%7a.zip", true},
          Row{"%2e%2E/up.zip", "http://host/up.zip", true},
          Row{"/a%2fc", "http://host/a%2fc", true},
          Row{"http://[::127.0.0.1]/x", "http://[::7f00:1]/x", true},
          Row{"http://./x", "http://./x", false}, Row{"https://xn--/", "https://xn--/", false}}) {
        const RequestUrl url = TransferRules::requestUrl(QString::fromLatin1(row.link), page);
        QVERIFY2(url.isHttp(), row.link);
        QCOMPARE(url.sentText(), QString::fromLatin1(row.sent));
        QCOMPARE(url.url().isValid(), row.heldByQUrl);
    }
    // A login is listed with the address and never sent in the request line.
    const RequestUrl login =
        TransferRules::requestUrl(QStringLiteral("http://u:p@other/%41"), page);
    QCOMPARE(login.text(), QStringLiteral("http://u:p@other/%41"));
    QCOMPARE(login.sentText(), QStringLiteral("http://other/%41"));
    QCOMPARE(login.url().userName(), QStringLiteral("u"));
}

void tst_WebUrl::requestIsWhatIsShown()
{
    // The list's URL column and the request come from the same URL: parsing the shown text
    // again gives the same URL (the shown text is a fixed point).
    const QUrl page(QStringLiteral("http://host/dir/"));
    for (const char *link : {" a b.zip", "..\\x\\y.zip", "http://[::1]:8080/%41", "//0x7f.1/x",
                             "caf%E9.zip", "a?b=c"}) {
        const RequestUrl url = TransferRules::requestUrl(QString::fromUtf8(link), page);
        const QString shown = url.text();
        QCOMPARE(TransferRules::requestUrl(shown, page).text(), shown);
        QCOMPARE(url.sentText(), shown); // no login in these
        QVERIFY(url.url().isValid());
    }
}

QTEST_GUILESS_MAIN(tst_WebUrl)
#include "tst_weburl.moc"
