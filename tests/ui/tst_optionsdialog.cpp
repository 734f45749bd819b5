/*
 * Opens the options dialog over a real main window, works its controls as a user would, and checks
 * what Apply or Cancel left behind. A setting is looked for in up to four places: the controls,
 * the globals objOptions and objParser, the window's HTTP client or the shared transfer engine,
 * and the settings file. The usual path is init, open(), edits, Apply, then an imitated restart:
 * the dialog is deleted, the options are loaded again and open() builds a new dialog. Globals and
 * engine are process-wide state, so init and cleanup must stay a matching pair.
 */
#include "core/AppInfo.h"
#include "core/IniSettingsStore.h"
#include "core/TransferRules.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/TransferEngine.h"
#include "ui/frmClient.h"
#include "ui/frmOptions.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "UserInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// A key that was never written comes back as an empty string, which several tests use as proof
// that nothing was saved.
QString stored(TestSettings &settings, const QString &section, const QString &key)
{
    // A fresh store reads the file itself, not what the program's store holds in memory.
    IniSettingsStore onDisk(settings.directory());
    return onDisk.read(AppInfo::applicationName(), section, key);
}

// Objects released with deleteLater wait for the event loop, and a running test function does not
// return to it. Sending the pending DeferredDelete events by hand, with a null receiver meaning
// any object, makes those deletions happen at a known point.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test runs init and cleanup around every test function and around every data row, so a row
// starts with its own settings directory, globals and main window and cannot see what an earlier
// row applied.
class tst_OptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstOpeningWithEmptyStore();
    void checkBoxesEnableTheirBoxesAndApply_data();
    void checkBoxesEnableTheirBoxesAndApply();
    void applyRoundTripsThroughTheSettingsFile();
    void replaceIfNewerAndFileOptions();
    void applyHidesAndKeepsTheDialog();
    void timeOut_data();
    void timeOut();
    void timeOutNotANumberIsTrapped();
    void clearedTimeOutLoadsCleared();
    void clearedLogKeepsThePreviousLogFile();
    void cancelDiscardsEdits();
    void logFileChooser();
    void menuOpensItModally();
    void downloadLimit();
    void downloadLimitCancelled();
    void transferOptionsRoundTrip();

private:
    frmOptions *open();

    // Declared before the window so that, should cleanup not have run, the settings are still
    // destroyed after the window that works with them.
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<frmClient> m_window;
};

void tst_OptionsDialog::init()
{
    // The order counts: the test's own settings come first, then the globals, then the window,
    // whose Form_Load carries loaded options on to the rest of the program, such as the download
    // limit to the engine.
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_window = std::make_unique<frmClient>();
    m_window->Form_Load();
}

void tst_OptionsDialog::cleanup()
{
    // The engine is one object for the whole process and is not rebuilt by init, so a limit left
    // by one test would otherwise slow or falsify the next.
    TransferEngine::shared()->setDownloadLimit(0);
    // Apply only hides the dialog, so it may still be loaded here, and open() in the next test
    // would show its old state. After a Cancel loaded() is null, and deleting null does nothing.
    delete frmOptions::loaded();
    // Pending deletions are carried out while the window and the globals still exist; the lines
    // after this take down what init built, in reverse order.
    flushDeletes();
    m_window.reset();
    ReleaseGlobals();
    m_settings.reset();
}

frmOptions *tst_OptionsDialog::open()
{
    // With false the dialog is shown without a modal wait, so the call returns at once and the
    // test can work the controls. The modal way is covered by menuOpensItModally.
    m_window->showOptionsDialog(false);
    return frmOptions::loaded();
}

