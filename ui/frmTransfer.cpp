#include "ui/frmTransfer.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/clsOptions.h"
#include "ui/AccessKeys.h"
#include "ui/Twips.h"
#include "net/BatchRun.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <initializer_list>
#include <limits>

namespace {

const QString clipName = QStringLiteral("mv.an");

// The layout in twips: room for a long name and its figures beside each other.
constexpr int WindowWidth = 7800;
constexpr int InnerWidth = WindowWidth - 240;
constexpr int BytesWidth = 4500;
constexpr int RowsTop = 1680;
constexpr int RowHeight = 600;

// A progress bar's range is an int: large files count in coarser units.
void setBar(QProgressBar *bar, qint64 value, qint64 maximum)
{
    if (maximum <= 0) {
        bar->setRange(0, 0); // busy: the total is unknown
        return;
    }
    int shift = 0;
    while ((maximum >> shift) > std::numeric_limits<int>::max() / 2)
        ++shift;
    bar->setRange(0, int(maximum >> shift));
    bar->setValue(int(qBound<qint64>(0, value, maximum) >> shift));
}

// No file begins while the user is asked whether to cancel: the answer is about the files
// running when the button was pressed.
class QueuePaused final
{
public:
    explicit QueuePaused(BatchRun *run) : m_run(run)
    {
        if (m_run)
            m_run->pause();
    }
    ~QueuePaused()
    {
        if (m_run)
            m_run->resume();
    }
    QueuePaused(const QueuePaused &) = delete;
    QueuePaused &operator=(const QueuePaused &) = delete;

private:
    QPointer<BatchRun> m_run;
};

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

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
    const int rowCount = qBound(1, objOptions ? int(objOptions->SimultaneousTransfers()) : 1,
                                int(clsOptions::MaxSimultaneousTransfers));
    const int rowsBottom = RowsTop + rowCount * RowHeight;
    const int buttonsTop = rowsBottom + 60 + 255 + 255 + 120;
    setFixedSize(Twips::toPixels(WindowWidth), Twips::toPixels(buttonsTop + 375 + 120));

    animCopy = new QLabel(this);
    animCopy->setObjectName(QStringLiteral("animCopy"));
    animCopy->setAlignment(Qt::AlignCenter);
    animCopy->setGeometry(rect(120, 0, InnerWidth, 735));

    lblCopy = new QLabel(QStringLiteral("Copying File(s)"), this);
    lblCopy->setObjectName(QStringLiteral("lblCopy"));
    lblCopy->setAlignment(Qt::AlignCenter);
    QFont big(QStringLiteral("MS Sans Serif"));
    big.setPointSizeF(13.5);
    big.setBold(true);
    lblCopy->setFont(big);
    lblCopy->setGeometry(rect(120, 240, InnerWidth, 495));

    prgTransfer = new QProgressBar(this);
    prgTransfer->setObjectName(QStringLiteral("prgTransfer"));
    prgTransfer->setTextVisible(false);
    prgTransfer->setGeometry(rect(120, 840, InnerWidth, 255));

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblStatus->setWordWrap(true);
    lblStatus->setTextFormat(Qt::PlainText); // file names come from remote pages
    lblStatus->setGeometry(rect(120, 1200, InnerWidth, 435));

    for (int i = 0; i < rowCount; ++i) {
        const int top = RowsTop + i * RowHeight;
        FileRow row;
        row.lblFile = new QLabel(this);
        row.lblFile->setObjectName(QStringLiteral("lblFile%1").arg(i));
        row.lblFile->setTextFormat(Qt::PlainText);
        row.lblFile->setGeometry(rect(120, top, InnerWidth - BytesWidth - 60, 255));
        row.lblBytes = new QLabel(this);
        row.lblBytes->setObjectName(QStringLiteral("lblBytes%1").arg(i));
        row.lblBytes->setTextFormat(Qt::PlainText);
        row.lblBytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.lblBytes->setGeometry(rect(120 + InnerWidth - BytesWidth, top, BytesWidth, 255));
        row.prgFile = new QProgressBar(this);
        row.prgFile->setObjectName(QStringLiteral("prgFile%1").arg(i));
        row.prgFile->setTextVisible(false);
        row.prgFile->setGeometry(rect(120, top + 285, InnerWidth - 480, 195));
        row.cmdCancelFile = new QToolButton(this);
        row.cmdCancelFile->setObjectName(QStringLiteral("cmdCancelFile%1").arg(i));
        row.cmdCancelFile->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
        row.cmdCancelFile->setToolTip(QStringLiteral("Cancel this file"));
        row.cmdCancelFile->setAutoRaise(true);
        row.cmdCancelFile->setGeometry(rect(120 + InnerWidth - 405, top + 225, 405, 315));
        connect(row.cmdCancelFile, &QToolButton::clicked, this,
                [this, i] { cmdCancelFile_Click(i); });
        for (QWidget *w : std::initializer_list<QWidget *>{row.lblFile, row.lblBytes, row.prgFile,
                                                           row.cmdCancelFile})
            w->hide();
        rows.append(row);
    }

