/*
 * Checks the window that shows a page's source and the step that turns a page into the remote
 * list. No server is involved: each test loads its own frmClient, assigns ResponseText and, where
 * needed, the URLs, then calls the handler and reads the widgets. The viewer is reached through
 * frmSource::loaded(), which outlasts a single test unless it is unloaded, so cleanup does that
 * along with resetting the globals. Form_Load has to come before anything else is done with the
 * window.
 */
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/Twips.h"
#include "ui/clsTrayicon.h"
#include "ui/frmClient.h"
#include "ui/frmSource.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"
#include "UserInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Counts hidden viewers as well, since topLevelWidgets() also lists windows that are not visible.
// A second viewer left behind unseen would therefore make the count 2.
int viewerWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<frmSource *>(w) && w->objectName() == QLatin1String("frmSource"))
            ++n;
    return n;
}

// Gives one "key|text" string per entry in model order, for example "index.htm|index.htm", so a
// comparison checks the order as well as the content.
QStringList keys(const RemoteEntryModel &m)
{
    QStringList out;
    for (const RemoteEntry &e : m.entries())
        out << e.key + QLatin1Char('|') + e.text;
    return out;
}

} // namespace

class tst_Viewer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void viewSourceOpensOverTheMainWindow();
    void viewerFollowsTheMainWindowsSize();
    void secondViewSourceReusesTheViewer();
    void closing_data();
    void closing();
    void processPageFillsListAndRemembersSite();
    void processPageReadsLinksAgainstThePageUrl();
    void emptyPageOffersTheViewer();

private:
    // Made anew for each test, and released only after the globals are gone.
    std::unique_ptr<TestSettings> m_settings;
};

void tst_Viewer::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
}

void tst_Viewer::cleanup()
{
    frmSource::unload();
    // A widget given to deleteLater() is not destroyed until its DeferredDelete event is
    // delivered, which processEvents() does not do. Sending these events here, for all receivers,
    // clears them out before the globals go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseGlobals();
    // A global that one test sets to 1; without this, the tests after it would list files only.
    DisplayMode = 2;
    m_settings.reset();
}

void tst_Viewer::viewSourceOpensOverTheMainWindow()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    // Anywhere on the screen: the viewer follows the main window.
    w.move(37, 51);
    // Lets the move and the resize take effect before the viewer is placed by the window's
    // geometry.
    QApplication::processEvents();
    // The CR LF is expected back as a single line feed, because QPlainTextEdit keeps lines as
    // blocks and joins them with "\n".
    w.ResponseText = QStringLiteral("<b>bold?</b>\r\n<a href=\"x\">&amp;</a>");
    QVERIFY(!frmSource::loaded());
    w.cmdViewSource_Click();

    frmSource *v = frmSource::loaded();
    QVERIFY(v);
    QVERIFY(v->isVisible());
    QVERIFY(!v->isModal());
    QCOMPARE(v->windowTitle(), QStringLiteral("View Site Response"));
    QCOMPARE(v->windowType(), Qt::Tool);
    QVERIFY(!(v->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                  Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
    // Shown as the text it is, markup and all.
    QCOMPARE(v->txtSource->toPlainText(), QStringLiteral("<b>bold?</b>\n<a href=\"x\">&amp;</a>"));
    QCOMPARE(v->cmdClose->text(), QStringLiteral("&Close"));

    // Sizes are given in twips, 1440 to the inch, so 120 twips are 8 pixels at 96 dots per inch.
    // The button's 495 plus 200 less 1400 leaves -705 twips, or 47 pixels: the placed height is
    // the main window's height less the status bar and about 47 pixels.
    const QRect main = w.frameGeometry();
    const int statusHeight = w.pnlStatus->height();
    QCOMPARE(v->frameGeometry().topLeft(), QPoint(main.left(), main.top() + Twips::toPixels(640)));
    QCOMPARE(v->width(), main.width());
    // The placement's height, or more where the main window is too short to show the
    // Close button whole (no title bar without a window manager).
    const int placed = v->cmdClose->height() + Twips::toPixels(200) + main.height() -
                       (statusHeight + Twips::toPixels(1400));
    QCOMPARE(v->height(),
             qMax(placed, v->cmdClose->y() + v->cmdClose->height() + Twips::toPixels(120)));
    QVERIFY(v->cmdClose->geometry().bottom() < v->height());
    QCOMPARE(v->txtSource->geometry(), Twips::rect(120, 120, 8175, 4095));
    QCOMPARE(v->cmdClose->y(), v->txtSource->y() + v->txtSource->height() + Twips::toPixels(100));
    QCOMPARE(v->cmdClose->geometry().size(), Twips::rect(0, 0, 1575, 495).size());
    VERIFY_PROMPT(p);
}

void tst_Viewer::viewerFollowsTheMainWindowsSize()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    w.setGeometry(20, 30, 760, 560);
    // A window system may apply the geometry later, so the test waits for it; the viewer takes its
    // place and width from the main window when it opens.
    QTRY_COMPARE(w.geometry(), QRect(20, 30, 760, 560));
    w.ResponseText = QStringLiteral("text");
    w.cmdViewSource_Click();
    frmSource *v = frmSource::loaded();
    QVERIFY(v);
    const QRect main = w.frameGeometry();
    QCOMPARE(v->frameGeometry().topLeft(), QPoint(main.left(), main.top() + Twips::toPixels(640)));
    QCOMPARE(v->width(), main.width());
    // The text takes the room beyond the design size, the button stays under it.
    QCOMPARE(v->txtSource->geometry(), QRect(Twips::toPixels(120), Twips::toPixels(120),
                                             v->width() - Twips::toPixels(8490 - 8175),
                                             v->height() - Twips::toPixels(5210 - 4095)));
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added before the gap of
    // 100 twips.
    QCOMPARE(v->cmdClose->y(), v->txtSource->geometry().bottom() + 1 + Twips::toPixels(100));
    QVERIFY(v->cmdClose->geometry().bottom() < v->height());
    // The button need only be roughly centred: 300 twips allow it just under 20 pixels either way
    // at 96 dots per inch.
    QVERIFY(qAbs(v->cmdClose->geometry().center().x() - v->width() / 2) < Twips::toPixels(300));
    VERIFY_PROMPT(p);
}

