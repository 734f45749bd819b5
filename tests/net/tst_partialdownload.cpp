// The description of a kept download: written at its end, read back exactly, and nothing
// taken for one that is not whole.
#include "net/PartialDownload.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Slots ending in _data fill the table for the slot of the same name, which QtTest then runs once
// per row. The tests that touch files make their own temporary directories, so no state passes
// from one to the next.
class tst_PartialDownload final : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatWasWritten();
    void notAKeptDownload_data();
    void notAKeptDownload();
    void names_data();
    void names();
    void validator_data();
    void validator();
    void descriptionReplacesALink();
};

namespace {

QByteArray keptFile(const QByteArray &data, const PartialDownload::Kept &kept)
{
    return data + PartialDownload::trailer(kept);
}

// Replaces what the path held. The QFile is closed when it goes out of scope, so the bytes have
// left its buffer before a caller reads the file back.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

void tst_PartialDownload::readsWhatWasWritten()
{
    QTemporaryDir dir;
    PartialDownload::Kept kept;
    // The %20 and the query must come back byte for byte, neither decoded nor normalised; the
    // validator likewise keeps its quotes.
    kept.url = "http://127.0.0.1:8080/a%20b.bin?x=1";
    kept.validator = "\"abc-123\"";
    kept.length = 70000;
    const QString path = dir.filePath(QStringLiteral(".a.partial"));
    QVERIFY(write(path, keptFile(QByteArray(70000, 'x'), kept)));
    const auto read = PartialDownload::read(path);
    // A failed QVERIFY returns from the slot, so the result is not dereferenced below when nothing
    // was read.
    QVERIFY(read);
    QCOMPARE(read->url, kept.url);
    QCOMPARE(read->validator, kept.validator);
    QCOMPARE(read->length, kept.length);
}

void tst_PartialDownload::notAKeptDownload_data()
{
    // QTest stores a plain char literal in a row as a QString, which is why the column has that
    // type.
    QTest::addColumn<QString>("what");
    QTest::addRow("no description (the program ended while receiving)") << "bare";
    QTest::addRow("bytes after the description") << "appended";
    QTest::addRow("a byte less") << "shorter";
    QTest::addRow("an empty file") << "empty";
    QTest::addRow("a link to a kept file") << "link";
    QTest::addRow("a NUL in the URL (edited, never written so)") << "nul in url";
    QTest::addRow("a CR in the validator") << "cr in validator";
}

void tst_PartialDownload::notAKeptDownload()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    PartialDownload::Kept kept;
    kept.url = "http://h/f";
    kept.validator = "\"v\"";
    kept.length = 100;
    // A valid file to start from, 100 bytes with a length of 100, so a rejection comes from the
    // single change made below.
    const QByteArray whole = keptFile(QByteArray(100, 'd'), kept);
    const QString path = dir.filePath(QStringLiteral(".f.partial"));
    QByteArray bytes = whole;
    // A word without a branch here leaves the file whole, and the test then fails. "shorter" takes
    // a byte out of the data: 99 are left while the trailer still says 100. Both text replacements
    // keep the size, and the one with the NUL passes its length, 14, because the literal would
    // otherwise end at the NUL.
    if (what == QLatin1String("bare"))
        bytes = QByteArray(100, 'd');
    else if (what == QLatin1String("appended"))
        bytes += "more";
    else if (what == QLatin1String("shorter"))
        bytes.remove(50, 1);
    else if (what == QLatin1String("empty"))
        bytes.clear();
    else if (what == QLatin1String("nul in url"))
        bytes.replace("URL http://h/f", QByteArray("URL http:/\0h/f", 14));
    else if (what == QLatin1String("cr in validator"))
        bytes.replace("Validator \"v\"", "Validator \"\r\"");
    // The file behind the link is whole, so the link itself is the sole reason to refuse it.
    if (what == QLatin1String("link")) {
        const QString real = dir.filePath(QStringLiteral("real"));
        QVERIFY(write(real, whole));
        QVERIFY(QFile::link(real, path));
    } else {
        QVERIFY(write(path, bytes));
    }
    QVERIFY(!PartialDownload::read(path));
}

// The last name takes 608 bytes in UTF-8: 200 letters of three bytes, one of four, and ".bin". It
// has to be shortened, and the limit is on bytes, not characters.
void tst_PartialDownload::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("plain") << "setup.zip";
    QTest::addRow("blanks and letters") << QStringLiteral("caf\u00e9 & tea.tar.gz");
    QTest::addRow("long, four-byte letters")
        << QString(200, QChar(0x3042)) + QStringLiteral("\U0001F600.bin");
}

