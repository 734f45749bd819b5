/*
 * Shows the program's options in a fixed-size dialog laid out by hand in twips. The constructor
 * creates and connects the controls; Form_Load() then copies the shared objOptions into them, and
 * cmdApply_Click() writes them back, hands the new values to the HTTP client, the parser and the
 * main window, and saves. In between, a change to a control does little more than enable Apply and
 * the text box that belongs to a check box. Cancel, Escape and closing the window discard the
 * dialog through unload(), whereas Apply just hides it. Handlers run their work as numbered
 * ErrorTrap steps joined with &&, so a step that returns false stops those after it.
 */
#include "ui/frmOptions.h"

#include "core/AppInfo.h"
#include "core/Convert.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/HTTPClient.h"
#include "net/TransferEngine.h"
#include "ui/Twips.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <initializer_list>

namespace {

// The time-out the HTTP client takes in milliseconds fits 16 bits.
constexpr qint16 kMaxTimeOut = 32766;
// The index under which cmdApply_Click() hands the time-out to HTTPClient::setTimeout().
constexpr int kTimeOutIndex = 2;
// The highest download limit that can be set, in KiB/s (4 GiB/s).
constexpr int kMaxDownloadLimit = 4 * 1024 * 1024;
// The fourth policy and the two file options below the transfer options make the dialog
// taller than its design: the heights of those rows, in twips.
constexpr int kPolicyRow = 360;
// Two rows of 360 twips, one for each check box made in createFileTimeChecks().
constexpr int kFileRows = 720;

// Builds the place name an ErrorTrap is given: "Form_Load" becomes ": frmOptions: Form_Load".
QString location(const char *handler)
{
    return QStringLiteral(": frmOptions: ") + QLatin1String(handler);
}

using Twips::place;

// The design widths assume a narrower font: never cut a caption.
void fitCaption(QWidget *control)
{
    // Only ever widens, and keeps the height. Code that lines something up with a caption's right
    // edge must therefore run after this, or it measures the design width.
    control->resize(qMax(control->width(), control->sizeHint().width()), control->height());
}

// What "Simultaneous transfers" counts since files share an HTTP/2 connection.
QString connectionsTip()
{
    return QStringLiteral(
        "Connections to one server at once (a server that speaks HTTP/2 gets one connection "
        "carrying up to 64 files at once)");
}

} // namespace

// The order of the create calls matters beyond the Tab key. fitUpperOptions() shifts the children
// the frame has at that moment, so controls made after it add kPolicyRow to their own position.
// keepUnitsInFrame() measures captions, boxes and units, so it needs both transfer calls done.
// Signals are connected last, so the initial states set while building run no handler.
frmOptions::frmOptions(HTTPClient *client, QWidget *parent) : QDialog(parent), m_client(client)
{
    using Twips::rect;
    // Paired with unregisterLoaded(), which runs in unload() and again in the destructor.
    registerLoaded(this);
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Tessarin Options"));
    // Fixed single border, no minimise or maximise button; a dialog has no taskbar entry.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The height comes to 7860 + 360 + 720 = 8940 twips. keepUnitsInFrame() may still widen the
    // dialog later.
    setFixedSize(Twips::toPixels(4710), Twips::toPixels(7860 + kPolicyRow + kFileRows));

    // Made in the order the Tab key visits them.
    frameOptions = place(new QGroupBox(this), rect(240, 120, 4215, 7125 + kPolicyRow + kFileRows));
    createExistingFiles();
    createFileChecks();
    createAccuracyHeadings();
    fitUpperOptions();
    createAccuracySlider();
    createTransferNumbers();
    createTransferUnits();
    keepUnitsInFrame();
    createFileTimeChecks();
    createButtons();
    connectControls();
}

