/*
 * Checks which Content-Type values PageType::isPage takes for a web page, one table row per header
 * value.
 */
#include "core/PageType.h"

#include <QTest>

class tst_PageType : public QObject
{
    Q_OBJECT

private slots:
    void isPage_data();
    void isPage();
};

void tst_PageType::isPage_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("page");
    QTest::addRow("html") << QByteArray("text/html") << true;
    QTest::addRow("html with charset, capitals") << QByteArray("Text/HTML; charset=UTF-8") << true;
    QTest::addRow("xhtml") << QByteArray("application/xhtml+xml") << true;
    // A response without a type, or with blanks only, counts as a page.
    QTest::addRow("no type") << QByteArray() << true;
    QTest::addRow("blank type") << QByteArray("  ") << true;
    QTest::addRow("octet stream") << QByteArray("application/octet-stream") << false;
    QTest::addRow("zip") << QByteArray("application/zip") << false;
    QTest::addRow("plain text") << QByteArray("text/plain; charset=utf-8") << false;
    QTest::addRow("image") << QByteArray("image/jpeg") << false;
    // The type must match as a whole up to any parameter: "text/html; charset=UTF-8" is a page,
    // but "text/htmlx" is not, though it begins alike.
    QTest::addRow("html-like prefix") << QByteArray("text/htmlx") << false;
}

void tst_PageType::isPage()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, page);
    QCOMPARE(PageType::isPage(type), page);
}

QTEST_GUILESS_MAIN(tst_PageType)
#include "tst_pagetype.moc"