// Fixes the defaults a user meets before anything was saved: options off, their text boxes
// disabled but already filled with the default paths, and Apply disabled because nothing has been
// edited.
void tst_OptionsDialog::firstOpeningWithEmptyStore()
{
    ScriptedPrompt p;
    frmOptions *d = open();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("Tessarin Options"));
    // Both policy flags false: neither Overwritten nor Skipped, so Renamed.
    QVERIFY(d->rbRenameFiles->isChecked());
    QVERIFY(!d->rbSkipFiles->isChecked());
    QVERIFY(!d->rbOverwrite->isChecked());
    QVERIFY(!d->chkLaunch->isChecked());
    QVERIFY(!d->chkLog->isChecked());
    QVERIFY(!d->txtLogFile->isEnabled());
    QCOMPARE(d->txtLogFile->text(), AppInfo::defaultLogFile());
    QVERIFY(!d->chkPlaySound->isChecked());
    QVERIFY(!d->txtSoundFile->isEnabled());
    QCOMPARE(d->txtSoundFile->text(), AppInfo::defaultSoundFile());
    QVERIFY(!d->chkTimeOut->isChecked());
    QVERIFY(!d->txtTimeOut->isEnabled());
    QCOMPARE(d->txtTimeOut->text(), QStringLiteral("0"));
    QCOMPARE(d->sldAccuracy->value(), 2);
    QCOMPARE(d->sldAccuracy->minimum(), 1);
    QCOMPARE(d->sldAccuracy->maximum(), 3);
    QCOMPARE(d->spnLimit->value(), 0); // no limit
    QVERIFY(!d->cmdApply->isEnabled());

    // The default log file can be created: its directory exists and is writable.
    QVERIFY(QFileInfo(QFileInfo(d->txtLogFile->text()).absolutePath()).isWritable());
    // The defaults are in memory only until an Apply.
    QCOMPARE(objOptions->LogFile(), AppInfo::defaultLogFile());
    QCOMPARE(objOptions->SoundFile(), AppInfo::defaultSoundFile());
    // Showing a default must not write it: objOptions already has the path while the file has no
    // such key.
    QVERIFY(stored(*m_settings, QStringLiteral("Options"), QStringLiteral("LogFile")).isEmpty());
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::checkBoxesEnableTheirBoxesAndApply_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addRow("log") << QStringLiteral("chkLog") << QStringLiteral("txtLogFile");
    QTest::addRow("sound") << QStringLiteral("chkPlaySound") << QStringLiteral("txtSoundFile");
    QTest::addRow("time-out") << QStringLiteral("chkTimeOut") << QStringLiteral("txtTimeOut");
    // The launch option has no text box. Its empty name matches no entry in the texts table, so
    // the test gets a null pointer and leaves out the checks on the box.
    QTest::addRow("launch") << QStringLiteral("chkLaunch") << QString();
}

