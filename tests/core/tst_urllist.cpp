/*
 * Follows pasted text on its way to list entries. parse() and parseList() find the URLs in the
 * text and expand number ranges, noting the line each URL came from and the lines that gave none.
 * entriesFor() takes those URLs, with their line numbers if given, and returns entries along with
 * what it refused or had already. Results travel in lists of equal length, where one index stands
 * for one URL, so several checks compare sizes before elements.
 */
#include "core/UrlList.h"

#include <QSet>
#include <QTest>

// Slots with a _data partner run once per row of its table; the others run once and build their
// input themselves.
class tst_UrlList : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseList();
    void ranges_data();
    void ranges();
    void rangeLimit();
    void entries_data();
    void entries();
    void duplicatesAndRefusals();
    void listReadAsEachUrlAlone();
    void loginForTheRequestOnly();
};

// Line numbers count from 1, and blank lines count too. "urls" holds the text as it was written,
// apart from expanded ranges; the normal form comes later, in the entries.
void tst_UrlList::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QList<int>>("skippedLines");

    QTest::addRow("one per line, CR LF")
        << "http://h/a.zip\r\nhttps://h/b.zip\r\n"
        << QStringList{"http://h/a.zip", "https://h/b.zip"} << QList<int>{};
    QTest::addRow("lines end at a CR alone too")
        << "x\rhttp://h/a.zip\r\rfoo\n\rhttp://h/b.zip"
        << QStringList{"http://h/a.zip", "http://h/b.zip"} << QList<int>{1, 4};
    // Marks at the end of a URL belong to the sentence: the full stop after "a.zip" goes, and so
    // do both the bracket and the comma after "b.zip".
    QTest::addRow("inside a sentence, closing marks dropped")
        << "Get it at http://h/a.zip. Or (see https://h/b.zip), fine!"
        << QStringList{"http://h/a.zip", "https://h/b.zip"} << QList<int>{};
    QTest::addRow("angle brackets and quotes of a mail")
        << "<http://h/a.zip> \"https://h/b.zip\""
        << QStringList{"http://h/a.zip", "https://h/b.zip"} << QList<int>{};
    QTest::addRow("junk lines are skipped, blank lines are not")
        << "hello\n\n  \nhttp://h/a.zip\nftp://h/c.zip\nhttp://\n"
        << QStringList{"http://h/a.zip"} << QList<int>{1, 5, 6};
    QTest::addRow("scheme in capitals")
        << "HTTP://h/a.zip" << QStringList{"HTTP://h/a.zip"} << QList<int>{};
    // One line gives three URLs, in rising order and at the place where the pattern stood.
    QTest::addRow("a range expands in place")
        << "x\nhttp://h/p[8-10].jpg"
        << QStringList{"http://h/p8.jpg", "http://h/p9.jpg", "http://h/p10.jpg"} << QList<int>{1};
    // The pattern is not kept as literal text: the line gives no URL and is reported, while the
    // next line is read as usual.
    QTest::addRow("a backwards range is a skipped line")
        << "http://h/p[9-1].jpg\nhttp://h/a" << QStringList{"http://h/a"} << QList<int>{1};
    // Closing marks are dropped from the end only, and here ".zip" still follows the bracket.
    QTest::addRow("parentheses that belong to the URL stay")
        << "http://h/a_(b).zip" << QStringList{"http://h/a_(b).zip"} << QList<int>{};
}

void tst_UrlList::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, urls);
    QFETCH(QList<int>, skippedLines);
    const UrlList::Parsed parsed = UrlList::parse(text);
    QCOMPARE(parsed.urls, urls);
    // Each URL needs its line number, or later messages would point to the wrong line.
    QCOMPARE(parsed.lines.size(), parsed.urls.size());
    QList<int> lines;
    for (const UrlList::Skipped &s : parsed.skipped) {
        lines.append(s.line);
        // A skipped line always comes with a reason that can be shown.
        QVERIFY(!s.reason.isEmpty());
    }
    QCOMPARE(lines, skippedLines);
}

// Differs from parse() in trusting a line that holds nothing but a URL: marks that would end a URL
// inside a sentence are kept there.
void tst_UrlList::parseList()
{
    // A line that is one URL is taken whole; any other line is read as free text.
    const UrlList::Parsed parsed =
        UrlList::parseList(QStringLiteral("http://h/it's.txt\n  https://h/a{1}|b.\n"
                                          "see http://h/c.zip, then\nhttp://h/p[1-2].\nhttp://\n"));
    // The full stops after "b" and after the range stay, because those lines are URLs as a whole,
    // blanks in front aside. The comma after "c.zip" goes, because that line is a sentence.
    QCOMPARE(parsed.urls, (QStringList{"http://h/it's.txt", "https://h/a{1}|b.", "http://h/c.zip",
                                       "http://h/p1.", "http://h/p2."}));
    QCOMPARE(parsed.lines, (QList<int>{1, 2, 3, 4, 4}));
    QCOMPARE(parsed.skipped.size(), 1);
    QCOMPARE(parsed.skipped.at(0).line, 5);
}

