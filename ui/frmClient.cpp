#include "ui/frmClient.h"

#include "core/AppInfo.h"
#include "core/ErrorTrap.h"
#include "core/Prompt.h"
#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "core/clsParser.h"
#include "ui/Icons.h"
#include "ui/LocalLists.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>

namespace {

frmClient *theMainWindow = nullptr;

// Shows each remote entry with the picture of its kind.
class RemoteKindDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != 0)
            return;
        option->icon = Icons::entryKind(index.data(RemoteEntryModel::IconKindRole).toString());
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
};

QLabel *heading(QWidget *parent, const QString &text, QRect place)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(place);
    return label;
}

} // namespace

frmClient *mainWindow()
{
    return theMainWindow;
}

frmClient::frmClient(QWidget *parent) : QMainWindow(parent)
{
    theMainWindow = this;
    setObjectName(QStringLiteral("frmClient"));
    setWindowIcon(Icons::application());
    // Fixed single border with a minimise button and no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    HTTPClient = new ::HTTPClient(this);
    createMenus();
    createControls();
    createToolbar();
    connectSiteHandlers();
    connectRemoteHandlers();
    connectLocalHandlers();
    connectTrayHandlers();
}

frmClient::~frmClient()
{
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

QAction *frmClient::toolbarButton(const QString &key) const
{
    return m_toolbarButtons.value(key, nullptr);
}

void frmClient::createMenus()
{
    auto item = [this](QMenu *menu, const QString &caption, const QKeySequence &shortcut = {}) {
        QAction *a = menu->addAction(caption);
        if (!shortcut.isEmpty()) {
            a->setShortcut(shortcut);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        return a;
    };

    mnuSite = menuBar()->addMenu(QStringLiteral("&Site"));
    itmConnect = item(mnuSite, QStringLiteral("&Connect"), QKeySequence(Qt::CTRL | Qt::Key_C));
    itmCancel = item(mnuSite, QStringLiteral("Cancel"), QKeySequence(Qt::CTRL | Qt::Key_X));
    mnuSite->addSeparator();
    itmExit = item(mnuSite, QStringLiteral("E&xit"));

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    itmViewType[0] = item(mnuView, QStringLiteral("Files Only"));
    itmViewType[1] = item(mnuView, QStringLiteral("Folders && Files"));
    for (QAction *a : itmViewType)
        a->setCheckable(true);
    itmViewType[1]->setChecked(true);
    mnuView->addSeparator();
    itmRefresh = item(mnuView, QStringLiteral("Refresh Displays"), QKeySequence(Qt::Key_F5));
    mnuView->addSeparator();
    mnuOptions = mnuView->addMenu(QStringLiteral("&Options"));
    itmProxyAddress = item(mnuOptions, QStringLiteral("Proxy Address"), QKeySequence(Qt::CTRL | Qt::Key_P));
    itmOptions = item(mnuOptions, QStringLiteral("Program Options"), QKeySequence(Qt::CTRL | Qt::Key_O));

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    itmAbout = item(mnuHelp, QStringLiteral("&About..."));

    // Pop-up menus, never on the menu bar.
    mnuPopup = new QMenu(QStringLiteral("&Local Dir Options"), this);
    itmMakeDir = item(mnuPopup, QStringLiteral("&Make Directory"));
    itmDelDir = item(mnuPopup, QStringLiteral("&Delete Directory"));
    mnuPopup->addSeparator();
    itmRefreshDir = item(mnuPopup, QStringLiteral("&Refresh"));

    mnuPopupFile = new QMenu(QStringLiteral("Local File Options"), this);
    itmDelFiles = item(mnuPopupFile, QStringLiteral("&Delete File(s)"));
    mnuPopupFile->addSeparator();
    itmRefreshFiles = item(mnuPopupFile, QStringLiteral("&Refresh"));

    mnuIconMenu = new QMenu(QStringLiteral("TrayIcon Menu"), this);
    itmpConnect = item(mnuIconMenu, QStringLiteral("&Connect"));
    mnuIconMenu->addSeparator();
    mnuPOptions = mnuIconMenu->addMenu(QStringLiteral("&Options"));
    itmpProgOptions = item(mnuPOptions, QStringLiteral("P&rogram Options"));
    itmpProxy = item(mnuPOptions, QStringLiteral("&Proxy Setup"));
    mnuIconMenu->addSeparator();
    itmpAbout = item(mnuIconMenu, QStringLiteral("&About"));
    mnuIconMenu->addSeparator();
    itmpExitProg = item(mnuIconMenu, QStringLiteral("E&xit Proram"));

    mnuParsing = new QMenu(QStringLiteral("Parse Menu"), this);
    itmParseAgain = item(mnuParsing, QStringLiteral("Parse Again"));
    itmParseAgain->setEnabled(false);

    connect(itmConnect, &QAction::triggered, this, &frmClient::itmConnect_Click);
    connect(itmCancel, &QAction::triggered, this, &frmClient::itmCancel_Click);
    connect(itmExit, &QAction::triggered, this, &frmClient::itmExit_Click);
    for (int i = 0; i < 2; ++i)
        connect(itmViewType[i], &QAction::triggered, this, [this, i] {
            // The check mark is the handler's to move.
            itmViewType[i]->setChecked(!itmViewType[i]->isChecked());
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

void frmClient::createControls()
{
    using Twips::rect;
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(central);

    cmbSiteList = new QComboBox(central);
    cmbSiteList->setObjectName(QStringLiteral("cmbSiteList"));
    cmbSiteList->setEditable(true);
    cmbSiteList->setInsertPolicy(QComboBox::NoInsert);
    cmbSiteList->setGeometry(rect(120, 90, 4335, 315));
    cmbSiteList->lineEdit()->installEventFilter(this);

    cmdConnect = new QPushButton(QStringLiteral("Connect"), central);
    cmdConnect->setGeometry(rect(4560, 120, 800, 285));
    cmdConnect->setEnabled(false);

    tlbHTTPClient = new QToolBar(central);
    tlbHTTPClient->setGeometry(rect(5640, 60, 2715, 390));
    tlbHTTPClient->setIconSize(QSize(16, 16));
    tlbHTTPClient->setMovable(false);
    tlbHTTPClient->setFloatable(false);

    // The etched strip along the top of the window.
    const QColor shadow = palette().color(QPalette::Inactive, QPalette::Highlight).darker(130);
    const QColor light = palette().color(QPalette::Light);
    auto line = [central](int x1, int y1, int x2, int y2, const QColor &colour) {
        auto *f = new QFrame(central);
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, colour);
        f->setPalette(p);
        const QRect r = Twips::rect(x1, y1, x2 - x1, y2 - y1);
        f->setGeometry(r.x(), r.y(), qMax(1, r.width()), qMax(1, r.height()));
        return f;
    };
    linSeperators[0] = line(0, 0, 7920, 0, shadow);
    linSeperators[1] = line(0, 10, 7920, 10, light);
    linSeperators[2] = line(0, 480, 7920, 480, shadow);
    linSeperators[3] = line(0, 10, 0, 480, light);
    linSeperators[4] = line(5520, 30, 5520, 430, shadow);
    linSeperators[5] = line(5530, 30, 5530, 430, light);

    lblHeading[2] = heading(central, QStringLiteral("Local Machine"), rect(120, 600, 2175, 255));
    lblHeading[3] = heading(central, QStringLiteral("Remote Filter"), rect(2640, 2520, 1095, 255));
    lblHeading[1] = heading(central, QStringLiteral("Remote Files"), rect(3960, 600, 3975, 255));

    createLocalPane(central);

    cmdCopy = new QPushButton(QStringLiteral("<< Copy"), central);
    cmdCopy->setGeometry(rect(2640, 1200, 1095, 375));
    cmdCopy->setEnabled(false);
    connect(cmdCopy, &QPushButton::clicked, this, &frmClient::cmdCopy_Click);

    txtFilter = new QLineEdit(QStringLiteral("*"), central);
    txtFilter->setAlignment(Qt::AlignCenter);
    txtFilter->setGeometry(rect(2640, 2760, 1095, 285));
    txtFilter->installEventFilter(this);

    cmdViewSource = new QPushButton(QStringLiteral("View Source"), central);
    cmdViewSource->setGeometry(rect(2640, 4560, 1095, 375));
    cmdViewSource->setEnabled(false);

    remoteEntries = new RemoteEntryModel(this);
    lvwRemoteFiles = new QTreeView(central);
    lvwRemoteFiles->setObjectName(QStringLiteral("lvwRemoteFiles"));
    lvwRemoteFiles->setModel(remoteEntries);
    lvwRemoteFiles->setItemDelegate(new RemoteKindDelegate(lvwRemoteFiles));
    lvwRemoteFiles->setRootIsDecorated(false);
    lvwRemoteFiles->setUniformRowHeights(true);
    lvwRemoteFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwRemoteFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwRemoteFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwRemoteFiles->setGeometry(rect(3960, 840, 4095, 2775));
    lvwRemoteFiles->header()->resizeSection(0, Twips::toPixels(2900));
    lvwRemoteFiles->viewport()->installEventFilter(this);
    // The entries' selected flags follow the list's selection.
    connect(lvwRemoteFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                for (const QModelIndex &i : deselected.indexes())
                    remoteEntries->setSelected(i.row(), false);
                for (const QModelIndex &i : selected.indexes())
                    remoteEntries->setSelected(i.row(), true);
            });

    frameRemote = new QGroupBox(QStringLiteral("Remote Display"), central);
    frameRemote->setGeometry(rect(4320, 3630, 3375, 975));
    rbDisplayOptions[0] = new QRadioButton(QStringLiteral("Display Files only"), frameRemote);
    rbDisplayOptions[0]->setGeometry(rect(240, 240, 1575, 255));
    rbDisplayOptions[1] = new QRadioButton(QStringLiteral("Display Directories/Links && Files"), frameRemote);
    rbDisplayOptions[1]->setGeometry(rect(240, 600, 2655, 255));
    rbDisplayOptions[1]->setChecked(true);
    // The design widths assume a narrower font: never cut a caption.
    for (QRadioButton *rb : rbDisplayOptions)
        rb->resize(qMax(rb->width(), rb->sizeHint().width()), rb->height());

    progressFiles = new QProgressBar(central);
    progressFiles->setGeometry(rect(3960, 4680, 4095, 255));
    progressFiles->setTextVisible(false);
    progressFiles->setValue(0);

    pnlStatus = new pnlStatusBar(3, this);
    pnlStatus->setFixedHeight(Twips::toPixels(375));
    setStatusBar(pnlStatus);
    pnlStatus->setPanelText(1, QStringLiteral("Status : Idle"));
    pnlStatus->setPanelText(2, QStringLiteral("Proxy : None"));

    central->setFixedSize(Twips::toPixels(8430), Twips::toPixels(5040));
}

void frmClient::createToolbar()
{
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
    const QRect r = tlbHTTPClient->geometry();
    tlbHTTPClient->setGeometry(r.x(), r.y(), qMax(r.width(), tlbHTTPClient->sizeHint().width()),
                               r.height());
    connect(tlbHTTPClient, &QToolBar::actionTriggered, this,
            [this](QAction *a) { tlbHTTPClient_ButtonClick(a->data().toString()); });
}

void frmClient::Form_Load()
{
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Load"));
    trap.step(1, [&] {
        setWindowTitle(AppInfo::title() + QLatin1Char(' ') + AppInfo::copyright() +
                       QStringLiteral(" (v") + AppInfo::versionText() + QLatin1Char(')'));
    }) && trap.step(2, [&] { DisplayMode = 2; }) &&
        trap.step(3, [&] {
            // The horizontal lines run the window's whole width.
            const int width = centralWidget()->width();
            for (int i : {0, 1, 2})
                linSeperators[i]->resize(width, linSeperators[i]->height());
        }) &&
        trap.step(4, [&] { TransferActive = false; }) && trap.step(5, [&] { form_center(this); }) &&
        trap.step(6, [&] { SetStatus(pnlStatus, QStringLiteral("Tessarin"), 3); }) &&
        trap.step(7, [&] { SetStatus(pnlStatus, QStringLiteral("Idle"), 0); }) &&
        trap.step(8, [&] { cmbSiteList->addItems(objOptions->GetRecentFiles()); }) &&
        trap.step(9, [&] { cmbSiteList->setCurrentIndex(-1); cmbSiteList->setEditText({}); }) &&
        trap.step(10, [&] { objOptions->LoadOptions(); }) &&
        trap.step(11, [&] { objParser->setAccuracy(objOptions->Accuracy()); }) &&
        trap.step(12, [&] { setFixedSize(sizeHint()); }) && trap.step(13, [&] { show(); }) &&
        trap.step(14, [&] {
            pnlStatus->setPanelText(2, objOptions->ProxyEnable()
                                           ? QStringLiteral("Proxy : ") + objOptions->ProxyHost()
                                           : QStringLiteral("Proxy : None"));
        });
}

void frmClient::Form_Activate()
{
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Activate"));
    trap.step(1, [&] {
        if (!IsFormLoaded(QStringLiteral("frmTransfer"), true))
            return;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmTransfer") && w->isVisible()) {
                w->show();
                w->raise();
            }
    });
}

bool frmClient::isMinimisedState() const
{
    return isMinimized() || (objTrayIcon && objTrayIcon->InTray());
}

void frmClient::Form_Resize()
{
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Resize"));
    if (isMinimized()) {
        trap.step(1, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmTransfer"))
                    w->hide();
        }) && trap.step(2, [&] { objTrayIcon->TrayState(true, this, AppInfo::title()); });
    } else {
        trap.step(3, [&] { objTrayIcon->TrayState(false, this, AppInfo::title()); });
    }
}

void frmClient::itmExit_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmExit_Click"));
    trap.step(1, [&] {
        if (HTTPClient->Busy())
            objTrayIcon->TrayState(true, this, AppInfo::title());
        else
            close();
    });
}

