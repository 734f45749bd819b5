#include "ui/frmSource.h"

#include "core/ErrorTrap.h"
#include "ui/AccessKeys.h"
#include "ui/Twips.h"
#include "ui/frmClient.h"
#include "ui/pnlStatusBar.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

frmClient &owner()
{
    frmClient *w = mainWindow();
    if (!w)
        raiseError(91, QStringLiteral("Object variable or With block variable not set"));
    return *w;
}

} // namespace

frmSource::frmSource(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSource"));
    setWindowTitle(QStringLiteral("View Site Response"));
    // A fixed tool window: no system menu, no minimise or maximise box, no taskbar button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setFixedSize(Twips::toPixels(8415), Twips::toPixels(4920));

    txtSource = new QPlainTextEdit(this);
    txtSource->setObjectName(QStringLiteral("txtSource"));
    txtSource->setGeometry(Twips::rect(120, 120, 8175, 4095));
    // A response is looked at, not edited; selecting and copying still work.
    txtSource->setReadOnly(true);
    txtSource->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(Twips::rect(3240, 4320, 1575, 495));
    // Enter belongs to the text; Esc is the Close button's key.
    cmdClose->setAutoDefault(false);
    connect(cmdClose, &QPushButton::clicked, this, &frmSource::cmdClose_Click);

    AccessKeys::enableFor(this);
    registerLoaded(this);
}

frmSource::~frmSource()
{
    unregisterLoaded();
}

frmSource *frmSource::instance()
{
    if (!loaded()) {
        auto *w = new frmSource(mainWindow());
        w->Form_Load();
    }
    return loaded();
}

void frmSource::unload()
{
    frmSource *w = loaded();
    if (!w)
        return;
    w->unregisterLoaded();
    // Unloading may come from the window's own button: delete it once that returns.
    w->setObjectName(QString());
    w->hide();
    w->deleteLater();
}

void frmSource::Form_Load()
{
    ErrorTrap trap(QStringLiteral(": frmSource: Form_Load"));
    using Twips::toPixels;
    // The main window's outer frame, as its size and place on the screen.
    auto frame = [] { return owner().frameGeometry(); };
    auto setWidth = [this](int w) { setFixedSize(w, height()); };
    auto setHeight = [this](int h) { setFixedSize(width(), h); };
    int h = 0;
    trap.step(1, [&] { setWidth(frame().width()); }) &&
        trap.step(2,
                  [&] {
                      h = frame().height() - (owner().pnlStatus->height() + toPixels(1400));
                      setHeight(h);
                  }) &&
        trap.step(3, [&] { setHeight(cmdClose->height() + toPixels(200) + h); }) &&
        trap.step(4, [&] { setWidth(frame().width()); }) &&
        trap.step(5, [&] { move(frame().left(), y()); }) &&
        trap.step(6, [&] { move(x(), frame().top() + toPixels(640)); }) &&
        trap.step(7,
                  [&] {
                      // Over a main window larger than its design size the text takes the
                      // room: as wide as the viewer allows, and as high, above the button.
                      const QRect design = Twips::rect(120, 120, 8175, 4095);
                      txtSource->setGeometry(
                          design.x(), design.y(),
                          qMax(design.width(), width() - toPixels(8490 - 8175)),
                          qMax(design.height(), height() - toPixels(5210 - 4095)));
                      const int closeLeft = toPixels(3240) + (width() - toPixels(8490)) / 2;
                      cmdClose->move(qMax(toPixels(3240), closeLeft), cmdClose->y());
                  }) &&
        trap.step(8,
                  [&] {
                      cmdClose->move(cmdClose->x(),
                                     txtSource->height() + txtSource->y() + toPixels(100));
                  }) &&
        trap.step(9, [&] {
            // A main window without a title bar (no window manager) is shorter than the
            // placement assumes: never cut the Close button off.
            const int needed = cmdClose->y() + cmdClose->height() + toPixels(120);
            if (height() < needed)
                setHeight(needed);
        });
}

void frmSource::cmdClose_Click()
{
    ErrorTrap trap(QStringLiteral(": frmSource: cmdClose_Click"));
    trap.step(1, [&] { txtSource->clear(); }) && trap.step(2, [&] {
        if (loaded() == this)
            unload();
        else
            hide();
    });
}

void frmSource::reject()
{
    cmdClose_Click();
}
