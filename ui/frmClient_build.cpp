// The main window's menus, controls and toolbar, made once when it is constructed.

#include "ui/frmClient.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/RemoteSortModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "net/TransferEngine.h"
#include "ui/AnchoredPane.h"
#include "ui/Icons.h"
#include "ui/LocalLists.h"
#include "ui/PaintPacing.h"
#include "ui/PlainText.h"
#include "ui/Twips.h"
#include "ui/clsTrayicon.h"
#include "ui/modClient.h"
#include "ui/pnlStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

namespace {

// Shows each remote entry with the picture of its kind.
class RemoteKindDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the option first, so text, font and selection state come from the model
    // as usual; this override then replaces the picture in column 0. Other columns return early
    // and keep what the base class gave them.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != 0)
            return;
        option->icon = Icons::entryKind(index.data(RemoteEntryModel::IconKindRole).toString());
        // Without this flag the style reserves no room for a picture and does not draw the icon
        // set above, because the base class sets it just for a model that supplies its own
        // decoration.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }

public:
    // A tool tip holds a link from a page: shown as plain text, never as markup.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Other help events, and tips asked for where there is no item, go to the base class; the
        // index is valid below this point.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString tip = PlainText::toolTip(index.data(Qt::ToolTipRole).toString());
        if (tip.isEmpty()) {
            // A row without a tip must also take down the one still showing for the row the cursor
            // came from, or that text would appear to belong to this row.
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        // Passing the cell's rectangle makes Qt hide the tip once the cursor leaves the cell, so a
        // neighbouring row gets its own.
        QToolTip::showText(event->globalPos(), tip, view, option.rect);
        return true;
    }
};

// How a control takes the window's extra room. Extra width goes to the site box (the
// controls to its right move with it) and to the splitter; extra height to the splitter.
using Share = AnchoredPane::Share;
const Share fixed;
// Read in order, the four numbers are the parts of the extra room given to x, y, width and height.
// With the window 100 pixels wider, growWidth makes a control 100 wider, while followRight leaves
// its size alone and moves it 100 to the right.
const Share growWidth{0, 0, 1, 0};
const Share growBoth{0, 0, 1, 1};
const Share followRight{1, 0, 0, 0};

// A menu item; its shortcut works anywhere in the window.
QAction *menuItem(QMenu *menu, const QString &caption, const QKeySequence &shortcut = {})
{
    QAction *a = menu->addAction(caption);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    return a;
}

