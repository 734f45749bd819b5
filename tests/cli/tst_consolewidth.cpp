// The progress line is measured in the columns a terminal gives it, not in UTF-16 units.
#include "cli/ConsoleOutput.h"

#include <QTest>

namespace {

// Walks UTF-16 units and steps over a low surrogate once its high one has been seen, so a low
// surrogate met at the top of the loop has no partner. A high surrogate in last place fails on the
// size check before at(i + 1) could read past the end. Empty text passes.
bool surrogatesPaired(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

// Qt Test runs the private slots and feeds each test from the slot of the same name ending in
// _data, so the two must be renamed together.
class tst_ConsoleWidth : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void cutOnCharacters_data();
    void cutOnCharacters();
    void progressLineFits_data();
    void progressLineFits();
};

void tst_ConsoleWidth::columns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addRow("ascii") << "abc.zip" << 7;
    QTest::addRow("accented, one code unit") << "caf\u00e9" << 4;
    QTest::addRow("combining mark takes none") << "cafe\u0301" << 4;
    QTest::addRow("CJK, two each") << "\u6587\u4ef6.bin" << 8;
    QTest::addRow("hangul") << "\ud55c\uae00" << 4;
    QTest::addRow("fullwidth letters") << "\uff21\uff22" << 4;
    QTest::addRow("emoji beyond the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << 2;
    // Two code units but one column: being a surrogate pair does not make a character wide.
    QTest::addRow("narrow letter beyond the BMP") << QString::fromUtf8("\xF0\x9D\x92\x9C") << 1;
    QTest::addRow("CJK extension B") << QString::fromUtf8("\xF0\xA0\x80\x80") << 2;
}

void tst_ConsoleWidth::columns()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QCOMPARE(ConsoleOutput::columns(text), columns);
}

void tst_ConsoleWidth::cutOnCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("kept");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString script = QString::fromUtf8("\xF0\x9D\x92\x9C");
    QTest::addRow("ascii") << "abcdef" << 4 << "abcd";
    // The letter and the first wide character take 3 columns; the second would need 5, so the
    // fourth column stays unused.
    QTest::addRow("wide char never half shown") << "a\u6587\u4ef6" << 4 << "a\u6587";
    QTest::addRow("wide fits exactly") << "a\u6587\u4ef6" << 5 << "a\u6587\u4ef6";
    QTest::addRow("pair never split (wide)") << "ab" + emoji + emoji << 3 << "ab";
    // Two columns hold two of these characters, which is four code units; a cut counted in units
    // would keep just one.
    QTest::addRow("pair never split (narrow)") << script + script + script << 2 << script + script;
    // The mark adds no column, so it still fits when the room is already used up.
    QTest::addRow("mark stays with its letter") << "e\u0301x" << 1 << "e\u0301";
    QTest::addRow("nothing fits") << "\u6587" << 1 << "";
}

void tst_ConsoleWidth::cutOnCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, room);
    QFETCH(QString, kept);
    const QString cut = ConsoleOutput::leftColumns(text, room);
    QCOMPARE(cut, kept);
    // Checked apart from the expected text, so a wrong row in the table cannot hide a cut that is
    // too wide.
    QVERIFY(ConsoleOutput::columns(cut) <= room);
    QVERIFY(surrogatesPaired(cut));
}

void tst_ConsoleWidth::progressLineFits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    // 18 wide characters and 4 narrow ones make 40 columns. With its digit a name takes 41, so
    // three names need 123 and overflow even the widest terminal tested.
    const QString cjk = QStringLiteral("\u6570\u636e\u96c6").repeated(6) + QStringLiteral(".bin");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xA6").repeated(30);
    const QString script = QString::fromUtf8("\xF0\x9D\x92\x9C").repeated(60);
    // Odd and even widths make a wide character meet the edge at different offsets.
    for (const int width : {40, 80, 81, 120}) {
        QTest::addRow("CJK, %d columns", width) << cjk << width;
        QTest::addRow("emoji, %d columns", width) << emoji << width;
        QTest::addRow("narrow pairs, %d columns", width) << script << width;
    }
}

void tst_ConsoleWidth::progressLineFits()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    BatchRun::Snapshot s;
    s.done = 3;
    s.total = 12;
    for (int i = 0; i < 3; ++i) {
        BatchRun::FileState f;
        f.name = name + QString::number(i);
        f.received = 500;
        f.total = 1000;
        s.running.append(f);
    }
    const QString line = ConsoleOutput::progressLine(s, 1 << 20, width);
    // One column kept free, and no half of a character left for the next redraw to miss.
    QVERIFY2(ConsoleOutput::columns(line) <= width - 1, qPrintable(line));
    // A wide character that does not fit may leave a column unused, so at width 40 a line of 37 to
    // 39 columns passes.
    QVERIFY2(ConsoleOutput::columns(line) >= width - 3, qPrintable(line)); // cut, not emptied
    QVERIFY(line.endsWith(QLatin1String("...")));
    QVERIFY(surrogatesPaired(line));
}

QTEST_GUILESS_MAIN(tst_ConsoleWidth)
#include "tst_consolewidth.moc"
