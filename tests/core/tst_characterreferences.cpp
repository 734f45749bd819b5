/*
 * Checks that numeric and named character references in an attribute value become the right text,
 * and that whatever is not a valid reference stays as written. Each row goes through
 * decodedAttribute once and is compared whole, so text around a reference is covered too. A
 * separate test guards the name table, whose order the lookup relies on.
 */
#include "core/CharacterReferences.h"

#include <QTest>

#include <cstring>

// Character references in attribute values, decoded as a browser decodes a link's href.
class tst_CharacterReferences final : public QObject
{
    Q_OBJECT

private slots:
    void decoded_data();
    void decoded();
    void tableIsSortedForTheSearch();
};

void tst_CharacterReferences::decoded_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The name goes through "%s" because addRow takes a printf format.
    auto row = [](const char *name, const QString &value, const QString &expected) {
        QTest::addRow("%s", name) << value << expected;
    };
    row("none", "plain.zip", "plain.zip");
    row("decimal", "x&#38;y.bin", "x&y.bin");
    row("hexadecimal", "a&#x2F;b", "a/b");
    row("hexadecimal, capital X and digits", "a&#X2f;b", "a/b");
    // The letter b is no decimal digit, so it ends the number 46 and is kept as text.
    row("decimal without ;", "a&#46b", "a.b");
    row("leading zeros", "&#00065;", "A");
    row("astral", "&#x1F600;", QStringLiteral("\U0001F600"));
    row("no digits stays text", "a&#;b&#x;c", "a&#;b&#x;c");
    row("zero is U+FFFD", "&#0;", QStringLiteral("\uFFFD"));
    row("surrogate is U+FFFD", "&#xD800;", QStringLiteral("\uFFFD"));
    // The second number does not fit in 32 bits; it must not wrap round to a valid character.
    row("beyond Unicode is U+FFFD", "&#x110000;&#99999999999999;", QStringLiteral("\uFFFD\uFFFD"));
    // 150 is 0x96, which Windows-1252 gives to the en dash.
    row("0x80 read as Windows-1252", "&#x80;&#150;", QStringLiteral("\u20AC\u2013"));
    row("unused Windows-1252 byte stays", "&#x81;", QStringLiteral("\u0081"));
    row("the common names", "&amp;&lt;&gt;&quot;&apos;&nbsp;", QStringLiteral("&<>\"'\u00A0"));
    row("names a link may hold",
        "&sol;&quest;&num;&percnt;&equals;&colon;&commat;&plus;&lpar;&rpar;", "/?#%=:@+()");
    row("capital old names", "&AMP;&LT;&QUOT;", "&<\"");
    row("names are case-sensitive", "&Amp;", "&Amp;");
    row("two characters", "&NotEqualTilde;", QStringLiteral("\u2242\u0338"));
    row("old name without ;", "a&amp.b&copy c", QStringLiteral("a&.b\u00A9 c"));
    // Without its semicolon an old name followed by =, a letter or a digit stays text, which keeps
    // query parameters such as copy=2 intact.
    row("old name without ; before =", "?a=1&copy=2", "?a=1&copy=2");
    row("old name without ; before a letter", "&ampx&ltb", "&ampx&ltb");
    row("old name before a digit", "&not1", "&not1");
    row("longest name wins", "&notin;", QStringLiteral("\u2209"));
    row("old prefix of an unknown name stays text", "&notit;", "&notit;");
    // A hyphen is neither a letter, a digit nor =, so the old name before it is decoded.
    row("old prefix before a sign", "&not-it;", QStringLiteral("\u00AC-it;"));
    row("name that needs ; without it", "&apos", "&apos");
    row("unknown name", "&bogus;", "&bogus;");
    row("lone ampersand", "a & b&", "a & b&");
    // Decoding is a single pass: the & it produces does not start another reference.
    row("reference to a reference", "&amp;amp;", "&amp;");
}

void tst_CharacterReferences::decoded()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(CharacterReferences::decodedAttribute(value), expected);
}

void tst_CharacterReferences::tableIsSortedForTheSearch()
{
    using namespace CharacterReferences;
    // Catches a table that was cut short, which the order check below would accept.
    QVERIFY(kNamedReferenceCount > 2000);
    // Strict order between neighbours orders the whole table and rules out duplicates. strcmp goes
    // by bytes, so capitals come before small letters.
    for (std::size_t i = 1; i < kNamedReferenceCount; ++i)
        QVERIFY2(std::strcmp(kNamedReferences[i - 1].name, kNamedReferences[i].name) < 0,
                 kNamedReferences[i].name);
}

QTEST_GUILESS_MAIN(tst_CharacterReferences)
#include "tst_characterreferences.moc"