QLabel *heading(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The keys are the upper-case words that createToolbar puts in the map, such as "CONNECT", and the
// lookup is case-sensitive. An unknown key gives null, so a caller must be sure of the key or test
// the result.
QAction *frmClient::toolbarButton(const QString &key) const
{
    return m_toolbarButtons.value(key, nullptr);
}

// The order matters: createPopupMenus puts itmCopyTree, made by createMenuBar, into a second menu,
// and connectMenus needs the actions of both to exist.
void frmClient::createMenus()
{
    createMenuBar();
    // Pop-up menus, never on the menu bar.
    createPopupMenus();
    connectMenus();
}

void frmClient::createMenuBar()
{
    mnuSite = menuBar()->addMenu(QStringLiteral("&Site"));
    itmConnect = menuItem(mnuSite, QStringLiteral("&Connect"), QKeySequence(Qt::CTRL | Qt::Key_C));
    itmCancel = menuItem(mnuSite, QStringLiteral("Cancel"), QKeySequence(Qt::CTRL | Qt::Key_X));
    mnuSite->addSeparator();
    // "<< Copy" and the tree copy: keys no other menu item uses.
    itmCopy = menuItem(mnuSite, QStringLiteral("Copy &Files"), QKeySequence(Qt::CTRL | Qt::Key_D));
    itmCopyTree =
        menuItem(mnuSite, QStringLiteral("Copy &Tree"), QKeySequence(Qt::CTRL | Qt::Key_T));
    itmAddUrls =
        menuItem(mnuSite, QStringLiteral("Add &URLs..."), QKeySequence(Qt::CTRL | Qt::Key_U));
    mnuSite->addSeparator();
    itmExit = menuItem(mnuSite, QStringLiteral("E&xit"));

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    // Index 0 is files only and index 1 includes folders, the same numbering as rbDisplayOptions.
    // Both pairs start with index 1 chosen, so a change to one default needs the same change in
    // the other.
    itmViewType[0] = menuItem(mnuView, QStringLiteral("Files Only"));
    itmViewType[1] = menuItem(mnuView, QStringLiteral("Folders && Files"));
    for (QAction *a : itmViewType)
        a->setCheckable(true);
    itmViewType[1]->setChecked(true);
    mnuView->addSeparator();
    itmRefresh = menuItem(mnuView, QStringLiteral("Refresh Displays"), QKeySequence(Qt::Key_F5));
    mnuView->addSeparator();
    mnuOptions = mnuView->addMenu(QStringLiteral("&Options"));
    itmProxyAddress =
        menuItem(mnuOptions, QStringLiteral("Proxy Address"), QKeySequence(Qt::CTRL | Qt::Key_P));
    itmOptions =
        menuItem(mnuOptions, QStringLiteral("Program Options"), QKeySequence(Qt::CTRL | Qt::Key_O));

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    itmAbout = menuItem(mnuHelp, QStringLiteral("&About..."));
}

void frmClient::createPopupMenus()
{
    // Built with the window as parent and not through menuBar(), so the window owns the menu and
    // deletes it, yet it stays hidden until some code pops it up.
    mnuPopup = new QMenu(QStringLiteral("&Local Dir Options"), this);
    itmMakeDir = menuItem(mnuPopup, QStringLiteral("&Make Directory"));
    itmDelDir = menuItem(mnuPopup, QStringLiteral("&Delete Directory"));
    mnuPopup->addSeparator();
    itmRefreshDir = menuItem(mnuPopup, QStringLiteral("&Refresh"));

    mnuPopupFile = new QMenu(QStringLiteral("Local File Options"), this);
    itmDelFiles = menuItem(mnuPopupFile, QStringLiteral("&Delete File(s)"));
    mnuPopupFile->addSeparator();
    itmRefreshFiles = menuItem(mnuPopupFile, QStringLiteral("&Refresh"));

    mnuIconMenu = new QMenu(QStringLiteral("TrayIcon Menu"), this);
    itmpConnect = menuItem(mnuIconMenu, QStringLiteral("&Connect"));
    mnuIconMenu->addSeparator();
    mnuPOptions = mnuIconMenu->addMenu(QStringLiteral("&Options"));
    itmpProgOptions = menuItem(mnuPOptions, QStringLiteral("P&rogram Options"));
    itmpProxy = menuItem(mnuPOptions, QStringLiteral("&Proxy Setup"));
    mnuIconMenu->addSeparator();
    itmpAbout = menuItem(mnuIconMenu, QStringLiteral("&About"));
    mnuIconMenu->addSeparator();
    itmpExitProg = menuItem(mnuIconMenu, QStringLiteral("E&xit Proram"));

    mnuParsing = new QMenu(QStringLiteral("Parse Menu"), this);
    itmParseAgain = menuItem(mnuParsing, QStringLiteral("Parse Again"));
    itmParseAgain->setEnabled(false);
    // This is the same action object as in the Site menu, not a copy. Disabling it or changing its
    // caption shows in both menus, and the single connection in connectMenus serves both.
    mnuParsing->addAction(itmCopyTree);
}

void frmClient::connectMenus()
{
    connect(itmConnect, &QAction::triggered, this, &frmClient::itmConnect_Click);
    connect(itmCancel, &QAction::triggered, this, &frmClient::itmCancel_Click);
    // The menu item and the "<< Copy" button run the same slot. They are still separate objects,
    // so enabling or disabling one does not affect the other.
    connect(itmCopy, &QAction::triggered, this, &frmClient::cmdCopy_Click);
    connect(itmCopyTree, &QAction::triggered, this, &frmClient::itmCopyTree_Click);
    connect(itmAddUrls, &QAction::triggered, this, &frmClient::itmAddUrls_Click);
    connect(itmExit, &QAction::triggered, this, &frmClient::itmExit_Click);
    for (int i = 0; i < 2; ++i)
        connect(itmViewType[i], &QAction::triggered, this, [this, i] {
            // The check mark is the handler's to move.
            itmViewType[i]->setChecked(!itmViewType[i]->isChecked());
            // Qt toggles a checkable action before it emits triggered, so the line above puts the
            // mark back and the handler sees the state from before the click. Clicking item 0
            // while item 1 is checked: Qt checks 0, the lambda unchecks it, and the handler is
            // called with 0 while 1 still holds the mark. setChecked does not emit triggered, so
            // this cannot loop.
            itmViewType_Click(i);
        });
    connect(itmRefresh, &QAction::triggered, this, &frmClient::itmRefresh_Click);
    connect(itmProxyAddress, &QAction::triggered, this, &frmClient::itmProxyAddress_Click);
    connect(itmOptions, &QAction::triggered, this, &frmClient::itmOptions_Click);
    connect(itmAbout, &QAction::triggered, this, &frmClient::itmAbout_Click);
    connect(itmMakeDir, &QAction::triggered, this, &frmClient::itmMakeDir_Click);
    connect(itmDelDir, &QAction::triggered, this, &frmClient::itmDelDir_Click);
    connect(itmRefreshDir, &QAction::triggered, this, &frmClient::itmRefreshDir_Click);
    connect(itmDelFiles, &QAction::triggered, this, &frmClient::itmDelFiles_Click);
    connect(itmRefreshFiles, &QAction::triggered, this, &frmClient::itmRefreshFiles_Click);
    connect(itmpConnect, &QAction::triggered, this, &frmClient::itmpConnect_Click);
    connect(itmpProgOptions, &QAction::triggered, this, &frmClient::itmpProgOptions_Click);
    connect(itmpProxy, &QAction::triggered, this, &frmClient::itmpProxy_Click);
    connect(itmpAbout, &QAction::triggered, this, &frmClient::itmpAbout_Click);
    connect(itmpExitProg, &QAction::triggered, this, &frmClient::itmpExitProg_Click);
    connect(itmParseAgain, &QAction::triggered, this, &frmClient::itmParseAgain_Click);
}

// Each step builds on earlier ones: createSiteBar makes clientArea, the parent of the strip and
// the splitter, and createPanes makes remotePane, the parent of the remote controls.
// createStatusBar comes last because it asks for the first count, when the remote models and the
// panels both exist.
void frmClient::createControls()
{
    createSiteBar();
    createEtchedStrip();
    createPanes();
    createRemoteControls();
    createRemoteList();
    createRemoteDisplay();
    createStatusBar();
}

void frmClient::createSiteBar()
{
    using Twips::rect;
    using Twips::toPixels;
    // Positions and sizes are written in twips, 1440 to the inch. At 96 pixels to the inch, 15
    // twips make a pixel, so this design size of 8430 by 5040 is 562 by 336 pixels.
    clientArea = new AnchoredPane(QSize(toPixels(8430), toPixels(5040)), this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(clientArea);

    cmbSiteList = new QComboBox(clientArea);
    cmbSiteList->setObjectName(QStringLiteral("cmbSiteList"));
    cmbSiteList->setEditable(true);
    // Pressing Enter does not add the typed text to the list; an entry gets there just when code
    // inserts it.
    cmbSiteList->setInsertPolicy(QComboBox::NoInsert);
    clientArea->anchor(cmbSiteList, rect(120, 90, 4335, 315), growWidth);
    // The combo box keeps the keyboard focus and hands keys to its line edit by a direct
    // call, past any filter on the line edit: its keys are watched on the combo box itself.
    cmbSiteList->installEventFilter(this);

    cmdConnect = new QPushButton(QStringLiteral("Connect"), clientArea);
    clientArea->anchor(cmdConnect, rect(4560, 120, 800, 285), followRight);
    cmdConnect->setEnabled(false);

    // The toolbar is a plain child of clientArea, not added through the main window's toolbar
    // areas, so its anchor decides where it stands. It is empty until createToolbar adds the
    // buttons.
    tlbHTTPClient = new QToolBar(clientArea);
    clientArea->anchor(tlbHTTPClient, rect(5640, 60, 2715, 390), followRight);
    tlbHTTPClient->setIconSize(QSize(16, 16));
    tlbHTTPClient->setMovable(false);
    tlbHTTPClient->setFloatable(false);
}

void frmClient::createEtchedStrip()
{
    // The etched strip along the top of the window.
    const QColor shadow = palette().color(QPalette::Inactive, QPalette::Highlight).darker(130);
    // A dark line with a light one right beside it looks like a groove cut into the window, which
    // is why the strips below come mostly in shadow and light pairs.
    const QColor light = palette().color(QPalette::Light);
    auto line = [this](int x1, int y1, int x2, int y2, const QColor &colour, Share share) {
        auto *f = new QFrame(clientArea);
        // The frame has no border or drawing of its own: filling the background with the Window
        // colour set below is what makes the line visible.
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, colour);
        f->setPalette(p);
        const QRect r = Twips::rect(x1, y1, x2 - x1, y2 - y1);
        // A straight line has no extent in one direction, so its width or height comes out as 0
        // and would not be drawn; qMax keeps it at one pixel. For example, line(0, 0, 7920, 0)
        // gives a height of 0, raised to 1.
        clientArea->anchor(f, QRect(r.x(), r.y(), qMax(1, r.width()), qMax(1, r.height())), share);
        return f;
    };
    linSeperators[0] = line(0, 0, 7920, 0, shadow, growWidth);
    linSeperators[1] = line(0, 10, 7920, 10, light, growWidth);
    linSeperators[2] = line(0, 480, 7920, 480, shadow, growWidth);
    linSeperators[3] = line(0, 10, 0, 480, light, fixed);
    // This pair stands between the Connect button, which ends at 5360, and the toolbar, which
    // starts at 5640. It moves right with them, so the gap looks the same at any width.
    linSeperators[4] = line(5520, 30, 5520, 430, shadow, followRight);
    linSeperators[5] = line(5530, 30, 5530, 430, light, followRight);
}

void frmClient::createPanes()
{
    using Twips::rect;
    using Twips::toPixels;
    // Below the strip: the local pane and the remote pane, with a splitter in the gap
    // between the local lists and the copy button.
    splitPanes = new QSplitter(Qt::Horizontal, clientArea);
    splitPanes->setObjectName(QStringLiteral("splitPanes"));
    splitPanes->setChildrenCollapsible(false);
    // The handle fills the design gap exactly: the local pane ends at 120 + 2295 = 2415 and the
    // remote pane starts at 2640. The parts add up to the splitter's width, 2295 + 225 + 5415 =
    // 7935, so a change to one number needs a matching change in another.
    splitPanes->setHandleWidth(toPixels(2640 - 2415));
    clientArea->anchor(splitPanes, rect(120, 600, 7935, 4410), growBoth);

    localPane = new AnchoredPane(QSize(toPixels(2295), toPixels(4410)));
    localPane->setObjectName(QStringLiteral("localPane"));
    // The local lists may give up some of their width to the remote list.
    localPane->setMinimumPaneSize(QSize(toPixels(1440), toPixels(4410)));
    remotePane = new AnchoredPane(QSize(toPixels(5415), toPixels(4410)));
    remotePane->setObjectName(QStringLiteral("remotePane"));
    // The panes were made without a parent; addWidget hands them to the splitter, which then owns
    // them. The order of these two calls sets the indexes, 0 for local and 1 for remote, that the
    // stretch factors use.
    splitPanes->addWidget(localPane);
    splitPanes->addWidget(remotePane);
    // A larger window widens the remote side; the local pane keeps its width.
    splitPanes->setStretchFactor(0, 0);
    splitPanes->setStretchFactor(1, 1);

    // Places inside the panes: the local pane starts at (120, 600), the remote pane at
    // (2640, 600) of the design layout.
    lblHeading[2] = heading(localPane, QStringLiteral("Local Machine"));
    // Half of the extra width goes to the x position and none to the size, which keeps the heading
    // centred: in a pane 40 pixels wider it moves 20 to the right.
    localPane->anchor(lblHeading[2], rect(0, 0, 2175, 255), {0.5, 0, 0, 0});
    createLocalPane(localPane);
}

void frmClient::createRemoteControls()
{
    using Twips::rect;
    lblHeading[3] = heading(remotePane, QStringLiteral("Remote Filter"));
    remotePane->anchor(lblHeading[3], rect(0, 1920, 1095, 255));
    lblHeading[1] = heading(remotePane, QStringLiteral("Remote Files"));
    remotePane->anchor(lblHeading[1], rect(1320, 0, 3975, 255), {0.5, 0, 0, 0});

    cmdCopy = new QPushButton(QStringLiteral("<< Copy"), remotePane);
    remotePane->anchor(cmdCopy, rect(0, 600, 1095, 375));
    cmdCopy->setEnabled(false);
    connect(cmdCopy, &QPushButton::clicked, this, &frmClient::cmdCopy_Click);

    txtFilter = new QLineEdit(QStringLiteral("*"), remotePane);
    txtFilter->setAlignment(Qt::AlignCenter);
    remotePane->anchor(txtFilter, rect(0, 2160, 1095, 285));
    txtFilter->installEventFilter(this);

    cmdViewSource = new QPushButton(QStringLiteral("View Source"), remotePane);
    // The button takes all extra height as movement, so it keeps its distance from the bottom of
    // the pane while the controls above it stay put.
    remotePane->anchor(cmdViewSource, rect(0, 3960, 1095, 375), {0, 1, 0, 0});
    cmdViewSource->setEnabled(false);
}

void frmClient::createRemoteList()
{
    using Twips::rect;
    remoteEntries = new RemoteEntryModel(this);
    // The view shows this ordering model, not remoteEntries itself. A row number taken from the
    // list must go through mapToSource before it is used on remoteEntries, or it can name a
    // different entry once a header has been clicked.
    remoteOrder = new RemoteSortModel(remoteEntries, this);
    lvwRemoteFiles = new QTreeView(remotePane);
    lvwRemoteFiles->setObjectName(QStringLiteral("lvwRemoteFiles"));
    // The URL column takes the rest of the list's width, down to a narrow minimum: at the
    // design size both columns fit without scrolling.
    lvwRemoteFiles->header()->setDefaultSectionSize(Twips::toPixels(750));
    // setModel gives the view a new selection model and the header its columns. The column width
    // and the selectionChanged connection below therefore have to come after it.
    lvwRemoteFiles->setModel(remoteOrder);
    // A view does not own its delegate; the view is passed as parent so that the delegate is
    // deleted with it.
    lvwRemoteFiles->setItemDelegate(new RemoteKindDelegate(lvwRemoteFiles));
    lvwRemoteFiles->setRootIsDecorated(false);
    // The view measures one row and uses that height for the others, which keeps long lists quick.
    // It relies on rows being equally high, so a delegate change that makes some rows taller would
    // break the layout.
    lvwRemoteFiles->setUniformRowHeights(true);
    lvwRemoteFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwRemoteFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwRemoteFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    remotePane->anchor(lvwRemoteFiles, rect(1320, 240, 4095, 2775), growBoth);
    // The page's own order until a header is clicked: up, down, and back to the page's order.
    lvwRemoteFiles->header()->setSortIndicator(-1, Qt::AscendingOrder);
    lvwRemoteFiles->header()->setSortIndicatorClearable(true);
    // Turning sorting on sorts at once by the header's current indicator. The indicator must
    // already be at -1 by then, or the list would start out sorted by a column.
    lvwRemoteFiles->setSortingEnabled(true);
    lvwRemoteFiles->header()->setStretchLastSection(true);
    lvwRemoteFiles->header()->resizeSection(0, Twips::toPixels(2900));
    // Connected after the resizeSection call above, so that first width is not taken for the
    // user's choice. Code that later sizes column 0 must hold m_fittingColumns true while it does
    // so, or its change is recorded as the user's.
    connect(lvwRemoteFiles->header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0 && !m_fittingColumns)
            m_nameColumnByUser = true;
    });
    lvwRemoteFiles->installEventFilter(this);
    // The view itself receives the keys, but mouse and drop events arrive at its viewport, so both
    // need the filter.
    lvwRemoteFiles->viewport()->installEventFilter(this);
    // Links and text with URLs dragged from a browser or a file manager (remoteDropEvent).
    lvwRemoteFiles->setAcceptDrops(true);
    // The entries' selected flags follow the list's selection, row by row of the order
    // shown to the entry each row stands for.
    connect(lvwRemoteFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                // Each range is walked from top to bottom inclusive, and each shown row is
                // translated to its entry. If the list shows entries 2, 0, 1 in that order,
                // selecting rows 0 and 1 marks entries 2 and 0. Column 0 is enough because whole
                // rows are selected.
                auto mark = [this](const QItemSelection &ranges, bool on) {
                    for (const QItemSelectionRange &range : ranges)
                        for (int row = range.top(); row <= range.bottom(); ++row)
                            remoteEntries->setSelected(
                                remoteOrder->mapToSource(remoteOrder->index(row, 0)).row(), on);
                };
                // The signal carries just what changed, not the whole selection, so both sets have
                // to be applied; entries in neither keep their flags.
                mark(deselected, false);
                mark(selected, true);
                updateRemoteCount();
            });
    // A model reset clears the view's selection without emitting selectionChanged, and added rows
    // need not touch the selection at all, so the count also follows the model's own signals.
    connect(remoteEntries, &QAbstractItemModel::modelReset, this, &frmClient::updateRemoteCount);
    connect(remoteEntries, &QAbstractItemModel::rowsInserted, this, &frmClient::updateRemoteCount);
    connect(remoteEntries, &QAbstractItemModel::rowsRemoved, this, &frmClient::updateRemoteCount);
}