void tst_Viewer::secondViewSourceReusesTheViewer()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    w.ResponseText = QStringLiteral("first");
    w.cmdViewSource_Click();
    frmSource *v = frmSource::loaded();
    QVERIFY(v);
    w.activateWindow();

    w.ResponseText = QString(); // an empty response opens an empty viewer
    // A disabled button ignores mouse clicks, and no page was processed here that might have
    // enabled it. The click then goes through the button itself, not straight to the handler.
    w.cmdViewSource->setEnabled(true);
    QTest::mouseClick(w.cmdViewSource, Qt::LeftButton);
    QCOMPARE(frmSource::loaded(), v);
    QCOMPARE(viewerWindows(), 1);
    QVERIFY(v->isVisible());
    QCOMPARE(v->txtSource->toPlainText(), QString());
    // The viewer does not follow later responses on its own.
    w.ResponseText = QStringLiteral("later");
    QCOMPARE(v->txtSource->toPlainText(), QString());
    VERIFY_PROMPT(p);
}

// The third way has no branch of its own in closing(): "click" falls through to the last else, as
// would any unknown word.
void tst_Viewer::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Close button") << "click";
    QTest::addRow("Esc") << "Esc";
    QTest::addRow("Alt+C") << "Alt+C";
}

void tst_Viewer::closing()
{
    QFETCH(QString, how);
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    w.showSource(QStringLiteral("text"));
    // QPointer turns null when the object is destroyed, which lets the test tell a viewer that is
    // merely unloaded from one that is deleted.
    QPointer<frmSource> v = frmSource::loaded();
    QVERIFY(v);
    QVERIFY(IsFormLoaded(QStringLiteral("frmSource"), true));
    QVERIFY(UserInput::activate(v));
    // The keys come while the text has the focus, as after a click into it.
    UserInput::click(v->txtSource);
    QCOMPARE(QApplication::focusWidget(), v->txtSource);
    if (how == QLatin1String("Esc"))
        UserInput::key(Qt::Key_Escape);
    else if (how == QLatin1String("Alt+C"))
        UserInput::key(Qt::Key_C, Qt::AltModifier);
    else
        UserInput::click(v->cmdClose);

    // Closing takes effect in two steps: loaded() is null at once, while the object itself lives
    // until its deferred delete is delivered below.
    QVERIFY(!frmSource::loaded());
    QVERIFY(!IsFormLoaded(QStringLiteral("frmSource"), false));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(v.isNull());

    // Opened again, it loads anew with the new text.
    w.showSource(QStringLiteral("again"));
    QVERIFY(frmSource::loaded());
    QCOMPARE(frmSource::loaded()->txtSource->toPlainText(), QStringLiteral("again"));
    VERIFY_PROMPT(p);
}

