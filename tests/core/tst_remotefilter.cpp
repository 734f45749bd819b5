/*
 * Runs one filter text down two paths and expects the same entries from both: clsParser::ListLinks
 * with the filter, and an unfiltered listing of the same page passed entry by entry through
 * RemoteFilter::accepts. Each result is also compared with a fixed list, so the two cannot agree
 * on a wrong answer.
 */
#include "core/RemoteEntryModel.h"
#include "core/RemoteFilter.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"

#include <QTest>

// RemoteFilter chooses among entries exactly as the list's filter chooses a page's links.
class tst_RemoteFilter : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheList_data();
    void sameAsTheList();
};

void tst_RemoteFilter::sameAsTheList_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("taken");

    const QStringList all{"a.bin", "b.BIN", "c.txt", "binder.zip", "d.tar.gz"};
    // "binder.zip" is taken although it has no ".bin": what follows "*." is looked for anywhere in
    // the name, without regard to letter case.
    QTest::addRow("star dot ext") << "*.bin" << QStringList{"a.bin", "b.BIN", "binder.zip"};
    QTest::addRow("word") << "bin" << QStringList{"a.bin", "b.BIN", "binder.zip"};
    QTest::addRow("capitals") << "TXT" << QStringList{"c.txt"};
    QTest::addRow("star") << "*" << all;
    QTest::addRow("star dot star") << "*.*" << all;
    QTest::addRow("dot") << "." << all;
    QTest::addRow("empty") << "" << all;
    QTest::addRow("blanks") << "  " << all;
    // Unlike "*", "." and "*.*", which take everything, this one takes nothing.
    QTest::addRow("star dot alone") << "*." << QStringList{};
    QTest::addRow("two dots") << "*.tar.gz" << QStringList{"d.tar.gz"};
    // A blank in front keeps "*." from being recognised, while the trailing blank in the next row
    // does no harm.
    QTest::addRow("blank before the star") << " *.bin" << QStringList{};
    QTest::addRow("blank after the ext") << "*.zip " << QStringList{"binder.zip"};
}

void tst_RemoteFilter::sameAsTheList()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, taken);
    // The captions 1 to 5 differ from the file names, so the expected texts can only come from the
    // links' targets.
    const QString page = QStringLiteral("<a href=\"a.bin\">1</a> <a href=\"b.BIN\">2</a> "
                                        "<a href=\"c.txt\">3</a> <a href=\"binder.zip\">4</a> "
                                        "<a href=\"d.tar.gz\">5</a>");
    const QString pageUrl = QStringLiteral("http://h/files/");
    clsParser parser;
    parser.setAccuracy(clsOptions::DefaultAccuracy);
    RemoteEntryModel listed;
    parser.ListLinks(listed, page, pageUrl, filter, 1);
    RemoteEntryModel unfiltered;
    parser.ListLinks(unfiltered, page, pageUrl, QString(), 1);
    // Makes sure that all five links reach the second path before the filter is applied to them.
    QCOMPARE(unfiltered.count(), 5);
    QStringList byList;
    for (const RemoteEntry &e : listed.entries())
        byList.append(e.text);
    QStringList byFilter;
    for (const RemoteEntry &e : unfiltered.entries())
        if (RemoteFilter::accepts(filter, e.key))
            byFilter.append(e.text);
    QCOMPARE(byList, taken);
    QCOMPARE(byFilter, taken);
}

QTEST_GUILESS_MAIN(tst_RemoteFilter)
#include "tst_remotefilter.moc"