// A range is two numbers joined by a dash in square brackets. A zero in front of the first number
// sets a minimum width for the numbers made from it.
void tst_UrlList::ranges_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("leading zeros kept")
        << "http://h/photo[001-003].jpg"
        << QStringList{"http://h/photo001.jpg", "http://h/photo002.jpg", "http://h/photo003.jpg"};
    // Written without a leading zero, the numbers get no padding, so 9 is not turned into "09" to
    // match 10 and 11.
    QTest::addRow("no zero: no width")
        << "http://h/[9-11]" << QStringList{"http://h/9", "http://h/10", "http://h/11"};
    // "08" asks for two digits: 9 is padded to "09", while 10 fills the width by itself.
    QTest::addRow("width grows past the pattern")
        << "http://h/[08-10]" << QStringList{"http://h/08", "http://h/09", "http://h/10"};
    // Works like nested loops with the first range outside: 1 with 3 and 4, then 2 with 3 and 4.
    // "[a-b]" holds no numbers and stays as literal text.
    QTest::addRow("two ranges, the first slowest")
        << "http://h/[1-2]/[a-b][3-4]"
        << QStringList{"http://h/1/[a-b]3", "http://h/1/[a-b]4", "http://h/2/[a-b]3",
                       "http://h/2/[a-b]4"};
    // The brackets around an IPv6 address are part of the host and must survive, otherwise the URL
    // would no longer name it.
    QTest::addRow("IPv6 host is no range")
        << "http://[::1]:8080/a" << QStringList{"http://[::1]:8080/a"};
    QTest::addRow("one number") << "http://h/[5-5]" << QStringList{"http://h/5"};
}

// A URL without a range comes back as a list of one. "why" is filled on refusal only, so it has to
// stay empty here.
void tst_UrlList::ranges()
{
    QFETCH(QString, url);
    QFETCH(QStringList, expected);
    QString why;
    QCOMPARE(UrlList::expandRanges(url, &why), expected);
    QVERIFY(why.isEmpty());
}

// A URL may expand to 10000 addresses at most. Beyond that the result is an empty list with a
// reason, not a shortened list.
void tst_UrlList::rangeLimit()
{
    QString why;
    const QStringList all = UrlList::expandRanges(QStringLiteral("http://h/[00001-10000]"), &why);
    QCOMPARE(all.size(), 10000);
    QCOMPARE(all.first(), QStringLiteral("http://h/00001"));
    QCOMPARE(all.last(), QStringLiteral("http://h/10000"));
    // 0 to 10000 is 10001 numbers, one more than allowed; the case above, 1 to 10000, meets the
    // limit exactly.
    QVERIFY(UrlList::expandRanges(QStringLiteral("http://h/[0-10000]"), &why).isEmpty());
    QVERIFY(why.contains(QStringLiteral("10000")));
    // Cleared before each further call, so that a reason left from the last refusal cannot satisfy
    // the next check.
    why.clear();
    // Two ranges within the bound each, beyond it together.
    QVERIFY(UrlList::expandRanges(QStringLiteral("http://h/[1-200]/[1-200]"), &why).isEmpty());
    // 200 times 200 is 40000, so the limit has to hold for the product and not for each range by
    // itself.
    QVERIFY(!why.isEmpty());
    why.clear();
    // The upper number fits a 64-bit integer but not a 32-bit one. It has to be refused by its
    // count, before any list of that length is built.
    QVERIFY(
        UrlList::expandRanges(QStringLiteral("http://h/[1-999999999999999999]"), &why).isEmpty());
    QVERIFY(!why.isEmpty());
}

