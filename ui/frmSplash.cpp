/*
 * Shows a frameless start-up picture with the program's name and version and closes itself. The
 * constructor does all the preparation, down to starting the timer, so the caller only has to show
 * the dialog. The timer and a double click on an empty label in the corner both end in accept();
 * the click gets there through the event filter, since the label is a plain QLabel.
 */
#include "ui/frmSplash.h"

#include "core/AppInfo.h"
#include "ui/Icons.h"
#include "ui/Twips.h"
#include "ui/modClient.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {

// The splash picture: the program's mark on a band of "pages" being collected.
QPixmap logo(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = Icons::application();
    // Three quarters of the shorter side, centred: an area of 400 by 200 gives a mark of 150 at
    // 125, 25. An icon may return a smaller pixmap than asked for, so the result is scaled to fill
    // the square.
    const int side = qMin(size.width(), size.height()) * 3 / 4;
    p.drawPixmap((size.width() - side) / 2, (size.height() - side) / 2,
                 icon.pixmap(side, side).scaled(side, side, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation));
    return pm;
}

QLabel *text(QWidget *parent, const QString &s, const QString &family, double points, bool bold,
             QRect place, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(s, parent);
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    label->setFont(f);
    label->setAlignment(align);
    label->setGeometry(place);
    label->setWordWrap(true);
    return label;
}

} // namespace

frmSplash::frmSplash(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(Twips::toPixels(7380), Twips::toPixels(4245));

    QPalette pal = palette();
    // darker(160) divides the colour's brightness by 1.6, so a value of 240 becomes 150. The text
    // takes the colour the palette pairs with the highlight.
    const QColor back = pal.color(QPalette::Active, QPalette::Highlight).darker(160);
    const QColor fore = pal.color(QPalette::Active, QPalette::HighlightedText);
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, fore);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setGeometry(Twips::rect(150, 60, 7080, 4050));
    Frame1->setPalette(pal);

    auto *imgLogo = new QLabel(Frame1);
    imgLogo->setGeometry(Twips::rect(1560, 140, 4095, 2585));
    // The picture is drawn to the label's size, so the geometry has to be set first.
    imgLogo->setPixmap(logo(imgLogo->size()));

    lblProductName = text(Frame1, {}, QStringLiteral("Arial"), 20.25, true,
                          Twips::rect(0, 2640, 7080, 480), Qt::AlignCenter);
    // Centred across the frame: the design widths assume narrower fonts.
    text(Frame1, AppInfo::copyright(), QStringLiteral("Arial"), 8.25, false,
         Twips::rect(0, 3120, 7080, 240), Qt::AlignCenter);
    text(Frame1, QStringLiteral("Collects the files a web page links to"), QStringLiteral("Arial"),
         9.75, true, Twips::rect(0, 3360, 7080, 260), Qt::AlignCenter);
    text(Frame1,
         QStringLiteral("Questions and reports: see the README that came with this program."),
         QStringLiteral("Arial"), 8.25, false, Twips::rect(240, 3600, 6615, 495), Qt::AlignCenter);

    // Without text or picture this label cannot be seen; it only marks the area that takes the
    // double click.
    lblHideForm = new QLabel(Frame1);
    lblHideForm->setGeometry(Twips::rect(6480, 120, 495, 495));
    lblHideForm->installEventFilter(this);

    // Load
    form_center(this);
    lblProductName->setText(AppInfo::title().trimmed() + QStringLiteral(" (v") +
                            AppInfo::versionText() + QLatin1Char(')'));

    // The five seconds count from construction, not from the moment the dialog appears, and the
    // timer can fire only while an event loop runs.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(5000);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Timer1->start();
}

void frmSplash::Timer1_Timer()
{
    accept();
}

void frmSplash::lblHideForm_DblClick()
{
    accept();
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblHideForm && event->type() == QEvent::MouseButtonDblClick) {
        lblHideForm_DblClick();
        // Returning true ends the handling of the double click here, so the label never receives
        // it; other events take their normal course.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