void frmClient::Form_Unload(bool &cancel)
{
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Unload"));
    bool stop = false;
    trap.step(1, [&] {
        if (HTTPClient->Busy() &&
            msgBox(QStringLiteral("The system is receiving data at the moment, are you sure you "
                                  "wish to quit?"),
                   Prompt::YesNo, Prompt::Question) == Prompt::No) {
            cancel = true;
            stop = true;
        }
    });
    if (stop || trap.aborted())
        return;
    trap.step(2, [&] {
        if (msgBox(QStringLiteral("Are you sure you wish to quit?"), Prompt::YesNo) == Prompt::No) {
            cancel = true;
            stop = true;
        }
    });
    if (stop || trap.aborted())
        return;
    trap.step(3, [&] { HTTPClient->Cancel(); }) &&
        trap.step(4, [&] { objTrayIcon->TrayState(false, this, AppInfo::title()); }) &&
        trap.step(5, [&] { ShutDown(); });
}

void frmClient::tlbHTTPClient_ButtonClick(const QString &key)
{
    ErrorTrap trap(QStringLiteral(": frmClient: tlbHTTPClient_ButtonClick"));
    trap.step(1, [&] {
        if (key == QLatin1String("EXIT"))
            itmExit_Click();
        else if (key == QLatin1String("CANCEL"))
            itmCancel_Click();
        else if (key == QLatin1String("CONNECT"))
            cmdConnect_Click();
        else if (key == QLatin1String("HELP"))
            showAboutBox();
        else if (key == QLatin1String("PROXY"))
            itmProxyAddress_Click();
        else if (key == QLatin1String("OPTIONS"))
            showOptionsDialog(true);
        else if (key == QLatin1String("TASKBAR"))
            objTrayIcon->TrayState(true, this, AppInfo::title());
    });
}

