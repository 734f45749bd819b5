/*
 * Pins down how a link on a page becomes a request URL, how a decoded name becomes a local path or
 * is refused, and which free name a rename picks. A slot ending in _data fills a table, and Qt
 * Test then runs the slot without that ending once per row, where QFETCH reads the columns back by
 * name. The functions under test are called without an object, so rows hand nothing on to one
 * another. Slots that need real files build them in a QTemporaryDir of their own, which is deleted
 * when the slot returns.
 */
#include "core/ErrorTrap.h"
#include "core/RemoteName.h"
#include "core/TransferRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test finds the tests through the meta-object: private slots run in the order declared here,
// and a function that is not declared as one never runs. A _data slot is tied to its test by name
// alone, so the two have to be renamed together.
class tst_TransferRules : public QObject
{
    Q_OBJECT

private slots:
    void requestUrl_data();
    void requestUrl();
    void localPath_data();
    void localPath();
    void refusedNames_data();
    void refusedNames();
    void policy_data();
    void policy();
    void renamedPath_data();
    void renamedPath();
    void freeRenamedPath_data();
    void freeRenamedPath();
    void exists_data();
    void exists();
    void transferable();
};

// Rows give the page the link stands on, the link as written, and the exact text to request. The
// link is resolved against the page as RFC 3986 describes, then made fit to send without undoing
// escapes it already has.
void tst_TransferRules::requestUrl_data()
{
    // Columns come before the first row, and the values of a row follow their order and type. A
    // plain literal is stored as a QString, so it fits these columns. addRow() reads its name as a
    // printf format, so a percent sign in a row name would have to be doubled.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString dir = QStringLiteral("http://host/dir/");
    QTest::addRow("absolute key unchanged") << dir << "http://host/x/y.zip"
                                            << "http://host/x/y.zip";
    // A scheme is the same in either case; the result has it in small letters, so two spellings
    // give one text.
    QTest::addRow("scheme in capitals") << dir << "HTTP://host/y.zip"
                                        << "http://host/y.zip";
    QTest::addRow("https key") << dir << "https://other:8443/a.zip"
                               << "https://other:8443/a.zip";
    // A leading slash replaces the whole path of the page: "/dir/" drops out and only scheme and
    // host remain.
    QTest::addRow("root-relative") << dir << "/pub/y.zip"
                                   << "http://host/pub/y.zip";
    QTest::addRow("relative with directory") << dir << "sub/y.zip"
                                             << "http://host/dir/sub/y.zip";
    QTest::addRow("plain name") << dir << "y.zip"
                                << "http://host/dir/y.zip";
    // "/dir/" joined with "../up.zip" is "/dir/../up.zip", and the dots take "dir" away before the
    // text is made.
    QTest::addRow("parent directory") << dir << "../up.zip"
                                      << "http://host/up.zip";
    // Resolved as a browser does: the last segment of a page URL is a document.
    QTest::addRow("page without slash") << "http://host/dir"
                                        << "y.zip"
                                        << "http://host/y.zip";
    QTest::addRow("page with document") << "http://host/dir/index.html"
                                        << "y.zip"
                                        << "http://host/dir/y.zip";
    QTest::addRow("page reached by a link, root key") << "http://host/a/b/page.htm"
                                                      << "/pub/y.zip"
                                                      << "http://host/pub/y.zip";
    // Only "page.htm" is cut from the page, so "/a/b/" is what "c/y.zip" is added to.
    QTest::addRow("page reached by a link, relative key") << "http://host/a/b/page.htm"
                                                          << "c/y.zip"
                                                          << "http://host/a/b/c/y.zip";
    QTest::addRow("page with port") << "http://host:8080/d/"
                                    << "y.zip"
                                    << "http://host:8080/d/y.zip";
    // Two slashes begin a host, so the page gives nothing but its scheme. The page is https here
    // to show that the scheme is taken from it and not assumed to be http.
    QTest::addRow("scheme-relative") << "https://host/d/"
                                     << "//cdn/y.zip"
                                     << "https://cdn/y.zip";
    // The literal holds a single backslash, which counts as a slash in a link. localPath() treats
    // the same character differently: there it is part of the name.
    QTest::addRow("backslashes") << dir << "sub\\y.zip"
                                 << "http://host/dir/sub/y.zip";
    // A character that cannot stand in a URL is escaped.
    QTest::addRow("space") << dir << "my file.zip"
                           << "http://host/dir/my%20file.zip";
    // "%of" is no escape, since "o" is no hex digit, so the percent sign stands for itself and
    // becomes "%25". In the next row "%25" is an escape already, and escaping it again would give
    // "%2525".
    QTest::addRow("percent") << dir << "50%off.zip"
                             << "http://host/dir/50%25off.zip";
    // The link's own escapes are passed on as they stand.
    QTest::addRow("escaped percent kept") << dir << "50%25off.zip"
                                          << "http://host/dir/50%25off.zip";
    // E9 on its own is not valid UTF-8. Decoding it to text and encoding it again could not give
    // the same byte back, so the escape has to pass through untouched.
    QTest::addRow("byte that is no UTF-8 kept") << dir << "caf%E9.zip"
                                                << "http://host/dir/caf%E9.zip";
    // Decoded, this would be "a/b.zip", a file in another directory.
    QTest::addRow("escaped slash kept") << dir << "a%2Fb.zip"
                                        << "http://host/dir/a%2Fb.zip";
    // The character is two UTF-16 units in a QString but one code point, so it has to be encoded
    // as a pair: four UTF-8 bytes, F0 9F 98 80.
    QTest::addRow("astral character")
        << dir << QStringLiteral("\U0001F600.zip") << "http://host/dir/%F0%9F%98%80.zip";
    // A link reaches here as the page wrote it: "#" begins its fragment (never sent) and
    // "?" its query, as in a browser. (The page scan has cut both off already.)
    QTest::addRow("hash") << dir << "a#1.zip"
                          << "http://host/dir/a";
    QTest::addRow("question mark") << dir << "why?.zip"
                                   << "http://host/dir/why?.zip";
    QTest::addRow("non-ASCII") << dir << QStringLiteral("größe.zip")
                               << "http://host/dir/gr%C3%B6%C3%9Fe.zip";
    // An absolute link gets the same treatment as a relative one: the blank is escaped and the
    // text from "#" on is cut.
    QTest::addRow("absolute key with space and hash") << dir << "http://other/a b#c.zip"
                                                      << "http://other/a%20b";
    // A scheme starts with a letter and holds no blanks, so "1 of 2" cannot be one and the whole
    // text is a relative name. Taken for a scheme, it would leave the page out of the result.
    QTest::addRow("colon in a name that is no scheme") << dir << "1 of 2: a.zip"
                                                       << "http://host/dir/1%20of%202:%20a.zip";
    // Decoded, the "?" would start a query and the server would be asked for "what".
    QTest::addRow("escaped question mark kept") << dir << "what%3F.bin"
                                                << "http://host/dir/what%3F.bin";
    QTest::addRow("escaped plus kept") << dir << "plus%2Bsign.txt"
                                       << "http://host/dir/plus%2Bsign.txt";
    // A bare plus and "%2B" are not exchanged for one another in either direction; each goes out
    // as it came in.
    QTest::addRow("plus kept") << dir << "plus+sign.txt"
                               << "http://host/dir/plus+sign.txt";
    QTest::addRow("escaped semicolon kept") << dir << "a%3Bb.txt"
                                            << "http://host/dir/a%3Bb.txt";
    // The URL's own normal form (RFC 3986), the same URL for every server: an escaped
    // letter, digit or "-._~" is the character itself, and hex digits are capitals.
    // A link's own escapes are sent as written, as a browser sends them.
    QTest::addRow("escaped letter") << dir << "%41b.zip"
                                    << "http://host/dir/%41b.zip";
    QTest::addRow("lower-case hex digits") << dir << "what%3f.bin"
                                           << "http://host/dir/what%3f.bin";
    // Without "./" the text before the colon would read as a scheme named "colon". The "./" is
    // resolved away and the colon stays in the path.
    QTest::addRow("colon after ./") << dir << "./colon:name.txt"
                                    << "http://host/dir/colon:name.txt";
}

