/*
 * Drives the main window's menus, the popup menus of its local lists and the options and proxy
 * dialogs by simulated keys and clicks, and checks the effect of each on the window, the settings,
 * the disk and a local HTTP server. The _data methods supply rows that name a key and its expected
 * effect as a string, and the test methods branch on that string. Around each row, init() builds a
 * fresh window with its own settings, server, prompt and directory, and cleanup() takes them down.
 * Questions and modal dialogs have to be arranged before the key that brings them up, since they
 * are answered while that key is still being handled.
 */
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/LocalLists.h"
#include "ui/frmAbout.h"
#include "ui/frmClient.h"
#include "ui/frmOptions.h"
#include "ui/frmProxy.h"
#include "ui/frmSource.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "UserInput.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

const QString FramesQuestion = QStringLiteral("Cannot read remote site data");
const QString QuitQuestion = QStringLiteral("Are you sure you wish to quit?");

// Waits in the background for a modal dialog of type T to become the active window, then
// presses Esc in it as the user would. `seen` tells whether it came.
template <typename T> void escapeFromNextModal(QObject *context, bool &seen)
{
    // Owned by the context, the timer keeps polling from inside the dialog's own event loop, which
    // is where it has to act: the call that opened a modal dialog does not return until the dialog
    // ends.
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, &seen] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        // Being modal is not enough, because the key goes to whichever window is active; until the
        // dialog is, the next tick looks again.
        if (!dialog || QApplication::activeWindow() != dialog)
            return;
        seen = true;
        // Stopped before the key is sent, so that a further tick while the key is processed cannot
        // press Esc a second time. The deletion is deferred because this code runs from the
        // timer's own signal.
        timer->stop();
        timer->deleteLater();
        UserInput::key(Qt::Key_Escape);
    });
    timer->start();
}

} // namespace

// Every keyboard path of the main window, with the keys arriving where the window system
// sends them: the focus is given by a click, then the keys go to the focused window.
class tst_Keyboard final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuShortcutsWhereverTheFocusIs_data();
    void menuShortcutsWhereverTheFocusIs();
    void menuAccessKeys_data();
    void menuAccessKeys();
    void popupMenuAccessKeys_data();
    void popupMenuAccessKeys();
    void dialogKeys_data();
    void dialogKeys();

private:
    // Turns the place names used in the data rows into widgets of the current window; rows cannot
    // hold the pointers, as the window is built anew for each row.
    QWidget *place(const QString &name) const;

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmClient> m_w;
};

// The settings come first and the window last, because the window is loaded with the globals, the
// server and the prompt already in place. cleanup() releases the settings last for the same
// reason.
void tst_Keyboard::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_server = std::make_unique<TestHttpServer>();
    // One link on the page, so a successful connect shows up as exactly one remote entry.
    m_server->route(QStringLiteral("/"), TestHttpServer::page("<a href=\"a.zip\">a</a>"));
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_dir = std::make_unique<QTemporaryDir>();
    // The directory starts with one subdirectory and one file, "sub" and "a.txt", which the popup
    // menu test looks up by name.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QFile file(m_dir->filePath(QStringLiteral("a.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_w = std::make_unique<frmClient>();
    m_w->Form_Load();
    m_w->dirLocal->setPath(m_dir->path());
    objParser->setAccuracy(2);
    QVERIFY(UserInput::activate(m_w.get()));
}

// Runs after each row, failed ones included, so dialogs a row left open or hidden are deleted
// here; deleting a null pointer does nothing.
void tst_Keyboard::cleanup()
{
    m_w.reset();
    delete frmOptions::loaded();
    delete frmProxy::loaded();
    frmSource::unload();
    // Deletions requested with deleteLater() are carried out now, while the prompt, the server and
    // the globals still exist, rather than at some point in the next row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_prompt.reset();
    m_server.reset();
    m_dir.reset();
    ReleaseGlobals();
    m_settings.reset();
}

QWidget *tst_Keyboard::place(const QString &name) const
{
    if (name == QLatin1String("site box"))
        return m_w->cmbSiteList;
    if (name == QLatin1String("filter"))
        return m_w->txtFilter;
    if (name == QLatin1String("remote list"))
        return m_w->lvwRemoteFiles;
    if (name == QLatin1String("local files"))
        return m_w->fileLocal;
    if (name == QLatin1String("local directories"))
        return m_w->dirLocal;
    // An unknown name gives null, so a new place in the data needs a branch here as well.
    return nullptr;
}

