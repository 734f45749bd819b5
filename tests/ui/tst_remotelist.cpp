#include "core/RemoteEntryModel.h"
#include "core/RemoteSortModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/LocalLists.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmSource.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "UserInput.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <memory>

namespace {

// A stored response with a directory, a page and files, in this order.
const QString Page = QStringLiteral("<html><body>"
                                    "<a href=\"docs/\">docs</a>\n"
                                    "<a href=\"setup.zip\">setup</a>\n"
                                    "<a href=\"about.html\">about</a>\n"
                                    "<a href=\"notes.txt\">notes</a>\n"
                                    "<a href=\"src.zip\">source</a>\n"
                                    "</body></html>");
const QString AskView = QStringLiteral(
    "Cannot read remote site data (or frames being used), Do you wish to view response?");

QStringList entries(const RemoteEntryModel &m)
{
    QStringList out;
    for (const RemoteEntry &e : m.entries())
        out << e.text + QLatin1Char('|') + e.icon;
    return out;
}

// A page linking to each of `hrefs`, in this order.
QString linkPage(const QStringList &hrefs)
{
    QString page = QStringLiteral("<html><body>\n");
    for (const QString &href : hrefs)
        page += QStringLiteral("<a href=\"%1\">link</a>\n").arg(href);
    return page + QStringLiteral("</body></html>");
}

// What the list shows in a column, from the first row to the last.
QStringList shownColumn(QTreeView *list, int column = 0)
{
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        texts << list->model()->index(row, column).data().toString();
    return texts;
}

// A click on a column's header, where the user clicks.
void clickHeader(QTreeView *list, int column)
{
    QHeaderView *header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A click on the row that shows `text`.
void clickRow(QTreeView *list, const QString &text, Qt::KeyboardModifiers modifiers = {})
{
    const int row = int(shownColumn(list).indexOf(text));
    QVERIFY2(row >= 0, qPrintable(text));
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, r.center());
}

// The keys of the entries whose selected flag is set, in the entries' own order.
QStringList selectedKeys(const RemoteEntryModel &m)
{
    QStringList keys;
    for (const RemoteEntry &e : m.entries())
        if (e.selected)
            keys << e.key;
    return keys;
}

// The texts of the rows the list shows selected, from the top.
QStringList selectedRows(QTreeView *list)
{
    QStringList texts;
    const QStringList shown = shownColumn(list);
    for (int row = 0; row < shown.size(); ++row)
        if (list->selectionModel()->isRowSelected(row, {}))
            texts << shown[row];
    return texts;
}

QStringList filesOf(const QStringList &all)
{
    QStringList out;
    for (const QString &e : all)
        if (e.endsWith(QLatin1String("|ICON_FILE")))
            out << e;
    return out;
}

} // namespace

class tst_RemoteList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void enterInTheFilterReparses_data();
    void enterInTheFilterReparses();
    void enterBeforeAnyPageDoesNothing();
    void displayButtonsReparse();
    void viewMenuSelectsTheButton();
    void refreshBeforeAnyPage();
    void rightClickOffersParseAgain();
    void namesAndToolTipsArePlainText_data();
    void namesAndToolTipsArePlainText();
    void urlColumnShowsTheRequestedUrl_data();
    void urlColumnShowsTheRequestedUrl();
    void headerClicksSortTheList();
    void selectionFollowsTheEntries();
    void keyboardSelection();
    void countOfEntriesAndSelection_data();
    void countOfEntriesAndSelection();

private:
    // The state a processed site leaves: the stored page and "Parse Again" enabled.
    void processSite();
    void processPage(const QString &page);
    // Gives the list the keyboard focus as a click does.
    void focusList();

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<frmClient> m_w;
    QStringList m_all; // the page's entries in both display modes
};

void tst_RemoteList::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    m_prompt = std::make_unique<ScriptedPrompt>();
    m_w = std::make_unique<frmClient>();
    m_w->Form_Load();
    objParser->setAccuracy(2);
}

void tst_RemoteList::cleanup()
{
    m_w.reset();
    frmSource::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_prompt.reset();
    ReleaseGlobals();
    DisplayMode = 2;
    m_settings.reset();
}

