#include "ui/frmTransfer.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/clsOptions.h"
#include "net/BatchRun.h"
#include "ui/AccessKeys.h"
#include "ui/RunningFileDelegate.h"
#include "ui/Twips.h"
#include "ui/frmClient.h"
#include "ui/modClient.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include <limits>

namespace {

const QString clipName = QStringLiteral("mv.an");

// The layout in twips: room for a long name and its figures beside each other.
constexpr int WindowWidth = 7800;
constexpr int InnerWidth = WindowWidth - 240;
constexpr int RowsTop = 1680;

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

} // namespace

frmTransfer::frmTransfer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTransfer"));
    setWindowTitle(QStringLiteral("Transfer Status"));
    // A fixed tool window without control box, minimise or maximise button; tool
    // windows stay out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    const int visibleRows =
        qBound(int(MinVisibleRows),
               objOptions ? int(objOptions->SimultaneousTransfers()) : int(MinVisibleRows),
               int(clsOptions::MaxSimultaneousTransfers));

    createHeader();
    createFileList(visibleRows);
    const int rowsBottom = Twips::fromPixels(lstFiles->geometry().bottom() + 1);
    // The totals line, then the line that marks the last file checked against its sum.
    const int buttonsTop = rowsBottom + 60 + 255 + 255 + 120;
    setFixedSize(Twips::toPixels(WindowWidth), Twips::toPixels(buttonsTop + 375 + 120));
    createTotals(rowsBottom);
    createButtons(buttonsTop);
    AccessKeys::enableFor(this);
    registerLoaded(this);
}

void frmTransfer::createHeader()
{
    using Twips::rect;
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
}

void frmTransfer::createFileList(int visibleRows)
{
    files = new RunningFilesModel(this);
    lstFiles = new QListView(this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setModel(files);
    auto *delegate = new RunningFileDelegate(lstFiles);
    lstFiles->setItemDelegate(delegate);
    // Rows of one height: the view lays out and draws only those in sight, however many run.
    lstFiles->setUniformItemSizes(true);
    lstFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstFiles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstFiles->setAccessibleName(QStringLiteral("Files running"));
    const int frame = 2 * lstFiles->frameWidth();
    lstFiles->setGeometry(Twips::toPixels(120), Twips::toPixels(RowsTop),
                          Twips::toPixels(InnerWidth),
                          visibleRows * RunningFileDelegate::rowHeight() + frame);
    connect(delegate, &RunningFileDelegate::cancelClicked, this,
            [this](const QModelIndex &index) { cmdCancelFile_Click(index.row()); });
    auto *cancelCurrent =
        new QShortcut(QKeySequence::Delete, lstFiles, nullptr, nullptr, Qt::WidgetShortcut);
    connect(cancelCurrent, &QShortcut::activated, this, [this] {
        if (lstFiles->currentIndex().isValid())
            cmdCancelFile_Click(lstFiles->currentIndex().row());
    });
}

void frmTransfer::createTotals(int rowsBottom)
{
    using Twips::rect;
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
}

void frmTransfer::createButtons(int buttonsTop)
{
    using Twips::rect;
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
        trap.step(2, [&] { form_center(this); }) && trap.step(3, [&] {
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
                raiseError(ErrNo::PathFileAccess, QStringLiteral("The animation ") + clipPath +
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
    if (!trap.step(1,
                   [&] {
                       answer = msgBox(QStringLiteral("Are you sure you wish to cancel?"),
                                       Prompt::YesNo, Prompt::Warning);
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
    if (row < 0 || row >= files->rowCount())
        return;
    const quint64 id = files->files().at(row).id;
    const QString name = files->files().at(row).name;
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

void frmTransfer::showFiles(const QList<FileState> &running)
{
    // The chosen row stays with its file (Delete cancels that file), and goes with it.
    const QModelIndex current = lstFiles->currentIndex();
    const quint64 chosen =
        current.isValid() ? current.data(RunningFilesModel::IdRole).toULongLong() : 0;
    files->setFiles(running);
    const int row = chosen ? files->rowOf(chosen) : -1;
    if (row >= 0 && row != lstFiles->currentIndex().row())
        lstFiles->setCurrentIndex(files->index(row));
    else if (chosen && row < 0)
        lstFiles->selectionModel()->clear();
    qint64 received = 0;
    qint64 total = 0;
    bool known = !running.isEmpty();
    for (const FileState &file : running) {
        received += file.received;
        if (file.total > 0)
            total += file.total;
        else
            known = false;
    }
    if (known)
        setBar(prgTransfer, received, total);
}

void frmTransfer::reject() {}

void frmTransfer::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