// Crosses five places with five shortcuts, which gives 25 rows with names such as "F5 in the
// filter". Ctrl+C and Ctrl+X matter most in the two text boxes, where they otherwise mean copy and
// cut.
void tst_Keyboard::menuShortcutsWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");
    const QStringList places = {"site box", "filter", "remote list", "local files",
                                "local directories"};
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *effect;
    } shortcuts[] = {
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "connect"},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "cancel"},
        {"F5", Qt::Key_F5, Qt::NoModifier, "refresh"},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, "options"},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, "proxy"},
    };
    // Keys and modifiers travel as int, matching the column types declared above, and are cast
    // back in the test.
    for (const QString &place : places)
        for (const auto &s : shortcuts)
            QTest::addRow("%s in the %s", s.name, qPrintable(place))
                << place << int(s.key) << int(s.modifiers) << QString::fromLatin1(s.effect);
}

void tst_Keyboard::menuShortcutsWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    const QString url = m_server->url().toString();
    m_w->cmbSiteList->setEditText(url);
    // A starting state in which a cancel is visible: it has to move DocState from 2 to 3 and
    // disable this button, while the other shortcuts have to leave the button enabled.
    m_w->cmdViewSource->setEnabled(true);
    m_w->DocState = 2;

    QWidget *target = place(focus);
    UserInput::click(target);
    // Without this check a widget that refused the focus would let the row pass for the wrong
    // place.
    QCOMPARE(QApplication::focusWidget(), target);

    bool dialogSeen = false;
    // Nothing has been fetched yet, so a refresh has no page to work on and asks this question.
    // The answer No ends it without a request.
    if (effect == QLatin1String("refresh"))
        m_prompt->expect(FramesQuestion, Prompt::No);
    else if (effect == QLatin1String("options"))
        escapeFromNextModal<frmOptions>(this, dialogSeen);
    else if (effect == QLatin1String("proxy"))
        escapeFromNextModal<frmProxy>(this, dialogSeen);

    UserInput::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (effect == QLatin1String("connect")) {
        // Comparing the whole list of paths also catches a shortcut that fires twice.
        QCOMPARE(m_server->requestedPaths(), QStringList{QStringLiteral("/")});
        QCOMPARE(m_w->remoteEntries->count(), 1);
    } else {
        // This holds for the refresh too: it works on what is already there and does not contact
        // the server.
        QVERIFY(m_server->requests().isEmpty());
    }
    if (effect == QLatin1String("cancel")) {
        QCOMPARE(m_w->DocState, qint16(3));
        QVERIFY(!m_w->cmdViewSource->isEnabled());
    } else {
        QVERIFY(m_w->cmdViewSource->isEnabled());
    }
    if (effect == QLatin1String("options") || effect == QLatin1String("proxy")) {
        QVERIFY(dialogSeen);
        QCOMPARE(frmOptions::loaded(), nullptr); // Esc is the dialogs' Cancel
        QCOMPARE(frmProxy::loaded(), nullptr);
    }
    // The text boxes keep their text: the key was the menu's, not the box's.
    QCOMPARE(m_w->cmbSiteList->currentText(), url);
    // "*" is the filter's text from loading; a shortcut that reached the box as typing or editing
    // would have changed it.
    QCOMPARE(m_w->txtFilter->text(), QStringLiteral("*"));
    VERIFY_PROMPT(*m_prompt);
}

// Each row is a sequence of keys, with a modifier folded into the same int as its key, so that
// Alt+S and a plain C fit in one list.
void tst_Keyboard::menuAccessKeys_data()
{
    QTest::addColumn<QList<int>>("keys"); // Alt+letter opens the menu, the rest goes to it
    QTest::addColumn<QString>("effect");
    QTest::addRow("Site, Connect")
        << QList<int>{(Qt::ALT | Qt::Key_S).toCombined(), Qt::Key_C} << "connect";
    QTest::addRow("Site, Exit") << QList<int>{(Qt::ALT | Qt::Key_S).toCombined(), Qt::Key_X}
                                << "exit";
    // Return takes the entry highlighted when the menu opens, here the first one.
    QTest::addRow("View, Files Only")
        << QList<int>{(Qt::ALT | Qt::Key_V).toCombined(), Qt::Key_Return} << "files only";
    QTest::addRow("View, Options, Proxy Address")
        << QList<int>{(Qt::ALT | Qt::Key_V).toCombined(), Qt::Key_O, Qt::Key_Return} << "proxy";
    // O opens the submenu with Proxy Address highlighted, as the row above relies on; one Down
    // moves on to Program Options. Reordering these menus changes what both rows reach.
    QTest::addRow("View, Options, Program Options")
        << QList<int>{(Qt::ALT | Qt::Key_V).toCombined(), Qt::Key_O, Qt::Key_Down, Qt::Key_Return}
        << "options";
    QTest::addRow("Help, About") << QList<int>{(Qt::ALT | Qt::Key_H).toCombined(), Qt::Key_A}
                                 << "about";
}