// The four buttons share one parent, and Qt makes radio buttons with a common parent exclusive:
// checking one clears the others. Form_Load() relies on that when it lets a later choice override
// an earlier one.
void frmOptions::createExistingFiles()
{
    using Twips::rect;
    frameExistingFiles =
        place(new QGroupBox(QStringLiteral("Existing Files will be..."), frameOptions),
              rect(960, 240, 2655, 1575 + kPolicyRow));
    rbOverwrite = place(new QRadioButton(QStringLiteral("Overwritten"), frameExistingFiles),
                        rect(240, 360, 1215, 255));
    rbSkipFiles = place(new QRadioButton(QStringLiteral("Skipped"), frameExistingFiles),
                        rect(240, 720, 1215, 255));
    rbRenameFiles = place(new QRadioButton(QStringLiteral("Renamed (*.xx_)"), frameExistingFiles),
                          rect(240, 1080, 1695, 255));
    rbReplaceNewer = place(
        new QRadioButton(QStringLiteral("Replace if newer on the server"), frameExistingFiles),
        rect(240, 1440, 2295, 255));
    rbReplaceNewer->setObjectName(QStringLiteral("rbReplaceNewer"));
    rbSkipFiles->setChecked(true);
}

void frmOptions::createFileChecks()
{
    using Twips::rect;
    chkLaunch = place(new QCheckBox(QStringLiteral("Launch file on double-click"), frameOptions),
                      rect(360, 1920, 2415, 255));
    chkLog = place(new QCheckBox(QStringLiteral("Log all transfers."), frameOptions),
                   rect(360, 2280, 1455, 255));
    txtLogFile = place(new QLineEdit(frameOptions), rect(600, 2640, 3375, 285));
    // The three text boxes start disabled to match their unticked check boxes; from then on the
    // toggled signals keep each pair in step.
    txtLogFile->setEnabled(false);
    // Double clicks on the box arrive in eventFilter(), which opens the file prompt.
    txtLogFile->installEventFilter(this);
    chkTimeOut = place(new QCheckBox(QStringLiteral("Request Timeout (sec)"), frameOptions),
                       rect(360, 3120, 1935, 255));
    txtTimeOut = place(new QLineEdit(frameOptions), rect(2520, 3120, 855, 285));
    // The length limit also cuts text set by the program, so at most four characters reach the
    // conversion in cmdApply_Click().
    txtTimeOut->setMaxLength(4);
    txtTimeOut->setEnabled(false);
    chkPlaySound = place(new QCheckBox(QStringLiteral("Play sound when completed"), frameOptions),
                         rect(360, 3600, 2655, 255));
    txtSoundFile = place(new QLineEdit(frameOptions), rect(600, 3960, 3375, 285));
    txtSoundFile->setEnabled(false);
}

void frmOptions::createAccuracyHeadings()
{
    using Twips::rect;
    auto heading = [this](const QString &text, QRect r) {
        auto *label = place(new QLabel(text, frameOptions), r);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    // The title has index 4; indexes 0 to 2 stand over the slider's positions 1 to 3.
    lblHeading[4] = heading(QStringLiteral("Parser Accuracy"), rect(1080, 4440, 1935, 255));
    lblHeading[0] = heading(QStringLiteral("50%"), rect(1200, 4800, 495, 255));
    lblHeading[1] = heading(QStringLiteral("75%"), rect(1850, 4800, 495, 255));
    lblHeading[2] = heading(QStringLiteral("100%"), rect(2520, 4800, 495, 255));
}

// Repairs the upper half of the design after the fact: first the downward shift, then the wider
// captions, then whatever depends on their new widths.
void frmOptions::fitUpperOptions()
{
    // Everything below the policies moves down by the row of the fourth.
    for (QObject *child : frameOptions->children()) {
        // The frame's children() may hold objects that are not widgets, hence the cast. The policy
        // frame stays put because its height already includes the extra row, and its radio buttons
        // are its own children, so this loop does not meet them.
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w != frameExistingFiles)
            w->move(w->x(), w->y() + Twips::toPixels(kPolicyRow));
    }
    for (QWidget *w :
         std::initializer_list<QWidget *>{rbOverwrite, rbSkipFiles, rbRenameFiles, rbReplaceNewer,
                                          chkLaunch, chkLog, chkTimeOut, chkPlaySound})
        fitCaption(w);
    // The frame of the option buttons holds their whole captions.
    const int neededWidth = frameExistingFiles->childrenRect().right() + Twips::toPixels(120);
    // Grows the frame but never shrinks it below the design width. This has to follow the loop
    // above, since childrenRect() reflects the widened buttons.
    if (frameExistingFiles->width() < neededWidth)
        frameExistingFiles->resize(neededWidth, frameExistingFiles->height());
    // The time-out box sits right of its check box's caption.
    const int afterCaption = chkTimeOut->geometry().right() + Twips::toPixels(60);
    // Moves the box to the right only; with a short caption it keeps its design position.
    if (txtTimeOut->x() < afterCaption)
        txtTimeOut->move(afterCaption, txtTimeOut->y());
}

