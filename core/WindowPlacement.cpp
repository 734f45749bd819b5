/*
 * Keeps the main window's place between runs and works out where it may be shown. Loading and
 * saving go through the shared settings store under one section, with each number kept as text.
 * The two geometry functions touch no settings: one takes a stored rectangle onto the screens
 * present now, the other makes a rectangle when there is none to restore. Loading does no fitting,
 * so a loaded rectangle may lie off every current screen until it is passed through fit().
 */
#include "core/WindowPlacement.h"

#include "core/AppInfo.h"
#include "core/Convert.h"
#include "core/SettingsStore.h"

#include <optional>

namespace {

const QString kWindow = QStringLiteral("Window");

// Empty text fails toInt() as a word does, so both give nullopt, while a stored 0 stays a real
// value.
std::optional<int> readNumber(SettingsStore &store, const QString &key)
{
    bool ok = false;
    const int value = store.read(AppInfo::applicationName(), kWindow, key).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void write(SettingsStore &store, const QString &key, const QString &value)
{
    const QString app = AppInfo::applicationName();
    if (store.read(app, kWindow, key) != value)
        store.save(app, kWindow, key, value);
}

} // namespace

WindowPlacement WindowPlacement::load()
{
    SettingsStore &store = settingsStore();
    WindowPlacement placement;
    placement.localDirectory =
        store.read(AppInfo::applicationName(), kWindow, QStringLiteral("LocalDirectory"));
    const auto left = readNumber(store, QStringLiteral("Left"));
    const auto top = readNumber(store, QStringLiteral("Top"));
    const auto width = readNumber(store, QStringLiteral("Width"));
    const auto height = readNumber(store, QStringLiteral("Height"));
    // All four numbers must be usable together. Otherwise normal stays a null QRect, which makes
    // isValid() false, and only the directory read above is kept.
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0)
        return placement;
    placement.normal = QRect(*left, *top, *width, *height);
    const QString maximized =
        store.read(AppInfo::applicationName(), kWindow, QStringLiteral("Maximized"));
    placement.maximized = maximized.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    placement.localPane = readNumber(store, QStringLiteral("LocalPane")).value_or(-1);
    return placement;
}

void WindowPlacement::save() const
{
    SettingsStore &store = settingsStore();
    // One write of the settings file for the whole placement.
    store.saveTogether([&] {
        write(store, QStringLiteral("Left"), QString::number(normal.left()));
        write(store, QStringLiteral("Top"), QString::number(normal.top()));
        write(store, QStringLiteral("Width"), QString::number(normal.width()));
        write(store, QStringLiteral("Height"), QString::number(normal.height()));
        write(store, QStringLiteral("Maximized"), Convert::boolText(maximized));
        // An unset pane width or directory is skipped, so the value stored earlier stays instead
        // of being overwritten with -1 or an empty text.
        if (localPane >= 0)
            write(store, QStringLiteral("LocalPane"), QString::number(localPane));
        if (!localDirectory.isEmpty())
            write(store, QStringLiteral("LocalDirectory"), localDirectory);
    });
}

QRect WindowPlacement::fit(const QRect &saved, const QList<QRect> &screens, const QSize &minimum)
{
    if (screens.isEmpty())
        return saved;
    QRect screen = screens.first();
    qint64 most = 0;
    for (const QRect &s : screens) {
        const QRect common = s.intersected(saved);
        // Widened before multiplying, so the area of a huge stored rectangle cannot overflow int.
        // The strict comparison below lets the earlier screen win a tie.
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            screen = s;
        }
    }
    QRect placed = saved;
    placed.setWidth(qMax(minimum.width(), qMin(saved.width(), screen.width())));
    placed.setHeight(qMax(minimum.height(), qMin(saved.height(), screen.height())));
    // Inside the screen: its right and bottom edges first, so that a window larger than
    // the screen (only ever because of its minimum) keeps its top left corner visible.
    placed.moveLeft(qMax(screen.left(), qMin(placed.left(), screen.right() - placed.width() + 1)));
    // QRect::bottom() is top + height - 1, hence the + 1: on a screen of rows 0 to 1079, a window
    // 600 high gets a top of at most 480.
    placed.moveTop(qMax(screen.top(), qMin(placed.top(), screen.bottom() - placed.height() + 1)));
    return placed;
}

QRect WindowPlacement::firstPlace(const QSize &design, const QRect &screen)
{
    if (!screen.isValid())
        return QRect(QPoint(0, 0), design);
    // Two thirds leave the desktop visible around it; beyond 1400 x 960 a list of names
    // gains nothing but empty space.
    const int width =
        qMin(screen.width(), qMax(design.width(), qMin(screen.width() * 2 / 3, 1400)));
    // With a design of 800 x 600, a 1920 x 1080 screen gives 1280 x 720, placed at 320, 180 from
    // the screen's corner.
    const int height =
        qMin(screen.height(), qMax(design.height(), qMin(screen.height() * 2 / 3, 960)));
    return QRect(screen.left() + (screen.width() - width) / 2,
                 screen.top() + (screen.height() - height) / 2, width, height);
}