// Plays the key sequence from the site box and checks that the menu closes and that only the
// chosen entry takes effect.
void tst_Keyboard::menuAccessKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, effect);
    m_w->cmbSiteList->setEditText(m_server->url().toString());
    UserInput::click(m_w->cmbSiteList);

    bool dialogSeen = false;
    if (effect == QLatin1String("exit"))
        m_prompt->expect(QuitQuestion, Prompt::No);
    else if (effect == QLatin1String("files only")) // re-parses the empty response
        m_prompt->expect(FramesQuestion, Prompt::No);
    else if (effect == QLatin1String("proxy"))
        escapeFromNextModal<frmProxy>(this, dialogSeen);
    else if (effect == QLatin1String("options"))
        escapeFromNextModal<frmOptions>(this, dialogSeen);
    else if (effect == QLatin1String("about"))
        escapeFromNextModal<frmAbout>(this, dialogSeen);

    for (int k : std::as_const(keys)) {
        // Splits the int again: Alt+S gives the key S with the Alt modifier, and a plain C gives C
        // with none.
        const auto combination = QKeyCombination::fromCombined(k);
        UserInput::key(combination.key(), combination.keyboardModifiers());
        // The letters after Alt are meant for the menu, so the menu has to be up before the next
        // one is sent; otherwise that letter would be typed into the site box.
        if (combination.keyboardModifiers() & Qt::AltModifier)
            QTRY_VERIFY(QApplication::activePopupWidget());
    }

    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(m_server->requests().size(), effect == QLatin1String("connect") ? 1 : 0);
    if (effect == QLatin1String("files only")) {
        // The option button and the menu entry show the same choice and have to agree, whichever
        // of them was used.
        QVERIFY(m_w->rbDisplayOptions[0]->isChecked());
        QVERIFY(m_w->itmViewType[0]->isChecked());
    }
    if (effect == QLatin1String("proxy") || effect == QLatin1String("options") ||
        effect == QLatin1String("about"))
        QVERIFY(dialogSeen);
    // For Exit this is the actual result: the question was answered No, so the window stays.
    QVERIFY(m_w->isVisible());
    VERIFY_PROMPT(*m_prompt);
}

// An open popup menu takes its access keys without Alt, so each row needs just one plain letter.
void tst_Keyboard::popupMenuAccessKeys_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    QTest::addRow("directories, Make Directory") << "local directories" << int(Qt::Key_M) << "make";
    QTest::addRow("directories, Delete Directory")
        << "local directories" << int(Qt::Key_D) << "delete directory";
    QTest::addRow("directories, Refresh") << "local directories" << int(Qt::Key_R) << "refresh";
    QTest::addRow("files, Delete File(s)") << "local files" << int(Qt::Key_D) << "delete files";
    QTest::addRow("files, Refresh") << "local files" << int(Qt::Key_R) << "refresh";
}

// Selects an entry, changes the directory behind the window's back, then picks a command from the
// list's popup menu. Deleting files is answered No, so that row has no check of its own below and
// rests on the prompt having been asked.
void tst_Keyboard::popupMenuAccessKeys()
{
    QFETCH(QString, list);
    QFETCH(int, key);
    QFETCH(QString, effect);
    const bool directories = list == QLatin1String("local directories");
    // The two lists are of different classes, and the conditional needs both sides cast to their
    // common base.
    QListWidget *view = directories ? static_cast<QListWidget *>(m_w->dirLocal)
                                    : static_cast<QListWidget *>(m_w->fileLocal);
    // The entry to act on: the subdirectory, or the file.
    QListWidgetItem *entry = nullptr;
    for (int i = 0; i < view->count(); ++i)
        if (view->item(i)->text().contains(directories ? QStringLiteral("sub")
                                                       : QStringLiteral("a.txt")))
            entry = view->item(i);
    QVERIFY(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(entry).center());
    // What only a refresh shows.
    QFile::remove(m_dir->filePath(QStringLiteral("a.txt")));
    // The disk now differs from both lists: "a.txt" is gone and "fresh" is new. The lists may
    // still show the old state, and a refresh has to bring them up to date.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("fresh")));

    if (effect == QLatin1String("make"))
        m_prompt->expectInput(QStringLiteral("made"));
    else if (effect == QLatin1String("delete files"))
        m_prompt->expect(QStringLiteral("Are you sure you want to remove these files"), Prompt::No);
    // The click lands on the entry itself, so the command applies to the entry selected above.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualItemRect(entry).center());
    QTRY_VERIFY(QApplication::activePopupWidget());
    UserInput::key(Qt::Key(key));
    QTRY_VERIFY(!QApplication::activePopupWidget());

    if (effect == QLatin1String("make"))
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("made"))).isDir());
    else if (effect == QLatin1String("delete directory"))
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("sub"))));
    else if (effect == QLatin1String("refresh") && !directories)
        QCOMPARE(m_w->fileLocal->count(), 0);
    else if (effect == QLatin1String("refresh"))
        QVERIFY(!m_w->dirLocal->findItems(QStringLiteral("fresh"), Qt::MatchContains).isEmpty());
    VERIFY_PROMPT(*m_prompt);
}

