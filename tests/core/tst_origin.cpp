// The one key of a server: the same server however its address is written, another one for
// another scheme, host or port.
#include "core/Origin.h"

#include <QHash>
#include <QTest>

// Each test is driven by a table: Qt Test runs the _data slot first, then calls the slot of the
// same name once per row. The key table checks how an origin is written, the sameServer table how
// two compare.
class tst_Origin final : public QObject
{
    Q_OBJECT

private slots:
    void key_data();
    void key();
    void sameServer_data();
    void sameServer();
};

// Three empty expected strings mark an address that has no origin; key() derives the expected
// isEmpty() from the key column.
void tst_Origin::key_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");       // toString()
    QTest::addColumn<QString>("site");      // as a message names it
    QTest::addColumn<QString>("displayed"); // the scheme's own port left out
    // Host case, path and a missing port all vanish here: "Example.ORG" becomes lower case and
    // port 80 is filled in.
    QTest::addRow("http") << "http://Example.ORG/a/b"
                          << "http://example.org:80"
                          << "example.org:80"
                          << "http://example.org";
    QTest::addRow("https") << "HTTPS://example.org/"
                           << "https://example.org:443"
                           << "example.org:443"
                           << "https://example.org";
    QTest::addRow("own port") << "https://example.org:8443/x?y#z"
                              << "https://example.org:8443"
                              << "example.org:8443"
                              << "https://example.org:8443";
    // 443 belongs to https, so on an http address it is a foreign port and the displayed form has
    // to keep it.
    QTest::addRow("http on 443") << "http://h:443/"
                                 << "http://h:443"
                                 << "h:443"
                                 << "http://h:443";
    // User name and password are no part of the key, so one server asked with and without a login
    // stays one server.
    QTest::addRow("login left out") << "http://ann:pw@h/"
                                    << "http://h:80"
                                    << "h:80"
                                    << "http://h";
    // The brackets stay around the address; without them the colon before 8080 could not be told
    // from those inside it.
    QTest::addRow("IPv6") << "http://[::1]:8080/"
                          << "http://[::1]:8080"
                          << "[::1]:8080"
                          << "http://[::1]:8080";
    QTest::addRow("not http") << "ftp://h/"
                              << ""
                              << ""
                              << "";
    QTest::addRow("no host") << "http:///x"
                             << ""
                             << ""
                             << "";
    QTest::addRow("relative") << "/a/b"
                              << ""
                              << ""
                              << "";
}

void tst_Origin::key()
{
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QString, site);
    QFETCH(QString, displayed);
    const Origin o{QUrl(url)};
    QCOMPARE(o.isEmpty(), key.isEmpty());
    QCOMPARE(o.toString(), key);
    // site() is compared only for an origin that has a server; for the empty rows the site column
    // is not used.
    if (!o.isEmpty())
        QCOMPARE(o.site(), site);
    QCOMPARE(o.displayed(), displayed);
    // The round trip must lose nothing: an origin rebuilt from its own URL equals the first. This
    // is checked for the empty rows too.
    QCOMPARE(Origin(o.toUrl()), o);
}

void tst_Origin::sameServer_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::addRow("default port written") << "http://h/"
                                          << "http://h:80/x" << true;
    // Two differences at once, the case of the host and the written default port, must still give
    // one server.
    QTest::addRow("letter case") << "https://H/"
                                 << "https://h:443" << true;
    QTest::addRow("another scheme") << "http://h/"
                                    << "https://h/" << false;
    QTest::addRow("another port") << "http://h:8080/"
                                  << "http://h/" << false;
    QTest::addRow("another host") << "http://h/"
                                  << "http://g/" << false;
}

void tst_Origin::sameServer()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    const Origin x{QUrl(a)};
    const Origin y{QUrl(b)};
    QCOMPARE(x == y, same);
    QHash<Origin, int> table;
    // Storing under x and looking up y needs qHash to agree with ==: equal origins with different
    // hashes would miss each other in the table.
    table[x] = 1;
    QCOMPARE(table.contains(y), same);
}

QTEST_GUILESS_MAIN(tst_Origin)
#include "tst_origin.moc"
