/*
 * Checks the parsing of checksum lists, single-file sum files and digest response headers into a
 * FileDigest, which carries the algorithm, the raw digest and the source it came from. Expected
 * sums are computed from one fixed content, so no digest is written out by hand. Algorithm::None
 * stands for no usable digest throughout, and the tests stop there because such a result has
 * nothing more to compare. Lists are parsed one at a time and may then be merged, which is where
 * competing sums for one name are settled.
 */
#include "core/ChecksumList.h"
#include "core/DigestHeader.h"

#include <QCryptographicHash>
#include <QtTest>

// The published sums of a directory's files (checksum lists and a file's own sum file) and
// the digest a response states, read from the text a server sends.
class tst_Checksums final : public QObject
{
    Q_OBJECT

private slots:
    void listLines_data();
    void listLines();
    void listCoversOnlyItsOwnFiles();
    void strongerAlgorithmWins();
    void sidecar();
    void names_data();
    void names();
    void digestHeaders_data();
    void digestHeaders();
};

namespace {

const QByteArray content = QByteArrayLiteral("the file's bytes\n");

// Gives small hex letters, two digits a byte: 64 for SHA-256, 128 for SHA-512, 40 for SHA-1 and 32
// for MD5. Lines without a tag name no algorithm, so these lengths are what tells them apart.
QByteArray hexOf(QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(content, algorithm).toHex();
}

} // namespace

void tst_Checksums::listLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    // Stored as int so that the enum needs no metatype declaration to be used as a column.
    QTest::addColumn<int>("algorithm"); // FileDigest::Algorithm; None: not covered

    const QByteArray sha256 = hexOf(QCryptographicHash::Sha256);
    const QByteArray sha512 = hexOf(QCryptographicHash::Sha512);
    const QByteArray sha1 = hexOf(QCryptographicHash::Sha1);
    const QByteArray md5 = hexOf(QCryptographicHash::Md5);
    using A = FileDigest::Algorithm;
    QTest::addRow("text mode") << sha256 + "  a.iso\n"
                               << "a.iso" << int(A::Sha256);
    QTest::addRow("binary mode") << sha256 + " *a.iso\n"
                                 << "a.iso" << int(A::Sha256);
    QTest::addRow("one space") << sha256 + " a.iso\n"
                               << "a.iso" << int(A::Sha256);
    QTest::addRow("capitals, CRLF") << sha256.toUpper() + "  a.iso\r\n"
                                    << "a.iso" << int(A::Sha256);
    QTest::addRow("SHA-512") << sha512 + "  a.iso\n"
                             << "a.iso" << int(A::Sha512);
    QTest::addRow("SHA-1") << sha1 + "  a.iso\n"
                           << "a.iso" << int(A::Sha1);
    QTest::addRow("MD5") << md5 + "  a.iso\n"
                         << "a.iso" << int(A::Md5);
    QTest::addRow("BSD SHA256") << "SHA256 (a.iso) = " + sha256 + "\n"
                                << "a.iso" << int(A::Sha256);
    // No newline at the end: the last line of a list counts without one.
    QTest::addRow("BSD MD5") << "MD5 (a.iso) = " + md5 << "a.iso" << int(A::Md5);
    // The name itself holds ") = ", so it has to end at the last such mark before the digest, not
    // at the first.
    QTest::addRow("BSD, name with ) = inside")
        << "SHA512 (x) = y.iso) = " + sha512 << "x) = y.iso" << int(A::Sha512);
    // The tag promises 64 digits and 32 follow, so the line is dropped rather than read as MD5.
    QTest::addRow("BSD tag that disagrees with the length")
        << "SHA256 (a.iso) = " + md5 << "a.iso" << int(A::None);
    QTest::addRow("a name with blanks") << sha256 + "  my file (2).iso"
                                        << "my file (2).iso" << int(A::Sha256);
    // The digest is followed by two separator characters; the third blank already belongs to the
    // name and must not be trimmed.
    QTest::addRow("a name with a leading blank") << sha256 + "   lead.iso"
                                                 << " lead.iso" << int(A::Sha256);
    // The literal is split because a hex escape takes every hex digit after it, and the c of
    // "cher" would be read as part of \xbc.
    QTest::addRow("UTF-8 name") << sha256 + "  b\xc3\xbc"
                                            "cher.txt"
                                << QStringLiteral("b\u00fccher.txt") << int(A::Sha256);
    QTest::addRow("escaped name") << "\\" + sha256 + "  a\\nb\\\\c"
                                  << "a\nb\\c" << int(A::Sha256);
    QTest::addRow("comment and blank lines") << "# made today\n\n" + sha256 + "  a.iso\n"
                                             << "a.iso" << int(A::Sha256);
    QTest::addRow("a length no algorithm has") << sha256.left(60) + "  a.iso"
                                               << "a.iso" << int(A::None);
    // The right length for SHA-256, so the digits themselves have to be checked.
    QTest::addRow("not hexadecimal") << QByteArray(64, 'g') + "  a.iso"
                                     << "a.iso" << int(A::None);
    QTest::addRow("./ before the name") << sha256 + "  ./a.iso"
                                        << "a.iso" << int(A::Sha256);
}