// Checks both forms a RequestUrl offers, the text and the QUrl. The link is the first argument and
// the page the second, the reverse of the column order.
void tst_TransferRules::requestUrl()
{
    QFETCH(QString, page);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const RequestUrl url = TransferRules::requestUrl(key, QUrl(page));
    QVERIFY(url.isHttp());
    QCOMPARE(url.text(), expected);
    // What the program keeps of it per server is the same address.
    QVERIFY2(url.url().isValid(), qPrintable(url.url().errorString()));
    // Parsing the text again must give an equal QUrl, so a row also fails when the text is right
    // but the QUrl beside it names something else.
    QCOMPARE(QUrl(url.text()), url.url());
}

// The text is a name that has been decoded already. What can be stored is joined to the directory
// with exactly one separator; names that cannot be are listed in refusedNames_data().
void tst_TransferRules::localPath_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addRow("plain") << "/tmp/d"
                           << "y.zip"
                           << "/tmp/d/y.zip";
    QTest::addRow("directory ends with separator") << "/tmp/d/"
                                                   << "y.zip"
                                                   << "/tmp/d/y.zip";
    // The root is itself a separator, so adding another would give "//y.zip".
    QTest::addRow("root directory") << "/"
                                    << "y.zip"
                                    << "/y.zip";
    QTest::addRow("backslash is part of the name") << "/tmp/d"
                                                   << "a\\b.zip"
                                                   << "/tmp/d/a\\b.zip";
    QTest::addRow("spaces kept") << "/tmp/d"
                                 << "my file.zip"
                                 << "/tmp/d/my file.zip";
    // "#", "?" and "%" have no URL meaning any more at this point. Cutting at them or decoding a
    // second time would store the file under a wrong name.
    QTest::addRow("every character of a decoded name") << "/tmp/d"
                                                       << "C# 100% what?;&+=.txt"
                                                       << "/tmp/d/C# 100% what?;&+=.txt";
    // No page creates a hidden file.
    QTest::addRow("leading dot") << "/tmp/d"
                                 << ".bashrc"
                                 << "/tmp/d/_bashrc";
    // Only the first dot is replaced: "..." becomes "_" followed by "..". Three dots are an
    // ordinary name, unlike "." and "..", which are refused outright.
    QTest::addRow("leading dots") << "/tmp/d"
                                  << "..."
                                  << "/tmp/d/_..";
    QTest::addRow("dot inside kept") << "/tmp/d"
                                     << "a.b.c"
                                     << "/tmp/d/a.b.c";
}

