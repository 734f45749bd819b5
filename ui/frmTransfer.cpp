#include "ui/frmTransfer.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "ui/AccessKeys.h"
#include "ui/Twips.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString clipName = QStringLiteral("mv.an");

} // namespace

frmTransfer::frmTransfer(QWidget *parent) : QDialog(parent)
{
    using Twips::rect;
    setObjectName(QStringLiteral("frmTransfer"));
    setWindowTitle(QStringLiteral("Transfer Status"));
    // A fixed tool window without control box, minimise or maximise button; tool
    // windows stay out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setFixedSize(Twips::toPixels(4275), Twips::toPixels(2415));

    animCopy = new QLabel(this);
    animCopy->setObjectName(QStringLiteral("animCopy"));
    animCopy->setAlignment(Qt::AlignCenter);
    animCopy->setGeometry(rect(120, 0, 3975, 735));

    lblCopy = new QLabel(QStringLiteral("Copying File(s)"), this);
    lblCopy->setObjectName(QStringLiteral("lblCopy"));
    lblCopy->setAlignment(Qt::AlignCenter);
    QFont big(QStringLiteral("MS Sans Serif"));
    big.setPointSizeF(13.5);
    big.setBold(true);
    lblCopy->setFont(big);
    lblCopy->setGeometry(rect(120, 240, 3975, 495));

    prgTransfer = new QProgressBar(this);
    prgTransfer->setObjectName(QStringLiteral("prgTransfer"));
    prgTransfer->setTextVisible(false);
    prgTransfer->setGeometry(rect(120, 840, 3975, 255));

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblStatus->setWordWrap(true);
    lblStatus->setTextFormat(Qt::PlainText); // file names come from remote pages
    lblStatus->setGeometry(rect(120, 1200, 3975, 615));

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(rect(480, 1920, 1215, 375));
    cmdCancel->setAutoDefault(false);

    cmdCancelAll = new QPushButton(QStringLiteral("Cancel &All"), this);
    cmdCancelAll->setObjectName(QStringLiteral("cmdCancelAll"));
    cmdCancelAll->setGeometry(rect(2400, 1920, 1215, 375));
    cmdCancelAll->setAutoDefault(false);
    cmdCancelAll->setEnabled(false);

    connect(cmdCancel, &QPushButton::clicked, this, &frmTransfer::cmdCancel_Click);
    connect(cmdCancelAll, &QPushButton::clicked, this, &frmTransfer::cmdCancelAll_Click);
    AccessKeys::enableFor(this);
    registerLoaded(this);
}

frmTransfer::~frmTransfer()
{
    unregisterLoaded();
}

frmTransfer *frmTransfer::instance()
{
    if (!loaded()) {
        auto *w = new frmTransfer(mainWindow());
        w->Form_Load();
    }
    return loaded();
}

void frmTransfer::unload()
{
    frmTransfer *w = loaded();
    if (!w)
        return;
    // Unloaded at once for everyone who asks; the object itself goes later, because
    // the click handler that unloads it may still be running on it.
    w->unregisterLoaded();
    w->setObjectName(QString()); // no longer found among the loaded windows
    w->Form_Unload();
    w->hide();
    w->deleteLater();
}

void frmTransfer::Form_Load()
{
    ErrorTrap trap(QStringLiteral(": frmTransfer: Form_Load"));
    QString clipPath;
    trap.step(1, [&] { clipPath = AppInfo::findDataFile(clipName); }) &&
        trap.step(2, [&] { form_center(this); }) &&
        trap.step(3,
                  [&] {
                      // The label stands in until a clip is actually playing.
                      animCopy->hide();
                      lblCopy->show();
                      if (clipPath.isEmpty() || !QFileInfo(clipPath).isFile())
                          return;
                      delete clip;
                      clip = new QMovie(clipPath, QByteArray(), this);
                      if (!clip->isValid()) {
                          delete clip;
                          clip = nullptr;
                          raiseError(ErrNo::PathFileAccess,
                                     QStringLiteral("The animation ") + clipPath +
                                         QStringLiteral(" cannot be played"));
                      }
                      animCopy->setMovie(clip);
                      clip->start(); // the clip's own loop count repeats it
                      animCopy->show();
                      lblCopy->hide();
                  }) &&
        trap.step(4, [&] {
            if (frmClient *main = mainWindow())
                main->Tag.clear();
        });
}

void frmTransfer::Form_Unload()
{
    runTrapped(QStringLiteral(": frmTransfer: Form_Unload"), [&] {
        if (clip)
            clip->stop();
    });
}

void frmTransfer::cmdCancel_Click()
{
    ErrorTrap trap(QStringLiteral(": frmTransfer: cmdCancel_Click"));
    Prompt::Answer answer = Prompt::No;
    if (!trap.step(1, [&] {
            answer = msgBox(QStringLiteral("Are you sure you wish to cancel?"), Prompt::YesNo,
                            Prompt::Warning);
        }))
        return;
    frmClient *main = mainWindow();
    if (answer == Prompt::Yes) {
        trap.step(2,
                  [&] {
                      if (main)
                          main->HTTPClient->Cancel();
                  }) &&
            trap.step(3,
                      [&] {
                          if (main)
                              main->progressFiles->setValue(0);
                      }) &&
            trap.step(4, [&] { unload(); });
    } else {
        trap.step(5, [&] {
            if (main)
                main->Tag.clear();
        });
    }
}

void frmTransfer::cmdCancelAll_Click()
{
    ErrorTrap trap(QStringLiteral(": frmTransfer: cmdCancelAll_Click"));
    trap.step(1,
              [&] {
                  if (frmClient *main = mainWindow())
                      main->Tag = QStringLiteral("CANCEL_ALL");
              }) &&
        trap.step(2, [&] { cmdCancel_Click(); });
}

void frmTransfer::reject() {}

void frmTransfer::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
