/*
 * Runs the main window: start-up, closing, the move to the tray, and the routing of keys and mouse
 * to the handlers. The constructor builds the controls and connects them; Form_Load then loads the
 * options, applies them and shows the window. Qt's events arrive in closeEvent, changeEvent, event
 * and eventFilter, which pass them to the Form_ methods or to a control's own handler. Most
 * handlers run their work as numbered steps of an ErrorTrap, and steps joined with && stop at the
 * first one that returns false.
 */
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

#include <optional>

namespace {

frmClient *theMainWindow = nullptr;

bool isEnterKey(int key)
{
    // Qt reports the main Enter key and the keypad's as different keys.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Where on the screen the right button went down, when the event is that press.
std::optional<QPoint> rightButtonPressAt(const QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return std::nullopt;
    const auto *m = static_cast<const QMouseEvent *>(event);
    if (m->button() != Qt::RightButton)
        return std::nullopt;
    // Screen coordinates, so that the handlers do not depend on which viewport was pressed.
    return m->globalPosition().toPoint();
}

} // namespace

frmClient *mainWindow()
{
    // Null before the window is constructed and after it is destroyed, so callers have to check.
    return theMainWindow;
}

frmClient::frmClient(QWidget *parent) : QMainWindow(parent)
{
    // Set first, so that mainWindow() already works for code called while the controls are being
    // made.
    theMainWindow = this;
    setObjectName(QStringLiteral("frmClient"));
    setWindowIcon(Icons::application());
    // A sizeable window with minimise and maximise buttons; its design layout is its
    // smallest size.
    HTTPClient = new ::HTTPClient(this);
    // Both transfer objects exist before the connect calls below; as children of the window they
    // are deleted with it.
    transferQueue = new TransferQueue(nullptr, this);
    createMenus();
    createControls();
    createToolbar();
    connectSiteHandlers();
    connectRemoteHandlers();
    connectLocalHandlers();
    connectTrayHandlers();
    // The window starts at its design size, the size the load centres.
    resize(sizeHint());
}

frmClient::~frmClient()
{
    // A later window may have taken the pointer over; that one must not be cleared.
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void frmClient::Form_Load()
{
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Load"));
    // One long chain: when a step returns false, the ones after it are left out, including the one
    // that shows the window.
    trap.step(1,
              [&] {
                  setWindowTitle(AppInfo::title() + QLatin1Char(' ') + AppInfo::copyright() +
                                 QStringLiteral(" (v") + AppInfo::versionText() + QLatin1Char(')'));
              }) &&
        trap.step(2, [&] { DisplayMode = 2; }) &&
        trap.step(3,
                  [&] {
                      // The horizontal lines run the window's whole width, at every width.
                      const int width = clientArea->designSize().width();
                      // Changes only the width in the design layout; place and thickness stay.
                      for (int i : {0, 1, 2}) {
                          const QRect r = clientArea->designPlace(linSeperators[i]);
                          clientArea->setDesignPlace(linSeperators[i],
                                                     QRect(r.x(), r.y(), width, r.height()));
                      }
                  }) &&
        trap.step(4, [&] { TransferActive = false; }) && trap.step(5, [&] { form_center(this); }) &&
        trap.step(6, [&] { SetStatus(pnlStatus, QStringLiteral("Tessarin"), 3); }) &&
        trap.step(7, [&] { SetStatus(pnlStatus, QStringLiteral("Idle"), 0); }) &&
        trap.step(8, [&] { cmbSiteList->addItems(objOptions->GetRecentFiles()); }) &&
        trap.step(9,
                  [&] {
                      // Filling an empty combo box selects its first entry, so the selection and
                      // the text are cleared afterwards.
                      cmbSiteList->setCurrentIndex(-1);
                      cmbSiteList->setEditText({});
                  }) &&
        trap.step(10, [&] { objOptions->LoadOptions(); }) &&
        trap.step(11,
                  [&] {
                      // Needs the options loaded in step 10, as does the proxy panel in step 17.
                      objParser->setAccuracy(objOptions->Accuracy());
                      applyTransferSettings();
                  }) &&
        // The design size is the smallest; the size and place kept from the last run win.
        trap.step(12, [&] { resize(sizeHint()); }) &&
        trap.step(13, [&] { restoreWindowPlacement(); }) && trap.step(14, [&] { show(); }) &&
        trap.step(15, [&] { restoreShownWindow(); }) &&
        trap.step(16, [&] { keepFrameOnScreen(); }) && trap.step(17, [&] {
            // Shows the setting as it is at start-up; this step does not follow later changes.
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
        // Brings a visible transfer window in front when the main window is activated. One that is
        // hidden stays hidden.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmTransfer") && w->isVisible()) {
                w->show();
                w->raise();
            }
    });
}

bool frmClient::isMinimisedState() const
{
    // A window in the tray is hidden and need not count as minimised for Qt, so the icon's state
    // is asked too. The null check covers calls before the icon exists.
    return isMinimized() || (objTrayIcon && objTrayIcon->InTray());
}

void frmClient::Form_Resize()
{
    // Called on a change of window state, not of size. Minimising hides the transfer window and
    // moves this one to the tray; any other change, such as maximising, removes the icon. Where
    // there is no tray, TrayState leaves an already minimised window alone, so the two do not
    // trigger each other.
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Resize"));
    if (isMinimized()) {
        trap.step(1,
                  [&] {
                      for (QWidget *w : QApplication::topLevelWidgets())
                          if (w->objectName() == QLatin1String("frmTransfer"))
                              w->hide();
                  }) &&
            trap.step(2, [&] { objTrayIcon->TrayState(true, this, AppInfo::title()); });
    } else {
        trap.step(3, [&] { objTrayIcon->TrayState(false, this, AppInfo::title()); });
    }
}

void frmClient::itmExit_Click()
{
    ErrorTrap trap(QStringLiteral(": frmClient: itmExit_Click"));
    trap.step(1, [&] {
        // While HTTPClient is busy, Exit moves the window to the tray and the transfer goes on.
        // Otherwise close() leads through closeEvent to Form_Unload, which asks the user.
        if (HTTPClient->Busy())
            objTrayIcon->TrayState(true, this, AppInfo::title());
        else
            close();
    });
}

void frmClient::Form_Unload(bool &cancel)
{
    // Asks before quitting and sets cancel when the answer is No. During a transfer there are two
    // questions, otherwise just the second. The transfers are stopped only after both are passed,
    // so a No leaves them running.
    ErrorTrap trap(QStringLiteral(": frmClient: Form_Unload"));
    bool stop = false;
    trap.step(1, [&] {
        // The message box is the last operand, so it appears only when something is being
        // received.
        if ((HTTPClient->Busy() || transferQueue->startedCount() > 0) &&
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
    // Files being received keep what arrived where a later request can finish them.
    trap.step(3,
              [&] {
                  HTTPClient->Cancel();
                  transferQueue->stopAll();
              }) &&
        trap.step(4, [&] { saveWindowPlacement(); }) &&
        trap.step(5, [&] { objTrayIcon->TrayState(false, this, AppInfo::title()); }) &&
        trap.step(6, [&] { ShutDown(); });
}

void frmClient::tlbHTTPClient_ButtonClick(const QString &key)
{
    ErrorTrap trap(QStringLiteral(": frmClient: tlbHTTPClient_ButtonClick"));
    // The keys are the names of the toolbar's buttons, also used by toolbarButton() in
    // ButtonState. An unknown key does nothing.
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
    // The menu and the action that stands for it are switched together, so the title in the menu
    // bar is greyed as well.
    auto menu = [bState](QMenu *m) {
        m->setEnabled(bState);
        m->menuAction()->setEnabled(bState);
    };
    // Each control is a step of its own: one failing control does not stop the others.
    int line = 0;
    // mnuSite itself and the EXIT and CANCEL buttons are not in this list, so they keep their
    // state while the rest is disabled.
    const std::function<void()> steps[] = {
        [&] { cmdCopy->setEnabled(bState); },
        [&] { itmCopy->setEnabled(bState); },
        [&] { itmCopyTree->setEnabled(bState); },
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
    // The step number is the place in the list, from 1 for cmdCopy to 19 for HELP. An entry
    // inserted in the middle renumbers those after it.
    for (const auto &s : steps)
        if (!trap.step(++line, s))
            return;
}

void frmClient::closeEvent(QCloseEvent *event)
{
    bool cancel = false;
    Form_Unload(cancel);
    // Ignoring the event is what keeps the window open.
    if (cancel)
        event->ignore();
    else
        event->accept();
}

void frmClient::changeEvent(QEvent *event)
{
    // By the time this event arrives the new state is set, so isMinimized() in Form_Resize already
    // gives the new answer.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

bool frmClient::event(QEvent *event)
{
    // The base class handles the event first, and its answer is returned unchanged. If
    // keepFrameOnScreen moves the window, that comes back here as another Move event.
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    // A desktop frames a window some time after it is shown; the frame is known when the
    // window moves into it or is activated.
    if (event->type() == QEvent::Move || event->type() == QEvent::WindowActivate)
        keepFrameOnScreen();
    return handled;
}

bool frmClient::isMenuShortcut(const QKeyEvent &key) const
{
    // Every item of the menus, so that a new item's key is never left to the text box (on
    // X11 a line edit takes Ctrl+U, Ctrl+K and more for itself).
    const QKeySequence pressed(key.keyCombination());
    // Looks at the direct items of the three menus, not at submenus. A disabled item is passed
    // over, so its key stays with the text box.
    for (const QMenu *menu : {mnuSite, mnuView, mnuHelp})
        for (const QAction *a : menu->actions())
            if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed)
                return true;
    return false;
}

bool frmClient::eventFilter(QObject *watched, QEvent *event)
{
    // The native window exists only once Qt has created it; until then windowHandle() is null. Its
    // events are handled separately from the controls'.
    if (windowHandle() && watched == static_cast<QObject *>(windowHandle()))
        return maximiseWhenExposed(event);
    // The menus' shortcuts (Ctrl+C Connect, Ctrl+X Cancel) win over the text boxes' own
    // copy and cut, as the menus say; Ctrl+Insert and Shift+Delete still copy and cut.
    if (event->type() == QEvent::ShortcutOverride &&
        (watched == cmbSiteList || watched == txtFilter) &&
        isMenuShortcut(*static_cast<QKeyEvent *>(event))) {
        // Returning true keeps the event from the text box, which would accept it and claim the
        // key. Left unaccepted, it lets Qt go on to the menu's shortcut.
        event->ignore();
        return true;
    }
    // Drag and drop comes before the mouse handling below, which watches the same viewport.
    if (lvwRemoteFiles && watched == lvwRemoteFiles->viewport() && remoteDropEvent(event))
        return true;
    // Each watched control's events; true when one of them is consumed here.
    bool consumed = false;
    if (cmbSiteList && watched == cmbSiteList) {
        // The two text box handlers return nothing, so the event still reaches the box and typing
        // works as usual.
        siteBoxEvent(event);
    } else if (watched == txtFilter) {
        filterBoxEvent(event);
    } else if (lvwRemoteFiles && watched == lvwRemoteFiles) {
        // Keys arrive at the list itself but mouse events at its viewport, so both are watched.
        consumed = remoteListKeyEvent(event);
    } else if (lvwRemoteFiles && watched == lvwRemoteFiles->viewport()) {
        consumed = remoteListMouseEvent(event);
    } else if (dirLocal && watched == dirLocal->viewport()) {
        if (const std::optional<QPoint> at = rightButtonPressAt(event)) {
            // 2 stands for the right button. The press is consumed, so the view does not act on it
            // as well.
            dirLocal_MouseDown(2, *at);
            consumed = true;
        }
    } else if (fileLocal && watched == fileLocal->viewport()) {
        if (const std::optional<QPoint> at = rightButtonPressAt(event)) {
            fileLocal_MouseDown(2, *at);
            consumed = true;
        }
    } else if (fileLocal && watched == fileLocal) {
        consumed = fileListKeyEvent(event);
    }
    return consumed || QMainWindow::eventFilter(watched, event);
}

void frmClient::siteBoxEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        if (isEnterKey(static_cast<QKeyEvent *>(event)->key()))
            m_siteEnterDown = true;
    } else if (type == QEvent::KeyRelease) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Holding a key sends repeated releases; only the real one counts, so a held Enter
        // connects once.
        if (!k->isAutoRepeat()) {
            const bool enter = isEnterKey(k->key());
            // An Enter whose press went to the open list picked an entry, which
            // connected already: only an Enter pressed in the box connects here.
            const bool enterHere = enter && m_siteEnterDown;
            if (enter)
                m_siteEnterDown = false;
            // Enter pressed and released in the box arrives as 13. If the press went to the open
            // list, the flag is false and the release is dropped. Other keys are passed on with
            // Qt's code.
            if (!enter || enterHere)
                cmbSitelist_KeyUp(enter ? 13 : k->key(), int(k->modifiers()));
        }
    } else if (type == QEvent::FocusOut) {
        // A release that goes elsewhere after the focus has left would otherwise leave the flag
        // set for a later, unrelated Enter.
        m_siteEnterDown = false;
    }
}

void frmClient::filterBoxEvent(QEvent *event)
{
    if (event->type() != QEvent::KeyRelease)
        return;
    auto *k = static_cast<QKeyEvent *>(event);
    // Both Enter keys become 13, as in the site box, but here no press is tracked.
    const int code = isEnterKey(k->key()) ? 13 : k->key();
    if (!k->isAutoRepeat())
        txtFilter_KeyUp(code, int(k->modifiers()));
}

bool frmClient::remoteListKeyEvent(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // Enter acts on the selected entries as a double click does.
    auto *k = static_cast<QKeyEvent *>(event);
    // The keypad's Enter carries KeypadModifier, so that bit is ignored. With Ctrl, Shift or Alt
    // the key goes on to the list.
    if (isEnterKey(k->key()) && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        lvwRemoteFiles_DblClick();
        return true;
    }
    return false;
}

bool frmClient::remoteListMouseEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
        // Not consumed, so the list still handles its own resize.
        fitRemoteColumns();
    } else if (type == QEvent::MouseButtonPress) {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::RightButton) {
            lvwRemoteFiles_MouseDown(2, m->globalPosition().toPoint());
            return true;
        }
        // Buttons are passed as 1 for left, 2 for right and 4 for any other. Unlike the right
        // button, these presses also go on to the list, which selects with them.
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
    return false;
}

bool frmClient::fileListKeyEvent(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    // Delete is passed as 46, other keys with Qt's code. The handler sees them all, but only
    // Delete is consumed, so the arrow keys still move through the list.
    fileLocal_KeyDown(k->key() == Qt::Key_Delete ? 46 : k->key(), int(k->modifiers()));
    return k->key() == Qt::Key_Delete;
}
