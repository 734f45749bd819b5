/*
 * Runs Content-Disposition field values through fileName() and localName() and compares both
 * results with the expected ones. names_data() fills a table with the raw field, the decoded name
 * and the name to store under, and Qt Test then calls names() once for each row. The rows share no
 * state, so a row can be added, moved or dropped alone. A row with a name but an empty local
 * column pins a refusal: the field was decoded, yet nothing may be stored under that name.
 */
#include "core/ContentDisposition.h"

#include <QtTest>

// The name a server gives a file in its Content-Disposition field, and the local name it
// is stored under.
class tst_ContentDisposition final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the table for names() comes from the slot called
    // names_data(), so they must be renamed together.
    void names_data();
    void names();
};

void tst_ContentDisposition::names_data()
{
    // The order and types here must match the << chain of every row, while names() fetches the
    // columns by these names. A plain string literal in a row is stored as a QString.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("name");  // fileName()
    QTest::addColumn<QString>("local"); // localName(); empty: refused or none

    const QString euro = QStringLiteral("\u20AC rates.csv");
    // Plain and quoted.
    QTest::addRow("token") << QByteArray("attachment; filename=report-2026.pdf")
                           << "report-2026.pdf"
                           << "report-2026.pdf";
    QTest::addRow("quoted") << QByteArray("attachment; filename=\"report 2026.pdf\"")
                            << "report 2026.pdf"
                            << "report 2026.pdf";
    // The backslashes are part of the field. Inside quotes \" stands for a quote mark and the
    // semicolon does not end the value, so size=3 is the next parameter.
    QTest::addRow("quoted with escapes and a semicolon")
        << QByteArray(R"(attachment; filename="a \"quoted\"; name.txt"; size=3)")
        << "a \"quoted\"; name.txt"
        << "a \"quoted\"; name.txt";
    QTest::addRow("parameter names in any case, blanks around =")
        << QByteArray("Attachment ; FileName = \"x.bin\"") << "x.bin"
        << "x.bin";
    QTest::addRow("inline counts too")
        << QByteArray("inline; filename=\"page.html\"") << "page.html"
        << "page.html";
    QTest::addRow("no disposition type") << QByteArray("filename=\"bare.txt\"") << "bare.txt"
                                         << "bare.txt";
    // The inner blank stays and the one before the semicolon goes: "my file.pdf " becomes "my
    // file.pdf".
    QTest::addRow("unquoted with blanks, up to ;")
        << QByteArray("attachment; filename=my file.pdf ; creation-date=x") << "my file.pdf"
        << "my file.pdf";
    QTest::addRow("raw utf-8 bytes")
        << QByteArray("attachment; filename=\"caf\xC3\xA9.txt\"") << QStringLiteral("caf\u00E9.txt")
        << QStringLiteral("caf\u00E9.txt");
    // E9 followed by a dot is not valid UTF-8, so the bytes are read one by one and E9 becomes
    // U+00E9.
    QTest::addRow("raw latin-1 bytes")
        << QByteArray("attachment; filename=\"caf\xE9.txt\"") << QStringLiteral("caf\u00E9.txt")
        << QStringLiteral("caf\u00E9.txt");
    // Percent escapes are decoded in filename* only; here %20 is three ordinary characters.
    QTest::addRow("percent escapes of filename stay")
        << QByteArray("attachment; filename=\"a%20b.txt\"") << "a%20b.txt"
        << "a%20b.txt";

    // filename*.
    QTest::addRow("filename* utf-8")
        << QByteArray("attachment; filename*=UTF-8''%E2%82%AC%20rates.csv") << euro << euro;
    // The part between the two apostrophes is a language tag and is skipped. E2 82 AC is the UTF-8
    // form of U+20AC.
    QTest::addRow("filename* charset in lower case, with a language")
        << QByteArray("attachment; filename*=utf-8'en'%E2%82%AC%20rates.csv") << euro << euro;
    QTest::addRow("filename* iso-8859-1")
        << QByteArray("attachment; filename*=iso-8859-1''caf%E9.txt")
        << QStringLiteral("caf\u00E9.txt") << QStringLiteral("caf\u00E9.txt");
    QTest::addRow("both: filename* wins, after")
        << QByteArray("attachment; filename=\"rates.csv\"; filename*=UTF-8''%E2%82%AC%20rates.csv")
        << euro << euro;
    QTest::addRow("both: filename* wins, before")
        << QByteArray("attachment; filename*=UTF-8''%E2%82%AC%20rates.csv; filename=\"rates.csv\"")
        << euro << euro;
    // A charset that is not known drops the whole filename* value instead of guessing at its
    // bytes.
    QTest::addRow("both: unknown charset, filename used")
        << QByteArray("attachment; filename*=KOI8-R''%F0%D2; filename=\"fallback.txt\"")
        << "fallback.txt"
        << "fallback.txt";
    QTest::addRow("both: filename* not utf-8, filename used")
        << QByteArray("attachment; filename*=UTF-8''%FF%FE.txt; filename=\"fallback.txt\"")
        << "fallback.txt"
        << "fallback.txt";
    QTest::addRow("both: filename* empty, filename used")
        << QByteArray("attachment; filename*=UTF-8''; filename=\"fallback.txt\"") << "fallback.txt"
        << "fallback.txt";
    QTest::addRow("filename* quoted, read all the same")
        << QByteArray("attachment; filename*=\"UTF-8''q%C3%BC.txt\"")
        << QStringLiteral("q\u00FC.txt") << QStringLiteral("q\u00FC.txt");
    QTest::addRow("first of two filename parameters")
        << QByteArray("attachment; filename=one.txt; filename=two.txt") << "one.txt"
        << "one.txt";

    // Path parts: the last segment only, "/" and "\" alike.
    QTest::addRow("unix path") << QByteArray("attachment; filename=\"/etc/cron.d/job\"") << "job"
                               << "job";
    // Unescaping comes before the path is cut: each doubled backslash becomes one, giving
    // C:\Users\x\report.pdf, and the last segment is left.
    QTest::addRow("windows path") << QByteArray(
                                         R"(attachment; filename="C:\\Users\\x\\report.pdf")")
                                  << "report.pdf"
                                  << "report.pdf";
    // Two steps show here: cutting the path leaves .bashrc, then localName() turns the leading dot
    // into an underscore.
    QTest::addRow("climbing path")
        << QByteArray("attachment; filename=\"../../../.bashrc\"") << ".bashrc"
        << "_bashrc";
    // The percent escapes must be decoded before the path is cut, or %2F would slip past the
    // search for separators.
    QTest::addRow("escaped slashes in filename*")
        << QByteArray("attachment; filename*=UTF-8''..%2F..%2Fevil.sh") << "evil.sh"
        << "evil.sh";
    QTest::addRow("escaped backslashes in filename*")
        << QByteArray("attachment; filename*=UTF-8''..%5C..%5Cevil.bat") << "evil.bat"
        << "evil.bat";
    // Nothing follows the last separator, so there is no name; the segment before it is not used
    // instead.
    QTest::addRow("path ending in a separator") << QByteArray("attachment; filename=\"dir/\"") << ""
                                                << "";

    // Refused by the rules of every local name.
    QTest::addRow("dot dot") << QByteArray("attachment; filename=\"..\"") << ".."
                             << "";
    // fileName() still reports the two dots; the refusal belongs to localName() alone.
    QTest::addRow("dot dot from filename*")
        << QByteArray("attachment; filename*=UTF-8''%2E%2E") << ".."
        << "";
    QTest::addRow("dot") << QByteArray("attachment; filename=.") << "."
                         << "";
    QTest::addRow("leading dot made visible")
        << QByteArray("attachment; filename=\".hidden\"") << ".hidden"
        << "_hidden";
    // A control character refuses the whole name; it is not replaced as a leading dot is.
    QTest::addRow("control character")
        << QByteArray("attachment; filename*=UTF-8''a%0Ab.txt") << "a\nb.txt"
        << "";
    // The expected text needs its length of 7, since without it the string would end at the NUL,
    // after "a".
    QTest::addRow("nul") << QByteArray("attachment; filename*=UTF-8''a%00b.txt")
                         << QString::fromUtf8("a\0b.txt", 7) << "";
    QTest::addRow("raw control character in a token")
        << QByteArray("attachment;filename=IT839\x04\xB5(m8)2.pdf;")
        << QStringLiteral("IT839\x04\u00B5(m8)2.pdf") << "";
    // Windows-1252 assigns no character to 0x81, so it stays the control character U+0081 and the
    // name is refused.
    QTest::addRow("C1 control from iso-8859-1 refused")
        << QByteArray("attachment; filename*=ISO-8859-1''a%81b.txt") << QStringLiteral("a\u0081b.txt")
        << "";
    QTest::addRow("C1 control from utf-8 refused")
        << QByteArray("attachment; filename*=UTF-8''a%C2%85b.txt") << QStringLiteral("a\u0085b.txt")
        << "";

    // ISO-8859-1 read as Windows-1252, as browsers read it.
    QTest::addRow("iso-8859-1 0x80 is the euro sign")
        << QByteArray("attachment; filename*=ISO-8859-1''%80%20rates.csv") << euro << euro;
    // These bytes would be one euro sign in UTF-8, but the declared charset decides, so they give
    // three characters.
    QTest::addRow("iso-8859-1 0x82 is a low quote")
        << QByteArray("attachment; filename*=ISO-8859-1''%e2%82%ac")
        << QStringLiteral("\u00e2\u201a\u00ac") << QStringLiteral("\u00e2\u201a\u00ac");
    QTest::addRow("raw bytes read as Windows-1252")
        << QByteArray("attachment; filename=\"\x93q\x94.txt\"") << QStringLiteral("\u201cq\u201d.txt")
        << QStringLiteral("\u201cq\u201d.txt");

    // Bytes that are no UTF-8 never turn into U+FFFD or half a character.
    QTest::addRow("filename* with an encoded surrogate: filename used")
        << QByteArray("attachment; filename*=UTF-8''a%ED%A0%80b; filename=fallback")
        << "fallback" << "fallback";
    // ED A0 80 would encode U+D800, a surrogate, which UTF-8 does not allow. With no plain
    // filename to fall back on, the name is empty.
    QTest::addRow("filename* with an encoded surrogate alone: no name")
        << QByteArray("attachment; filename*=UTF-8''a%ED%A0%80b") << "" << "";
    // The escape takes two hex digits, so B is a letter of its own. E4 would open a three-byte
    // character that B cannot continue.
    QTest::addRow("filename* with a lone byte: no name")
        << QByteArray("attachment; filename*=UTF-8''A%e4B") << "" << "";

    // Broken values, read as browsers read them.
    QTest::addRow("missing ; before another parameter")
        << QByteArray("attachment; filename=bar foo=foo ") << "bar" << "bar";
    // A quote that does not open the value is kept as a character, yet the semicolon between the
    // two quotes does not end the token.
    QTest::addRow("quotes inside a token")
        << QByteArray("attachment; filename=foo\"bar;baz\"qux") << "foo\"bar;baz\"qux"
        << "foo\"bar;baz\"qux";
    QTest::addRow("text after a quoted string")
        << QByteArray("attachment; filename=\"foo.html\".txt") << "foo.html" << "foo.html";
    QTest::addRow("unterminated quoted string")
        << QByteArray("attachment; filename=\"bar") << "bar" << "bar";

    // No name.
    QTest::addRow("empty quoted") << QByteArray("attachment; filename=\"\"") << ""
                                  << "";
    QTest::addRow("empty value") << QByteArray("attachment; filename=") << ""
                                 << "";
    QTest::addRow("no filename") << QByteArray("attachment") << ""
                                 << "";
    QTest::addRow("empty field") << QByteArray() << ""
                                 << "";
    // The parameter name must match as a whole; a search for "filename=" in the field would
    // wrongly find this one.
    QTest::addRow("other parameter ending in filename")
        << QByteArray("attachment; xfilename=\"no.txt\"") << ""
        << "";
}

void tst_ContentDisposition::names()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, name);
    QFETCH(QString, local);
    // Both functions get the raw field. A failed comparison leaves the method, so a wrong decoded
    // name is reported before the local name is looked at.
    QCOMPARE(ContentDisposition::fileName(value), name);
    QCOMPARE(ContentDisposition::localName(value), local);
}

QTEST_GUILESS_MAIN(tst_ContentDisposition)
#include "tst_contentdisposition.moc"
