#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/LocalLists.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmSource.h"
#include "ui/modClient.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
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

private:
    // The state a processed site leaves: the stored page and "Parse Again" enabled.
    void processSite();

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
    m_w->txtFilter->selectAll();
    QTest::keyClicks(m_w->txtFilter, typed);
    // Typing alone changes nothing.
    QCOMPARE(entries(*m_w->remoteEntries), m_all);
    QTest::keyClick(m_w->txtFilter, Qt::Key_Return);
    QCOMPARE(entries(*m_w->remoteEntries), expected);
    QVERIFY(m_w->cmdViewSource->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Back to every link on the same stored page, without any request.
    m_w->txtFilter->selectAll();
    QTest::keyClicks(m_w->txtFilter, QStringLiteral("*"));
    QTest::keyClick(m_w->txtFilter, Qt::Key_Enter);
    QCOMPARE(entries(*m_w->remoteEntries), m_all);
    VERIFY_PROMPT(*m_prompt);
}

void tst_RemoteList::enterBeforeAnyPageDoesNothing()
{
    m_w->ResponseText = Page;
    QVERIFY(!m_w->itmParseAgain->isEnabled());
    QTest::keyClicks(m_w->txtFilter, QStringLiteral("zip"));
    QTest::keyClick(m_w->txtFilter, Qt::Key_Return);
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

QTEST_MAIN(tst_RemoteList)
#include "tst_remotelist.moc"