void tst_OptionsDialog::checkBoxesEnableTheirBoxesAndApply()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    ScriptedPrompt p;
    frmOptions *d = open();
    // The data rows are made before any dialog exists, so they can carry only names; these two
    // tables turn the names into the widgets of the dialog just opened.
    const QHash<QString, QCheckBox *> boxes{{QStringLiteral("chkLog"), d->chkLog},
                                            {QStringLiteral("chkPlaySound"), d->chkPlaySound},
                                            {QStringLiteral("chkTimeOut"), d->chkTimeOut},
                                            {QStringLiteral("chkLaunch"), d->chkLaunch}};
    const QHash<QString, QLineEdit *> texts{{QStringLiteral("txtLogFile"), d->txtLogFile},
                                            {QStringLiteral("txtSoundFile"), d->txtSoundFile},
                                            {QStringLiteral("txtTimeOut"), d->txtTimeOut}};
    QCheckBox *check = boxes.value(box);
    // QHash::value gives a null pointer for a name it does not hold, which is the launch row's
    // case and the reason for the tests of edit below.
    QLineEdit *edit = texts.value(text);
    QVERIFY(!d->cmdApply->isEnabled());

    // The first click must tick the box, enable its text box and wake Apply; the second one must
    // disable the text box again.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());
    QVERIFY(d->cmdApply->isEnabled());
    if (edit)
        QVERIFY(edit->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    if (edit)
        QVERIFY(!edit->isEnabled());
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::replaceIfNewerAndFileOptions()
{
    // The fourth policy and the two file options, chosen as a user chooses them, kept in the
    // settings file and shown again by a newly loaded dialog of a new program run.
    ScriptedPrompt p;
    frmOptions *d = open();
    QVERIFY(d->chkServerTimes->isChecked()); // on unless turned off
    QVERIFY(d->chkKeepCorrupt->isChecked());
    // geometry() is relative to the parent and rect() to the frame itself, so this comparison
    // holds as long as the button is a direct child of the frame.
    QVERIFY(d->frameExistingFiles->rect().contains(d->rbReplaceNewer->geometry()));
    QTest::mouseClick(d->rbReplaceNewer, Qt::LeftButton);
    QVERIFY(d->rbReplaceNewer->isChecked());
    QVERIFY(!d->rbSkipFiles->isChecked());
    QVERIFY(d->cmdApply->isEnabled());
    // Both boxes start ticked, so one click turns each off and the file must then say False rather
    // than lack the key, since a missing key would load as on.
    QTest::mouseClick(d->chkServerTimes, Qt::LeftButton);
    QTest::mouseClick(d->chkKeepCorrupt, Qt::LeftButton);
    QTest::mouseClick(d->cmdApply, Qt::LeftButton);

    const QString O = QStringLiteral("Options");
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Replace Newer")), QStringLiteral("True"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("SkipFile")), QStringLiteral("False"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Overwrite")), QStringLiteral("False"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Server Times")), QStringLiteral("False"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Keep Corrupt")), QStringLiteral("False"));
    // The policy is not stored as one value but worked out from three flags: skip False, overwrite
    // False and newer True give Newer, while the same first two with newer False mean renaming.
    QCOMPARE(TransferRules::policy(objOptions->SkipFile(), objOptions->Overwrite(),
                                   objOptions->ReplaceNewer()),
             TransferRules::Policy::Newer);

    // Imitates a restart. Without deleting the dialog, open() would show the hidden one again, and
    // without a new clsOptions the values could come from memory instead of the file.
    delete d;
    delete objOptions;
    objOptions = new clsOptions;
    objOptions->LoadOptions();
    d = open();
    QVERIFY(d->rbReplaceNewer->isChecked());
    // Skip and overwrite are both false here, as they are for renaming, so the dialog has to look
    // at the third flag before it falls back to that choice.
    QVERIFY(!d->rbRenameFiles->isChecked());
    QVERIFY(!d->chkServerTimes->isChecked());
    QVERIFY(!d->chkKeepCorrupt->isChecked());
    // Every control stays inside the dialog.
    for (QWidget *w : {static_cast<QWidget *>(d->chkKeepCorrupt),
                       static_cast<QWidget *>(d->cmdApply)})
        QVERIFY(d->rect().contains(QRect(w->mapTo(d, QPoint(0, 0)), w->size())));
    // Compares the top edge of Apply with the bottom edge of the last check box, both mapped to
    // the dialog because they need not share a parent; an overlap would fail.
    QVERIFY(d->cmdApply->mapTo(d, QPoint(0, 0)).y() >
            d->chkKeepCorrupt->mapTo(d, QPoint(0, d->chkKeepCorrupt->height())).y());
    // Choosing another policy has to clear the newer flag as well, or two policies would be set at
    // the same time.
    d->rbSkipFiles->click();
    d->cmdApply->click();
    QVERIFY(!objOptions->ReplaceNewer());
    VERIFY_PROMPT(p);
}