// "text" is the decoded name to show and "link" the address to request, so the two differ wherever
// an escape is involved.
void tst_UrlList::entries_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");

    QTest::addRow("file") << "http://h/pub/a.zip" << IconKind::File << "a.zip"
                          << "http://h/pub/a.zip";
    QTest::addRow("escaped name decoded") << "http://h/pub/a%20b.zip" << IconKind::File << "a b.zip"
                                          << "http://h/pub/a%20b.zip";
    // A raw blank ends in the same kind of entry as "%20": shown as a blank, escaped in the link.
    QTest::addRow("blank escaped") << "http://h/a b.zip" << IconKind::File << "a b.zip"
                                   << "http://h/a%20b.zip";
    // The slash at the end makes it a directory. It is left out of the name but kept in the link,
    // where it still matters for resolving what the directory lists.
    QTest::addRow("directory") << "http://h/pub/sub/" << IconKind::Dir << "sub"
                               << "http://h/pub/sub/";
    QTest::addRow("page") << "http://h/pub/x.html" << IconKind::Hyperlink << "x.html"
                          << "http://h/pub/x.html";
    // "?id=3" is missing from the link too, not just from the name, so the request goes out
    // without it.
    QTest::addRow("query cut as a page's link is")
        << "http://h/get.zip?id=3" << IconKind::File << "get.zip"
        << "http://h/get.zip";
    QTest::addRow("ampersand in the path") << "http://h/a&b.zip" << IconKind::File << "a&b.zip"
                                           << "http://h/a&b.zip";
    // The dot is still there at this stage; TransferRules::localPath() replaces it when the path
    // on disk is formed.
    QTest::addRow("leading dot kept in the name, stored as _ later")
        << "http://h/.bashrc" << IconKind::File << ".bashrc"
        << "http://h/.bashrc";
}

void tst_UrlList::entries()
{
    QFETCH(QString, url);
    QFETCH(QString, icon);
    QFETCH(QString, text);
    QFETCH(QString, link);
    const UrlList::Listed listed = UrlList::entriesFor({url});
    QCOMPARE(listed.skipped.size(), 0);
    // Checked before the at(0) calls below, which need an element to exist. A failed QCOMPARE
    // returns from the slot.
    QCOMPARE(listed.entries.size(), 1);
    QCOMPARE(listed.entries.at(0).icon, icon);
    QCOMPARE(listed.entries.at(0).text, text);
    QCOMPARE(listed.entries.at(0).link, link);
    // The key is absolute too: the entry joins a list of any page.
    QVERIFY(listed.entries.at(0).key.startsWith(QLatin1String("http://h/")));
}

// Runs both stages in a row. parse() lets the repeated URL and the .cgi pass, and entriesFor()
// turns them down; because it is given parsed.lines, it can name their lines in the pasted text.
void tst_UrlList::duplicatesAndRefusals()
{
    const UrlList::Parsed parsed = UrlList::parse(
        QStringLiteral("http://h/a.zip\nhttp://h/a.zip\nhttp://h/run.cgi\nhttp://h/b[1-2].zip"));
    const UrlList::Listed listed = UrlList::entriesFor(parsed.urls, parsed.lines);
    QStringList texts;
    for (const RemoteEntry &e : listed.entries)
        texts.append(e.text);
    QCOMPARE(texts, (QStringList{"a.zip", "b1.zip", "b2.zip"}));
    QCOMPARE(listed.skipped.size(), 2);
    QCOMPARE(listed.skipped.at(0).line, 2);
    QCOMPARE(listed.skipped.at(1).line, 3);
}

