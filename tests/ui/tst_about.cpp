/*
 * Tests the About box against a made-up set of programs. PATH is narrowed to one temporary
 * directory, the tests put small shell scripts there, and the files those scripts leave behind
 * show which of them ran. init and cleanup run around each test function, so every test starts
 * with that PATH and without the files of the one before. Questions the box may ask are scripted
 * beforehand in a ScriptedPrompt and checked at the end. The last test opens the box from the main
 * window, where it is modal, so a timer has to inspect and close it.
 */
#include "core/AppInfo.h"
#include "ui/frmAbout.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "UserInput.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

// Puts an executable script into the directory.
void script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
    // Closed before anything starts it: Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A program that leaves a mark saying it ran.
QByteArray marker(const QTemporaryDir &dir, const QString &name)
{
    // The mark has an absolute path, so the script's working directory does not matter: hardinfo
    // leaves hardinfo.ran beside itself. echo is built into the shell and needs no PATH.
    return "#!/bin/sh\necho ran > '" + dir.filePath(name + QStringLiteral(".ran")).toUtf8() + "'\n";
}

// Starts a program of the test's own the way the box starts one, and waits until it has
// run: a program the box started before it has had the same time to leave its mark.
bool sentinelRan(const QTemporaryDir &dir)
{
    script(dir, QStringLiteral("sentinel"), marker(dir, QStringLiteral("sentinel")));
    // True means only that the program was started, not that it has finished, hence the wait for
    // its mark.
    if (!QProcess::startDetached(dir.filePath(QStringLiteral("sentinel")), {}))
        return false;
    return QTest::qWaitFor(
        [&] { return QFile::exists(dir.filePath(QStringLiteral("sentinel.ran"))); }, 10000);
}

} // namespace

class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadFillsTheLabels();
    void noSystemInfoProgramGivesTheMessage();
    void firstSystemInfoProgramOnPathIsStarted();
    void programThatCannotStartGivesTheMessage();
    void menuAndToolbarShowItModally_data();
    void menuAndToolbarShowItModally();

private:
    // PATH as it was before the first test, put back after each one.
    QByteArray m_path;
    // One directory for all the tests, removed with the test object.
    QTemporaryDir m_bin;
};

void tst_About::initTestCase()
{
    m_path = qgetenv("PATH");
}

void tst_About::init()
{
    QVERIFY(m_bin.isValid());
    // Only the test's own directory is searched, whatever the machine has installed.
    qputenv("PATH", m_bin.path().toLocal8Bit());
}

void tst_About::cleanup()
{
    // Marks go as well as scripts: a hardinfo.ran left behind would satisfy the next test before
    // anything had run.
    qputenv("PATH", m_path);
    for (const QString &name : QDir(m_bin.path()).entryList(QDir::Files))
        QFile::remove(m_bin.filePath(name));
}

void tst_About::loadFillsTheLabels()
{
    frmAbout box;
    box.Form_Load();
    QCOMPARE(box.windowTitle(), QStringLiteral("About Tessarin"));
    QCOMPARE(box.lblTitle->text(), QStringLiteral("Tessarin"));
    // Major and minor only.
    QCOMPARE(box.lblVersion->text(), QStringLiteral("Version 1.97"));
    // The literal above pins what the user reads, this line ties it to AppInfo. A new version
    // number means changing the literal here and in menuAndToolbarShowItModally.
    QCOMPARE(box.lblVersion->text(), QStringLiteral("Version ") + AppInfo::versionText());
    QCOMPARE(box.lblDescription->text(),
             QStringLiteral("Tessarin. An application which enables you to download files from "
                            "HTTP servers through parsing HTML responses and giving the user the "
                            "option to download any files associated with a web "
                            "page/directory."));
    QVERIFY(box.Label1->text().startsWith(QStringLiteral("Email : ")));
    QCOMPARE(box.cmdSysInfo->text(), QStringLiteral("&System Info..."));
    QVERIFY(box.cmdOK->isDefault());
}