void tst_Checksums::listLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    QFETCH(int, algorithm);
    // The second argument is the label that comes back as the digest's source.
    const ChecksumList list = ChecksumList::parse(text, QStringLiteral("SUMS"));
    const FileDigest d = list.find(name);
    QCOMPARE(int(d.algorithm), algorithm);
    if (algorithm == int(FileDigest::Algorithm::None))
        return;
    QVERIFY(d.isValid());
    // None has already returned above, so the last branch can only be MD5.
    const auto q = algorithm == int(FileDigest::Algorithm::Sha256)   ? QCryptographicHash::Sha256
                   : algorithm == int(FileDigest::Algorithm::Sha512) ? QCryptographicHash::Sha512
                   : algorithm == int(FileDigest::Algorithm::Sha1)   ? QCryptographicHash::Sha1
                                                                     : QCryptographicHash::Md5;
    // Compares raw bytes, which also shows that the hex was decoded whatever its case.
    QCOMPARE(d.digest, QCryptographicHash::hash(content, q));
    QCOMPARE(d.source, QStringLiteral("SUMS"));
}

void tst_Checksums::listCoversOnlyItsOwnFiles()
{
    // Names with another path cover nothing: a list never reaches outside its directory.
    const QByteArray h = hexOf(QCryptographicHash::Sha256);
    // Six lines with valid digests, of which one counts. "./" is dropped because no name is left
    // once the prefix is removed, whereas "./a.iso" in the table above is accepted.
    const ChecksumList list =
        ChecksumList::parse(h + "  ../etc/passwd\n" + h + "  /etc/hosts\n" + h + "  sub/x.iso\n" +
                                h + "  ..\n" + h + "  ./\n" + h + "  good.iso\n",
                            QStringLiteral("SHA256SUMS"));
    QCOMPARE(list.size(), 1);
    QVERIFY(list.find(QStringLiteral("good.iso")).isValid());
    // Looks up the bare names as well as the full paths: reducing "../etc/passwd" to "passwd"
    // would let a foreign line cover a local file of that name.
    for (const char *name : {"passwd", "../etc/passwd", "hosts", "x.iso", "sub/x.iso", ".."})
        QVERIFY2(!list.find(QString::fromUtf8(name)).isValid(), name);
}

void tst_Checksums::strongerAlgorithmWins()
{
    ChecksumList list =
        ChecksumList::parse(hexOf(QCryptographicHash::Md5) + "  a\n", QStringLiteral("MD5SUMS"));
    // SHA-256 comes between a weaker sum merged before it and another merged after it, so neither
    // "first wins" nor "last wins" would pass.
    list.merge(ChecksumList::parse(hexOf(QCryptographicHash::Sha256) + "  a\n",
                                   QStringLiteral("SHA256SUMS")));
    list.merge(
        ChecksumList::parse(hexOf(QCryptographicHash::Sha1) + "  a\n", QStringLiteral("SHA1SUMS")));
    QCOMPARE(list.find(QStringLiteral("a")).algorithm, FileDigest::Algorithm::Sha256);
    QCOMPARE(list.find(QStringLiteral("a")).source, QStringLiteral("SHA256SUMS"));
    // The first of two equal ones stays.
    list.merge(ChecksumList::parse(QByteArray(64, '0') + "  a\n", QStringLiteral("OTHER")));
    // Both sums are SHA-256 by length, so the source shows which entry survived.
    QCOMPARE(list.find(QStringLiteral("a")).source, QStringLiteral("SHA256SUMS"));
}

void tst_Checksums::sidecar()
{
    QCOMPARE(ChecksumList::sidecarTarget(QStringLiteral("x.iso.sha256")), QStringLiteral("x.iso"));
    // The ending is matched without regard to case.
    QCOMPARE(ChecksumList::sidecarTarget(QStringLiteral("x.iso.SHA512")), QStringLiteral("x.iso"));
    QCOMPARE(ChecksumList::sidecarTarget(QStringLiteral("x.iso.md5")), QStringLiteral("x.iso"));
    // Nothing is left before the ending, so there is no target; the empty result is the same as
    // for a name without a sum ending.
    QCOMPARE(ChecksumList::sidecarTarget(QStringLiteral(".sha256")), QString());
    QCOMPARE(ChecksumList::sidecarTarget(QStringLiteral("x.iso")), QString());
    // A sum file's first sum is its file's, whatever name its line gives.
    const QByteArray h = hexOf(QCryptographicHash::Sha256);
    // With a target given, a bare digest is enough and the name on the line is ignored, even a
    // path that an ordinary list would reject.
    for (const QByteArray &text : {h, h + "\n", h + "  /build/out/x.iso\n", h + " *other\n"}) {
        const ChecksumList list =
            ChecksumList::parse(text, QStringLiteral("x.iso.sha256"), QStringLiteral("x.iso"));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.find(QStringLiteral("x.iso")).digest,
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    }
}

