/*
 * Pins down the exact text of the transfer log and the transfer report, line ends and blanks
 * included. The functions that build single lines are called with fixed times, while the tests of
 * whole files give the log a clock of their own, so each time stamp is known and the file can be
 * compared byte for byte. A log takes lines only between open() and writeClosing(), which also
 * closes the file. The report functions need no file: they are checked from figures alone.
 */
#include "core/ErrorTrap.h"
#include "core/TransferLog.h"
#include "core/TransferReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_TransferLog : public QObject
{
    Q_OBJECT

private slots:
    void timeFormats_data();
    void timeFormats();
    void lines();
    void fileOfACompleteBatch();
    void nextBatchReplacesTheLog();
    void noLineCanBeForged();
    void openFailures_data();
    void openFailures();
    void writeWithoutOpenFileRaises();
    void byteFigure_data();
    void byteFigure();
    void minutes_data();
    void minutes();
    void reportText();
    void reportWithNothingReceived();

private:
    static QDateTime at(int y, int mo, int d, int h, int mi, int s)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    }
    // The marker text for a file that cannot be opened keeps a missing log from passing as an
    // empty one.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

void tst_TransferLog::timeFormats_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("longText");
    QTest::addColumn<QString>("shortText");
    // The weekday is not given but worked out from the date: 10 March 1998 was a Tuesday.
    QTest::addRow("afternoon") << at(1998, 3, 10, 14, 7, 5) << "14:07:05 Tue/Mar/1998"
                               << "14:07 Tue/Mar/1998";
    QTest::addRow("midnight") << at(2026, 12, 31, 0, 0, 0) << "00:00:00 Thu/Dec/2026"
                              << "00:00 Thu/Dec/2026";
    // The short form cuts the seconds off and does not round: 23:59:59 becomes 23:59, not 00:00 of
    // the next day. The date is a leap day.
    QTest::addRow("last second") << at(2024, 2, 29, 23, 59, 59) << "23:59:59 Thu/Feb/2024"
                                 << "23:59 Thu/Feb/2024";
}

void tst_TransferLog::timeFormats()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, longText);
    QFETCH(QString, shortText);
    // The names stay English whatever the user's locale says.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(TransferLog::longTime(time), longText);
    QCOMPARE(TransferLog::shortTime(time), shortText);
    // The default locale belongs to the whole process, so the tests that follow would otherwise
    // run under the German one.
    QLocale::setDefault(QLocale::c());
}

void tst_TransferLog::lines()
{
    const QDateTime t = at(1998, 3, 10, 14, 7, 5);
    QCOMPARE(TransferLog::headerLine(3, t), "File transfer of 3 started on 14:07:05 Tue/Mar/1998");
    // The count is written without a thousands separator, and 40000 is more than a signed 16-bit
    // number can hold (32767).
    QCOMPARE(TransferLog::headerLine(40000, t),
             "File transfer of 40000 started on 14:07:05 Tue/Mar/1998");
    QCOMPARE(TransferLog::startedLine("/pub/a b.zip", t),
             "Copying file /pub/a b.zip started at 14:07:05 Tue/Mar/1998");
    QCOMPARE(TransferLog::completedLine("a.zip", t),
             "Copying file a.zip COMPLETED at 14:07:05 Tue/Mar/1998");
    QCOMPARE(TransferLog::failedLine("a.zip", t, "HTTP 404 Not Found"),
             "Copying file a.zip FAILED at 14:07:05 Tue/Mar/1998 (HTTP 404 Not Found)");
    // The one line here that uses the short time, without seconds.
    QCOMPARE(TransferLog::cancelledLine(t), "Transfer cancelled on 14:07 Tue/Mar/1998");
    // The optional third argument is the local name, added where it differs from the listed one.
    QCOMPARE(TransferLog::completedLine(".bashrc", t, "_bashrc"),
             "Copying file .bashrc COMPLETED at 14:07:05 Tue/Mar/1998 (stored as _bashrc)");
    // With an empty stored name, the note stands alone in the brackets and no "stored as" appears.
    QCOMPARE(TransferLog::completedLine("a.bin", t, QString(), "the server's name refused"),
             "Copying file a.bin COMPLETED at 14:07:05 Tue/Mar/1998 (the server's name refused)");
    // The delay goes in as milliseconds and is written in seconds: 2000 gives "2 s", and 1500
    // below gives "1.5 s".
    QCOMPARE(TransferLog::retryLine("a.zip", t, 1, 3, "HTTP 503 Service Unavailable", 2000),
             "Copying file a.zip RETRY 1 of 3 at 14:07:05 Tue/Mar/1998 (HTTP 503 Service "
             "Unavailable; next try in 2 s)");
    QCOMPARE(TransferLog::retryLine("a.zip", t, 2, 2, "Timed out", 1500),
             "Copying file a.zip RETRY 2 of 2 at 14:07:05 Tue/Mar/1998 (Timed out; next try in "
             "1.5 s)");
}