// Five endings for each of the two dialogs, ten rows in all; the last column tells whether the
// edit should be stored.
void tst_Keyboard::dialogKeys_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("applied");
    for (const char *dialog : {"options", "proxy"}) {
        QTest::addRow("%s, Esc", dialog) << dialog << int(Qt::Key_Escape) << 0 << false;
        QTest::addRow("%s, Alt+C", dialog)
            << dialog << int(Qt::Key_C) << int(Qt::AltModifier) << false;
        QTest::addRow("%s, Alt+A", dialog)
            << dialog << int(Qt::Key_A) << int(Qt::AltModifier) << true;
        QTest::addRow("%s, Return in the text box", dialog)
            << dialog << int(Qt::Key_Return) << 0 << true;
        QTest::addRow("%s, keypad Enter in the text box", dialog)
            << dialog << int(Qt::Key_Enter) << 0 << true;
    }
}

// Edits a dialog as the user would, by clicks and typing, then ends it with a key: Esc and
// the Cancel button's access key drop the edit, Apply's access key and Enter (Apply is the
// default button) store it, in one write of the settings file.
void tst_Keyboard::dialogKeys()
{
    QFETCH(QString, dialog);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, applied);
    const bool options = dialog == QLatin1String("options");
    QPointer<QDialog> d; // a dialog that unloads is deleted while the test waits
    if (options) {
        // Called with false, the dialog is open when the call returns, so the test can work in it
        // directly instead of through a timer.
        m_w->showOptionsDialog(false);
        auto *o = frmOptions::loaded();
        d = o;
        QVERIFY(UserInput::activate(d));
        UserInput::click(o->chkTimeOut);
        UserInput::click(o->txtTimeOut);
        // Selects the text already in the box, so that the 7 replaces it instead of being added to
        // it.
        UserInput::key(Qt::Key_A, Qt::ControlModifier);
        UserInput::type(QStringLiteral("7"));
        QCOMPARE(QApplication::focusWidget(), o->txtTimeOut);
    } else {
        m_w->showProxyDialog(false);
        auto *p = frmProxy::loaded();
        d = p;
        QVERIFY(UserInput::activate(d));
        UserInput::click(p->chkEnableProxy);
        UserInput::click(p->txtProxyHost);
        UserInput::type(QStringLiteral("proxy.example"));
        QCOMPARE(QApplication::focusWidget(), p->txtProxyHost);
    }

    // Watching starts after the edits and just before the closing key, so the changes counted are
    // those of that key alone.
    TestFiles::FileChanges settingsWrites(m_settings->directory());
    QVERIFY(settingsWrites.isValid());
    UserInput::key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Covers both endings: a deleted dialog has turned the pointer null, and a hidden one still
    // exists but is not visible. The null test has to come first.
    QTRY_VERIFY(!d || !d->isVisible());
    // An Apply writes the settings file once, a Cancel not at all.
    QCOMPARE(settingsWrites.changesOf(QFileInfo(m_settings->filePath()).fileName()),
             applied ? QStringList{"created"} : QStringList());
    if (options) {
        // The 7 typed in the box is stored as 7000; a dropped edit leaves the 0 that fresh
        // settings start with.
        QCOMPARE(objOptions->TimeOut(), qint16(applied ? 7000 : 0));
        QCOMPARE(frmOptions::loaded() != nullptr, applied); // Apply hides, Cancel unloads
    } else {
        // When the edit is dropped, both values stay as in fresh settings: proxy off and no host.
        QCOMPARE(objOptions->ProxyEnable(), applied);
        QCOMPARE(objOptions->ProxyHost(), applied ? QStringLiteral("proxy.example") : QString());
    }
    VERIFY_PROMPT(*m_prompt);
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