void tst_Checksums::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("list");
    QTest::addColumn<int>("algorithm");
    using A = FileDigest::Algorithm;
    QTest::addRow("SHA256SUMS") << "SHA256SUMS" << true << int(A::Sha256);
    QTest::addRow("sha256sums.txt") << "sha256sums.txt" << true << int(A::Sha256);
    QTest::addRow("SHA256SUM") << "SHA256SUM" << true << int(A::Sha256);
    QTest::addRow("SHA512SUMS") << "SHA512SUMS" << true << int(A::Sha512);
    QTest::addRow("SHA1SUMS") << "SHA1SUMS" << true << int(A::Sha1);
    QTest::addRow("MD5SUMS") << "MD5SUMS" << true << int(A::Md5);
    QTest::addRow("md5sum.txt") << "md5sum.txt" << true << int(A::Md5);
    // A list by name, but the name does not say which algorithm; that is left to the lines inside.
    QTest::addRow("CHECKSUMS") << "CHECKSUMS" << true << int(A::None);
    QTest::addRow("a signature") << "SHA256SUMS.gpg" << false << int(A::None);
    // Starting with an algorithm's name does not make a file a list.
    QTest::addRow("a file") << "sha256.c" << false << int(A::None);
}

void tst_Checksums::names()
{
    QFETCH(QString, name);
    QFETCH(bool, list);
    QFETCH(int, algorithm);
    // Starts as None, so rows expecting None also hold if the call leaves the output untouched.
    FileDigest::Algorithm a = FileDigest::Algorithm::None;
    QCOMPARE(ChecksumList::isListName(name, &a), list);
    QCOMPARE(int(a), algorithm);
}

void tst_Checksums::digestHeaders_data()
{
    QTest::addColumn<QByteArray>("repr");
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("source");
    using A = FileDigest::Algorithm;
    const QByteArray s256 =
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toBase64();
    const QByteArray s512 =
        QCryptographicHash::hash(content, QCryptographicHash::Sha512).toBase64();
    const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toBase64();
    QTest::addRow("Repr-Digest sha-256")
        << "sha-256=:" + s256 + ":" << QByteArray() << int(A::Sha256) << "Repr-Digest";
    // SHA-256 is taken although SHA-512 comes first and is longer, so neither position nor length
    // decides.
    QTest::addRow("Repr-Digest, two, SHA-256 preferred")
        << "sha-512=:" + s512 + ":, sha-256=:" + s256 + ":" << QByteArray() << int(A::Sha256)
        << "Repr-Digest";
    QTest::addRow("Repr-Digest with a parameter")
        << "sha-512=:" + s512 + ":;x=1" << QByteArray() << int(A::Sha512) << "Repr-Digest";
    // Repr-Digest values are structured-field byte sequences, which need a colon on both sides;
    // the older Digest header below carries plain base64.
    QTest::addRow("Repr-Digest without colons")
        << "sha-256=" + s256 << QByteArray() << int(A::None) << "";
    QTest::addRow("Digest SHA-256")
        << QByteArray() << "SHA-256=" + s256 << int(A::Sha256) << "Digest";
    // An unknown algorithm is skipped without spoiling the entries after it.
    QTest::addRow("Digest MD5 and an unknown one")
        << QByteArray() << "UNIXsum=30637, MD5=" + md5 << int(A::Md5) << "Digest";
    // Repr-Digest wins even where Digest offers the SHA-256 that is preferred within a single
    // header.
    QTest::addRow("Repr-Digest before Digest")
        << "sha-512=:" + s512 + ":"
        << "SHA-256=" + s256 << int(A::Sha512) << "Repr-Digest";
    // "abc" cannot hold the 32 bytes of a SHA-256, so the header counts as absent and Digest is
    // tried next.
    QTest::addRow("a bad Repr-Digest leaves Digest")
        << QByteArray("sha-256=:abc:") << "SHA-256=" + s256 << int(A::Sha256) << "Digest";
    // Valid base64, but it decodes to MD5's 16 bytes where SHA-256 needs 32.
    QTest::addRow("wrong length") << QByteArray() << "SHA-256=" + md5 << int(A::None) << "";
    QTest::addRow("not base64") << QByteArray() << QByteArray("SHA-256=%%%%") << int(A::None) << "";
    QTest::addRow("nothing") << QByteArray() << QByteArray() << int(A::None) << "";
}

void tst_Checksums::digestHeaders()
{
    QFETCH(QByteArray, repr);
    QFETCH(QByteArray, digest);
    QFETCH(int, algorithm);
    QFETCH(QString, source);
    const FileDigest d = DigestHeader::parse(repr, digest);
    QCOMPARE(int(d.algorithm), algorithm);
    if (algorithm == int(FileDigest::Algorithm::None))
        return;
    QVERIFY(d.isValid());
    // The source names the header that was used, which tells the rows with both headers apart.
    QCOMPARE(d.source, source);
}

QTEST_GUILESS_MAIN(tst_Checksums)
#include "tst_checksums.moc"
