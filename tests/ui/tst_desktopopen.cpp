/*
 * Checks that opening a file runs the opener in the file's directory with the path as its single
 * argument, while the test process keeps its own working directory. A script named xdg-open, put
 * first on the PATH, writes what it saw to a record file; the test waits for that file, then
 * compares it line by line.
 */
#include "ui/DesktopOpen.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Opening a file with the desktop's opener. The opener found on the PATH here records
// the directory it was started in and what it was given, so nothing is really opened.
class tst_DesktopOpen final : public QObject
{
    Q_OBJECT

private slots:
    void openerStartsInTheFilesDirectory_data();
    void openerStartsInTheFilesDirectory();
};

void tst_DesktopOpen::openerStartsInTheFilesDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("plain name") << "report.pdf";
    QTest::addRow("blanks and a leading dash") << "-x  y.txt";
}

void tst_DesktopOpen::openerStartsInTheFilesDirectory()
{
    QFETCH(QString, name);
    QTemporaryDir bin;
    QTemporaryDir downloads;
    const QString record = bin.filePath(QStringLiteral("opened"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The script writes to "opened.part" and renames it when done, so the wait below cannot end on
    // a half-written record.
    opener.write("#!/bin/sh\n"
                 "printf '%s\\n%s\\n%s\\n' \"$(pwd -P)\" \"$#\" \"$1\" > \"" +
                 QFile::encodeName(record) +
                 ".part\"\n"
                 "mv \"" +
                 QFile::encodeName(record) + ".part\" \"" + QFile::encodeName(record) + "\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // The old PATH stays behind the new entry because the script itself still needs to find mv.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const QString file = downloads.filePath(name);
    QFile(file).open(QIODevice::WriteOnly);
    const QString before = QDir::currentPath();

    DesktopOpen::open(file, downloads.path());

    QCOMPARE(QDir::currentPath(), before);
    QTRY_VERIFY(QFileInfo::exists(record));
    qputenv("PATH", path);
    const QStringList lines = QString::fromLocal8Bit(TestFiles::readFile(record)).split('\n');
    // pwd -P prints the path with symbolic links resolved, so the expected path is made canonical
    // too.
    QCOMPARE(lines.value(0), QFileInfo(downloads.path()).canonicalFilePath());
    // A count of 1 shows that the blanks in "-x  y.txt" did not split the path.
    QCOMPARE(lines.value(1), QStringLiteral("1"));
    QCOMPARE(lines.value(2), file);
    QCOMPARE(QDir::currentPath(), before);
}

QTEST_MAIN(tst_DesktopOpen)
#include "tst_desktopopen.moc"