    lblTotal = new QLabel(this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setAlignment(Qt::AlignCenter);
    lblTotal->setTextFormat(Qt::PlainText);
    lblTotal->setGeometry(rect(120, rowsBottom + 60, InnerWidth, 255));

    lblVerified = new QLabel(this);
    lblVerified->setObjectName(QStringLiteral("lblVerified"));
    lblVerified->setAlignment(Qt::AlignCenter);
    lblVerified->setTextFormat(Qt::PlainText); // file names come from remote pages
    lblVerified->setGeometry(rect(120, rowsBottom + 60 + 255, InnerWidth, 255));

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(rect(WindowWidth / 2 - 1695, buttonsTop, 1215, 375));
    cmdCancel->setAutoDefault(false);

    cmdCancelAll = new QPushButton(QStringLiteral("Cancel &All"), this);
    cmdCancelAll->setObjectName(QStringLiteral("cmdCancelAll"));
    cmdCancelAll->setGeometry(rect(WindowWidth / 2 + 480, buttonsTop, 1215, 375));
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
    askCancel(false);
}

void frmTransfer::cmdCancelAll_Click()
{
    askCancel(true);
}

void frmTransfer::askCancel(bool all)
{
    ErrorTrap trap(all ? QStringLiteral(": frmTransfer: cmdCancelAll_Click")
                       : QStringLiteral(": frmTransfer: cmdCancel_Click"));
    const QueuePaused paused(m_run);
    Prompt::Answer answer = Prompt::No;
    if (!trap.step(1, [&] {
            answer = msgBox(QStringLiteral("Are you sure you wish to cancel?"), Prompt::YesNo,
                            Prompt::Warning);
        }) ||
        answer != Prompt::Yes)
        return;
    trap.step(2,
              [&] {
                  // Cancel: the files running now, the batch goes on with the next ones.
                  // Cancel All: the batch ends, what is under way with it.
                  if (m_run && all)
                      m_run->cancelAll();
                  else if (m_run)
                      m_run->cancelRunning();
              }) &&
        trap.step(3, [&] { emit cancelled(); }) && trap.step(4, [&] { unload(); });
}

// One file alone: the others run on, the window stays. The question names the file, as
// rows change while it is asked.
void frmTransfer::cmdCancelFile_Click(int row)
{
    ErrorTrap trap(QStringLiteral(": frmTransfer: cmdCancelFile_Click"));
    const quint64 id = rows.value(row).id;
    if (id == 0)
        return;
    const QString name = rows.at(row).lblFile->toolTip();
    const QueuePaused paused(m_run);
    Prompt::Answer answer = Prompt::No;
    trap.step(1,
              [&] {
                  answer = msgBox(QStringLiteral("Are you sure you wish to cancel ") + name +
                                      QLatin1Char('?'),
                                  Prompt::YesNo, Prompt::Warning);
              }) &&
        trap.step(2, [&] {
            if (answer == Prompt::Yes && m_run)
                m_run->cancelFile(id);
        });
}

void frmTransfer::showChecked(const QString &name, const QString &verified, bool mismatch,
                              qint64 verifiedCount, qint64 mismatchCount)
{
    QString text = mismatch ? QStringLiteral("\u2718 %1: %2 mismatch").arg(name, verified)
                            : QStringLiteral("\u2714 %1 verified %2").arg(name, verified);
    text += QStringLiteral(" (%1 verified, %2 mismatched)").arg(verifiedCount).arg(mismatchCount);
    lblVerified->setText(text);
}

void frmTransfer::showFiles(const QList<FileState> &files)
{
    // A file keeps its row while it runs, so that no row changes under the pointer; a new
    // file takes the first free row.
    QList<int> place(files.size(), -1);
    QList<bool> taken(rows.size(), false);
    for (int f = 0; f < files.size(); ++f)
        for (int r = 0; r < rows.size(); ++r)
            if (rows.at(r).id == files.at(f).id) {
                place[f] = r;
                taken[r] = true;
            }
    for (int f = 0; f < files.size(); ++f) {
        for (int r = 0; place[f] < 0 && r < rows.size(); ++r)
            if (!taken[r]) {
                place[f] = r;
                taken[r] = true;
            }
    }
    qint64 received = 0;
    qint64 total = 0;
    bool known = !files.isEmpty();
    for (int r = 0; r < rows.size(); ++r) {
        FileRow &row = rows[r];
        const qsizetype f = place.indexOf(r);
        const bool used = f >= 0;
        for (QWidget *w : std::initializer_list<QWidget *>{row.lblFile, row.lblBytes, row.prgFile,
                                                           row.cmdCancelFile})
            w->setVisible(used);
        if (!used) {
            row.id = 0;
            continue;
        }
        const FileState &file = files.at(f);
        row.id = file.id;
        if (row.lblFile->toolTip() != file.name) {
            row.lblFile->setText(row.lblFile->fontMetrics().elidedText(file.name, Qt::ElideMiddle,
                                                                       row.lblFile->width()));
            row.lblFile->setToolTip(file.name);
            row.cmdCancelFile->setAccessibleName(QStringLiteral("Cancel ") + file.name);
        }
        QString figures = bytesText(file.received, file.total);
        if (file.waiting)
            figures += QStringLiteral(", retry %1 of %2 in %3 s")
                           .arg(file.retry)
                           .arg(file.retries)
                           .arg((file.retryInMs + 999) / 1000);
        else if (file.rate > 0)
            figures += QStringLiteral(", ") + rateText(file.rate);
        // Never cut on the left, where the figure is.
        row.lblBytes->setText(
            row.lblBytes->fontMetrics().elidedText(figures, Qt::ElideRight, row.lblBytes->width()));
        setBar(row.prgFile, file.received, file.total);
    }
    for (const FileState &file : files) {
        received += file.received;
        if (file.total > 0)
            total += file.total;
        else
            known = false;
    }
    if (known)
        setBar(prgTransfer, received, total);
}

QString frmTransfer::bytesText(qint64 received, qint64 total)
{
    return sizeText(received) + QStringLiteral(" of ") +
           (total >= 0 ? sizeText(total) : QStringLiteral("unknown"));
}

QString frmTransfer::rateText(qint64 bytesPerSecond)
{
    return sizeText(bytesPerSecond) + QStringLiteral("/s");
}

void frmTransfer::reject() {}

void frmTransfer::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