void frmClient::createRemoteDisplay()
{
    using Twips::rect;
    frameRemote = new QGroupBox(QStringLiteral("Remote Display"), remotePane);
    // Half the extra width as movement keeps the box centred under the list, which takes all of
    // it: both have their centre at 3367.5 in the design. All the extra height moves it down, so
    // it stays just below the list's lower edge.
    remotePane->anchor(frameRemote, rect(1680, 3030, 3375, 975), {0.5, 1, 0, 0});
    // The positions are relative to the group box and need no anchor, since the box moves but does
    // not grow. Sharing one parent also makes the radio buttons exclusive: checking one unchecks
    // the other.
    rbDisplayOptions[0] = new QRadioButton(QStringLiteral("Display Files only"), frameRemote);
    rbDisplayOptions[0]->setGeometry(rect(240, 240, 1575, 255));
    rbDisplayOptions[1] =
        new QRadioButton(QStringLiteral("Display Directories/Links && Files"), frameRemote);
    rbDisplayOptions[1]->setGeometry(rect(240, 600, 2655, 255));
    rbDisplayOptions[1]->setChecked(true);
    // The design widths assume a narrower font: never cut a caption.
    for (QRadioButton *rb : rbDisplayOptions)
        rb->resize(qMax(rb->width(), rb->sizeHint().width()), rb->height());

    progressFiles = new QProgressBar(remotePane);
    // Same left edge and width as the list, and the same growth in width, so the two stay aligned;
    // the extra height moves the bar down with the pane's bottom edge.
    remotePane->anchor(progressFiles, rect(1320, 4080, 4095, 255), {0, 1, 1, 0});
    progressFiles->setTextVisible(false);
    progressFiles->setValue(0);
}

