/*
 * Drives the local half of a real client window with simulated clicks, keys and menu actions, and
 * checks that the directory list, the file list and the disk agree afterwards. Each test runs
 * between init and cleanup, which build and tear down the settings, globals, temporary directory,
 * scripted prompt and window. A test lays out a small tree, points the pane at it, queues the
 * answers it expects to give, and only then triggers the action. Launch requests are recorded in a
 * list by a handler. Each test ends by letting the scripted prompt check itself.
 */
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/DesktopOpen.h"
#include "ui/LocalLists.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "UserInput.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Both texts are handed to the scripted prompt as expectations, so a change to the application's
// wording has to be repeated here, down to the doubled question mark.
const QString AskFiles = QStringLiteral("Are you sure you want to remove these files??");
const QString AskDir = QStringLiteral(
    "This directory is not empty, shall I remove ALL files before removing directory?");

// Matches the full path kept in the item's user data, not the visible text, so callers pass paths
// cleaned with QDir::cleanPath. Returns null when the path is not listed, which the tests use to
// prove that an entry is gone. The list owns the item, so look it up again once the directory has
// changed.
QListWidgetItem *dirEntry(DirList *list, const QString &path)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == path)
            return list->item(i);
    return nullptr;
}

QStringList dirEntryPaths(DirList *list)
{
    QStringList paths;
    for (int i = 0; i < list->count(); ++i)
        paths.append(list->item(i)->data(Qt::UserRole).toString());
    return paths;
}

QStringList fileNames(FileList *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

// Replaces the current selection. Names that are not in the list are skipped without complaint,
// which is why deleteKey compares selectedNames() afterwards.
void selectFiles(FileList *list, const QStringList &names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (names.contains(list->item(i)->text()))
            list->item(i)->setSelected(true);
}

// A double click as the user makes it: the first click, then the second.
void doubleClickEntry(QListWidget *list, QListWidgetItem *item)
{
    // visualItemRect gives viewport coordinates, so the events go to the viewport and not to the
    // list itself. The point is taken once, before the first click, so both clicks land on the
    // same spot.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Presses a mouse button on a list entry the way the user would.
void clickEntry(QListWidget *list, QListWidgetItem *item, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(list->viewport(), button, {}, list->visualItemRect(item).center());
}

} // namespace

// Qt Test runs the private slots as tests, except init and cleanup, which surround each data row,
// and the slots ending in _data, which supply those rows. The helpers below are not slots, so they
// are never run as tests.
class tst_LocalPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsFollowEachOther();
    void makeDirectory_data();
    void makeDirectory();
    void deleteDirectoryWithFiles_data();
    void deleteDirectoryWithFiles();
    void deleteEmptyDirectoryWithoutAsking();
    void directoryThatCannotGoIsReported();
    void deletingTheCurrentDirectoryMovesToItsParent();
    void deleteLinkedDirectoryKeepsItsFiles();
    void deleteKey_data();
    void deleteKey();
    void otherKeysOnlyRefresh();
    void selectionStaysInItsDirectory();
    void menuEnabling_data();
    void menuEnabling();
    void doubleClickLaunches_data();
    void doubleClickLaunches();

private:
    // Builds the path without checking that it exists. Compare the pane's paths with the cleaned
    // form of this result, since the pane reports clean paths.
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    void makeFile(const QString &relative, const QByteArray &content = "x");
    // Creates missing parents as well and succeeds if the directory is already there. A failing
    // QVERIFY leaves only this helper: the test is marked as failed, but its calling function
    // carries on. The same holds for makeFile and showDirectory.
    void makeDir(const QString &relative) { QVERIFY(QDir(m_root->path()).mkpath(relative)); }
    void showDirectory(const QString &relative);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_w;
    QList<QPair<QString, QString>> m_opened; // file, working directory
};

// The order matters: the globals are created while the test settings exist, and the prompt and the
// launch handler are in place before the window, so they cover whatever it does from its
// construction on. cleanup takes things down with the window first.
void tst_LocalPane::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_opened.clear();
    // Records each request for doubleClickLaunches to compare. The lambda holds this, so cleanup
    // removes it again.
    DesktopOpen::setHandler([this](const QString &file, const QString &workingDirectory) {
        m_opened.append({file, workingDirectory});
    });
    m_w = std::make_unique<frmClient>();
    // The lists start at the process's current directory.
    QCOMPARE(m_w->dirLocal->path(), QDir::currentPath());
    QCOMPARE(m_w->fileLocal->path(), QDir::currentPath());
    // Called by hand after the two checks above, so those see the paths as the constructor left
    // them.
    m_w->Form_Load();
}