void frmClient::itmConnect_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmConnect_Click"));
    trap.step(1, [&] { cmdConnect_Click(); });
}

void frmClient::ButtonState(bool bState)
{
    ErrorTrap trap(QStringLiteral(": frmClient: ButtonState"));
    auto menu = [bState](QMenu *m) {
        m->setEnabled(bState);
        m->menuAction()->setEnabled(bState);
    };
    // Each control is a step of its own: one failing control does not stop the others.
    int line = 0;
    const std::function<void()> steps[] = {
        [&] { cmdCopy->setEnabled(bState); },
        [&] { dirLocal->setEnabled(bState); },
        [&] { driveLocal->setEnabled(bState); },
        [&] { fileLocal->setEnabled(bState); },
        [&] { menu(mnuOptions); },
        [&] { menu(mnuView); },
        [&] { itmConnect->setEnabled(bState); },
        [&] { menu(mnuHelp); },
        [&] { menu(mnuPopup); },
        [&] { menu(mnuPopupFile); },
        [&] { menu(mnuIconMenu); },
        [&] { cmbSiteList->setEnabled(bState); },
        [&] { toolbarButton(QStringLiteral("CONNECT"))->setEnabled(bState); },
        [&] { toolbarButton(QStringLiteral("PROXY"))->setEnabled(bState); },
        [&] { toolbarButton(QStringLiteral("OPTIONS"))->setEnabled(bState); },
        [&] { toolbarButton(QStringLiteral("TASKBAR"))->setEnabled(bState); },
        [&] { toolbarButton(QStringLiteral("HELP"))->setEnabled(bState); },
    };
    for (const auto &s : steps)
        if (!trap.step(++line, s))
            return;
}