void tst_RemoteList::processSite()
{
    m_w->CurrentURL = QStringLiteral("http://127.0.0.1:9/files/");
    m_w->ResponseText = Page;
    m_w->processPage();
    m_w->itmParseAgain->setEnabled(true);
    m_all = entries(*m_w->remoteEntries);
    QCOMPARE(m_all.size(), 5);
    QCOMPARE(filesOf(m_all).size(), 3);
}

void tst_RemoteList::processPage(const QString &page)
{
    m_w->CurrentURL = QStringLiteral("http://127.0.0.1:9/files/");
    m_w->ResponseText = page;
    m_w->processPage();
    m_w->itmParseAgain->setEnabled(true);
}

void tst_RemoteList::focusList()
{
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTreeView *list = m_w->lvwRemoteFiles;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    QTRY_COMPARE(QApplication::focusWidget(), list);
}

void tst_RemoteList::enterInTheFilterReparses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("extension") << "*.zip"
                               << QStringList{"setup.zip|ICON_FILE", "src.zip|ICON_FILE"};
    QTest::addRow("word any case") << "NOTES" << QStringList{"notes.txt|ICON_FILE"};
}

void tst_RemoteList::enterInTheFilterReparses()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    processSite();
    QVERIFY(UserInput::activate(m_w.get()));
    UserInput::click(m_w->txtFilter);
    QCOMPARE(QApplication::focusWidget(), m_w->txtFilter);
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    UserInput::type(typed);
    // Typing alone changes nothing.
    QCOMPARE(entries(*m_w->remoteEntries), m_all);
    UserInput::key(Qt::Key_Return);
    QCOMPARE(m_w->txtFilter->text(), typed);
    QCOMPARE(entries(*m_w->remoteEntries), expected);
    QVERIFY(m_w->cmdViewSource->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Back to every link on the same stored page, without any request.
    UserInput::click(m_w->txtFilter);
    UserInput::key(Qt::Key_A, Qt::ControlModifier);
    UserInput::type(QStringLiteral("*"));
    UserInput::key(Qt::Key_Enter);
    QCOMPARE(entries(*m_w->remoteEntries), m_all);
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::enterBeforeAnyPageDoesNothing()
{
    m_w->ResponseText = Page;
    QVERIFY(!m_w->itmParseAgain->isEnabled());
    QVERIFY(UserInput::activate(m_w.get()));
    QVERIFY(UserInput::tabTo(m_w->txtFilter));
    UserInput::type(QStringLiteral("zip"));
    UserInput::key(Qt::Key_Return);
    QCOMPARE(m_w->remoteEntries->count(), 0);
    QVERIFY(!m_w->cmdViewSource->isEnabled());
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::displayButtonsReparse()
{
    processSite();
    QTest::mouseClick(m_w->rbDisplayOptions[0], Qt::LeftButton);
    QCOMPARE(DisplayMode, qint16(1));
    QCOMPARE(entries(*m_w->remoteEntries), filesOf(m_all));
    // The button does not move the View menu's check mark.
    QVERIFY(m_w->itmViewType[1]->isChecked());
    QVERIFY(!m_w->itmViewType[0]->isChecked());

    // The selected button again: nothing is processed (the changed text would show).
    m_w->ResponseText = QStringLiteral("<a href=\"other.bin\">");
    QTest::mouseClick(m_w->rbDisplayOptions[0], Qt::LeftButton);
    QCOMPARE(entries(*m_w->remoteEntries), filesOf(m_all));

    // Back: the directory and page come back in their places.
    m_w->ResponseText = Page;
    QTest::mouseClick(m_w->rbDisplayOptions[1], Qt::LeftButton);
    QCOMPARE(DisplayMode, qint16(2));
    QCOMPARE(entries(*m_w->remoteEntries), m_all);
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::viewMenuSelectsTheButton()
{
    processSite();
    m_w->itmViewType[0]->trigger();
    QVERIFY(m_w->itmViewType[0]->isChecked());
    QVERIFY(!m_w->itmViewType[1]->isChecked());
    QVERIFY(m_w->rbDisplayOptions[0]->isChecked());
    QCOMPARE(DisplayMode, qint16(1));
    QCOMPARE(entries(*m_w->remoteEntries), filesOf(m_all));

    // Chosen again: the check mark stays and nothing is processed.
    m_w->ResponseText = QStringLiteral("<a href=\"other.bin\">");
    m_w->itmViewType[0]->trigger();
    QVERIFY(m_w->itmViewType[0]->isChecked());
    QCOMPARE(entries(*m_w->remoteEntries), filesOf(m_all));

    m_w->ResponseText = Page;
    m_w->itmViewType[1]->trigger();
    QVERIFY(m_w->itmViewType[1]->isChecked());
    QVERIFY(!m_w->itmViewType[0]->isChecked());
    QVERIFY(m_w->rbDisplayOptions[1]->isChecked());
    QCOMPARE(entries(*m_w->remoteEntries), m_all);
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::refreshBeforeAnyPage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    m_w->dirLocal->setPath(dir.path());
    QFile made(dir.filePath(QStringLiteral("arrived.dat")));
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("newdir")));
    QCOMPARE(m_w->fileLocal->count(), 0);
    QCOMPARE(m_w->dirLocal->subdirectoryCount(), 0);

    m_prompt->expect(AskView, Prompt::No);
    QCOMPARE(m_w->itmRefresh->shortcut(), QKeySequence(Qt::Key_F5));
    m_w->itmRefresh->trigger();

    QCOMPARE(m_w->remoteEntries->count(), 0);
    // Idle again, the copy button enabled although there is nothing to copy.
    QVERIFY(m_w->cmdCopy->isEnabled());
    QVERIFY(m_w->cmdViewSource->isEnabled());
    QVERIFY(m_w->fileLocal->isEnabled());
    QVERIFY(m_w->mnuView->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The local lists were read again.
    QCOMPARE(m_w->fileLocal->count(), 1);
    QCOMPARE(m_w->dirLocal->subdirectoryCount(), 1);
    QCOMPARE(m_prompt->asked.size(), 1);
    QCOMPARE(m_prompt->asked.first().icon, Prompt::Question);
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::rightClickOffersParseAgain()
{
    QWidget *viewport = m_w->lvwRemoteFiles->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(10, 10));
    QTRY_VERIFY(m_w->mnuParsing->isVisible());
    QVERIFY(!m_w->itmParseAgain->isEnabled());
    m_w->mnuParsing->hide();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!m_w->mnuParsing->isVisible());

    processSite();
    m_w->txtFilter->setText(QStringLiteral("*.txt"));
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(10, 10));
    QTRY_VERIFY(m_w->mnuParsing->isVisible());
    QVERIFY(m_w->itmParseAgain->isEnabled());
    m_w->itmParseAgain->trigger();
    m_w->mnuParsing->hide();
    QCOMPARE(entries(*m_w->remoteEntries), QStringList{"notes.txt|ICON_FILE"});
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::namesAndToolTipsArePlainText_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("shown"); // in the list, character for character
    QTest::addColumn<QString>("tip");   // in the tool tip, character for character
    QTest::addRow("markup") << "%3Cb%3Ebold.bin"
                            << "<b>bold.bin"
                            << "<b>bold.bin";
    QTest::addRow("markup at the start") << "%3Ci%3Eslanted.bin"
                                         << "<i>slanted.bin"
                                         << "<i>slanted.bin";
    QTest::addRow("entity") << "a&amp;lt;b.bin"
                            << "a&lt;b.bin"
                            << "a&lt;b.bin";
    QTest::addRow("line break") << "two%0Alines.bin"
                                << "two%0Alines.bin"
                                << "two%0Alines.bin";
    QTest::addRow("blanks kept") << "a%20%20%20b.bin"
                                 << "a   b.bin"
                                 << "a   b.bin";
}

