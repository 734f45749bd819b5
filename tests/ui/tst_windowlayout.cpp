#include "core/AppInfo.h"
#include "core/SettingsStore.h"
#include "core/WindowPlacement.h"
#include "ui/AnchoredPane.h"
#include "ui/LocalLists.h"
#include "ui/Twips.h"
#include "ui/frmClient.h"
#include "ui/frmTransfer.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include "ScriptedPrompt.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

struct ShutDownCalled {
};

using Twips::rect;

// A control's place in the main window's client area.
QRect placeOf(const frmClient &w, const QWidget *control)
{
    return QRect(control->mapTo(w.clientArea, QPoint(0, 0)), control->size());
}

// Equal but for the pixel that halving the extra room may cost.
bool near(const QRect &actual, const QRect &expected)
{
    return qAbs(actual.x() - expected.x()) <= 1 && qAbs(actual.y() - expected.y()) <= 1 &&
           qAbs(actual.width() - expected.width()) <= 1 &&
           qAbs(actual.height() - expected.height()) <= 1;
}

#define VERIFY_PLACE(actual, expected)                                                             \
    do {                                                                                           \
        const QRect a_ = (actual), e_ = (expected);                                                \
        QVERIFY2(near(a_, e_), qPrintable(QStringLiteral("%1: %2,%3 %4x%5, expected %6,%7 %8x%9")  \
                                              .arg(QLatin1String(#actual))                         \
                                              .arg(a_.x())                                         \
                                              .arg(a_.y())                                         \
                                              .arg(a_.width())                                     \
                                              .arg(a_.height())                                    \
                                              .arg(e_.x())                                         \
                                              .arg(e_.y())                                         \
                                              .arg(e_.width())                                     \
                                              .arg(e_.height())));                                 \
    } while (false)

void store(const QString &key, const QString &value)
{
    settingsStore().save(AppInfo::applicationName(), QStringLiteral("Window"), key, value);
}

QString stored(const QString &key)
{
    return settingsStore().read(AppInfo::applicationName(), QStringLiteral("Window"), key);
}

// The first panel of the status bar: the frame around the status text.
QWidget *firstPanel(const frmClient &w)
{
    for (QLabel *label : w.pnlStatus->findChildren<QLabel *>())
        if (label->text() == w.pnlStatus->panelText(1))
            return label->parentWidget();
    return nullptr;
}

QLabel *panelLabel(const frmClient &w, int panel)
{
    for (QLabel *label : w.pnlStatus->findChildren<QLabel *>())
        if (label->text() == w.pnlStatus->panelText(panel))
            return label;
    return nullptr;
}

} // namespace

// Runs on a desktop of two screens: 1280x1024 and, to its right, 1024x768.
class tst_WindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void designSizeIsTheSmallest();
    void controlsFollowTheWindow_data();
    void controlsFollowTheWindow();
    void maximisedFillsTheScreen();
    void columnsFollowTheList();
    void splitterGivesEitherSideMoreRoom();
    void restoresTheKeptPlacement_data();
    void restoresTheKeptPlacement();
    void restoresMaximised();
    void withoutKeptPlacementTheDesignSizeIsCentred();
    void keepsThePlacementAtTheEnd();
    void dialogsOpenOnTheMainWindowsScreen();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void tst_WindowLayout::init()
{
    m_settings = std::make_unique<TestSettings>();
    CreateGlobals();
    setShutDownHandler([] { throw ShutDownCalled{}; });
}

void tst_WindowLayout::cleanup()
{
    ReleaseGlobals();
    m_settings.reset();
}

void tst_WindowLayout::designSizeIsTheSmallest()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    const QSize design = w.size();
    QCOMPARE(w.clientArea->size(), QSize(Twips::toPixels(8430), Twips::toPixels(5040)));
    QCOMPARE(w.minimumSize(), design);
    w.resize(design.width() - 100, design.height() - 50);
    QCOMPARE(w.size(), design);
    w.resize(200, 900);
    QCOMPARE(w.size(), QSize(design.width(), 900));
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::controlsFollowTheWindow_data()
{
    QTest::addColumn<QSize>("extra"); // beyond the design size; (-1, -1): 1280x1024
    QTest::addRow("design size") << QSize(0, 0);
    QTest::addRow("wider") << QSize(401, 0);
    QTest::addRow("taller") << QSize(0, 301);
    QTest::addRow("both") << QSize(250, 120);
    QTest::addRow("1280x1024") << QSize(-1, -1);
}

void tst_WindowLayout::controlsFollowTheWindow()
{
    QFETCH(QSize, extra);
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    const QSize design = w.size();
    const int panel2 = panelLabel(w, 2)->width();
    const int panel3 = panelLabel(w, 3)->width();
    const int panel1 = firstPanel(w)->width();
    const QSize target = extra.width() < 0 ? QSize(1280, 1024) : design + extra;
    w.resize(target);
    QTRY_COMPARE(w.size(), target);
    const int dw = target.width() - design.width();
    const int dh = target.height() - design.height();
    QCOMPARE(w.clientArea->size(), QSize(Twips::toPixels(8430) + dw, Twips::toPixels(5040) + dh));

    // The top strip: the site box takes the width, the controls right of it move along.
    VERIFY_PLACE(placeOf(w, w.cmbSiteList), rect(120, 90, 4335, 315).adjusted(0, 0, dw, 0));
    VERIFY_PLACE(placeOf(w, w.cmdConnect), rect(4560, 120, 800, 285).translated(dw, 0));
    QCOMPARE(placeOf(w, w.tlbHTTPClient).x(), Twips::toPixels(5640) + dw);
    for (int i : {4, 5})
        VERIFY_PLACE(placeOf(w, w.linSeperators[i]),
                     QRect(rect(5520 + 10 * (i - 4), 30, 0, 400).topLeft() + QPoint(dw, 0),
                           QSize(1, Twips::toPixels(400))));
    for (int i : {0, 1, 2})
        QCOMPARE(w.linSeperators[i]->width(), w.clientArea->width());

    // The local lists: as wide as designed (the splitter was not moved), the directory
    // and file lists share the extra height.
    VERIFY_PLACE(placeOf(w, w.lblHeading[2]), rect(120, 600, 2175, 255));
    VERIFY_PLACE(placeOf(w, w.driveLocal), rect(120, 840, 2295, 315));
    const QRect dir = placeOf(w, w.dirLocal);
    const QRect file = placeOf(w, w.fileLocal);
    VERIFY_PLACE(QRect(dir.topLeft(), QSize(dir.width(), 1)), rect(120, 1200, 2295, 0));
    QVERIFY(qAbs(dir.height() - (Twips::toPixels(2115) + dh / 2)) <= 1);
    QCOMPARE(file.top() - dir.bottom(), Twips::toPixels(3360) - Twips::toPixels(1200 + 2115) + 1);
    QCOMPARE(file.bottom() + 1, Twips::toPixels(3360 + 1650) + dh);
    QCOMPARE(file.x(), dir.x());
    QCOMPARE(file.width(), dir.width());

    // The middle column: Copy and the filter stay, View Source keeps to the bottom.
    VERIFY_PLACE(placeOf(w, w.cmdCopy), rect(2640, 1200, 1095, 375));
    VERIFY_PLACE(placeOf(w, w.lblHeading[3]), rect(2640, 2520, 1095, 255));
    VERIFY_PLACE(placeOf(w, w.txtFilter), rect(2640, 2760, 1095, 285));
    VERIFY_PLACE(placeOf(w, w.cmdViewSource), rect(2640, 4560, 1095, 375).translated(0, dh));

    // The remote list grows both ways; its frame, heading and progress bar go with it.
    const QRect list = placeOf(w, w.lvwRemoteFiles);
    VERIFY_PLACE(list, rect(3960, 840, 4095, 2775).adjusted(0, 0, dw, dh));
    const QRect frame = placeOf(w, w.frameRemote);
    VERIFY_PLACE(frame, rect(4320, 3630, 3375, 975).translated(dw / 2, dh));
    QVERIFY(qAbs(frame.center().x() - list.center().x()) <= 1);
    const QRect heading = placeOf(w, w.lblHeading[1]);
    VERIFY_PLACE(heading, rect(3960, 600, 3975, 255).translated(dw / 2, 0));
    VERIFY_PLACE(placeOf(w, w.progressFiles), rect(3960, 4680, 4095, 255).adjusted(0, dh, dw, dh));
    // Nothing overlaps: the frame lies between the list and the progress bar.
    QVERIFY(frame.top() > list.bottom());
    QVERIFY(placeOf(w, w.progressFiles).top() > frame.bottom());

    // The status bar: the first panel takes the width, the others keep theirs.
    QCOMPARE(firstPanel(w)->width(), panel1 + dw);
    QCOMPARE(panelLabel(w, 2)->width(), panel2);
    QCOMPARE(panelLabel(w, 3)->width(), panel3);
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::maximisedFillsTheScreen()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    const QSize design = w.size();
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    QTRY_COMPARE(w.frameGeometry(), w.screen()->availableGeometry());
    QCOMPARE(w.lvwRemoteFiles->width(), Twips::toPixels(4095) + w.frameGeometry().width() -
                                            design.width() -
                                            (w.frameGeometry().width() - w.width()));
    w.showNormal();
    QTRY_COMPARE(w.size(), design);
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::columnsFollowTheList()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    QTreeView *list = w.lvwRemoteFiles;
    QHeaderView *header = list->header();
    // At the design size: the name column as designed, the URL column the rest, no scrolling.
    QCOMPARE(header->sectionSize(0), Twips::toPixels(2900));
    QTRY_COMPARE(header->length(), list->viewport()->width());
    QVERIFY(!list->horizontalScrollBar()->isVisible());

    // Wider: two fifths for the names, the rest for the URLs.
    w.resize(1280, 1024);
    QTRY_COMPARE(list->viewport()->width() > Twips::toPixels(2900) * 5 / 2, true);
    QTRY_COMPARE(header->sectionSize(0), list->viewport()->width() * 2 / 5);
    QTRY_COMPARE(header->length(), list->viewport()->width());

    // A width the user sets by dragging the columns' border stays as the window changes.
    const QPoint border(header->sectionViewportPosition(1) - 1, header->height() / 2);
    const int target = 150;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, border);
    QTest::mouseMove(header->viewport(), QPoint(target - 1, border.y()));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(target - 1, border.y()));
    QCOMPARE(header->sectionSize(0), target);
    w.resize(1000, 800);
    QTRY_COMPARE(header->length(), list->viewport()->width());
    QCOMPARE(header->sectionSize(0), target);
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::splitterGivesEitherSideMoreRoom()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    w.resize(1000, 700);
    QTRY_COMPARE(w.size(), QSize(1000, 700));
    const int local = w.dirLocal->width();
    const int list = w.lvwRemoteFiles->width();
    QCOMPARE(local, Twips::toPixels(2295));

    // The user drags the splitter's handle to the right: the local lists widen.
    QSplitterHandle *handle = w.splitPanes->handle(1);
    QVERIFY(handle);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(120, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(120, 0));
    QTRY_COMPARE(w.dirLocal->width(), local + 120);
    QCOMPARE(w.fileLocal->width(), local + 120);
    QCOMPARE(w.driveLocal->width(), local + 120);
    QCOMPARE(w.lvwRemoteFiles->width(), list - 120);
    // The heading stays over the lists.
    QVERIFY(qAbs(placeOf(w, w.lblHeading[2]).center().x() -
                 (placeOf(w, w.dirLocal).center().x() - Twips::toPixels(60))) <= 1);

    // A wider window gives its room to the remote list; the local pane keeps its width.
    w.resize(1200, 700);
    QTRY_COMPARE(w.size(), QSize(1200, 700));
    QCOMPARE(w.dirLocal->width(), local + 120);
    QCOMPARE(w.lvwRemoteFiles->width(), list - 120 + 200);

    // To the left, as far as the local pane's smallest width.
    w.splitPanes->setSizes({1, 5000});
    QCOMPARE(w.localPane->width(), Twips::toPixels(1440));
    QCOMPARE(w.dirLocal->width(), Twips::toPixels(1440));
    QVERIFY(placeOf(w, w.lblHeading[2]).right() <
            w.localPane->width() + w.localPane->x() + w.splitPanes->x());
    // And to the right only as far as the remote side's design width.
    w.splitPanes->setSizes({5000, 1});
    QCOMPARE(w.remotePane->width(), Twips::toPixels(5415));
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::restoresTheKeptPlacement_data()
{
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("whole"); // expected is the frame's place, not the client area's
    QTest::addColumn<int>("screen");
    QTest::addRow("as it was") << QRect(40, 60, 900, 700) << QRect(40, 60, 900, 700) << false << 0;
    QTest::addRow("larger than the screen")
        << QRect(20, 10, 3000, 2000) << QRect(0, 0, 1280, 1024) << true << 0;
    QTest::addRow("partly off the screen")
        << QRect(900, 700, 800, 600)
        << QRect(QPoint(1280, 1024) - QPoint(804, 604), QSize(804, 604)) << true << 0;
    QTest::addRow("on the second screen")
        << QRect(1400, 100, 700, 500) << QRect(1400, 100, 700, 500) << false << 1;
    QTest::addRow("too large for the second screen")
        << QRect(1380, 50, 1500, 1000) << QRect(1280, 0, 1024, 768) << true << 1;
    QTest::addRow("where no screen is any more")
        << QRect(2600, 100, 700, 500) << QRect(578, 100, 700, 500) << false << 0;
}