// Compares the returned string; no directory is created for it. A refusal would arrive as a
// TrapError, which nothing here catches, so such a row cannot pass.
void tst_TransferRules::localPath()
{
    QFETCH(QString, directory);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TransferRules::localPath(directory, text), expected);
}

// Names that must raise an error and not be repaired: those that leave no file name, those that
// would lead to another directory, and those with characters that do not belong in a name.
void tst_TransferRules::refusedNames_data()
{
    QTest::addColumn<QString>("text");
    // Joined to the directory, an empty name would be the directory itself.
    QTest::addRow("empty") << "";
    QTest::addRow("ends with slash") << "dir/";
    QTest::addRow("dot") << ".";
    QTest::addRow("dot dot") << "..";
    QTest::addRow("dot dot after a path") << "a/..";
    // A "/" can only come from an escaped one: the name is no file name.
    QTest::addRow("slash") << "a/b.zip";
    QTest::addRow("dots hidden in a path") << "../../etc/passwd";
    // Put together from parts because a plain literal given to a row ends at its first NUL and
    // would arrive as just "a".
    QTest::addRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    QTest::addRow("newline") << "new\nline.bin";
    QTest::addRow("carriage return") << "a\rb";
    QTest::addRow("tab") << "a\tb";
    // 1B starts a terminal control sequence, here one that sets a colour, so printing such a name
    // could change the terminal. The hex escape in the literal ends at "[", which is no hex digit.
    QTest::addRow("escape character") << "red\x1b[31m.txt";
    // 7F lies above the printable ASCII characters, so a test for values below 20 hex does not
    // catch it.
    QTest::addRow("delete character") << "a\x7f";
    QTest::addRow("control character first") << "\x01.txt";
    // The C1 controls run from U+0080 to U+009F. This row lies inside that range and the next one
    // on its upper bound.
    QTest::addRow("C1 control") << QStringLiteral("a\u0085b.txt");
    QTest::addRow("C1 control, last of them") << QStringLiteral("a\u009fb.txt");
    QTest::addRow("lone high surrogate")
        << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b.txt");
    QTest::addRow("lone low surrogate")
        << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b.txt");
    // Both halves are there, but the low one (DE00) comes first. A check that only counts halves
    // would let it through; in the order D83D DE00 they are one valid character.
    QTest::addRow("pair the wrong way round")
        << QString(QChar(0xDE00)) + QChar(0xD83D) + QStringLiteral(".txt");
}

