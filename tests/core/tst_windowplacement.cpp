/*
 * Tests how a saved window rectangle is fitted to the screens at hand and how a placement travels
 * through the settings store. The fitting part is a plain call driven by a table of rectangles.
 * The storage part goes through a store shared by the whole process: init() installs one on a
 * fresh temporary folder, WindowPlacement saves to and loads from whatever store is installed, and
 * cleanup() takes it out again. The installed store also records its writes, which lets a test see
 * that an unchanged placement is not written twice.
 */
#include "core/AppInfo.h"
#include "core/IniSettingsStore.h"
#include "core/WindowPlacement.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Counts the values written, so a save that writes what is already stored shows.
class CountingStore final : public IniSettingsStore
{
public:
    using IniSettingsStore::IniSettingsStore;
    QStringList written;
    void save(const QString &app, const QString &section, const QString &key,
              const QString &value) override
    {
        // The name is noted as section and key without the application, so a change of width reads
        // "Window/Width".
        written << section + QLatin1Char('/') + key;
        IniSettingsStore::save(app, section, key, value);
    }
};

} // namespace

class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fit_data();
    void fit();
    void roundTrip();
    void nothingStoredIsNoPlacement_data();
    void nothingStoredIsNoPlacement();
    void writesOnlyWhatChanged();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CountingStore> m_store;
};

void tst_WindowPlacement::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<CountingStore>(m_dir->path());
    setSettingsStore(m_store.get());
}

void tst_WindowPlacement::cleanup()
{
    // Order matters here: the installed pointer does not own the store, so it is cleared first and
    // cannot dangle; then the store goes, then the folder holding its file.
    setSettingsStore(nullptr);
    m_store.reset();
    m_dir.reset();
}

void tst_WindowPlacement::fit_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QSize minimum(560, 380);
    const QRect one(0, 0, 1280, 1024);
    const QRect two(1280, 0, 1920, 1080); // a second screen to the right
    QTest::addRow("fits as it was")
        << QRect(100, 80, 900, 700) << QList<QRect>{one} << QRect(100, 80, 900, 700);
    QTest::addRow("larger than the screen: shrunk to it")
        << QRect(50, 50, 3000, 2000) << QList<QRect>{one} << one;
    QTest::addRow("taller only") << QRect(10, 10, 800, 1500) << QList<QRect>{one}
                                 << QRect(10, 0, 800, 1024);
    // The size fits, so the window is just moved: 1000 + 800 ends at 1800, past 1280, and the left
    // edge becomes 1280 - 800 = 480.
    QTest::addRow("partly off the right edge: moved in")
        << QRect(1000, 100, 800, 600) << QList<QRect>{one} << QRect(480, 100, 800, 600);
    QTest::addRow("above and left of the screen")
        << QRect(-300, -200, 800, 600) << QList<QRect>{one} << QRect(0, 0, 800, 600);
    QTest::addRow("on the second screen")
        << QRect(1500, 100, 1600, 900) << QList<QRect>{one, two} << QRect(1500, 100, 1600, 900);
    // The rectangle overlaps the first screen by 80 x 924 and the second by 1920 x 980, so the
    // second is chosen; both sides are then cut to its size.
    QTest::addRow("mostly on the second screen, too large for it")
        << QRect(1200, 100, 2500, 1300) << QList<QRect>{one, two} << two;
    // With no overlap at all the first screen in the list is used: the width is cut from 1600 to
    // 1280, and the height of 900 still fits below a top of 100.
    QTest::addRow("its screen is gone: onto the first")
        << QRect(1500, 100, 1600, 900) << QList<QRect>{one} << QRect(0, 100, 1280, 900);
    QTest::addRow("panel at the top: below it")
        << QRect(100, 0, 800, 600) << QList<QRect>{QRect(0, 30, 1280, 994)}
        << QRect(100, 30, 800, 600);
    QTest::addRow("never below the smallest size")
        << QRect(0, 0, 200, 100) << QList<QRect>{one} << QRect(QPoint(0, 0), minimum);
    QTest::addRow("screen smaller than the smallest size: top left stays visible")
        << QRect(0, 0, 900, 700) << QList<QRect>{QRect(0, 0, 500, 300)}
        << QRect(QPoint(0, 0), minimum);
}

void tst_WindowPlacement::fit()
{
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::fit(saved, screens, QSize(560, 380)), expected);
}

void tst_WindowPlacement::roundTrip()
{
    m_store->save(AppInfo::applicationName(), QStringLiteral("Options"), QStringLiteral("Log"),
                  QStringLiteral("True"));
    WindowPlacement placement;
    placement.normal = QRect(-20, 15, 1024, 700);
    placement.maximized = true;
    placement.localPane = 260;
    placement.save();
    // A new store reads the file afresh.
    IniSettingsStore fresh(m_dir->path());
    // From here load() reads through the local store. That store dies with this function, which is
    // why m_store is put back at the end.
    setSettingsStore(&fresh);
    const WindowPlacement loaded = WindowPlacement::load();
    QVERIFY(loaded.isValid());
    QCOMPARE(loaded.normal, placement.normal);
    QVERIFY(loaded.maximized);
    QCOMPARE(loaded.localPane, 260);
    // The section is the window's own: the options are as they were.
    QCOMPARE(
        fresh.read(AppInfo::applicationName(), QStringLiteral("Options"), QStringLiteral("Log")),
        QStringLiteral("True"));
    QCOMPARE(fresh.read(AppInfo::applicationName(), QStringLiteral("Window"),
                        QStringLiteral("Maximized")),
             QStringLiteral("True"));
    QCOMPARE(
        fresh.read(AppInfo::applicationName(), QStringLiteral("Window"), QStringLiteral("Width")),
        QStringLiteral("1024"));
    setSettingsStore(m_store.get());
}

void tst_WindowPlacement::nothingStoredIsNoPlacement_data()
{
    QTest::addColumn<QStringList>("values"); // Left, Top, Width, Height
    QTest::addRow("nothing") << QStringList();
    QTest::addRow("a word") << QStringList{"10", "ten", "800", "600"};
    QTest::addRow("no width") << QStringList{"10", "10", "0", "600"};
    QTest::addRow("negative height") << QStringList{"10", "10", "800", "-5"};
    QTest::addRow("height missing") << QStringList{"10", "10", "800", ""};
}

void tst_WindowPlacement::nothingStoredIsNoPlacement()
{
    QFETCH(QStringList, values);
    const QStringList keys{"Left", "Top", "Width", "Height"};
    // The loop runs over the values and not the keys, so the row without values leaves the section
    // absent.
    for (int i = 0; i < values.size(); ++i)
        m_store->save(AppInfo::applicationName(), QStringLiteral("Window"), keys[i], values[i]);
    QVERIFY(!WindowPlacement::load().isValid());
}

void tst_WindowPlacement::writesOnlyWhatChanged()
{
    WindowPlacement placement;
    placement.normal = QRect(10, 20, 800, 600);
    placement.localPane = 200;
    placement.save();
    // The store starts empty, so the first save writes six values: the four numbers of the
    // rectangle, the maximized flag and the pane size.
    QCOMPARE(m_store->written.size(), 6);
    m_store->written.clear();
    placement.save();
    QCOMPARE(m_store->written, QStringList());
    // setWidth() keeps the left edge, so a single stored value differs.
    placement.normal.setWidth(900);
    placement.save();
    QCOMPARE(m_store->written, QStringList{"Window/Width"});
}

QTEST_GUILESS_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