void tst_WindowLayout::restoresTheKeptPlacement()
{
    QFETCH(QRect, kept);
    QFETCH(QRect, expected);
    QFETCH(bool, whole);
    QFETCH(int, screen);
    store(QStringLiteral("Left"), QString::number(kept.x()));
    store(QStringLiteral("Top"), QString::number(kept.y()));
    store(QStringLiteral("Width"), QString::number(kept.width()));
    store(QStringLiteral("Height"), QString::number(kept.height()));
    store(QStringLiteral("Maximized"), QStringLiteral("False"));
    store(QStringLiteral("LocalPane"), QStringLiteral("210"));
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    QVERIFY(w.isVisible());
    // This desktop draws a frame 2 pixels wide around every window.
    QCOMPARE(w.frameGeometry(), w.geometry().adjusted(-2, -2, 2, 2));
    if (whole)
        QTRY_COMPARE(w.frameGeometry(), expected);
    else
        QTRY_COMPARE(w.geometry(), expected);
    QVERIFY(QGuiApplication::screens().at(screen)->availableGeometry().contains(w.frameGeometry()));
    QCOMPARE(w.screen(), QGuiApplication::screens().at(screen));
    QVERIFY(!w.isMaximized());
    QCOMPARE(w.localPane->width(), 210);
    QCOMPARE(w.dirLocal->width(), 210);
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::restoresMaximised()
{
    store(QStringLiteral("Left"), QStringLiteral("1300"));
    store(QStringLiteral("Top"), QStringLiteral("20"));
    store(QStringLiteral("Width"), QStringLiteral("800"));
    store(QStringLiteral("Height"), QStringLiteral("600"));
    store(QStringLiteral("Maximized"), QStringLiteral("True"));
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    QTRY_VERIFY(w.isMaximized());
    // Maximised on the screen it was on; back to its own size when restored.
    QTRY_COMPARE(w.frameGeometry(), QGuiApplication::screens().at(1)->availableGeometry());
    QCOMPARE(w.normalGeometry(), QRect(1300, 20, 800, 600));
    w.showNormal();
    QTRY_COMPARE(w.geometry(), QRect(1300, 20, 800, 600));
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::withoutKeptPlacementTheDesignSizeIsCentred()
{
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    // A first start: a size made for the screen, never below the design size, centred.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect first = WindowPlacement::firstPlace(w.minimumSize(), screen);
    QCOMPARE(w.size(), first.size());
    QVERIFY(w.width() >= w.minimumWidth() && w.height() >= w.minimumHeight());
    QCOMPARE(w.geometry().topLeft(), first.topLeft()); // the client area, centred
    QVERIFY(w.splitPanes->sizes().value(0) >= Twips::toPixels(2295));
    VERIFY_PROMPT(p);
}

void tst_WindowLayout::keepsThePlacementAtTheEnd()
{
    settingsStore().save(AppInfo::applicationName(), QStringLiteral("Options"),
                         QStringLiteral("Overwrite"), QStringLiteral("True"));
    ScriptedPrompt p;
    p.expect(QStringLiteral("Are you sure you wish to quit?"), Prompt::Yes);
    {
        frmClient w;
        w.Form_Load();
        w.setGeometry(QRect(70, 80, 1000, 720));
        QTRY_COMPARE(w.geometry(), QRect(70, 80, 1000, 720));
        w.splitPanes->setSizes({230, 5000});
        w.showMaximized();
        QTRY_VERIFY(w.isMaximized());
        bool cancel = false;
        bool ended = false;
        try {
            w.Form_Unload(cancel);
        } catch (const ShutDownCalled &) {
            ended = true;
            CreateGlobals();
        }
        QVERIFY(ended);
    }
    VERIFY_PROMPT(p);
    QCOMPARE(stored(QStringLiteral("Left")), QStringLiteral("70"));
    QCOMPARE(stored(QStringLiteral("Top")), QStringLiteral("80"));
    QCOMPARE(stored(QStringLiteral("Width")), QStringLiteral("1000"));
    QCOMPARE(stored(QStringLiteral("Height")), QStringLiteral("720"));
    QCOMPARE(stored(QStringLiteral("Maximized")), QStringLiteral("True"));
    QCOMPARE(stored(QStringLiteral("LocalPane")), QStringLiteral("230"));
    QCOMPARE(settingsStore().read(AppInfo::applicationName(), QStringLiteral("Options"),
                                  QStringLiteral("Overwrite")),
             QStringLiteral("True"));

    // The next start comes back as it was left.
    ScriptedPrompt again;
    frmClient w;
    w.Form_Load();
    QTRY_VERIFY(w.isMaximized());
    QCOMPARE(w.normalGeometry(), QRect(70, 80, 1000, 720));
    QCOMPARE(w.localPane->width(), 230);
    VERIFY_PROMPT(again);
}

void tst_WindowLayout::dialogsOpenOnTheMainWindowsScreen()
{
    store(QStringLiteral("Left"), QStringLiteral("1400"));
    store(QStringLiteral("Top"), QStringLiteral("100"));
    store(QStringLiteral("Width"), QStringLiteral("700"));
    store(QStringLiteral("Height"), QStringLiteral("500"));
    ScriptedPrompt p;
    frmClient w;
    w.Form_Load();
    w.resize(w.minimumSize()); // the design size, which the layout is measured from
    QTRY_COMPARE(w.screen(), QGuiApplication::screens().at(1));
    frmTransfer *transfer = frmTransfer::instance();
    transfer->show();
    const QRect right = QGuiApplication::screens().at(1)->geometry();
    QVERIFY2(right.contains(transfer->frameGeometry().center()),
             qPrintable(QStringLiteral("%1,%2").arg(transfer->x()).arg(transfer->y())));
    QVERIFY(qAbs(transfer->frameGeometry().center().x() - right.center().x()) <= 2);
    frmTransfer::unload();
    VERIFY_PROMPT(p);
}

int main(int argc, char *argv[])
{
    // Two screens side by side, described to the offscreen platform before it starts.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
        {"name": "right", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}
    ]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    tst_WindowLayout test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlayout.moc"
