/*
 * Runs small steps under ErrorTrap, makes them fail, and checks what is asked and what runs
 * afterwards. ScriptedPrompt holds the answers in advance and keeps each question in asked, so the
 * box text can be compared. One test puts its own answerer in place of the prompt.
 */
#include "core/ErrorTrap.h"

#include "ScriptedPrompt.h"

#include <QTest>

class tst_ErrorTrap : public QObject
{
    Q_OBJECT

private slots:
    void boxTextAndTitle();
    void answers_data();
    void answers();
    void answererCanBeReplaced();
    void otherExceptionsAreTrapped();
};

void tst_ErrorTrap::boxTextAndTitle()
{
    ScriptedPrompt p;
    p.expect(QStringLiteral("Type mismatch"), Prompt::Ignore);
    ErrorTrap trap(QStringLiteral(": frmClient: cmdConnect_Click"));
    trap.step(7, [] { raiseError(ErrNo::TypeMismatch, QStringLiteral("Type mismatch")); });
    VERIFY_PROMPT(p);
    QCOMPARE(p.asked.size(), 1);
    QCOMPARE(p.asked[0].title, QStringLiteral("Tessarin Error"));
    QCOMPARE(p.asked[0].buttons, Prompt::AbortRetryIgnore);
    QCOMPARE(p.asked[0].icon, Prompt::Warning);
    // The location given to the trap brings its own leading ": " and is joined straight to the
    // program name.
    QCOMPARE(p.asked[0].text, QStringLiteral("Error 13: \r\nType mismatch\r\noccurred at line 7\r\n"
                                             "in Tessarin: frmClient: cmdConnect_Click"));
}

void tst_ErrorTrap::answers_data()
{
    QTest::addColumn<QList<int>>("script"); // answers given, in order
    QTest::addColumn<QString>("trail");     // what ran
    QTest::addColumn<bool>("aborted");

    // Step 2 fails on its first run only; step 3 records itself.
    QTest::addRow("ignore goes on with the next step") << QList<int>{Prompt::Ignore} << "1 2! 3" << false;
    // The trail reads: step 1 ran, step 2 failed, step 2 ran again and passed, step 3 ran.
    QTest::addRow("retry runs the step again") << QList<int>{Prompt::Retry} << "1 2! 2 3" << false;
    QTest::addRow("abort runs the exit steps and leaves") << QList<int>{Prompt::Abort} << "1 2! exit" << true;
}

void tst_ErrorTrap::answers()
{
    QFETCH(QList<int>, script);
    QFETCH(QString, trail);
    QFETCH(bool, aborted);

    ScriptedPrompt p;
    for (int a : script)
        p.expect(QStringLiteral("occurred at line 2"), Prompt::Answer(a));
    QStringList ran;
    // Lives outside the step so that a retry sees the first failure; otherwise step 2 would fail
    // again with no answer left in the script.
    bool failedOnce = false;
    ErrorTrap trap(QStringLiteral(": modClient: Test"));
    trap.onExit([&] { ran << QStringLiteral("exit"); });
    // step() returns true after a pass or an ignored error and false after an abort, so && skips
    // the steps that remain.
    const bool completed = trap.step(1, [&] { ran << QStringLiteral("1"); }) &&
                           trap.step(2, [&] {
                               if (!failedOnce) {
                                   failedOnce = true;
                                   ran << QStringLiteral("2!");
                                   raiseError(ErrNo::Overflow, QStringLiteral("Overflow"));
                               }
                               ran << QStringLiteral("2");
                           }) &&
                           trap.step(3, [&] { ran << QStringLiteral("3"); });
    // Compared before step 4, which adds to the trail unless the trap was aborted.
    QCOMPARE(ran.join(QLatin1Char(' ')), trail);
    QCOMPARE(trap.aborted(), aborted);
    QCOMPARE(completed, !aborted);
    // Once aborted, no further step runs.
    QCOMPARE(trap.step(4, [&] { ran << QStringLiteral("4"); }), !aborted);
    VERIFY_PROMPT(p);
}

void tst_ErrorTrap::answererCanBeReplaced()
{
    QList<TrapReport> reports;
    // The answerer outlives the trap and refers to the local list, so the former one is kept and
    // put back below.
    const TrapAnswerer previous = setTrapAnswerer([&](const TrapReport &r) {
        reports.append(r);
        return TrapAnswer::Ignore;
    });
    ScriptedPrompt p; // nothing may reach the prompt
    ErrorTrap trap(QStringLiteral(": frmClient: X"));
    QVERIFY(trap.step(3, [] { raiseError(ErrNo::FileNotFound, QStringLiteral("File not found")); }));
    setTrapAnswerer(previous);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].number, 53);
    QCOMPARE(reports[0].line, 3);
    QCOMPARE(reports[0].location, QStringLiteral(": frmClient: X"));
    // An ignored error still leaves its number behind.
    QCOMPARE(trap.lastErrorNumber(), 53);
    VERIFY_PROMPT(p);
}

void tst_ErrorTrap::otherExceptionsAreTrapped()
{
    ScriptedPrompt p;
    p.expect(QStringLiteral("boom"), Prompt::Ignore);
    // An exception not made by raiseError() is caught too, with its what() text in the box; after
    // Ignore the call returns true.
    QVERIFY(runTrapped(QStringLiteral(": modClient: Y"), [] { throw std::runtime_error("boom"); }));
    VERIFY_PROMPT(p);
}

QTEST_GUILESS_MAIN(tst_ErrorTrap)
#include "tst_errortrap.moc"