void tst_Viewer::processPageFillsListAndRemembersSite()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    objParser->setAccuracy(2);
    w.CurrentURL = QStringLiteral("http://host/files/");
    w.ResponseText = QStringLiteral("<a href=\"docs/\"><a href=\"a.zip\"><a href=\"b.txt\">");
    w.txtFilter->setText(QStringLiteral("*.zip"));
    w.processPage();
    QCOMPARE(keys(*w.remoteEntries), QStringList({"a.zip|a.zip"}));
    QVERIFY(w.cmdCopy->isEnabled());
    QCOMPARE(w.pnlStatus->panelText(1), QStringLiteral("Status : Idle"));
    // The address remembered is CurrentURL. The second processing below uses it again, and the
    // list must still hold it once.
    QCOMPARE(objOptions->GetRecentFiles(), QStringList{"http://host/files/"});
    // A null override cursor means that no wait cursor is left over after processing.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Files only, every link: the display mode is read at each processing.
    DisplayMode = 1;
    // With the filter open to everything, only the display mode can keep docs/ out of the list.
    w.txtFilter->setText(QStringLiteral("*"));
    w.processPage();
    QCOMPARE(keys(*w.remoteEntries), QStringList({"a.zip|a.zip", "b.txt|b.txt"}));
    QCOMPARE(objOptions->GetRecentFiles(), QStringList{"http://host/files/"});
    QVERIFY(!frmSource::loaded());
    VERIFY_PROMPT(p);
}

// The two addresses differ on purpose. A file directly under PageURL is shortened to "index.htm",
// whereas the directory keeps its full address as key and shows just "docs". The recent list gets
// CurrentURL, not PageURL.
void tst_Viewer::processPageReadsLinksAgainstThePageUrl()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    objParser->setAccuracy(2);
    w.CurrentURL = QStringLiteral("http://host/");
    w.PageURL = QUrl(QStringLiteral("http://host/files/"));
    w.ResponseText = QStringLiteral("<a href=\"http://host/files/docs/\">"
                                    "<a href=\"http://host/files/index.htm\">");
    w.processPage();
    QCOMPARE(keys(*w.remoteEntries),
             QStringList({"http://host/files/docs/|docs", "index.htm|index.htm"}));
    QCOMPARE(objOptions->GetRecentFiles(), QStringList{"http://host/"});
    VERIFY_PROMPT(p);
}

void tst_Viewer::emptyPageOffersTheViewer()
{
    ScriptedPrompt p;
    // Both questions are queued in the order they are to come: first the notice about frames, then
    // the offer, whose Yes opens the viewer.
    p.expect(QStringLiteral("This page uses frames."), Prompt::Ok)
        .expect(QStringLiteral("Do you wish to view response?"), Prompt::Yes);
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    w.CurrentURL = QStringLiteral("http://host/");
    // Frames but no links, so the list stays empty, Copy stays disabled and the site is not
    // remembered.
    w.ResponseText = QStringLiteral("<FRAMESET><FRAME SRC=\"left.htm\"></FRAMESET>");
    w.processPage();
    QCOMPARE(w.remoteEntries->count(), 0);
    QVERIFY(!w.cmdCopy->isEnabled());
    QVERIFY(frmSource::loaded());
    QVERIFY(frmSource::loaded()->isVisible());
    QCOMPARE(frmSource::loaded()->txtSource->toPlainText(), w.ResponseText);
    QVERIFY(objOptions->GetRecentFiles().isEmpty());
    VERIFY_PROMPT(p);
}

QTEST_MAIN(tst_Viewer)
#include "tst_viewer.moc"