// Names and links come from the page: the list and its tool tips show them as they are,
// never as markup and never broken over lines.
void tst_RemoteList::namesAndToolTipsArePlainText()
{
    QFETCH(QString, href);
    QFETCH(QString, shown);
    QFETCH(QString, tip);
    m_w->CurrentURL = QStringLiteral("http://127.0.0.1:9/files/");
    m_w->ResponseText = QStringLiteral("<a href=\"") + href + QStringLiteral("\">x</a>");
    m_w->processPage();
    QCOMPARE(m_w->remoteEntries->count(), 1);
    QTreeView *list = m_w->lvwRemoteFiles;
    const QModelIndex index = list->model()->index(0, 0);
    QCOMPARE(index.data().toString(), shown);

    // Hovering over the entry shows its tool tip as the tool tip label renders it.
    QVERIFY(UserInput::activate(m_w.get()));
    const QRect r = list->visualRect(index);
    QHelpEvent hover(QEvent::ToolTip, r.center(), list->viewport()->mapToGlobal(r.center()));
    QApplication::sendEvent(list->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString text = QToolTip::text();
    QString rendered = text;
    if (Qt::mightBeRichText(text)) {
        QTextDocument document;
        document.setHtml(text);
        rendered = document.toPlainText();
    }
    QCOMPARE(rendered, tip);
    QToolTip::hideText();
}

void tst_RemoteList::urlColumnShowsTheRequestedUrl_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("url");
    const QString dir = QStringLiteral("http://127.0.0.1:9/files/");
    QTest::addRow("file beside the page") << "setup.zip" << dir + "setup.zip";
    QTest::addRow("file below") << "sub/notes.txt" << dir + "sub/notes.txt";
    QTest::addRow("directory") << "docs/" << dir + "docs/";
    QTest::addRow("from the server root") << "/pub/x.bin"
                                          << "http://127.0.0.1:9/pub/x.bin";
    QTest::addRow("parent directory") << "../up.bin"
                                      << "http://127.0.0.1:9/up.bin";
    QTest::addRow("another host") << "http://mirror.example/y.bin"
                                  << "http://mirror.example/y.bin";
    QTest::addRow("letters outside ASCII, escaped")
        << "gr\u00f6\u00dfe.bin" << dir + "gr%C3%B6%C3%9Fe.bin";
    QTest::addRow("a space") << "my file.zip" << dir + "my%20file.zip";
}