void frmOptions::createAccuracySlider()
{
    using Twips::rect;
    sldAccuracy =
        place(new QSlider(Qt::Horizontal, frameOptions), rect(1440, 5040 + kPolicyRow, 1335, 375));
    // Three whole steps, one under each percentage. QSlider clamps setValue() to this range, so a
    // stored accuracy outside it shows as the nearest end.
    sldAccuracy->setRange(1, 3);
    sldAccuracy->setPageStep(1);
    sldAccuracy->setTickPosition(QSlider::TicksBelow);
    sldAccuracy->setTickInterval(1);
}

void frmOptions::createTransferNumbers()
{
    using Twips::rect;
    // The transfer options below the accuracy: a caption and a box of whole numbers each.
    auto number = [this](const QString &caption, int top, int low, int high, QLabel *&label) {
        // Callers pass the top from the original design and the policy row is added here. For
        // "Retries", 5955 becomes 6315 for the caption and 6285 for the box, which is 60 twips
        // taller and so stands out 30 above and 30 below.
        top += kPolicyRow;
        label = place(new QLabel(caption, frameOptions), rect(360, top, 2415, 285));
        auto *box = place(new QSpinBox(frameOptions), rect(2880, top - 30, 855, 345));
        box->setRange(low, high);
        label->setBuddy(box);
        return box;
    };
    // The limits come from clsOptions, so the box cannot produce a number outside the range
    // declared there.
    spnSimultaneous =
        number(QStringLiteral("Simultaneous transfers"), 5580, clsOptions::MinSimultaneousTransfers,
               clsOptions::MaxSimultaneousTransfers, lblSimultaneous);
    spnRetries = number(QStringLiteral("Retries"), 5955, 0, clsOptions::MaxRetries, lblRetries);
    spnLimit = number(QStringLiteral("Limit downloads to"), 6330, 0, kMaxDownloadLimit, lblLimit);
    spnTreeDepth = number(QStringLiteral("Tree depth"), 6705, clsOptions::MinTreeDepth,
                          clsOptions::MaxTreeDepth, lblTreeDepth);
    spnTreeDepth->setObjectName(QStringLiteral("spnTreeDepth"));
    spnTreeDepth->setToolTip(QStringLiteral("1 = a directory's own files only"));
    fitCaption(lblTreeDepth);
    spnSimultaneous->setObjectName(QStringLiteral("spnSimultaneous"));
    spnRetries->setObjectName(QStringLiteral("spnRetries"));
    spnLimit->setObjectName(QStringLiteral("spnLimit"));
    // The range runs to 4,194,304, so holding an arrow speeds up instead of counting one by one at
    // a fixed pace.
    spnLimit->setAccelerated(true);
    spnLimit->setToolTip(QStringLiteral("0 = no limit"));
    lblSimultaneous->setToolTip(connectionsTip());
    spnSimultaneous->setToolTip(connectionsTip());
    fitCaption(lblSimultaneous);
    fitCaption(lblRetries);
    fitCaption(lblLimit);
}