void tst_TransferLog::fileOfACompleteBatch()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("transfer.log");
    int tick = 0;
    {
        TransferLog log;
        // Each call moves the clock on by one second, so the seconds in the expected text show the
        // order of the calls: 00 for the header, 01 and 02 for the first file, 03 and 04 for the
        // second.
        log.setClock([&] { return at(1998, 3, 10, 14, 7, tick++); });
        log.open(path, 2);
        QVERIFY(log.isOpen());
        log.writeStarted("a.zip");
        log.writeCompleted("a.zip");
        log.writeStarted(QStringLiteral("größe.zip"));
        log.writeFailed(QStringLiteral("größe.zip"), "Connection refused");
        log.writeCancelled();
        // Writes the last line and closes the file as well, which the next check relies on.
        log.writeClosing();
        QVERIFY(!log.isOpen());
    }
    // The header is followed by an empty line, but the line after each finished or failed file
    // holds a single blank. Lines end in CR LF on every platform, and the name with umlauts is
    // stored as UTF-8.
    const QByteArray expected =
        QStringLiteral("File transfer of 2 started on 14:07:00 Tue/Mar/1998\r\n"
                       "\r\n"
                       "Copying file a.zip started at 14:07:01 Tue/Mar/1998\r\n"
                       "Copying file a.zip COMPLETED at 14:07:02 Tue/Mar/1998\r\n"
                       " \r\n"
                       "Copying file größe.zip started at 14:07:03 Tue/Mar/1998\r\n"
                       "Copying file größe.zip FAILED at 14:07:04 Tue/Mar/1998 "
                       "(Connection refused)\r\n"
                       " \r\n"
                       "Transfer cancelled on 14:07 Tue/Mar/1998\r\n"
                       " \r\n"
                       "All files copied\r\n")
            .toUtf8();
    QCOMPARE(readAll(path), expected);
}

void tst_TransferLog::nextBatchReplacesTheLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("transfer.log");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Far longer than the new log: if open() did not cut the old file off, a tail of x would
    // remain behind the closing line.
    old.write(QByteArray(5000, 'x'));
    old.close();

    TransferLog log;
    log.setClock([] { return QDateTime(QDate(2000, 1, 1), QTime(9, 0, 0)); });
    log.open(path, 1);
    log.writeClosing();
    // With no files in between, it shows that the line with the single blank before "All files
    // copied" belongs to the closing itself.
    QCOMPARE(readAll(path), QByteArray("File transfer of 1 started on 09:00:00 Sat/Jan/2000\r\n"
                                       "\r\n \r\nAll files copied\r\n"));
}

// Names and descriptions come from pages and servers: a line break or another control
// character in them is written as %XX, so every line of the file is one the log wrote.
void tst_TransferLog::noLineCanBeForged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("transfer.log");
    // Written as it stands, this name would break into two lines, the second reading like the
    // record of another file.
    const QString forged = QStringLiteral("a.bin\r\nCopying file evil.bin COMPLETED at 00:00:00");
    {
        TransferLog log;
        log.setClock([] { return QDateTime(QDate(2000, 1, 1), QTime(9, 0, 0)); });
        log.open(path, 1);
        log.writeStarted(forged);
        // The NUL does not end the string, since the literal carries its length: the "!" behind it
        // must reach the log, after %00. Tab and DEL count as control characters too, while the
        // bracket stays as it is.
        log.writeFailed(forged, QStringLiteral("Bad\x1b[2J\x7f\tname\x00!"));
        log.writeClosing();
    }
    QCOMPARE(readAll(path),
             QByteArray("File transfer of 1 started on 09:00:00 Sat/Jan/2000\r\n"
                        "\r\n"
                        "Copying file a.bin%0D%0ACopying file evil.bin COMPLETED at 00:00:00 "
                        "started at 09:00:00 Sat/Jan/2000\r\n"
                        "Copying file a.bin%0D%0ACopying file evil.bin COMPLETED at 00:00:00 "
                        "FAILED at 09:00:00 Sat/Jan/2000 (Bad%1B[2J%7F%09name%00!)\r\n"
                        " \r\n \r\nAll files copied\r\n"));
}

void tst_TransferLog::openFailures_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("number");
    // A null string marks this row: the test then passes an empty path on instead of joining it to
    // the directory.
    QTest::addRow("empty name") << QString() << int(ErrNo::BadFileName);
    QTest::addRow("missing directory") << "no/such/dir/t.log" << int(ErrNo::PathNotFound);
    QTest::addRow("a directory") << "." << int(ErrNo::PathFileAccess);
}

void tst_TransferLog::openFailures()
{
    QFETCH(QString, relative);
    QFETCH(int, number);
    QTemporaryDir dir;
    // Joined to the directory, an empty name would become the directory's own path and test the
    // wrong failure.
    const QString path = relative.isNull() ? QString() : dir.filePath(relative);
    TransferLog log;
    try {
        log.open(path, 1);
        // Reached only if open() raised nothing, which is a failure of the test in itself.
        QFAIL("the log was opened");
    } catch (const TrapError &e) {
        QCOMPARE(e.number(), number);
    }
    QVERIFY(!log.isOpen());
    // A failed open must not have created the missing directories on its way.
    QVERIFY(!QDir(dir.path()).exists("no"));
}