void tst_About::noSystemInfoProgramGivesTheMessage()
{
    ScriptedPrompt p;
    // The directory is empty at this point, so there is no program to find.
    p.expect(kUnavailable, Prompt::Ok);
    frmAbout box;
    box.Form_Load();
    box.show();
    box.cmdSysInfo->click();
    VERIFY_PROMPT(p);
    QCOMPARE(p.asked[0].text, kUnavailable);
    QCOMPARE(p.asked[0].buttons, Prompt::OkOnly);
    QCOMPARE(p.asked[0].title, QStringLiteral("Tessarin"));
    QVERIFY(box.isVisible()); // the box stays open
}

void tst_About::firstSystemInfoProgramOnPathIsStarted()
{
    script(m_bin, QStringLiteral("kinfocenter"), marker(m_bin, QStringLiteral("kinfocenter")));
    script(m_bin, QStringLiteral("hardinfo"), marker(m_bin, QStringLiteral("hardinfo")));
    // Not executable: not a program.
    QFile plain(m_bin.filePath(QStringLiteral("gnome-system-monitor")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    // No question is expected, since starting the program should succeed.
    ScriptedPrompt p;
    frmAbout box;
    box.Form_Load();
    box.cmdSysInfo->click();
    QTRY_VERIFY(QFile::exists(m_bin.filePath(QStringLiteral("hardinfo.ran"))));
    // A missing mark proves something only after enough time has passed, so the sentinel runs
    // first.
    QVERIFY(sentinelRan(m_bin));
    QVERIFY(!QFile::exists(m_bin.filePath(QStringLiteral("kinfocenter.ran"))));
    VERIFY_PROMPT(p);
}

void tst_About::programThatCannotStartGivesTheMessage()
{
    // Found on PATH, but its interpreter does not exist: starting it fails.
    script(m_bin, QStringLiteral("hardinfo"), "#!/nonexistent/interpreter\n");
    script(m_bin, QStringLiteral("kinfocenter"), marker(m_bin, QStringLiteral("kinfocenter")));
    ScriptedPrompt p;
    p.expect(kUnavailable, Prompt::Ok);
    frmAbout box;
    box.Form_Load();
    box.cmdSysInfo->click();
    VERIFY_PROMPT(p);
    // Only the first program found is tried.
    QVERIFY(sentinelRan(m_bin));
    QVERIFY(!QFile::exists(m_bin.filePath(QStringLiteral("kinfocenter.ran"))));
}

void tst_About::menuAndToolbarShowItModally_data()
{
    QTest::addColumn<QString>("way");
    QTest::addRow("Help menu") << "menu";
    QTest::addRow("help button") << "HELP";
}

void tst_About::menuAndToolbarShowItModally()
{
    QFETCH(QString, way);
    TestSettings settings;
    CreateGlobals();
    ScriptedPrompt p;
    {
        // The block destroys the window before ReleaseGlobals is called.
        frmClient w;
        w.Form_Load();
        QString version;
        bool modal = false;
        // Showing the modal box blocks the call below until it closes, so the timer is set first
        // and fires inside the box's own event loop.
        QTimer::singleShot(50, &w, [&] {
            auto *box = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
            QVERIFY(box);
            modal = box->isModal();
            version = box->lblVersion->text();
            if (QApplication::activeWindow() != box)
                QVERIFY(UserInput::activate(box));
            UserInput::key(Qt::Key_Escape); // Escape is OK
        });
        if (way == QLatin1String("menu"))
            w.itmAbout->trigger();
        else
            w.tlbHTTPClient_ButtonClick(way);
        // Still false if the timer never found the box, so this also shows that the lambda ran.
        QVERIFY(modal);
        QCOMPARE(version, QStringLiteral("Version 1.97"));
        QVERIFY(!QApplication::activeModalWidget());
    }
    VERIFY_PROMPT(p);
    ReleaseGlobals();
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