void frmClient::createStatusBar()
{
    // showProxyDialog passes this bar to the proxy dialog, so it must exist before that dialog is
    // first opened.
    pnlStatus = new pnlStatusBar(3, this);
    pnlStatus->setFixedHeight(Twips::toPixels(375));
    setStatusBar(pnlStatus);
    pnlStatus->setPanelText(1, QStringLiteral("Status : Idle"));
    pnlStatus->setPanelText(2, QStringLiteral("Proxy : None"));
    // The connections made in createRemoteList report later changes only, so the count for the
    // still empty list has to be asked for here.
    updateRemoteCount();
}

// Needs createSiteBar to have run, since that makes both the toolbar and the pane it is anchored
// in.
void frmClient::createToolbar()
{
    // The first string of each pair is the key that picks the icon, finds the action in
    // toolbarButton and tells the click handler which button was pressed. The second is just shown
    // to the user, so it can be reworded freely, but a changed key must change in those places
    // too.
    const QList<QPair<QString, QString>> buttons = {
        {QStringLiteral("EXIT"), QStringLiteral("Exit")},
        {QStringLiteral("CONNECT"), QStringLiteral("Connect")},
        {QStringLiteral("CANCEL"), QStringLiteral("Cancel Transfer")},
        {QStringLiteral("PROXY"), QStringLiteral("Proxy Setup")},
        {QStringLiteral("OPTIONS"), QStringLiteral("Program Options")},
        {QStringLiteral("TASKBAR"), QStringLiteral("Minimize to tray")},
        {QStringLiteral("HELP"), QStringLiteral("Help")},
    };
    for (const auto &[key, tip] : buttons) {
        QAction *a = tlbHTTPClient->addAction(Icons::toolbar(key), tip);
        a->setToolTip(tip);
        a->setData(key);
        a->setObjectName(key);
        m_toolbarButtons.insert(key, a);
    }
    // Keep all seven buttons visible whatever the style's button padding.
    const QRect r = clientArea->designPlace(tlbHTTPClient);
    // This has to follow the loop, because sizeHint covers just the buttons already added. The
    // toolbar can get wider than designed but not narrower: at 15 twips to the pixel the design
    // width is 181 pixels, so a hint of 210 gives 210 and a hint of 170 leaves 181.
    clientArea->setDesignPlace(
        tlbHTTPClient,
        QRect(r.x(), r.y(), qMax(r.width(), tlbHTTPClient->sizeHint().width()), r.height()));
    // One connection serves all the buttons; the handler gets the key stored with setData, not the
    // action.
    connect(tlbHTTPClient, &QToolBar::actionTriggered, this,
            [this](QAction *a) { tlbHTTPClient_ButtonClick(a->data().toString()); });
}