void frmClient::closeEvent(QCloseEvent *event)
{
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel)
        event->ignore();
    else
        event->accept();
}

void frmClient::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

bool frmClient::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return handled;
}

bool frmClient::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (cmbSiteList && watched == cmbSiteList->lineEdit()) {
        if (type == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
                m_siteEnterDown = true;
        } else if (type == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(event);
            const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
            if (enter)
                m_siteEnterDown = false;
            if (!k->isAutoRepeat())
                cmbSitelist_KeyUp(enter ? 13 : k->key(), int(k->modifiers()));
        }
    } else if (watched == txtFilter) {
        if (type == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(event);
            const int code = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) ? 13 : k->key();
            if (!k->isAutoRepeat())
                txtFilter_KeyUp(code, int(k->modifiers()));
        }
    } else if (lvwRemoteFiles && watched == lvwRemoteFiles->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::RightButton) {
                lvwRemoteFiles_MouseDown(2, m->globalPosition().toPoint());
                return true;
            }
            lvwRemoteFiles_MouseDown(m->button() == Qt::LeftButton ? 1 : 4,
                                     m->globalPosition().toPoint());
        } else if (type == QEvent::MouseButtonDblClick) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::LeftButton) {
                // Let the list select the row under the pointer first.
                QMetaObject::invokeMethod(this, &frmClient::lvwRemoteFiles_DblClick,
                                          Qt::QueuedConnection);
            }
        }
    } else if (dirLocal && watched == dirLocal->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::RightButton) {
                dirLocal_MouseDown(2, m->globalPosition().toPoint());
                return true;
            }
        }
    } else if (fileLocal && watched == fileLocal->viewport()) {
        if (type == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::RightButton) {
                fileLocal_MouseDown(2, m->globalPosition().toPoint());
                return true;
            }
        }
    } else if (fileLocal && watched == fileLocal) {
        if (type == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            fileLocal_KeyDown(k->key() == Qt::Key_Delete ? 46 : k->key(), int(k->modifiers()));
            if (k->key() == Qt::Key_Delete)
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