// Places the units by the real right edge of their boxes. The x of 3795 given to place() is
// provisional, and the limit box must have its final width before the unit is moved beside it.
void frmOptions::createTransferUnits()
{
    using Twips::rect;
    // The limit's box is wide enough for its largest value; its unit stands right of it.
    spnLimit->resize(qMax(spnLimit->width(), spnLimit->sizeHint().width()), spnLimit->height());
    lblLimitUnit = place(new QLabel(QStringLiteral("KiB/s"), frameOptions),
                         rect(3795, 6330 + kPolicyRow, 375, 285));
    fitCaption(lblLimitUnit);
    lblLimitUnit->move(spnLimit->geometry().right() + Twips::toPixels(60), lblLimitUnit->y());
    // What the number counts, in words beside it: since files share an HTTP/2 connection a
    // transfer is a connection, not a file.
    lblSimultaneousUnit =
        place(new QLabel(QStringLiteral("connections to one server"), frameOptions),
              rect(3795, 5580 + kPolicyRow, 2000, 285));
    lblSimultaneousUnit->setObjectName(QStringLiteral("lblSimultaneousUnit"));
    lblSimultaneousUnit->setToolTip(connectionsTip());
    fitCaption(lblSimultaneousUnit);
    lblSimultaneousUnit->move(spnSimultaneous->geometry().right() + Twips::toPixels(60),
                              lblSimultaneousUnit->y());
}

// Works in pixels in two stages. If the wider unit sticks out by 50 and the boxes have 30 to spare
// before they touch the captions, they move left by 30 and the frame and dialog each grow by the
// remaining 20.
void frmOptions::keepUnitsInFrame()
{
    // The unit stays inside the frame: the boxes move left as far as the captions allow, and
    // the dialog grows by whatever is still missing.
    const int gap = Twips::toPixels(60);
    // The widest of these captions decides how far the shared column of boxes may move.
    const int captionsRight =
        qMax(lblSimultaneous->geometry().right(),
             qMax(lblRetries->geometry().right(), lblLimit->geometry().right()));
    // Negative when the units fit with room to spare; the shift is then 0 and nothing grows.
    int overflow = qMax(lblLimitUnit->geometry().right(), lblSimultaneousUnit->geometry().right()) +
                   Twips::toPixels(120) - frameOptions->contentsRect().right();
    const int shift = qBound(0, overflow, spnLimit->x() - (captionsRight + gap));
    // The tree depth box has no unit but moves too, so that the boxes stay in one column.
    for (QWidget *w :
         {static_cast<QWidget *>(spnSimultaneous), static_cast<QWidget *>(spnRetries),
          static_cast<QWidget *>(spnLimit), static_cast<QWidget *>(lblLimitUnit),
          static_cast<QWidget *>(lblSimultaneousUnit), static_cast<QWidget *>(spnTreeDepth)})
        w->move(w->x() - shift, w->y());
    overflow -= shift;
    if (overflow > 0) {
        // Frame and dialog grow by the same amount, which keeps the margin right of the frame
        // unchanged.
        frameOptions->resize(frameOptions->width() + overflow, frameOptions->height());
        setFixedSize(width() + overflow, height());
    }
}

// These rows come after fitUpperOptions(), so they add kPolicyRow themselves. They use the height
// that kFileRows added to the frame.
void frmOptions::createFileTimeChecks()
{
    using Twips::rect;
    chkServerTimes =
        place(new QCheckBox(QStringLiteral("Keep the server's file times"), frameOptions),
              rect(360, 7080 + kPolicyRow, 3495, 255));
    chkServerTimes->setObjectName(QStringLiteral("chkServerTimes"));
    chkKeepCorrupt =
        place(new QCheckBox(QStringLiteral("Keep a corrupt file as .corrupt"), frameOptions),
              rect(360, 7440 + kPolicyRow, 3495, 255));
    chkKeepCorrupt->setObjectName(QStringLiteral("chkKeepCorrupt"));
    fitCaption(chkServerTimes);
    fitCaption(chkKeepCorrupt);
}

void frmOptions::createButtons()
{
    using Twips::rect;
    // Comes to 8430 twips. The frame ends at 120 + 7125 + 1080 = 8325, which leaves 105 between it
    // and the buttons, and the buttons end at 8805, inside the dialog's 8940.
    const int buttonsTop = 7350 + kPolicyRow + kFileRows;
    cmdApply =
        place(new QPushButton(QStringLiteral("&Apply"), this), rect(600, buttonsTop, 1335, 375));
    cmdApply->setDefault(true);
    // Stays disabled until a handler reports a change.
    cmdApply->setEnabled(false);
    cmdCancel =
        place(new QPushButton(QStringLiteral("&Cancel"), this), rect(2760, buttonsTop, 1335, 375));
    // An auto-default button becomes the default when it gets the focus. Without this, Enter on
    // Cancel would press Cancel; with it, Enter still belongs to Apply.
    cmdCancel->setAutoDefault(false);
}