// Hidden, beside the target, never the target's name, short enough for any file system,
// and one per target name.
void tst_PartialDownload::names()
{
    QFETCH(QString, name);
    // The paths are handled as text; nothing is created under /srv.
    const QString target = QStringLiteral("/srv/files/") + name;
    const QString kept = PartialDownload::pathFor(target);
    const QFileInfo info(kept);
    QCOMPARE(info.absolutePath(), QStringLiteral("/srv/files"));
    QVERIFY(info.fileName().startsWith(QLatin1Char('.')));
    QVERIFY(info.fileName() != name);
    QVERIFY(info.fileName().toUtf8().size() <= 200);
    // The same target must give the same path again, or a kept part could not be found later.
    QCOMPARE(PartialDownload::pathFor(target), kept);
    QVERIFY(PartialDownload::pathFor(target + QLatin1Char('x')) != kept);
    QVERIFY(PartialDownload::pathFor(QStringLiteral("/srv/other/") + name) != kept);
    // Long names that differ only at their end have parts of their own.
    const QString longer = target + QString(300, QLatin1Char('a'));
    // Cutting the name at a fixed length would give both the same path, since they share more than
    // 300 characters before the last one.
    QVERIFY(PartialDownload::pathFor(longer + QLatin1Char('1')) !=
            PartialDownload::pathFor(longer + QLatin1Char('2')));
}

void tst_PartialDownload::validator_data()
{
    // These columns hold QByteArray, so the literals in the rows are wrapped; a bare one would be
    // stored as a QString and not fit the column.
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray date = "Tue, 15 Nov 1994 12:45:26 GMT";
    QTest::addRow("strong tag") << QByteArray("\"x\"") << date << QByteArray("\"x\"");
    // A weak tag does not promise identical bytes, so it cannot vouch for continuing a part, and
    // the date is taken instead.
    QTest::addRow("weak tag: the date") << QByteArray("W/\"x\"") << date << date;
    QTest::addRow("only a date") << QByteArray() << date << date;
    QTest::addRow("weak tag alone: none") << QByteArray("W/\"x\"") << QByteArray() << QByteArray();
    QTest::addRow("neither") << QByteArray() << QByteArray() << QByteArray();
}

void tst_PartialDownload::validator()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, expected);
    QCOMPARE(PartialDownload::validatorOf(etag, lastModified), expected);
}

// A link where the description goes is replaced by it; what it points to, a file or
// nothing, stays as it was.
void tst_PartialDownload::descriptionReplacesALink()
{
    QTemporaryDir dir;
    // A directory of its own keeps the link targets out of the listing of dir checked at the end.
    QTemporaryDir outside;
    const QString kept = dir.filePath(QStringLiteral(".a.partial"));
    const QString description = PartialDownload::descriptionPath(kept);
    const QString victim = outside.filePath(QStringLiteral("victim"));
    const QString nowhere = outside.filePath(QStringLiteral("nowhere"));
    QVERIFY(write(victim, "precious\n"));
    for (const QString &target : {victim, nowhere}) {
        // QFile::link does not overwrite, so the description written in the first pass has to go
        // before the second link is made.
        QFile::remove(description);
        QVERIFY(QFile::link(target, description));
        QVERIFY(PartialDownload::writeDescription(kept, "http://127.0.0.1:1/a", "\"v1\""));
        // isFile follows links, so it would accept a link to the victim; this check rules that
        // out.
        QVERIFY(!QFileInfo(description).isSymLink());
        QVERIFY(QFileInfo(description).isFile());
        QVERIFY(TestFiles::readFile(description).contains("Validator \"v1\"\n"));
        QCOMPARE(TestFiles::readFile(victim), QByteArray("precious\n"));
        QVERIFY(!QFileInfo::exists(nowhere));
    }
    // This part has no trailer. Its URL comes from the description beside it, and the length of
    // 1000 from the file itself, as writeDescription was given none.
    QVERIFY(write(kept, QByteArray(1000, 'x')));
    const auto read = PartialDownload::read(kept);
    QVERIFY(read);
    QCOMPARE(read->length, qint64(1000));
    QCOMPARE(read->url, QByteArray("http://127.0.0.1:1/a"));
    // Any other file left in the directory by writing the description would show up here.
    QCOMPARE(TestFiles::everything(dir.path()), (QStringList{".a.partial", ".a.partial.info"}));
}

QTEST_GUILESS_MAIN(tst_PartialDownload)
#include "tst_partialdownload.moc"