// A row passes only if localPath() throws a TrapError with the number for a bad file name.
void tst_TransferRules::refusedNames()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    try {
        TransferRules::localPath(dir.path(), text);
        // Reached only when nothing was thrown. It records the failure and returns, so the handler
        // below does not take it for the expected error.
        QFAIL("the name was accepted");
    } catch (const TrapError &e) {
        QCOMPARE(e.number(), int(ErrNo::BadFileName));
        // The description names the name, but no control character reaches a box or a log.
        QVERIFY(!RemoteName::hasControl(e.description()));
    }
}

// Covers the four combinations of the two flags. Skip outranks overwrite: with both set the file
// on disk is left alone, the choice that loses nothing. With neither set the answer is a rename.
void tst_TransferRules::policy_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("expected");
    QTest::addRow("skip wins") << true << true << int(TransferRules::Policy::Skip);
    QTest::addRow("skip") << true << false << int(TransferRules::Policy::Skip);
    QTest::addRow("overwrite") << false << true << int(TransferRules::Policy::Overwrite);
    QTest::addRow("rename") << false << false << int(TransferRules::Policy::Rename);
}

void tst_TransferRules::policy()
{
    QFETCH(bool, skip);
    QFETCH(bool, overwrite);
    QFETCH(int, expected);
    QCOMPARE(int(TransferRules::policy(skip, overwrite)), expected);
}

// The last character of the path gives way to "_", whatever it was: "index.html" becomes
// "index.htm_".
void tst_TransferRules::renamedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::addRow("html") << "/d/index.html"
                          << "/d/index.htm_";
    QTest::addRow("zip") << "/d/setup.zip"
                         << "/d/setup.zi_";
    // A name that ends in "_" already maps to itself, so this function alone cannot promise a new
    // name. freeRenamedPath() adds the number that does.
    QTest::addRow("renamed again") << "/d/a.tx_"
                                   << "/d/a.tx_";
    // The last character takes two UTF-16 units. Both have to go, since removing one would leave
    // half a pair in the name, which localPath() refuses.
    QTest::addRow("surrogate pair") << QStringLiteral("/d/a\U0001F600") << "/d/a_";
}

void tst_TransferRules::renamedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(TransferRules::renamedPath(path), expected);
}

// The plain renamed path is tried first, then numbers from 2 upward, placed before the last
// extension. The files in "present" decide how far the count goes.
void tst_TransferRules::freeRenamedPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("present"); // files already in the directory
    QTest::addColumn<QString>("expected");
    QTest::addRow("free") << "v.txt" << QStringList{"v.txt"} << "v.tx_";
    QTest::addRow("renamed name taken") << "v.txt" << QStringList{"v.txt", "v.tx_"} << "v (2).tx_";
    // "v.tx_", "v (2).tx_" and "v (3).tx_" are all taken, so 4 is the first number left.
    QTest::addRow("several taken")
        << "v.txt" << QStringList{"v.txt", "v.tx_", "v (2).tx_", "v (3).tx_"} << "v (4).tx_";
    // The search stops at the first free name and does not continue after the highest number: 2 is
    // free although 3 is taken.
    QTest::addRow("a gap is used")
        << "v.txt" << QStringList{"v.txt", "v.tx_", "v (3).tx_"} << "v (2).tx_";
    // "READM_" has no dot to put the number in front of, so the number goes to the end.
    QTest::addRow("no extension") << "README" << QStringList{"README", "READM_"} << "READM_ (2)";
    // Only the last dot counts: "a.tar.g_" splits into "a.tar" and ".g_", and the number goes
    // between them.
    QTest::addRow("two extensions")
        << "a.tar.gz" << QStringList{"a.tar.gz", "a.tar.g_"} << "a.tar (2).g_";
    // The slash at the end tells the test to create a directory. A directory occupies the name
    // just as a file does.
    QTest::addRow("a directory of that name")
        << "d.txt" << QStringList{"d.txt", "d.tx_/"} << "d (2).tx_";
}