// Changes one control of each kind, then follows the values to the file, to the live objects and
// back into a newly built dialog.
void tst_OptionsDialog::applyRoundTripsThroughTheSettingsFile()
{
    ScriptedPrompt p;
    frmOptions *d = open();
    QTest::mouseClick(d->rbOverwrite, Qt::LeftButton);
    QVERIFY(d->cmdApply->isEnabled());
    d->chkLaunch->click();
    d->chkLog->click();
    // Outer spaces are there to be trimmed on Apply, while the space inside "some where" must
    // survive, as it is part of the path.
    d->txtLogFile->setText(QStringLiteral("  /tmp/some where/transfer.log  "));
    d->chkPlaySound->click();
    d->txtSoundFile->setText(QStringLiteral(" /tmp/done.wav "));
    d->chkTimeOut->click();
    d->txtTimeOut->setText(QStringLiteral("30"));
    // triggerAction moves the slider the way a key press does, here to its maximum of 3.
    d->sldAccuracy->triggerAction(QSlider::SliderToMaximum);
    d->cmdApply->click();

    const QString O = QStringLiteral("Options");
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Overwrite")), QStringLiteral("True"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("SkipFile")), QStringLiteral("False"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Launch Attachment")), QStringLiteral("True"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Enable Logging")), QStringLiteral("True"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("LogFile")),
             QStringLiteral("/tmp/some where/transfer.log"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Play Sound")), QStringLiteral("True"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Sound File")), QStringLiteral("/tmp/done.wav"));
    // The box counts seconds and the file milliseconds: 30 typed becomes 30000 stored, and the
    // load further down divides it back to 30.
    QCOMPARE(stored(*m_settings, O, QStringLiteral("TimeOut")), QStringLiteral("30000"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Accuracy")), QStringLiteral("3"));
    // Apply also takes effect at once on the objects in use, without a restart: the client's
    // time-out under index 2 and the parser's accuracy.
    QCOMPARE(m_window->HTTPClient->Timeout(2), 30000);
    QCOMPARE(objParser->Accuracy(), qint16(3));

    // A fresh program run: options from the file, a newly loaded dialog.
    delete d;
    delete objOptions;
    objOptions = new clsOptions;
    objOptions->LoadOptions();
    d = open();
    QVERIFY(d->rbOverwrite->isChecked());
    QVERIFY(d->chkLaunch->isChecked());
    QVERIFY(d->chkLog->isChecked());
    QVERIFY(d->txtLogFile->isEnabled());
    QCOMPARE(d->txtLogFile->text(), QStringLiteral("/tmp/some where/transfer.log"));
    QVERIFY(d->chkPlaySound->isChecked());
    QVERIFY(d->txtSoundFile->isEnabled());
    QCOMPARE(d->txtSoundFile->text(), QStringLiteral("/tmp/done.wav"));
    QVERIFY(d->chkTimeOut->isChecked());
    QVERIFY(d->txtTimeOut->isEnabled());
    QCOMPARE(d->txtTimeOut->text(), QStringLiteral("30"));
    QCOMPARE(d->sldAccuracy->value(), 3);
    // Filling the controls during loading sets off their change signals too, but must not count as
    // an edit, so Apply stays disabled.
    QVERIFY(!d->cmdApply->isEnabled());
    VERIFY_PROMPT(p);
}

// Apply and Cancel end differently: Apply hides the dialog and keeps it loaded with its state,
// Cancel unloads it. This test pins down the first, cancelDiscardsEdits the second.
void tst_OptionsDialog::applyHidesAndKeepsTheDialog()
{
    ScriptedPrompt p;
    frmOptions *d = open();
    d->rbSkipFiles->click();
    d->cmdApply->click();
    QVERIFY(!d->isVisible());
    // If Apply had scheduled the dialog for deletion, it would be gone after this call; that
    // loaded() still gives the same pointer shows that it was kept.
    flushDeletes();
    QCOMPARE(frmOptions::loaded(), d);
    QVERIFY(objOptions->SkipFile());

    // Shown again, it is as the user left it: not loaded anew from the options.
    objOptions->setSkipFile(false);
    // The options now say overwrite while the dialog was left on skip. A reload would move the
    // mark to Overwrite, so finding Skip still checked proves there was none.
    objOptions->setOverwrite(true);
    // The time-out box is unticked, so a fresh load would disable this text box; it being enabled
    // later is a second sign that the old state was kept.
    d->txtTimeOut->setEnabled(true);
    QCOMPARE(open(), d);
    QVERIFY(d->isVisible());
    QVERIFY(d->rbSkipFiles->isChecked());
    QVERIFY(d->txtTimeOut->isEnabled());
    VERIFY_PROMPT(p);
}

// The box takes seconds and may hold a fraction. The result is limited to 32766 ms, which fits the
// 16-bit value kept by the options, and anything below zero becomes 0.
void tst_OptionsDialog::timeOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("boxAfter");
    QTest::addRow("30 s") << QStringLiteral("30") << 30000 << QStringLiteral("30");
    QTest::addRow("1.5 s") << QStringLiteral("1.5") << 1500 << QStringLiteral("1.5");
    // 33 s would be 33000 ms, so it is cut to 32766, and the box is rewritten with the whole
    // seconds of that: 32.
    QTest::addRow("33 s is capped") << QStringLiteral("33") << 32766 << QStringLiteral("32");
    QTest::addRow("45 s is capped") << QStringLiteral("45") << 32766 << QStringLiteral("32");
    // 32700 ms is still below the limit, so the typed text is left as it is, fraction included.
    QTest::addRow("32.7 s fits") << QStringLiteral("32.7") << 32700 << QStringLiteral("32.7");
    QTest::addRow("0 is none") << QStringLiteral("0") << 0 << QStringLiteral("0");
    // No time-out is set, yet the box keeps the typed text: it is rewritten when the upper limit
    // cuts in, not here.
    QTest::addRow("-5 is none") << QStringLiteral("-5") << 0 << QStringLiteral("-5");
    QTest::addRow("-0.4 is none, not negative")
        << QStringLiteral("-0.4") << 0 << QStringLiteral("-0.4");
}