// The window goes first, while the prompt, the globals and the directory it shows still exist; the
// globals go before the settings. Resetting m_root deletes the temporary tree from disk, so no
// files carry over to the next row. Pointers that init never filled are null, and resetting them
// does nothing.
void tst_LocalPane::cleanup()
{
    m_w.reset();
    m_prompt.reset();
    DesktopOpen::setHandler({});
    m_root.reset();
    ReleaseGlobals();
    m_settings.reset();
}

// Creates the parent directories too, so "top/b.txt" needs no makeDir first. An existing file is
// truncated. The content is flushed when the QFile goes out of scope, so it is on disk by the time
// the caller continues.
void tst_LocalPane::makeFile(const QString &relative, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
    QFile f(path(relative));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Sets the path directly instead of clicking through the tree. Only the directory list is checked
// here; that the file list follows is tested in listsFollowEachOther.
void tst_LocalPane::showDirectory(const QString &relative)
{
    m_w->dirLocal->setPath(path(relative));
    QCOMPARE(m_w->dirLocal->path(), QDir::cleanPath(path(relative)));
}

void tst_LocalPane::listsFollowEachOther()
{
    // beta is made before Alpha, and b.txt before A.txt, so lists in order of creation would not
    // pass. The two dot names must appear in neither list.
    makeDir(QStringLiteral("top/beta"));
    makeDir(QStringLiteral("top/Alpha"));
    makeDir(QStringLiteral("top/.cache"));
    makeFile(QStringLiteral("top/b.txt"));
    makeFile(QStringLiteral("top/A.txt"));
    makeFile(QStringLiteral("top/.hidden"));
    makeFile(QStringLiteral("top/beta/inner.bin"));
    showDirectory(QStringLiteral("top"));
    DirList *dirs = m_w->dirLocal;

    // Parents from the root down, the directory itself (highlighted), then its visible
    // subdirectories; the file list shows the same directory's ordinary files.
    const QStringList entries = dirEntryPaths(dirs);
    QCOMPARE(entries.first(), QStringLiteral("/"));
    const QString top = QDir::cleanPath(path(QStringLiteral("top")));
    // Only the last three entries are compared, because the number of parents above them depends
    // on where the temporary directory lies.
    QCOMPARE(entries.mid(entries.size() - 3),
             QStringList({top, top + QStringLiteral("/Alpha"), top + QStringLiteral("/beta")}));
    QCOMPARE(dirs->subdirectoryCount(), 2);
    QCOMPARE(dirs->highlightedPath(), top);
    QCOMPARE(m_w->fileLocal->path(), top);
    QCOMPARE(fileNames(m_w->fileLocal), QStringList({"A.txt", "b.txt"}));

    // A single click only highlights; a double click enters, and the files follow.
    QListWidgetItem *beta = dirEntry(dirs, top + QStringLiteral("/beta"));
    clickEntry(dirs, beta);
    QCOMPARE(dirs->highlightedPath(), top + QStringLiteral("/beta"));
    QCOMPARE(dirs->path(), top);
    // The pointer found above is still good here because the single click left the directory
    // unchanged. After this double click the parent is looked up afresh.
    doubleClickEntry(dirs, beta);
    QCOMPARE(dirs->path(), top + QStringLiteral("/beta"));
    QCOMPARE(dirs->subdirectoryCount(), 0);
    QCOMPARE(m_w->fileLocal->path(), top + QStringLiteral("/beta"));
    QCOMPARE(fileNames(m_w->fileLocal), QStringList({"inner.bin"}));

    // The chain leads back up.
    QListWidgetItem *parent = dirEntry(dirs, top);
    QVERIFY(parent);
    doubleClickEntry(dirs, parent);
    QCOMPARE(m_w->fileLocal->path(), top);
    // The drive list shows the drive holding the directory.
    QVERIFY(top.startsWith(m_w->driveLocal->drive()));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::makeDirectory_data()
{
    // An optional without a value stands for a cancelled input, while one holding a null string
    // stands for an empty answer. Both must create nothing, but they reach the application as
    // different results.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("created"); // empty: nothing new may appear
    QTest::addRow("new name") << std::optional<QString>(QStringLiteral("fresh")) << "fresh";
    QTest::addRow("name with blank")
        << std::optional<QString>(QStringLiteral("my dir")) << "my dir";
    QTest::addRow("existing directory") << std::optional<QString>(QStringLiteral("sub")) << "";
    QTest::addRow("existing file") << std::optional<QString>(QStringLiteral("note.txt")) << "";
    QTest::addRow("empty answer") << std::optional<QString>(QString()) << "";
    QTest::addRow("cancelled") << std::optional<QString>() << "";
}

void tst_LocalPane::makeDirectory()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, created);
    // sub holds a file and note.txt has content, so the rows that reuse those names would show it
    // if an existing entry were replaced.
    makeDir(QStringLiteral("work/sub"));
    makeFile(QStringLiteral("work/note.txt"), "keep me");
    makeFile(QStringLiteral("work/sub/inside"));
    showDirectory(QStringLiteral("work"));
    // Taken before the action, so the whole directory can be compared and not just the new name.
    // For "fresh", note.txt and sub become note.txt, sub, fresh, which sorts to fresh, note.txt,
    // sub. Without the sort the appended name would be in the wrong place.
    const QStringList before =
        QDir(path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // The answer has to be queued first, because the question is asked while trigger() runs.
    m_prompt->expectInput(answer);
    m_w->itmMakeDir->trigger();

    QStringList expected = before;
    if (!created.isEmpty()) {
        expected.append(created);
        QVERIFY(QFileInfo(path(QStringLiteral("work/") + created)).isDir());
        // The new directory must be listed without the test setting the path again, so the handler
        // has to refresh the list itself.
        QVERIFY(dirEntry(m_w->dirLocal, QDir::cleanPath(path(QStringLiteral("work/") + created))));
    }
    expected.sort();
    QStringList after =
        QDir(path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    after.sort();
    QCOMPARE(after, expected);
    // Nothing was replaced or emptied.
    QVERIFY(QFileInfo(path(QStringLiteral("work/note.txt"))).isFile());
    QVERIFY(QFileInfo::exists(path(QStringLiteral("work/sub/inside"))));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::deleteDirectoryWithFiles_data()
{
    // Answers travel through the data table as plain integers and are turned back into
    // Prompt::Answer in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    QTest::addRow("yes") << int(Prompt::Yes) << true;
    QTest::addRow("no") << int(Prompt::No) << false;
}

void tst_LocalPane::deleteDirectoryWithFiles()
{
    QFETCH(int, answer);
    QFETCH(bool, removed);
    makeDir(QStringLiteral("base/full"));
    makeFile(QStringLiteral("base/full/one.txt"));
    makeFile(QStringLiteral("base/full/two.txt"));
    makeFile(QStringLiteral("base/stays.txt"));
    showDirectory(QStringLiteral("base"));
    const QString full = QDir::cleanPath(path(QStringLiteral("base/full")));
    // The click only highlights the entry. The pane stays in base, so the deletion must act on the
    // highlighted directory and not on the current one.
    clickEntry(m_w->dirLocal, dirEntry(m_w->dirLocal, full));

    m_prompt->expect(AskDir, Prompt::Answer(answer));
    m_w->itmDelDir->trigger();

    QCOMPARE(QFileInfo::exists(full), !removed);
    QCOMPARE(QFileInfo::exists(full + QStringLiteral("/one.txt")), !removed);
    QCOMPARE(QFileInfo::exists(full + QStringLiteral("/two.txt")), !removed);
    QVERIFY(QFileInfo::exists(path(QStringLiteral("base/stays.txt"))));
    // The list must agree with the disk: the entry disappears after "yes" and stays after "no".
    QCOMPARE(dirEntry(m_w->dirLocal, full) != nullptr, !removed);
    QCOMPARE(m_w->dirLocal->path(), QDir::cleanPath(path(QStringLiteral("base"))));
    // The prompt keeps a log of what was asked, so the icon, buttons and title can be checked
    // after the answer has been given.
    QCOMPARE(m_prompt->asked.size(), 1);
    QCOMPARE(m_prompt->asked.first().icon, Prompt::Question);
    QCOMPARE(m_prompt->asked.first().buttons, Prompt::YesNo);
    QCOMPARE(m_prompt->asked.first().title, QStringLiteral("Tessarin"));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::deleteEmptyDirectoryWithoutAsking()
{
    makeDir(QStringLiteral("base/empty"));
    showDirectory(QStringLiteral("base"));
    const QString empty = QDir::cleanPath(path(QStringLiteral("base/empty")));
    clickEntry(m_w->dirLocal, dirEntry(m_w->dirLocal, empty));
    // No expectation is queued before this, unlike in deleteDirectoryWithFiles, because an empty
    // directory is to be removed without a question.
    m_w->itmDelDir->trigger();
    QVERIFY(!QFileInfo::exists(empty));
    QVERIFY(!dirEntry(m_w->dirLocal, empty));
    QCOMPARE(m_w->dirLocal->subdirectoryCount(), 0);
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::directoryThatCannotGoIsReported()
{
    // Only a hidden file and a subdirectory: no ordinary file, so no question, and the
    // removal fails through the handler's trap.
    makeDir(QStringLiteral("base/busy/deeper"));
    makeFile(QStringLiteral("base/busy/.profile"));
    showDirectory(QStringLiteral("base"));
    const QString busy = QDir::cleanPath(path(QStringLiteral("base/busy")));
    clickEntry(m_w->dirLocal, dirEntry(m_w->dirLocal, busy));
    // The expectation is only a part of the message: the full text starts with "Error 75: ", as
    // checked below. Ignore lets the test go on to see that both entries survived.
    m_prompt->expect(QStringLiteral("in Tessarin: frmClient: itmDelDir_Click"), Prompt::Ignore);
    m_w->itmDelDir->trigger();
    QVERIFY(QFileInfo::exists(busy + QStringLiteral("/.profile")));
    QVERIFY(QFileInfo::exists(busy + QStringLiteral("/deeper")));
    QCOMPARE(m_prompt->asked.first().title, QStringLiteral("Tessarin Error"));
    QVERIFY(m_prompt->asked.first().text.startsWith(QStringLiteral("Error 75: ")));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::deletingTheCurrentDirectoryMovesToItsParent()
{
    makeDir(QStringLiteral("base/leaf"));
    makeFile(QStringLiteral("base/leaf/only.txt"));
    makeFile(QStringLiteral("base/sibling.txt"));
    showDirectory(QStringLiteral("base/leaf"));
    // Nothing else highlighted: the target is the current directory itself.
    m_prompt->expect(AskDir, Prompt::Yes);
    m_w->itmDelDir->trigger();
    const QString base = QDir::cleanPath(path(QStringLiteral("base")));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/leaf")));
    // The pane does not stay in a directory that is gone: downloads would go nowhere.
    QCOMPARE(m_w->dirLocal->path(), base);
    QCOMPARE(m_w->fileLocal->path(), base);
    // sibling.txt shows that the file list was read again for the parent and did not just change
    // its path.
    QCOMPARE(fileNames(m_w->fileLocal), QStringList({"sibling.txt"}));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::deleteLinkedDirectoryKeepsItsFiles()
{
    makeDir(QStringLiteral("elsewhere"));
    makeFile(QStringLiteral("elsewhere/precious.txt"));
    makeDir(QStringLiteral("base"));
    // The link points to a directory with an ordinary file in it, yet no question is expected:
    // only the link is to go, not what it leads to.
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("base/link"))));
    showDirectory(QStringLiteral("base"));
    const QString link = QDir::cleanPath(path(QStringLiteral("base/link")));
    clickEntry(m_w->dirLocal, dirEntry(m_w->dirLocal, link));
    m_w->itmDelDir->trigger();
    // isSymLink looks at the link itself. QFileInfo::exists follows links, so it would also be
    // false for a link left behind after its target had been deleted.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(path(QStringLiteral("elsewhere/precious.txt"))));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::deleteKey_data()
{
    // The names in "selected" and "left" must be in list order, because deleteKey compares whole
    // lists. In the read-only row a.txt, b.txt and d.txt are selected and b.txt is protected, so
    // a.txt and d.txt go while b.txt and c.txt remain. With nothing selected the question is still
    // asked, and "yes" deletes nothing.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("readOnly");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("throughMenu");
    QTest::addColumn<QStringList>("left");
    const QStringList all = {"a.txt", "b.txt", "c.txt", "d.txt"};
    QTest::addRow("three selected") << QStringList{"a.txt", "b.txt", "d.txt"} << QStringList{}
                                    << int(Prompt::Yes) << false << QStringList{"c.txt"};
    QTest::addRow("one of them read-only")
        << QStringList{"a.txt", "b.txt", "d.txt"} << QStringList{"b.txt"} << int(Prompt::Yes)
        << false << QStringList{"b.txt", "c.txt"};
    QTest::addRow("answer no") << QStringList{"a.txt", "b.txt"} << QStringList{} << int(Prompt::No)
                               << false << all;
    QTest::addRow("nothing selected")
        << QStringList{} << QStringList{} << int(Prompt::Yes) << false << all;
    QTest::addRow("menu item") << QStringList{"c.txt"} << QStringList{} << int(Prompt::Yes) << true
                               << QStringList{"a.txt", "b.txt", "d.txt"};
}

void tst_LocalPane::deleteKey()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, readOnly);
    QFETCH(int, answer);
    QFETCH(bool, throughMenu);
    QFETCH(QStringList, left);
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        makeFile(QStringLiteral("files/") + QLatin1String(name));
    // On Unix, deleting a file depends on the permissions of its directory, not on its own, so
    // b.txt stays only if the application itself respects the read-only state.
    for (const QString &name : readOnly)
        QVERIFY(QFile::setPermissions(path(QStringLiteral("files/") + name),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    showDirectory(QStringLiteral("files"));
    selectFiles(m_w->fileLocal, selected);
    // Confirms the setup, so that a selection that failed to take cannot pass as files the
    // application chose to keep.
    QCOMPARE(m_w->fileLocal->selectedNames(), selected);

    m_prompt->expect(AskFiles, Prompt::Answer(answer));
    if (throughMenu) {
        m_w->itmDelFiles->trigger();
    } else {
        // The key call names no widget, so the window must be active and the file list must have
        // the focus before Delete is pressed.
        QVERIFY(UserInput::activate(m_w.get()));
        QVERIFY(UserInput::tabTo(m_w->fileLocal));
        UserInput::key(Qt::Key_Delete);
    }

    QStringList onDisk = QDir(path(QStringLiteral("files"))).entryList(QDir::Files);
    onDisk.sort();
    QCOMPARE(onDisk, left);
    QCOMPARE(fileNames(m_w->fileLocal), left);
    // One question, with the warning icon; a file that could not go is not reported.
    QCOMPARE(m_prompt->asked.size(), 1);
    QCOMPARE(m_prompt->asked.first().icon, Prompt::Warning);
    QCOMPARE(m_prompt->asked.first().buttons, Prompt::YesNo);
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::otherKeysOnlyRefresh()
{
    makeFile(QStringLiteral("files/a.txt"));
    showDirectory(QStringLiteral("files"));
    selectFiles(m_w->fileLocal, {QStringLiteral("a.txt")});
    // Created after the list was filled, so it can appear only through a refresh. The key press
    // must bring it in while the selected a.txt stays on disk and no question is asked.
    makeFile(QStringLiteral("files/new.txt"));
    QVERIFY(UserInput::activate(m_w.get()));
    QVERIFY(UserInput::tabTo(m_w->fileLocal));
    UserInput::key(Qt::Key_Space);
    QCOMPARE(fileNames(m_w->fileLocal), QStringList({"a.txt", "new.txt"}));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("files/a.txt"))));

    // In an empty list even the Delete key asks nothing.
    makeDir(QStringLiteral("none"));
    showDirectory(QStringLiteral("none"));
    // Relies on the file list still having the focus from the tabTo call above.
    UserInput::key(Qt::Key_Delete);
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::selectionStaysInItsDirectory()
{
    // Both directories hold the same file name, so a selection remembered by name would carry over
    // and delete the wrong file. The question still comes, as in the "nothing selected" row of
    // deleteKey, but "yes" must remove neither file.
    makeFile(QStringLiteral("one/same.txt"));
    makeFile(QStringLiteral("two/same.txt"));
    showDirectory(QStringLiteral("one"));
    selectFiles(m_w->fileLocal, {QStringLiteral("same.txt")});
    showDirectory(QStringLiteral("two"));
    QCOMPARE(m_w->fileLocal->selectedNames(), QStringList());
    m_prompt->expect(AskFiles, Prompt::Yes);
    m_w->itmDelFiles->trigger();
    QVERIFY(QFileInfo::exists(path(QStringLiteral("two/same.txt"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("one/same.txt"))));
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::menuEnabling_data()
{
    QTest::addColumn<bool>("withSubdirectory");
    QTest::addColumn<bool>("withFile");
    QTest::addRow("empty directory") << false << false;
    QTest::addRow("subdirectory only") << true << false;
    QTest::addRow("file only") << false << true;
}

// Deleting depends on the content, while making a directory and refreshing must be offered in each
// row. The parents shown in the directory list do not count: without a subdirectory, the delete
// item is disabled.
void tst_LocalPane::menuEnabling()
{
    QFETCH(bool, withSubdirectory);
    QFETCH(bool, withFile);
    makeDir(QStringLiteral("pane"));
    if (withSubdirectory)
        makeDir(QStringLiteral("pane/child"));
    if (withFile)
        makeFile(QStringLiteral("pane/file.dat"));
    showDirectory(QStringLiteral("pane"));

    // A right click on each list opens its menu with the item enabled as the list allows.
    QTest::mousePress(m_w->dirLocal->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    // Waits for the menu instead of checking at once, since it may become visible only after
    // events have been processed. It is hidden again before the second list is tried, so that an
    // open popup does not take the next press.
    QTRY_VERIFY(m_w->mnuPopup->isVisible());
    QCOMPARE(m_w->itmDelDir->isEnabled(), withSubdirectory);
    QVERIFY(m_w->itmMakeDir->isEnabled());
    m_w->mnuPopup->hide();

    QTest::mousePress(m_w->fileLocal->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QTRY_VERIFY(m_w->mnuPopupFile->isVisible());
    QCOMPARE(m_w->itmDelFiles->isEnabled(), withFile);
    QVERIFY(m_w->itmRefreshFiles->isEnabled());
    m_w->mnuPopupFile->hide();

    // Other buttons open nothing.
    m_w->dirLocal_MouseDown(1, QPoint(5, 5));
    m_w->fileLocal_MouseDown(1, QPoint(5, 5));
    QVERIFY(!m_w->mnuPopup->isVisible());
    QVERIFY(!m_w->mnuPopupFile->isVisible());

    // While busy the lists are disabled, so no menu can open on them.
    m_w->ButtonState(false);
    QTest::mousePress(m_w->fileLocal->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QVERIFY(!m_w->mnuPopupFile->isVisible());
    m_w->ButtonState(true);
    VERIFY_PROMPT(*m_prompt);
}

void tst_LocalPane::doubleClickLaunches_data()
{
    QTest::addColumn<bool>("launch");
    QTest::addRow("launch on") << true;
    QTest::addRow("launch off") << false;
}

void tst_LocalPane::doubleClickLaunches()
{
    QFETCH(bool, launch);
    makeFile(QStringLiteral("docs/first.txt"));
    makeFile(QStringLiteral("docs/read me.txt"));
    showDirectory(QStringLiteral("docs"));
    // objOptions is one of the globals, which are released after each row, so the setting does not
    // reach the next one.
    objOptions->setLaunch(launch);
    // The list is sorted, so index 1 is "read me.txt" after "first.txt". The blank in its name
    // checks that the path reaches the handler in one piece.
    QListWidgetItem *item = m_w->fileLocal->item(1);
    QCOMPARE(item->text(), QStringLiteral("read me.txt"));
    doubleClickEntry(m_w->fileLocal, item);
    const QString docs = QDir::cleanPath(path(QStringLiteral("docs")));
    if (launch) {
        QCOMPARE(m_opened.size(), 1);
        // The handler must receive the full path, with the file's own directory as the working
        // directory.
        QCOMPARE(m_opened.first().first, docs + QStringLiteral("/read me.txt"));
        QCOMPARE(m_opened.first().second, docs);
    } else {
        QCOMPARE(m_opened.size(), 0);
    }
    VERIFY_PROMPT(*m_prompt);
}

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_LocalPane)
#include "tst_localpane.moc"