// A long list is read in runs of one directory's URLs, by several threads: whatever runs and
// parts it falls into, it gives what each URL gives on its own, in order, a URL given again
// noted once (also when the first is in another part).
void tst_UrlList::listReadAsEachUrlAlone()
{
    QStringList urls;
    for (int i = 0; i < 1500; ++i) // more than one run holds, read in parts
        urls << QStringLiteral("http://h/pub/f%1.dat").arg(i);
    urls << "http://h/pub/f7.dat"         // again, inside no run of its own
         << "http://h/pub/sub/"           // a directory
         << "http://h/pub/x.html"         // a page
         << "http://h/pub/run.cgi"        // no entry at all
         << "http://h/pub/a%20b.zip"      // escaped
         << "http://h/pub/g.zip?x=1"      // a query
         << "http://h/pub/.hidden"        // a dot segment
         << "http://h/pub/../up.zip"      // another directory by its dots
         << "http://h/other/o.zip"        // another directory
         << "http://h/pub/back.zip"       // back to the first
         << "http://h/pub/back.zip"       // twice in a row
         << "https://h/pub/f1.dat"        // another scheme
         << "http://h/pub/hrefs.zip"      // the link marker in the name
         << "http://bob@h/pub/login.zip"; // a login
    QList<int> lines;
    for (int i = 0; i < urls.size(); ++i)
        lines << i + 10;
    const UrlList::Listed all = UrlList::entriesFor(urls, lines);

    // The expected result is put together from calls with a single URL each, which cannot depend
    // on how a long list is divided.
    UrlList::Listed expected;
    // A call with one URL cannot see a repeat, so the keys met so far are remembered here, across
    // the whole list.
    QSet<QString> keys;
    for (int i = 0; i < urls.size(); ++i) {
        const UrlList::Listed alone = UrlList::entriesFor({urls.at(i)}, {lines.at(i)});
        for (const UrlList::Skipped &s : alone.skipped)
            expected.skipped << s;
        for (int k = 0; k < alone.entries.size(); ++k) {
            if (keys.contains(alone.entries.at(k).key)) {
                // The note for a repeat carries the line of the later URL and its text without the
                // login, as the key is also free of it.
                expected.skipped << UrlList::Skipped{lines.at(i),
                                                     QString(urls.at(i)).remove("bob@"),
                                                     QStringLiteral("listed already"), true};
                continue;
            }
            keys.insert(alone.entries.at(k).key);
            // The three lists grow together, so one index keeps meaning the same URL in all of
            // them.
            expected.entries << alone.entries.at(k);
            expected.lines << alone.lines.at(k);
            expected.urls << alone.urls.at(k);
        }
    }
    // Compared first, because the loop below reads both lists with the same index.
    QCOMPARE(all.entries.size(), expected.entries.size());
    for (int i = 0; i < all.entries.size(); ++i) {
        const RemoteEntry &a = all.entries.at(i);
        const RemoteEntry &e = expected.entries.at(i);
        QCOMPARE(a.key, e.key);
        QCOMPARE(a.text, e.text);
        QCOMPARE(a.icon, e.icon);
        QCOMPARE(a.link, e.link);
        QCOMPARE(all.urls.at(i).text(), expected.urls.at(i).text());
        // The text and the QUrl are compared separately, since a RequestUrl offers both and one
        // could be right while the other is not.
        QCOMPARE(all.urls.at(i).url(), expected.urls.at(i).url());
    }
    QCOMPARE(all.lines, expected.lines);
    QCOMPARE(all.skipped.size(), expected.skipped.size());
    for (int i = 0; i < all.skipped.size(); ++i) {
        QCOMPARE(all.skipped.at(i).line, expected.skipped.at(i).line);
        QCOMPARE(all.skipped.at(i).text, expected.skipped.at(i).text);
        QCOMPARE(all.skipped.at(i).reason, expected.skipped.at(i).reason);
        QCOMPARE(all.skipped.at(i).duplicate, expected.skipped.at(i).duplicate);
    }
    // Guards against both sides agreeing on too little: f7.dat and back.zip are repeats and
    // run.cgi is refused, which makes three.
    QVERIFY(all.skipped.size() >= 3); // the repeats and the .cgi
}

// Four URLs with an "@": two with a login in front of the host, two with the sign in the path.
void tst_UrlList::loginForTheRequestOnly()
{
    // The key is what the list shows and the log names; the link is what is requested.
    const UrlList::Listed listed = UrlList::entriesFor(
        {QStringLiteral("http://bob:s3cret@h/pub/a.zip"), QStringLiteral("http://bob@h:8080/b/"),
         QStringLiteral("http://h/c@d.zip"), QStringLiteral("http://h\\c@d.zip")});
    QCOMPARE(listed.entries.size(), 4);
    QCOMPARE(listed.entries.at(0).key, QStringLiteral("http://h/pub/a.zip"));
    // The login has to remain in the link, because the request is made from it.
    QVERIFY2(listed.entries.at(0).link.startsWith(QLatin1String("http://bob:s3cret@h/")),
             qPrintable(listed.entries.at(0).link));
    // Only the login is removed from the key; the port behind the host stays.
    QVERIFY2(listed.entries.at(1).key.startsWith(QLatin1String("http://h:8080/b")),
             qPrintable(listed.entries.at(1).key));
    // An "@" in the path is no login, nor after a backslash, which ends the host as a slash
    // does: shown with the host it is requested from, not "d.zip".
    QCOMPARE(listed.entries.at(2).key, QStringLiteral("http://h/c@d.zip"));
    // The key keeps the backslash as it was pasted, while the link has it turned into the slash it
    // stands for.
    QCOMPARE(listed.entries.at(3).key, QStringLiteral("http://h\\c@d.zip"));
    QCOMPARE(listed.entries.at(3).link, QStringLiteral("http://h/c@d.zip"));
}

// No window or display is needed, as a QCoreApplication is enough for these tests.
QTEST_GUILESS_MAIN(tst_UrlList)
#include "tst_urllist.moc"
