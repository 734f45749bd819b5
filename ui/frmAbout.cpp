/*
 * Lays out the about box at fixed positions and starts a system-information program on request.
 * The constructor creates and places the controls in twips, but title, version and description
 * stay empty until Form_Load fills them, so Form_Load has to run before the box is shown. The
 * separator and logo are made by the local helpers line() and logo(). The OK button closes the
 * box; the other button goes through StartSysInfo, and a failure there ends in a message.
 */
#include "ui/frmAbout.h"

#include "core/AppInfo.h"
#include "core/Prompt.h"
#include "ui/Icons.h"
#include "ui/Twips.h"
#include "ui/modClient.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {

using Twips::place;

// A horizontal line of the etched separator.
QFrame *line(QWidget *parent, int x1, int x2, int y, int thickness, const QColor &colour)
{
    auto *f = new QFrame(parent);
    // Without this the frame would not paint its Window colour, and the line would be invisible.
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    f->setPalette(p);
    // Position and length are in twips, but the thickness is in pixels, so scaling never rounds a
    // thin line away.
    const QRect r = Twips::rect(x1, y, x2 - x1, 0);
    f->setGeometry(r.x(), r.y(), r.width(), thickness);
    return f;
}

// The logo: the program's name on a blue band, drawn so nothing needs shipping.
QPixmap logo(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(20, 50, 120));
    band.setColorAt(1, QColor(90, 150, 220));
    p.fillRect(pm.rect(), band);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon takes three quarters of the height with an eighth above it. For a height of 73
    // pixels: side 54, offset 9, and the name starts at x = 54 + 18 = 72.
    const int side = size.height() * 3 / 4;
    Icons::application().paint(&p, QRect(size.height() / 8, size.height() / 8, side, side));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(qMax(8, size.height() / 3));
    p.setFont(font);
    p.setPen(Qt::white);
    // The rectangle runs past the right edge; the pixmap cuts off what does not fit.
    p.drawText(QRect(side + size.height() / 4, 0, size.width(), size.height()),
               Qt::AlignVCenter | Qt::AlignLeft, AppInfo::title());
    return pm;
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    using Twips::rect;
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // At 96 dpi this is 383 by 244 pixels. The controls have fixed places and no layout, so the
    // box may not be resized.
    setFixedSize(Twips::toPixels(5745), Twips::toPixels(3660));

    picIcon = place(new QLabel(this), rect(240, 240, 540, 540));
    picIcon->setPixmap(Icons::application().pixmap(picIcon->size()));
    // Makes a label that shows its text literally, never as rich text, and in black whatever the
    // palette.
    auto text = [this](QRect r) {
        auto *label = place(new QLabel(this), r);
        label->setTextFormat(Qt::PlainText);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(p);
        return label;
    };
    lblTitle = text(rect(1050, 240, 3885, 480));
    QFont titleFont = lblTitle->font();
    // Scaled from the label's own font, so the title follows the desktop's font size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = place(new QLabel(this), rect(1050, 780, 3885, 225));
    lblDescription = text(rect(1050, 1125, 3885, 1050));
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Line1[1] = line(this, 90, 5654, 2280, 1, QColor(0x80, 0x80, 0x80));
    // fromPixels(1) moves the white line one pixel below the grey one at any resolution: at 96
    // dpi, 2295 twips is pixel 153 against 152. Together they look engraved.
    Line1[0] = line(this, 105, 5654, 2280 + Twips::fromPixels(1), 2, Qt::white);
    imgLogo = place(new QLabel(this), rect(240, 2289, 3840, 1095));
    imgLogo->setScaledContents(true);
    // The logo is painted at the label's size, so the label has to be placed first.
    imgLogo->setPixmap(logo(imgLogo->size()));
    Label1 = place(new QLabel(QStringLiteral("Email : tessarin-support@example.org"), this),
                   rect(240, 3360, 3885, 225));
    cmdOK = place(new QPushButton(QStringLiteral("OK"), this), rect(4245, 2625, 1260, 345));
    cmdOK->setDefault(true);
    cmdSysInfo = place(new QPushButton(QStringLiteral("&System Info..."), this),
                       rect(4260, 3075, 1245, 345));
    // Otherwise this button would become the default when it gets the focus, and Enter would no
    // longer mean OK.
    cmdSysInfo->setAutoDefault(false);

    // Escape closes the box like OK (QDialog's reject).
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
}

frmAbout::~frmAbout() = default;

const QStringList &frmAbout::systemInfoPrograms()
{
    static const QStringList programs = {
        QStringLiteral("hardinfo"),
        QStringLiteral("hardinfo2"),
        QStringLiteral("gnome-system-monitor"),
        QStringLiteral("kinfocenter"),
        QStringLiteral("xfce4-taskmanager"),
        QStringLiteral("mate-system-monitor"),
        QStringLiteral("lxtask"),
    };
    return programs;
}

QString frmAbout::findSystemInfoProgram()
{
    // The order of the list is the order of preference; the search ends at the first program
    // found.
    for (const QString &name : systemInfoPrograms()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + AppInfo::title());
    lblVersion->setText(QStringLiteral("Version ") + QString::number(AppInfo::versionMajor()) +
                        QLatin1Char('.') + QString::number(AppInfo::versionMinor()));
    lblTitle->setText(AppInfo::title());
    lblDescription->setText(AppInfo::description());
    form_center(this);
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::cmdSysInfo_Click()
{
    // Every failure here ends in the one message; nothing else is shown.
    bool started = false;
    // Catching here also keeps an exception from leaving a slot and passing into Qt's event loop.
    try {
        started = StartSysInfo();
    } catch (...) {
        started = false;
    }
    if (!started)
        msgBox(QStringLiteral("System Information Is Unavailable At This Time"), Prompt::OkOnly);
}

bool frmAbout::StartSysInfo()
{
    // The program is started detached, so it goes on running after this one ends. An empty path
    // skips the start.
    const QString program = findSystemInfoProgram();
    // Only the first one found is tried, and a failure to start it is the answer.
    return !program.isEmpty() && QProcess::startDetached(program, {});
}