void tst_OptionsDialog::timeOut()
{
    QFETCH(QString, text);
    QFETCH(int, milliseconds);
    QFETCH(QString, boxAfter);
    ScriptedPrompt p;
    // No row expects 12345, so a client that Apply failed to reach is noticed, even in the rows
    // that expect 0. The options still hold 0, so the dialog opens with the box unticked and the
    // click below ticks it.
    m_window->HTTPClient->setTimeout(2, 12345);
    frmOptions *d = open();
    d->chkTimeOut->click();
    d->txtTimeOut->setText(text);
    d->cmdApply->click();
    QCOMPARE(m_window->HTTPClient->Timeout(2), milliseconds);
    // TimeOut() gives a qint16 and QCOMPARE wants both sides of one type, hence the conversion.
    QCOMPARE(int(objOptions->TimeOut()), milliseconds);
    QCOMPARE(d->txtTimeOut->text(), boxAfter);
    QCOMPARE(stored(*m_settings, QStringLiteral("Options"), QStringLiteral("TimeOut")),
             QString::number(milliseconds));
    QVERIFY(!d->isVisible());
    VERIFY_PROMPT(p);
}

// Apply works through the settings in order and stops at the first error, so this test fixes how
// far it gets when the time-out cannot be converted.
void tst_OptionsDialog::timeOutNotANumberIsTrapped()
{
    // Empty text is not read as 0 but fails just as "abc" does. Both run inside one test function,
    // without init or cleanup between them, so the loop prepares and closes the dialog itself.
    for (const QString &text : {QString(), QStringLiteral("abc")}) {
        ScriptedPrompt p;
        // The answer has to be queued before Apply is clicked, because the message box appears
        // inside that click.
        p.expect(QStringLiteral("Type mismatch"), Prompt::Abort);
        objOptions->setTimeOut(5000);
        m_window->HTTPClient->setTimeout(2, 5000);
        frmOptions *d = open();
        d->rbOverwrite->click();
        // With 5000 ms in the options the box opens ticked, so a click would turn it off;
        // setChecked(true) leaves it on whichever way it opened.
        d->chkTimeOut->setChecked(true);
        d->txtTimeOut->setText(text);
        d->cmdApply->click();
        VERIFY_PROMPT(p);
        QVERIFY(p.asked[0].text.contains(QStringLiteral("Error 13: ")));
        QVERIFY(
            p.asked[0].text.endsWith(QStringLiteral("in Tessarin: frmOptions: cmdApply_Click")));
        QCOMPARE(p.asked[0].title, QStringLiteral("Tessarin Error"));
        QCOMPARE(p.asked[0].buttons, Prompt::AbortRetryIgnore);
        // Steps before the time-out took effect in memory; nothing else happened.
        QVERIFY(objOptions->Overwrite());
        QCOMPARE(objOptions->TimeOut(), qint16(5000));
        QCOMPARE(m_window->HTTPClient->Timeout(2), 5000);
        // Overwrite has changed in memory but is absent from the file, so saving comes after the
        // conversion that failed.
        QVERIFY(
            stored(*m_settings, QStringLiteral("Options"), QStringLiteral("Overwrite")).isEmpty());
        QVERIFY(d->isVisible()); // open for correction
        // Cancel unloads the dialog, which lets the second pass open a new one instead of finding
        // this one with its rejected text.
        d->cmdCancel->click();
        flushDeletes();
    }
}

