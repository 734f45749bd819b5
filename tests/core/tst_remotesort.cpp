/*
 * Checks the order that RemoteSortModel lays over a RemoteEntryModel without changing the entries'
 * own rows. Names are compared through the strings naturalKey makes, which put numbers in order of
 * value and set letter case and accents aside. Sorting by column 0 uses the name with directories
 * first, column 1 uses the full URL, and column -1 gives the page's order back. The tests attach
 * the sort model to an empty source, fill that, choose an order and read the rows as shown; the
 * order stays in force when the source is filled again or extended.
 */
#include "core/RemoteEntryModel.h"
#include "core/RemoteSortModel.h"

#include <QTest>

namespace {

struct Entry {
    QString key;
    QString icon;
};

// Replaces whatever the model held. Each key also serves as the display text, so the texts read
// back by shown() identify the entries.
void fill(RemoteEntryModel &model, const QList<Entry> &entries)
{
    model.beginFill();
    model.clear();
    for (const Entry &e : entries)
        model.add(e.key, e.key, e.icon);
    model.endFill();
}

// The display texts from the first row shown to the last.
QStringList shown(const RemoteSortModel &order)
{
    QStringList texts;
    // Rows are counted in the sort model, so row 0 is the first in the sorted order and not the
    // first of the page.
    for (int row = 0; row < order.rowCount(); ++row)
        texts << order.index(row, 0).data().toString();
    return texts;
}

const QString F = IconKind::File;
const QString D = IconKind::Dir;
const QString H = IconKind::Hyperlink;

} // namespace

class tst_RemoteSort : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data();
    void naturalOrder();
    void sortsByNameWithDirectoriesFirst_data();
    void sortsByNameWithDirectoriesFirst();
    void sortsByUrl();
    void unsortedIsThePageOrder();
    void rowsInOrderNameTheEntries();
    void aNewPageIsSortedByItsOwnNames();
};

void tst_RemoteSort::naturalOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("order"); // -1: first before second, 0: neither
    QTest::addRow("numbers by value") << "file2"
                                      << "file10" << -1;
    QTest::addRow("numbers by value at the start") << "9 lives"
                                                   << "10 lives" << -1;
    // The second number decides, 2 against 10; the third, 10 against 1, would say the opposite but
    // is not reached.
    QTest::addRow("several numbers") << "v1.2.10"
                                     << "v1.10.1" << -1;
    // Order 0 asks for identical keys: 007 and 7 have the same value, so neither name comes first.
    QTest::addRow("leading zeros do not count") << "img007"
                                                << "img7" << 0;
    QTest::addRow("zero and zeros") << "a0"
                                    << "a000" << 0;
    QTest::addRow("zero before one") << "a0"
                                     << "a1" << -1;
    QTest::addRow("letter case ignored") << "README"
                                         << "readme" << 0;
    QTest::addRow("letter case ignored in order") << "apple"
                                                  << "Banana" << -1;
    QTest::addRow("accents set aside") << "\u00c9cole"
                                       << "ecole" << 0;
    // Compared by code alone, the accented letter would come after "f"; it has to count as a plain
    // "e".
    QTest::addRow("accented letter among its own") << "\u00e9t\u00e9"
                                                   << "f" << -1;
    QTest::addRow("digits before letters") << "file1"
                                           << "fileA" << -1;
    QTest::addRow("shorter first") << "file"
                                   << "file1" << -1;
    QTest::addRow("dot before digits") << "a.txt"
                                       << "a1.txt" << -1;
    // The second number is larger by one and has one digit more. Both are beyond a signed 64-bit
    // integer, so a key built by converting to such a type would fail here.
    QTest::addRow("long numbers") << "x99999999999999999999"
                                  << "x100000000000000000000" << -1;
    // The character after "p" is the full-width digit two, so the values compared are 2 and 10.
    QTest::addRow("full-width digits are digits") << "p\uff12"
                                                  << "p10" << -1;
    QTest::addRow("empty first") << ""
                                 << "a" << -1;
}

void tst_RemoteSort::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, order);
    const QString a = RemoteSortModel::naturalKey(first);
    const QString b = RemoteSortModel::naturalKey(second);
    // Equal names must give the very same key. Entries with such names then count as ties, which
    // keep the page's order.
    if (order == 0) {
        QCOMPARE(a, b);
    } else {
        QVERIFY2(a < b, qPrintable(first + QStringLiteral(" is not before ") + second));
        QVERIFY(!(b < a));
    }
}

void tst_RemoteSort::sortsByNameWithDirectoriesFirst_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // The entry with the hyperlink icon, "index.html", is sorted among the files: only directories
    // form a group of their own. "Docs/" comes before "docs10/" because letter case is ignored and
    // the name without a number goes first.
    QTest::addRow("ascending") << int(Qt::AscendingOrder)
                               << QStringList{"apps/",     "Docs/",      "docs10/",    "file1.bin",
                                              "File2.bin", "file10.bin", "index.html", "zeta.txt"};
    // The direction turns the order inside each group around, but not the order of the groups.
    QTest::addRow("descending, directories still first")
        << int(Qt::DescendingOrder)
        << QStringList{"docs10/",    "Docs/",      "apps/",     "zeta.txt",
                       "index.html", "file10.bin", "File2.bin", "file1.bin"};
}