void tst_RemoteList::urlColumnShowsTheRequestedUrl()
{
    QFETCH(QString, href);
    QFETCH(QString, url);
    processPage(linkPage({href}));
    QTreeView *list = m_w->lvwRemoteFiles;
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("URL"));
    QCOMPARE(list->model()->index(0, 1).data().toString(), url);
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::headerClicksSortTheList()
{
    const QStringList page{"file10.txt", "Docs/",      "file2.txt", "apps/",
                           "File1.txt",  "index.html", "zeta.bin"};
    processPage(linkPage(page));
    QTreeView *list = m_w->lvwRemoteFiles;
    QCOMPARE(shownColumn(list), page);

    clickHeader(list, 0);
    QCOMPARE(list->header()->sortIndicatorSection(), 0);
    QCOMPARE(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(shownColumn(list), (QStringList{"apps/", "Docs/", "File1.txt", "file2.txt",
                                             "file10.txt", "index.html", "zeta.bin"}));
    clickHeader(list, 0);
    QCOMPARE(shownColumn(list), (QStringList{"Docs/", "apps/", "zeta.bin", "index.html",
                                             "file10.txt", "file2.txt", "File1.txt"}));
    // A third click gives back the page's own order.
    clickHeader(list, 0);
    QCOMPARE(list->header()->sortIndicatorSection(), -1);
    QCOMPARE(shownColumn(list), page);

    // By URL: the text of the whole URL, directories among the rest.
    clickHeader(list, 1);
    QCOMPARE(shownColumn(list), (QStringList{"apps/", "Docs/", "File1.txt", "file2.txt",
                                             "file10.txt", "index.html", "zeta.bin"}));
    QStringList urls = shownColumn(list, 1);
    QVERIFY(std::is_sorted(urls.cbegin(), urls.cend(), [](const QString &a, const QString &b) {
        return RemoteSortModel::naturalKey(a) < RemoteSortModel::naturalKey(b);
    }));

    // Only the order changed: the entries are still the page's, in its order.
    QCOMPARE(entries(*m_w->remoteEntries).size(), page.size());
    for (int i = 0; i < page.size(); ++i)
        QCOMPARE(m_w->remoteEntries->at(i).text, page[i]);

    // A new page is shown in the order chosen.
    clickHeader(list, 0);
    processPage(linkPage({"b.bin", "a.bin", "c/"}));
    QCOMPARE(shownColumn(list), (QStringList{"c/", "a.bin", "b.bin"}));
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::selectionFollowsTheEntries()
{
    processSite();
    QTreeView *list = m_w->lvwRemoteFiles;
    clickRow(list, QStringLiteral("notes.txt"));
    clickRow(list, QStringLiteral("docs/"), Qt::ControlModifier);
    QCOMPARE(selectedKeys(*m_w->remoteEntries), (QStringList{"docs/", "notes.txt"}));

    for (int clicks = 0; clicks < 3; ++clicks) {
        clickHeader(list, 0);
        // The same entries, wherever their rows went.
        QCOMPARE(selectedKeys(*m_w->remoteEntries), (QStringList{"docs/", "notes.txt"}));
        QStringList rows = selectedRows(list);
        rows.sort();
        QCOMPARE(rows, (QStringList{"docs/", "notes.txt"}));
    }
    // Sorted down: a click on the row now first selects that entry alone.
    clickHeader(list, 0);
    clickHeader(list, 0);
    QCOMPARE(shownColumn(list).value(1), QStringLiteral("src.zip"));
    clickRow(list, QStringLiteral("src.zip"));
    QCOMPARE(selectedKeys(*m_w->remoteEntries), QStringList{"src.zip"});
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::keyboardSelection()
{
    processSite();
    QTreeView *list = m_w->lvwRemoteFiles;
    clickHeader(list, 0); // docs/, about.html, notes.txt, setup.zip, src.zip
    focusList();
    QCOMPARE(selectedKeys(*m_w->remoteEntries), QStringList{"docs/"});

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_w->remoteEntries->selectedCount(), 5);
    QCOMPARE(m_w->pnlStatus->note(), QStringLiteral("5 entries, 5 selected"));

    // Typing the first letters finds an entry, letter case ignored, in the order shown.
    clickRow(list, QStringLiteral("src.zip"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NO"));
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("notes.txt"));
    QCOMPARE(selectedKeys(*m_w->remoteEntries), QStringList{"notes.txt"});

    // A click, then Shift with the arrow keys: a range in the order shown.
    clickRow(list, QStringLiteral("about.html"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(selectedRows(list), (QStringList{"about.html", "notes.txt", "setup.zip"}));
    QCOMPARE(selectedKeys(*m_w->remoteEntries),
             (QStringList{"setup.zip", "about.html", "notes.txt"}));
    // Ctrl moves without selecting; Ctrl+Space adds the entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(selectedRows(list), (QStringList{"about.html", "notes.txt", "setup.zip", "src.zip"}));
    QCOMPARE(m_w->pnlStatus->note(), QStringLiteral("5 entries, 4 selected"));
    // Shift with a click extends from the last clicked entry.
    clickRow(list, QStringLiteral("notes.txt"));
    clickRow(list, QStringLiteral("src.zip"), Qt::ShiftModifier);
    QCOMPARE(selectedRows(list), (QStringList{"notes.txt", "setup.zip", "src.zip"}));
    QCOMPARE(selectedKeys(*m_w->remoteEntries), (QStringList{"setup.zip", "notes.txt", "src.zip"}));
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::countOfEntriesAndSelection_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("count");
    QTest::addRow("none listed") << 0 << false << "0 entries, 0 selected";
    QTest::addRow("one") << 1 << false << "1 entry, 0 selected";
    QTest::addRow("one selected") << 1 << true << "1 entry, 1 selected";
    QTest::addRow("thousands") << 1234 << false << "1,234 entries, 0 selected";
    QTest::addRow("thousands selected") << 1234 << true << "1,234 entries, 1,234 selected";
}

void tst_RemoteList::countOfEntriesAndSelection()
{
    QFETCH(int, links);
    QFETCH(bool, selectAll);
    QFETCH(QString, count);
    QCOMPARE(m_w->pnlStatus->note(), QStringLiteral("0 entries, 0 selected"));
    if (links == 0)
        m_prompt->expect(AskView, Prompt::No);
    QStringList hrefs;
    for (int i = 0; i < links; ++i)
        hrefs << QStringLiteral("file%1.bin").arg(i);
    processPage(linkPage(hrefs));
    if (selectAll) {
        focusList();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    }
    QCOMPARE(m_w->pnlStatus->note(), count);
    // The status text beside it is the status bar's own.
    QCOMPARE(m_w->pnlStatus->panelText(1), QStringLiteral("Status : Idle"));
    // A new page: nothing selected on it yet.
    processPage(linkPage({"a.bin", "b.bin"}));
    QCOMPARE(m_w->pnlStatus->note(), QStringLiteral("2 entries, 0 selected"));
    VERIFY_PROMPT(*m_prompt);
}

QTEST_MAIN(tst_RemoteList)
#include "tst_remotelist.moc"