void tst_OptionsDialog::clearedTimeOutLoadsCleared()
{
    ScriptedPrompt p;
    objOptions->setTimeOut(20000);
    // Options and client both get the value: the first fills the dialog, the second shows whether
    // clearing the box reaches the connection.
    m_window->HTTPClient->setTimeout(2, 20000);
    frmOptions *d = open();
    QVERIFY(d->chkTimeOut->isChecked());
    QCOMPARE(d->txtTimeOut->text(), QStringLiteral("20"));
    // Clearing the tick switches the time-out off whatever the text box held, so Apply passes 0 to
    // client and options.
    d->chkTimeOut->click();
    d->cmdApply->click();
    QCOMPARE(m_window->HTTPClient->Timeout(2), 0);
    QCOMPARE(objOptions->TimeOut(), qint16(0));

    // After Apply the dialog is merely hidden, and showing it again would prove nothing about
    // loading; deleting it forces a fresh load from objOptions.
    delete d;
    d = open();
    QVERIFY(!d->chkTimeOut->isChecked());
    QVERIFY(!d->txtTimeOut->isEnabled());
    QCOMPARE(d->txtTimeOut->text(), QStringLiteral("0"));
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::clearedLogKeepsThePreviousLogFile()
{
    ScriptedPrompt p;
    objOptions->setLog(true);
    objOptions->setLogFile(QStringLiteral("/tmp/old.log"));
    objOptions->setPlaySound(true);
    objOptions->setSoundFile(QStringLiteral("/tmp/old.wav"));
    frmOptions *d = open();
    d->txtLogFile->setText(QStringLiteral("/tmp/new.log"));
    d->txtSoundFile->setText(QStringLiteral("/tmp/new.wav"));
    // The paths are edited while the boxes are still ticked and enabled, and the ticks are removed
    // afterwards. Apply then takes over the switched-off flags but ignores the new paths, so a
    // later tick brings back the old files.
    d->chkLog->click();
    d->chkPlaySound->click();
    d->cmdApply->click();
    QVERIFY(!objOptions->Log());
    QCOMPARE(objOptions->LogFile(), QStringLiteral("/tmp/old.log"));
    QVERIFY(!objOptions->PlaySound());
    QCOMPARE(objOptions->SoundFile(), QStringLiteral("/tmp/old.wav"));
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::cancelDiscardsEdits()
{
    ScriptedPrompt p;
    // Starts from skip rather than the default, so that keeping the old policy can be told apart
    // from falling back to renaming.
    objOptions->setSkipFile(true);
    objParser->setAccuracy(2);
    m_window->HTTPClient->setTimeout(2, 0);
    frmOptions *d = open();
    QVERIFY(d->rbSkipFiles->isChecked());
    d->rbOverwrite->click();
    d->chkTimeOut->click();
    d->txtTimeOut->setText(QStringLiteral("10"));
    d->sldAccuracy->triggerAction(QSlider::SliderToMinimum);
    QVERIFY(d->cmdApply->isEnabled());
    // The Escape key below is sent to the active window, so the dialog has to be active before it.
    QVERIFY(UserInput::activate(d));
    const QPointer<frmOptions> watched = d; // Cancel may delete it before the key returns
    UserInput::key(Qt::Key_Escape); // the Cancel button
    QVERIFY(!watched || !watched->isVisible());
    // The dialog counts as unloaded as soon as Cancel is done, even if the object itself waits for
    // flushDeletes.
    QCOMPARE(frmOptions::loaded(), nullptr);
    flushDeletes();

    QVERIFY(objOptions->SkipFile());
    QVERIFY(!objOptions->Overwrite());
    QCOMPARE(objOptions->TimeOut(), qint16(0));
    QCOMPARE(m_window->HTTPClient->Timeout(2), 0);
    QCOMPARE(objParser->Accuracy(), qint16(2));
    // SkipFile was set in memory only, so the key turning up in the file would mean that Cancel
    // had saved the options.
    QVERIFY(stored(*m_settings, QStringLiteral("Options"), QStringLiteral("SkipFile")).isEmpty());

    // The next opening is a fresh load from the options.
    objOptions->setLaunch(true);
    d = open();
    QVERIFY(d->rbSkipFiles->isChecked());
    QVERIFY(d->chkLaunch->isChecked());
    QVERIFY(!d->chkTimeOut->isChecked());
    QCOMPARE(d->sldAccuracy->value(), 2);
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::logFileChooser()
{
    ScriptedPrompt p;
    // Logging has to be on, as the text box is disabled otherwise and would ignore the double
    // click.
    objOptions->setLog(true);
    objOptions->setLogFile(QStringLiteral("/tmp/old.log"));
    frmOptions *d = open();
    QVERIFY(!d->cmdApply->isEnabled());

    p.expectFile(QString()); // cancelled: nothing changes
    QTest::mouseDClick(d->txtLogFile, Qt::LeftButton);
    QCOMPARE(d->txtLogFile->text(), QStringLiteral("/tmp/old.log"));
    QVERIFY(!d->cmdApply->isEnabled());

    // The chosen file and its directory need not exist, since a log file may be created later.
    // Unlike the cancelled choice, this one counts as an edit and enables Apply.
    p.expectFile(QStringLiteral("/tmp/not/there/yet.log"));
    QTest::mouseDClick(d->txtLogFile, Qt::LeftButton);
    QCOMPARE(d->txtLogFile->text(), QStringLiteral("/tmp/not/there/yet.log"));
    QVERIFY(d->cmdApply->isEnabled());

    // A disabled box takes no double click.
    d->chkLog->click();
    // No file answer is queued for this double click, because no chooser is due.
    QTest::mouseDClick(d->txtLogFile, Qt::LeftButton);
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::menuOpensItModally()
{
    ScriptedPrompt p;
    // Carries the finding out of the lambda, which runs while trigger() is still waiting.
    bool modal = false;
    // The timer must be set before trigger(), which does not return until the dialog is hidden; it
    // then fires in the dialog's own event loop. The window as context object drops the timer if
    // the window is destroyed first.
    QTimer::singleShot(50, m_window.get(), [&] {
        auto *d = qobject_cast<frmOptions *>(QApplication::activeModalWidget());
        QVERIFY(d);
        modal = d->isModal() && d == frmOptions::loaded();
        d->rbSkipFiles->click();
        d->cmdApply->click(); // hiding ends the modal wait
    });
    m_window->itmOptions->trigger();
    QVERIFY(modal);
    QVERIFY(objOptions->SkipFile());
    // The modal way keeps the dialog loaded after Apply, just as the modeless one does.
    QVERIFY(frmOptions::loaded() && !frmOptions::loaded()->isVisible());
    VERIFY_PROMPT(p);
}

// Typed into the dialog: applied at once to the program's transfer engine, stored under its
// own key, and shown again on the next opening and after a restart.
void tst_OptionsDialog::downloadLimit()
{
    ScriptedPrompt p;
    frmOptions *d = open();
    QVERIFY(UserInput::activate(d));
    QVERIFY(UserInput::tabTo(d->spnLimit));
    // Selects the old text first, so that the digits replace the 0 instead of being added to it.
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    UserInput::type(QStringLiteral("250"));
    QCOMPARE(d->spnLimit->value(), 250);
    QVERIFY(d->cmdApply->isEnabled());
    UserInput::click(d->cmdApply);
    QVERIFY(!d->isVisible());
    QCOMPARE(objOptions->DownloadLimit(), 250);
    // The dialog and the file count in units of 1024 bytes and the engine in bytes, so 250 becomes
    // 256000.
    QCOMPARE(TransferEngine::shared()->downloadLimit(), 250 * 1024);
    QCOMPARE(stored(*m_settings, QStringLiteral("Options"), QStringLiteral("Download Limit")),
             QStringLiteral("250"));

    // The next start: the stored limit is the engine's from the load of the main window.
    delete d;
    flushDeletes();
    // Rebuilds window and globals, not just the options, because it is the main window's load that
    // hands the stored limit to the engine.
    m_window.reset();
    ReleaseGlobals();
    // The engine outlives this restart with its limit still set; zeroing it makes sure that the
    // value found below came from the file.
    TransferEngine::shared()->setDownloadLimit(0);
    CreateGlobals();
    m_window = std::make_unique<frmClient>();
    m_window->Form_Load();
    QCOMPARE(TransferEngine::shared()->downloadLimit(), 250 * 1024);
    d = open();
    QCOMPARE(d->spnLimit->value(), 250);
    QVERIFY(!d->cmdApply->isEnabled());

    // 0 lifts it.
    d->spnLimit->setValue(0);
    // Lifting the limit is stored as an explicit 0, not by removing the key.
    d->cmdApply->click();
    QCOMPARE(TransferEngine::shared()->downloadLimit(), 0);
    QCOMPARE(stored(*m_settings, QStringLiteral("Options"), QStringLiteral("Download Limit")),
             QStringLiteral("0"));
    VERIFY_PROMPT(p);
}

void tst_OptionsDialog::downloadLimitCancelled()
{
    ScriptedPrompt p;
    frmOptions *d = open();
    d->spnLimit->setValue(99);
    // Shows that the edit was registered, so the unchanged values below are the work of Cancel.
    QVERIFY(d->cmdApply->isEnabled());
    d->cmdCancel->click();
    QCOMPARE(objOptions->DownloadLimit(), 0);
    QCOMPARE(TransferEngine::shared()->downloadLimit(), 0);
    QVERIFY(
        stored(*m_settings, QStringLiteral("Options"), QStringLiteral("Download Limit")).isEmpty());
    VERIFY_PROMPT(p);
}

// "Simultaneous transfers" and "Retries": their defaults, typed in as a user does, kept in
// the settings file by Apply and shown again by the next dialog; values outside their
// ranges are not taken.
void tst_OptionsDialog::transferOptionsRoundTrip()
{
    ScriptedPrompt p;
    frmOptions *d = open();
    QCOMPARE(d->lblSimultaneous->text(), QStringLiteral("Simultaneous transfers"));
    // What the number counts, said beside it, not only in a tip.
    QCOMPARE(d->lblSimultaneousUnit->text(), QStringLiteral("connections to one server"));
    QVERIFY(d->lblSimultaneousUnit->isVisibleTo(d));
    // Works because label and spin box share one parent, so their positions can be compared
    // directly.
    QVERIFY(d->lblSimultaneousUnit->geometry().left() > d->spnSimultaneous->geometry().right());
    QCOMPARE(d->lblSimultaneousUnit->y(), d->lblSimultaneous->y());
    QCOMPARE(d->lblRetries->text(), QStringLiteral("Retries"));
    QCOMPARE(d->spnSimultaneous->value(), 4);
    QCOMPARE(d->spnRetries->value(), 3);
    QCOMPARE(d->spnSimultaneous->minimum(), 1);
    QCOMPARE(d->spnSimultaneous->maximum(), 8);
    QCOMPARE(d->spnRetries->minimum(), 0);
    QCOMPARE(d->spnRetries->maximum(), 10);
    QVERIFY(d->rect().contains(d->cmdApply->geometry()));
    QVERIFY(d->frameOptions->geometry().bottom() < d->cmdApply->geometry().top());
    // Inside the frame with room to spare, one under the other.
    const QRect inner = d->frameOptions->contentsRect().adjusted(0, 0, 0, -4);
    QVERIFY(inner.contains(d->spnRetries->geometry()));
    QVERIFY(d->spnSimultaneous->geometry().bottom() < d->spnRetries->geometry().top());
    QVERIFY(d->sldAccuracy->geometry().bottom() < d->spnSimultaneous->geometry().top());
    // Nothing in the frame is cut at its edge (a unit after its box included).
    for (QWidget *w : d->frameOptions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(d->frameOptions->contentsRect().contains(w->geometry()),
                 qPrintable(QLatin1String(w->metaObject()->className()) + QLatin1Char(' ') +
                            w->property("text").toString()));

    QVERIFY(UserInput::activate(d));
    QVERIFY(UserInput::tabTo(d->spnSimultaneous));
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    UserInput::type(QStringLiteral("9")); // more than 8: refused as typed
    QCOMPARE(d->spnSimultaneous->value(), 4);
    // Whatever the refused key left in the box is selected and replaced, so the 6 stands alone.
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    UserInput::type(QStringLiteral("6"));
    QVERIFY(d->cmdApply->isEnabled());
    QVERIFY(UserInput::tabTo(d->spnRetries));
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    // Zero is the lowest valid number of retries, and must be stored and loaded as 0 instead of
    // being taken for a missing value and replaced by the default 3.
    UserInput::type(QStringLiteral("0"));
    QCOMPARE(d->spnSimultaneous->value(), 6);
    QCOMPARE(d->spnRetries->value(), 0);
    UserInput::click(d->cmdApply);

    const QString O = QStringLiteral("Options");
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Simultaneous Transfers")), QStringLiteral("6"));
    QCOMPARE(stored(*m_settings, O, QStringLiteral("Retries")), QStringLiteral("0"));
    QCOMPARE(objOptions->SimultaneousTransfers(), qint16(6));
    QCOMPARE(objOptions->Retries(), qint16(0));

    delete d;
    delete objOptions;
    objOptions = new clsOptions;
    objOptions->LoadOptions();
    d = open();
    QCOMPARE(d->spnSimultaneous->value(), 6);
    QCOMPARE(d->spnRetries->value(), 0);
    QVERIFY(!d->cmdApply->isEnabled());
    VERIFY_PROMPT(p);
}

// QTEST_MAIN creates the QApplication that widgets need. The class with Q_OBJECT is defined in
// this source file, so its moc output has to be included below.
QTEST_MAIN(tst_OptionsDialog)
#include "tst_optionsdialog.moc"