void tst_RemoteSort::sortsByNameWithDirectoriesFirst()
{
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    RemoteEntryModel model;
    RemoteSortModel sorted(&model);
    fill(model, {{"file10.bin", F},
                 {"Docs/", D},
                 {"zeta.txt", F},
                 {"File2.bin", F},
                 {"index.html", H},
                 {"docs10/", D},
                 {"file1.bin", F},
                 {"apps/", D}});
    sorted.sort(0, Qt::SortOrder(order));
    QCOMPARE(shown(sorted), expected);
}

void tst_RemoteSort::sortsByUrl()
{
    RemoteEntryModel model;
    RemoteSortModel sorted(&model);
    // Relative keys are resolved against this address: "b/x9.bin" goes below /files/, "/top.bin"
    // starts at the host's root, and a full URL stays as it is.
    model.setBaseUrl(QUrl(QStringLiteral("http://host/files/")));
    fill(
        model,
        {{"b/x10.bin", F}, {"http://other/a.bin", F}, {"b/x9.bin", F}, {"/top.bin", F}, {"a/", D}});
    QCOMPARE(sorted.index(0, 1).data().toString(), QStringLiteral("http://host/files/b/x10.bin"));
    // Numbers count by value in URLs as well, so x9 comes before x10.
    sorted.sort(1, Qt::AscendingOrder);
    // By the URL alone: directories have no place of their own here.
    QCOMPARE(shown(sorted),
             (QStringList{"a/", "b/x9.bin", "b/x10.bin", "/top.bin", "http://other/a.bin"}));
    QStringList urls;
    for (int row = 0; row < sorted.rowCount(); ++row)
        urls << sorted.index(row, 1).data().toString();
    QCOMPARE(urls, (QStringList{"http://host/files/a/", "http://host/files/b/x9.bin",
                                "http://host/files/b/x10.bin", "http://host/top.bin",
                                "http://other/a.bin"}));
}

void tst_RemoteSort::unsortedIsThePageOrder()
{
    RemoteEntryModel model;
    RemoteSortModel sorted(&model);
    const QStringList page{"b10", "B2", "a", "b2"};
    fill(model, {{"b10", F}, {"B2", F}, {"a", F}, {"b2", F}});
    QCOMPARE(shown(sorted), page);
    sorted.sort(0, Qt::AscendingOrder);
    // "B2" and "b2" are equal without letter case: they keep the page's order.
    QCOMPARE(shown(sorted), (QStringList{"a", "B2", "b2", "b10"}));
    sorted.sort(0, Qt::DescendingOrder);
    // This is not the ascending list read backwards: "B2" still precedes "b2", since ties keep the
    // page's order in both directions.
    QCOMPARE(shown(sorted), (QStringList{"b10", "B2", "b2", "a"}));
    // Column -1 is Qt's way to ask for no sorting, which brings back the order of the source rows.
    sorted.sort(-1);
    QCOMPARE(shown(sorted), page);
}

void tst_RemoteSort::rowsInOrderNameTheEntries()
{
    RemoteEntryModel model;
    RemoteSortModel sorted(&model);
    fill(model, {{"c", F}, {"a", F}, {"b", F}});
    sorted.sort(0, Qt::AscendingOrder);
    const QList<int> rows = sorted.sourceRowsInOrder();
    // The position in the list is the row shown and the value is the row in the source: "a" is
    // shown first and is source row 1, "b" is row 2 and "c" is row 0.
    QCOMPARE(rows, (QList<int>{1, 2, 0}));
    QStringList keys;
    // The numbers are source rows, so they index the entry model directly, without mapping.
    for (int row : rows)
        keys << model.at(row).key;
    QCOMPARE(keys, (QStringList{"a", "b", "c"}));
}

void tst_RemoteSort::aNewPageIsSortedByItsOwnNames()
{
    RemoteEntryModel model;
    RemoteSortModel sorted(&model);
    fill(model, {{"x3", F}, {"x1", F}, {"x2", F}});
    sorted.sort(0, Qt::AscendingOrder);
    QCOMPARE(shown(sorted), (QStringList{"x1", "x2", "x3"}));
    // Another page of the same length: the keys of the first must not order it.
    fill(model, {{"a", F}, {"c", F}, {"b", F}});
    // sort() is not called again after the second fill; the order chosen before applies to the new
    // entries by itself.
    QCOMPARE(shown(sorted), (QStringList{"a", "b", "c"}));
    // Entries added one by one are sorted in as they come.
    model.add(QStringLiteral("a2"), QStringLiteral("a2"), F);
    model.add(QStringLiteral("0"), QStringLiteral("0"), F);
    // "0" was added last but is shown first, and "a2" takes its place between "a" and "b".
    QCOMPARE(shown(sorted), (QStringList{"0", "a", "a2", "b", "c"}));
}

QTEST_GUILESS_MAIN(tst_RemoteSort)
#include "tst_remotesort.moc"