void tst_TransferLog::writeWithoutOpenFileRaises()
{
    // After an open that failed and was ignored, each later line fails on its own.
    TransferLog log;
    QVERIFY_THROWS_EXCEPTION(TrapError, log.writeStarted("a.zip"));
    QVERIFY_THROWS_EXCEPTION(TrapError, log.writeClosing());
}

void tst_TransferLog::byteFigure_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("figure");
    // Zero gives no text at all, not "0"; the report without received bytes below depends on it.
    QTest::addRow("zero is empty") << qint64(0) << "";
    QTest::addRow("one digit") << qint64(7) << "7";
    QTest::addRow("three digits") << qint64(999) << "999";
    QTest::addRow("four digits") << qint64(1000) << "1,000";
    QTest::addRow("seven digits") << qint64(1234567) << "1,234,567";
    // A digit count that divides by three must not begin with a comma.
    QTest::addRow("nine digits") << qint64(123456789) << "123,456,789";
    // Does not fit a 32-bit integer, signed or not.
    QTest::addRow("over 2 GB") << qint64(3000000000) << "3,000,000,000";
    QTest::addRow("largest") << std::numeric_limits<qint64>::max() << "9,223,372,036,854,775,807";
}

void tst_TransferLog::byteFigure()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, figure);
    QCOMPARE(TransferReport::byteFigure(bytes), figure);
}

// What counts is how many times the clock's minute changes between start and end, not the time
// that passed. Two seconds from 10:00:59 to 10:01:01 make 1, while 59 seconds inside 10:01 make 0.
void tst_TransferLog::minutes_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<qint64>("minutes");
    QTest::addRow("boundary crossed")
        << at(2026, 5, 1, 10, 0, 59) << at(2026, 5, 1, 10, 1, 1) << qint64(1);
    QTest::addRow("within a minute")
        << at(2026, 5, 1, 10, 1, 0) << at(2026, 5, 1, 10, 1, 59) << qint64(0);
    // 115 seconds hold one whole minute, but the clock passes 10:01 and 10:02, so the result is 2.
    QTest::addRow("two boundaries")
        << at(2026, 5, 1, 10, 0, 10) << at(2026, 5, 1, 10, 2, 5) << qint64(2);
    QTest::addRow("across the hour")
        << at(2026, 5, 1, 10, 59, 58) << at(2026, 5, 1, 11, 0, 3) << qint64(1);
    QTest::addRow("same minute") << at(2026, 5, 1, 11, 0, 1) << at(2026, 5, 1, 11, 0, 58)
                                 << qint64(0);
    // The date has to count as well: 00:00, 00:01 and 00:02 are passed, which makes 3.
    QTest::addRow("across midnight")
        << at(2026, 5, 1, 23, 59, 30) << at(2026, 5, 2, 0, 2, 0) << qint64(3);
}

void tst_TransferLog::minutes()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(qint64, minutes);
    QCOMPARE(TransferReport::minutesTaken(start, end), minutes);
}

void tst_TransferLog::reportText()
{
    TransferStatistics stats;
    stats.TotalFiles = 12;
    stats.TotalBytes = 5000000000; // a batch over 2 GB
    // 122 seconds up to the end time, yet 3 minutes in the report, because 10:01, 10:02 and 10:03
    // are all reached.
    stats.StartTime = at(2026, 5, 1, 10, 0, 59);
    stats.EndTime = at(2026, 5, 1, 10, 3, 1);
    stats.TotalErrors = 2;
    QCOMPARE(TransferReport::text(stats), "Transfer Report\r\n"
                                          "===============\r\n"
                                          "\r\n"
                                          "Files transfered : 12\r\n"
                                          "Bytes transfered : 5,000,000,000\r\n"
                                          "Time Taken (mins): 3\r\n"
                                          "Errors Detected  : 2");
}

void tst_TransferLog::reportWithNothingReceived()
{
    TransferStatistics stats;
    stats.TotalFiles = 1;
    stats.StartTime = stats.EndTime = at(2026, 5, 1, 10, 0, 0);
    stats.TotalErrors = 1;
    const QStringList lines = TransferReport::text(stats).split(QStringLiteral("\r\n"));
    // The last line has no line end; with one, the split would give an eighth, empty entry.
    QCOMPARE(lines.size(), 7);
    // The blank after the colon stays although no figure follows it, whereas zero minutes are
    // written as "0".
    QCOMPARE(lines[4], "Bytes transfered : ");
    QCOMPARE(lines[5], "Time Taken (mins): 0");
}

QTEST_GUILESS_MAIN(tst_TransferLog)
#include "tst_transferlog.moc"