void frmOptions::connectControls()
{
    // Clicks are the user's; the check boxes follow every change of their tick so the
    // text boxes always match them.
    connect(rbOverwrite, &QRadioButton::clicked, this, &frmOptions::rbOverwrite_Click);
    connect(rbSkipFiles, &QRadioButton::clicked, this, &frmOptions::rbSkipFiles_Click);
    connect(rbRenameFiles, &QRadioButton::clicked, this, &frmOptions::rbRenameFiles_Click);
    connect(rbReplaceNewer, &QRadioButton::clicked, this,
            [this] { enableApply(location("rbReplaceNewer_Click")); });
    connect(chkServerTimes, &QCheckBox::clicked, this,
            [this] { enableApply(location("chkServerTimes_Click")); });
    connect(chkKeepCorrupt, &QCheckBox::clicked, this,
            [this] { enableApply(location("chkKeepCorrupt_Click")); });
    connect(chkLaunch, &QCheckBox::clicked, this, &frmOptions::chkLaunch_Click);
    // toggled is also sent when Form_Load() ticks the box, and that is what enables the matching
    // text box there.
    connect(chkLog, &QCheckBox::toggled, this, &frmOptions::chkLog_Click);
    connect(chkPlaySound, &QCheckBox::toggled, this, &frmOptions::chkPlaySound_Click);
    connect(chkTimeOut, &QCheckBox::toggled, this, &frmOptions::chkTimeOut_Click);
    connect(txtLogFile, &QLineEdit::textChanged, this, &frmOptions::txtLogFile_Change);
    connect(txtTimeOut, &QLineEdit::textChanged, this, &frmOptions::txtTimeOut_Change);
    // Neither of these two signals is sent by setValue(), so loading the accuracy does not count
    // as a change. The press is connected separately because it can come without any movement.
    connect(sldAccuracy, &QSlider::actionTriggered, this, &frmOptions::sldAccuracy_Click);
    connect(sldAccuracy, &QSlider::sliderPressed, this, &frmOptions::sldAccuracy_Click);
    connect(spnSimultaneous, &QSpinBox::valueChanged, this, &frmOptions::spnSimultaneous_Change);
    connect(spnRetries, &QSpinBox::valueChanged, this, &frmOptions::spnRetries_Change);
    connect(spnLimit, &QSpinBox::valueChanged, this, &frmOptions::spnLimit_Change);
    connect(spnTreeDepth, &QSpinBox::valueChanged, this,
            [this] { enableApply(location("spnTreeDepth_Change")); });
    connect(cmdApply, &QPushButton::clicked, this, &frmOptions::cmdApply_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
}

frmOptions::~frmOptions()
{
    // Needed for a dialog destroyed without unload(), for instance together with its parent. After
    // unload() this is the second call.
    unregisterLoaded();
}

// Setting values here fires the textChanged, toggled and valueChanged handlers, which enable
// Apply. The step that disables Apply must therefore stay last, or the dialog would open as if the
// user had already changed something.
void frmOptions::Form_Load()
{
    ErrorTrap trap(location("Form_Load"));
    clsOptions &o = *objOptions;
    trap.step(1, [&] { form_center(this); }) &&
        trap.step(2,
                  [&] {
                      // Known starting states, set before the options are read: step 4 expects to
                      // find Skipped checked, and step 5 produces a toggled signal just for the
                      // boxes that end up ticked.
                      rbSkipFiles->setChecked(true);
                      chkLaunch->setChecked(false);
                      chkLog->setChecked(false);
                      chkPlaySound->setChecked(false);
                  }) &&
        trap.step(3,
                  [&] {
                      // The program's own directory is not writable: the default is the shipped
                      // sound.
                      if (o.SoundFile().trimmed().isEmpty())
                          o.setSoundFile(AppInfo::defaultSoundFile());
                  }) &&
        trap.step(4,
                  [&] {
                      // Option buttons only select: false leaves the other button as it is.
                      if (o.Overwrite())
                          rbOverwrite->setChecked(true);
                      // Skipped is tested after Overwritten and so wins if both are set. With
                      // neither set, Skipped is still checked from step 2 and has to be cleared,
                      // or the test for Renamed below would never succeed.
                      if (o.SkipFile())
                          rbSkipFiles->setChecked(true);
                      else if (rbSkipFiles->isChecked()) {
                          // Qt ignores setChecked(false) on the checked button of an exclusive
                          // group, so exclusiveness is lifted for the moment of clearing.
                          rbSkipFiles->setAutoExclusive(false);
                          rbSkipFiles->setChecked(false);
                          rbSkipFiles->setAutoExclusive(true);
                      }
                      // Renamed has no option of its own; it is what remains when neither of the
                      // other two applies. If Replace if newer is set as well, the next test moves
                      // the choice on to it.
                      if (!rbOverwrite->isChecked() && !rbSkipFiles->isChecked())
                          rbRenameFiles->setChecked(true);
                      // Skipped wins over it, as it wins over Overwritten.
                      if (o.ReplaceNewer() && !o.SkipFile())
                          rbReplaceNewer->setChecked(true);
                      chkServerTimes->setChecked(o.ServerTimes());
                      chkKeepCorrupt->setChecked(o.KeepCorrupt());
                  }) &&
        trap.step(5,
                  [&] {
                      chkLaunch->setChecked(o.Launch());
                      // A change of this tick enables txtSoundFile through chkPlaySound_Click().
                      // If the option is off nothing changes, and the box stays disabled as it was
                      // made.
                      chkPlaySound->setChecked(o.PlaySound());
                      chkLog->setChecked(o.Log());
                  }) &&
        trap.step(6,
                  [&] {
                      txtLogFile->setEnabled(o.Log());
                      txtLogFile->setText(o.LogFile());
                  }) &&
        trap.step(7,
                  [&] {
                      // The option is in milliseconds and the box shows whole seconds, with halves
                      // going to the even number: 2500 shows as 2, 3500 as 4. The box is normally
                      // still disabled here, as its check box is not ticked until step 9.
                      txtTimeOut->setText(
                          QString::number(qint64(Convert::roundHalfEven(o.TimeOut() / 1000.0))));
                  }) &&
        trap.step(8, [&] { sldAccuracy->setValue(o.Accuracy()); }) &&
        trap.step(9, [&] { chkTimeOut->setChecked(o.TimeOut() > 0); }) &&
        trap.step(10, [&] { txtSoundFile->setText(o.SoundFile()); }) &&
        trap.step(11,
                  [&] {
                      // The per-user data directory, as the program's own is not writable.
                      if (o.LogFile().trimmed().isEmpty()) {
                          // The default goes into the shared options at once, not on Apply. The
                          // box was filled with the blank name in step 6, so it has to be filled
                          // again.
                          o.setLogFile(AppInfo::defaultLogFile());
                          txtLogFile->setText(o.LogFile());
                      }
                  }) &&
        trap.step(12,
                  [&] {
                      spnSimultaneous->setValue(o.SimultaneousTransfers());
                      spnRetries->setValue(o.Retries());
                      // A stored limit outside the box's range shows as the nearest end: 5,000,000
                      // becomes 4,194,304, and a negative one becomes 0, no limit.
                      spnLimit->setValue(qBound(0, o.DownloadLimit(), kMaxDownloadLimit));
                      spnTreeDepth->setValue(o.TreeDepth());
                  }) &&
        trap.step(13, [&] { cmdApply->setEnabled(false); });
}

// The options object is changed step by step, and saving comes last, after the running parts have
// taken over the values. If a step returns false, the dialog stays open, but what earlier steps
// have set remains set.
void frmOptions::cmdApply_Click()
{
    ErrorTrap trap(location("cmdApply_Click"));
    clsOptions &o = *objOptions;
    const bool applied = trap.step(1, [&] {
        // Four choices are stored as three flags. Renamed is the case where all three are false,
        // which is how Form_Load() recognises it.
        o.setOverwrite(rbOverwrite->isChecked());
        o.setSkipFile(rbSkipFiles->isChecked());
        o.setReplaceNewer(rbReplaceNewer->isChecked());
        o.setServerTimes(chkServerTimes->isChecked());
        o.setKeepCorrupt(chkKeepCorrupt->isChecked());
    }) && trap.step(2, [&] {
        o.setLaunch(chkLaunch->isChecked());
        o.setLog(chkLog->isChecked());
    }) && trap.step(3, [&] {
        // The box is enabled only while logging is ticked, so switching logging off keeps the
        // stored file name for the next time.
        if (txtLogFile->isEnabled())
            o.setLogFile(txtLogFile->text().trimmed());
    }) && trap.step(4, [&] {
        o.setPlaySound(chkPlaySound->isChecked());
        // Likewise, the stored sound file is left alone while the sound is off.
        if (o.PlaySound())
            o.setSoundFile(txtSoundFile->text().trimmed());
    }) && trap.step(5, [&] {
        // 0 stands for no time-out: Form_Load() ticks the box only for a value above 0. An
        // unticked box ends up here, and so does a number outside the accepted range, such as -5.
        qint16 milliseconds = 0;
        if (chkTimeOut->isChecked()) {
            const QString text = txtTimeOut->text();
            const qint16 seconds = Convert::toInt16(text);
            if (seconds >= 0 && seconds < 32555) {
                // The text is converted a second time as a fractional number, since the whole
                // seconds above serve only for the range test: "1.5" gives 1500 ms.
                const double wanted = Convert::toNumber(text) * 1000.0;
                // Compared as a double before narrowing, because a qint16 ends at 32767. "32"
                // gives 32000 and passes; "40" gives 40000, is held at 32766, and the box is
                // changed to 32.
                if (wanted > kMaxTimeOut) {
                    milliseconds = kMaxTimeOut;
                    txtTimeOut->setText(QStringLiteral("32"));
                } else {
                    // A small negative fraction rounds to 0 seconds above but would
                    // still be a negative time-out.
                    milliseconds = qMax<qint16>(0, Convert::toInt16(wanted));
                }
            }
        }
        // The dialog also works without a client; the time-out is then just stored in the options.
        if (m_client)
            m_client->setTimeout(kTimeOutIndex, milliseconds);
        o.setTimeOut(milliseconds);
    }) && trap.step(6, [&] {
        o.setAccuracy(qint16(sldAccuracy->value()));
        // Passes on the value read back from the options, so the parser gets what they hold rather
        // than the raw slider position.
        objParser->setAccuracy(o.Accuracy());
    }) && trap.step(7, [&] {
        o.setSimultaneousTransfers(qint16(spnSimultaneous->value()));
        o.setRetries(qint16(spnRetries->value()));
        o.setDownloadLimit(spnLimit->value());
        o.setTreeDepth(qint16(spnTreeDepth->value()));
        // At once, for the transfers running too (and a running batch).
        if (frmClient *main = mainWindow())
            main->applyTransferSettings();
    }) && trap.step(8, [&] { o.SaveOptions(); });
    // Reached only if all eight steps succeeded. The dialog is hidden but neither unregistered nor
    // deleted, unlike after Cancel.
    if (applied)
        trap.step(9, [&] { hide(); });
}

void frmOptions::cmdCancel_Click()
{
    ErrorTrap trap(location("cmdCancel_Click"));
    // Nothing has to be undone: the edits live in the controls and vanish with the dialog.
    trap.step(1, [&] { unload(); });
}

// The common end of Cancel, Escape and closing the window. Deletion is deferred with deleteLater()
// because the call comes from the dialog's own button or event handler, which must still return
// into a living object.
void frmOptions::unload()
{
    // Deletion waits for the event loop, so a second request can arrive in the meantime; it must
    // not take the dialog apart twice.
    if (m_unloading)
        return;
    m_unloading = true;
    // The next showing loads a fresh dialog from the options.
    unregisterLoaded();
    hide();
    deleteLater();
}

// Shared by the handlers that have nothing else to do; the name passed in serves only the
// ErrorTrap.
void frmOptions::enableApply(const QString &handler)
{
    ErrorTrap trap(handler);
    trap.step(1, [&] { cmdApply->setEnabled(true); });
}

// Reads the tick rather than flipping the text box, so the pair agrees whether the user or
// Form_Load() changed it.
void frmOptions::checkClicked(const QString &handler, QCheckBox *box, QLineEdit *text)
{
    ErrorTrap trap(handler);
    trap.step(1, [&] { cmdApply->setEnabled(true); }) &&
        trap.step(2, [&] { text->setEnabled(box->isChecked()); });
}

void frmOptions::chkLaunch_Click()
{
    enableApply(location("chkLaunch_Click"));
}

void frmOptions::chkLog_Click()
{
    checkClicked(location("chkLog_Click"), chkLog, txtLogFile);
}

void frmOptions::chkPlaySound_Click()
{
    checkClicked(location("chkPlaySound_Click"), chkPlaySound, txtSoundFile);
}

void frmOptions::chkTimeOut_Click()
{
    checkClicked(location("chkTimeOut_Click"), chkTimeOut, txtTimeOut);
}

void frmOptions::rbOverwrite_Click()
{
    enableApply(location("rbOverwrite_Click"));
}

void frmOptions::rbRenameFiles_Click()
{
    enableApply(location("rbRenameFiles_Click"));
}

void frmOptions::rbSkipFiles_Click()
{
    enableApply(location("rbSkipFiles_Click"));
}

// Runs for text set by the program as well, so a file picked in txtLogFile_DblClick() enables
// Apply through here.
void frmOptions::txtLogFile_Change()
{
    enableApply(location("txtLogFile_Change"));
}

void frmOptions::txtTimeOut_Change()
{
    ErrorTrap trap(location("txtTimeOut_Change"));
    trap.step(1, [&] {
        // Text that Form_Load() puts in while the box is disabled is not a change by the user.
        if (txtTimeOut->isEnabled())
            cmdApply->setEnabled(true);
    });
}

void frmOptions::sldAccuracy_Click()
{
    // Also runs for a press on the handle that leaves the value as it was, so Apply can be enabled
    // without a real change.
    cmdApply->setEnabled(true);
}

void frmOptions::spnSimultaneous_Change()
{
    enableApply(location("spnSimultaneous_Change"));
}

void frmOptions::spnRetries_Change()
{
    enableApply(location("spnRetries_Change"));
}

// valueChanged is sent only when the number differs from the one before, whether typed, stepped or
// set by Form_Load().
void frmOptions::spnLimit_Change()
{
    enableApply(location("spnLimit_Change"));
}

void frmOptions::txtLogFile_DblClick()
{
    ErrorTrap trap(location("txtLogFile_DblClick"));
    QString chosen;
    trap.step(1,
              [&] {
                  chosen = prompt().openFile(QStringLiteral("Open/Create a log file"),
                                             txtLogFile->text(), true);
              }) &&
        trap.step(2, [&] {
            // An empty answer leaves the present name alone. The name reaches the options only
            // with Apply.
            if (!chosen.isEmpty())
                txtLogFile->setText(chosen);
        });
}

// QDialog calls this for Escape. Its own version would merely hide the dialog, leaving it
// registered with the abandoned edits still in its controls.
void frmOptions::reject()
{
    // Escape is the Cancel button.
    cmdCancel_Click();
}

void frmOptions::closeEvent(QCloseEvent *event)
{
    // Closing the window unloads it, like Cancel.
    event->accept();
    // The unloading flag makes this harmless when the dialog is already on its way out.
    unload();
}

// A filter sees mouse events before the widget does, even for a disabled widget, so the enabled
// test has to be made here.
bool frmOptions::eventFilter(QObject *watched, QEvent *event)
{
    // Only an enabled box takes the double click.
    if (watched == txtLogFile && event->type() == QEvent::MouseButtonDblClick &&
        txtLogFile->isEnabled()) {
        txtLogFile_DblClick();
        // Consumes the event, so the line edit does not also select the word under the pointer.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