// The rename never lands on something that is there: the scenario of a file copied again
// and again while the server's copy changes, and of an unrelated local file named *.xx_.
void tst_TransferRules::freeRenamedPath()
{
    QFETCH(QString, name);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir there(dir.path());
    // as_const keeps the range loop from detaching the shared list, which would copy it.
    for (const QString &p : std::as_const(present)) {
        if (p.endsWith(QLatin1Char('/'))) {
            QVERIFY(there.mkdir(p.chopped(1)));
        } else {
            QFile f(there.filePath(p));
            // Opening for writing creates the file, empty. It is closed when f goes out of scope,
            // before the search looks at the directory.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    // The search learns what is taken only through the function passed in: here the real check on
    // disk, below a lambda that needs no files.
    const QString got = TransferRules::freeRenamedPath(there.filePath(name), TransferRules::exists);
    QCOMPARE(got, there.filePath(expected));

    // A directory whose own name holds a "." is not taken for the extension.
    const QString inDotted =
        TransferRules::freeRenamedPath(QStringLiteral("/x/a.b/c"), [](const QString &p) {
            return p == QLatin1String("/x/a.b/_");
        });
    // "c" is renamed to "_", which the lambda reports as taken. The file name has no dot, so the
    // number goes to the end; looking for a dot in the whole path would give "/x/a (2).b/_".
    QCOMPARE(inDotted, QStringLiteral("/x/a.b/_ (2)"));
}

// "kind" picks the branch in exists() that prepares the path. A kind without a branch prepares
// nothing, as "none" does, so a new row needs a branch with the same spelling.
void tst_TransferRules::exists_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("expected");
    QTest::addRow("nothing") << "none" << false;
    QTest::addRow("a file") << "file" << true;
    QTest::addRow("a directory") << "directory" << true;
    QTest::addRow("a link to a file") << "link" << true;
    // A check that follows links, as QFile::exists() does, would answer false here and the name
    // would be taken for free.
    QTest::addRow("a link that points nowhere") << "dangling" << true;
    // A path that goes through a regular file cannot exist, and the answer has to be a plain
    // false.
    QTest::addRow("a name below a file") << "below file" << false;
}

// The existing-file policy meets anything of the name, also a link to nothing.
void tst_TransferRules::exists()
{
    QFETCH(QString, kind);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir there(dir.path());
    QString path = there.filePath(QStringLiteral("name"));
    // Created for every row, since it serves as the target of the link and as the file that stands
    // where a directory would have to be.
    QFile other(there.filePath(QStringLiteral("other")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    if (kind == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(there.mkdir(QStringLiteral("name")));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(other.fileName(), path));
    } else if (kind == QLatin1String("dangling")) {
        // "gone" is never created, so the link exists while its target does not.
        QVERIFY(QFile::link(there.filePath(QStringLiteral("gone")), path));
    } else if (kind == QLatin1String("below file")) {
        path = other.fileName() + QStringLiteral("/name");
    }
    QCOMPARE(TransferRules::exists(path), expected);
    // No path at all is answered with false as well.
    QCOMPARE(TransferRules::exists(QString()), false);
}

// Two entries of seven count, "a.zip" and "e.zip": both have the file icon and true in the last
// field. "b.zip" fails by that field alone, the others by their icon.
void tst_TransferRules::transferable()
{
    const QList<RemoteEntry> entries{
        {QStringLiteral("a.zip"), QStringLiteral("a.zip"), IconKind::File, true},
        {QStringLiteral("b.zip"), QStringLiteral("b.zip"), IconKind::File, false},
        {QStringLiteral("d/"), QStringLiteral("d/"), IconKind::Dir, true},
        {QStringLiteral("p.htm"), QStringLiteral("p.htm"), IconKind::Hyperlink, true},
        {QStringLiteral("r"), QStringLiteral("r"), IconKind::Root, true},
        {QStringLiteral("c.zip"), QStringLiteral("c.zip"), QStringLiteral("icon_file"), true},
        {QStringLiteral("e.zip"), QStringLiteral("e.zip"), IconKind::File, true},
    };
    QCOMPARE(TransferRules::transferableCount(entries), 2);
    QVERIFY(TransferRules::isTransferable(entries[0]));
    QVERIFY(!TransferRules::isTransferable(entries[5])); // the kind is compared exactly

    // No 16-bit limit on the count.
    const QList<RemoteEntry> many(40000, entries[0]);
    // 40000 lies above 32767, the largest signed 16-bit number, so a count kept in such a type
    // would come out wrong.
    QCOMPARE(TransferRules::transferableCount(many), 40000);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_TransferRules)
#include "tst_transferrules.moc"
