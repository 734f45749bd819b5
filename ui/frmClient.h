#pragma once

#include "core/Prompt.h"
#include "core/UrlList.h"
#include "net/BatchRun.h"
#include "net/HTTPClient.h"
#include "net/TransferQueue.h"
#include "net/TreeWalk.h"

#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolBar;
class QTreeView;
class AnchoredPane;
class ErrorTrap;
class DriveList;
class DirList;
class FileList;
class RemoteEntryModel;
class RemoteSortModel;
class SoundPlayer;
class PaintPacing;
class frmTransfer;
class pnlStatusBar;

// The main window. Its members are defined in several source files by concern:
// frmClient.cpp (layout, load, resize, unload, dispatch), frmClient_window.cpp (the
// window's size and place, kept between runs), frmClient_site.cpp (site
// request, document events), frmClient_viewer.cpp (page processing, response viewer),
// frmClient_remote.cpp (remote list, filter, navigation), frmClient_local.cpp (local
// files pane), frmClient_batch.cpp (batch download, sound), frmClient_dialogs.cpp and
// frmClient_tray.cpp (dialogs, notification-area icon).
class frmClient final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmClient)

public:
    explicit frmClient(QWidget *parent = nullptr);
    ~frmClient() override;

    // ---- main-window state
    QString CurrentURL;   // the site last requested through the site request
    QString LinkTarget;   // key of the entry being followed
    QString ResponseText; // the last response's text, or the numbered error list
    qint16 DocState = 0;  // 0 none/issued, 1 arriving, 2 ended, 3 cancelled
    bool TransferActive = false;
    // The most directories a tree copy reads (a guard against runaway sites).
    qint64 treeDirectoryLimit = TreeWalk::DefaultMaxDirectories;
    // URL of the page whose text is in ResponseText (after redirects): the base for
    // resolving its links.
    QUrl PageURL;

    // ---- controls
    QComboBox *cmbSiteList = nullptr;
    QPushButton *cmdConnect = nullptr;
    QToolBar *tlbHTTPClient = nullptr;
    DriveList *driveLocal = nullptr;
    DirList *dirLocal = nullptr;
    FileList *fileLocal = nullptr;
    QPushButton *cmdCopy = nullptr;
    QLineEdit *txtFilter = nullptr;
    QPushButton *cmdViewSource = nullptr;
    QTreeView *lvwRemoteFiles = nullptr;
    RemoteEntryModel *remoteEntries = nullptr; // the entries shown by lvwRemoteFiles
    RemoteSortModel *remoteOrder = nullptr;    // those entries in the order shown
    QGroupBox *frameRemote = nullptr;
    std::array<QRadioButton *, 2> rbDisplayOptions{};
    QProgressBar *progressFiles = nullptr;
    pnlStatusBar *pnlStatus = nullptr;
    std::array<QLabel *, 4> lblHeading{}; // 1, 2 and 3 are used
    std::array<QFrame *, 6> linSeperators{};
    ::HTTPClient *HTTPClient = nullptr;
    // Files fetched into the local directory: the batch's and launched ones.
    TransferQueue *transferQueue = nullptr;
    SoundPlayer *MCISound = nullptr;
    // The layout: the client area, and the local and remote panes on either side of the
    // splitter between them. Each places its controls by the design layout.
    AnchoredPane *clientArea = nullptr;
    AnchoredPane *localPane = nullptr;
    AnchoredPane *remotePane = nullptr;
    QSplitter *splitPanes = nullptr;

    // ---- menus
    QMenu *mnuSite = nullptr;
    QAction *itmConnect = nullptr;
    QAction *itmCancel = nullptr;
    QAction *itmCopy = nullptr;
    QAction *itmCopyTree = nullptr;
    QAction *itmAddUrls = nullptr;
    QAction *itmExit = nullptr;
    QMenu *mnuView = nullptr;
    std::array<QAction *, 2> itmViewType{};
    QAction *itmRefresh = nullptr;
    QMenu *mnuOptions = nullptr;
    QAction *itmProxyAddress = nullptr;
    QAction *itmOptions = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *itmAbout = nullptr;
    QMenu *mnuPopup = nullptr;
    QAction *itmMakeDir = nullptr;
    QAction *itmDelDir = nullptr;
    QAction *itmRefreshDir = nullptr;
    QMenu *mnuPopupFile = nullptr;
    QAction *itmDelFiles = nullptr;
    QAction *itmRefreshFiles = nullptr;
    QMenu *mnuIconMenu = nullptr;
    QAction *itmpConnect = nullptr;
    QMenu *mnuPOptions = nullptr;
    QAction *itmpProgOptions = nullptr;
    QAction *itmpProxy = nullptr;
    QAction *itmpAbout = nullptr;
    QAction *itmpExitProg = nullptr;
    QMenu *mnuParsing = nullptr;
    QAction *itmParseAgain = nullptr;

    // The toolbar button with the given key ("EXIT", "CONNECT", ...), or nullptr.
    QAction *toolbarButton(const QString &key) const;

    // ---- frmClient.cpp
    void Form_Load();
    void Form_Activate();
    void Form_Resize();
    void Form_Unload(bool &cancel);
    void itmExit_Click();
    void tlbHTTPClient_ButtonClick(const QString &key);
    void itmConnect_Click();
    void ButtonState(bool bState);
    // True while the window is minimised (or hidden in the notification area).
    bool isMinimisedState() const;

    // ---- frmClient_window.cpp
    // Before the window is shown: its place and size as the settings keep them from the
    // last run, fitted to today's screens.
    void restoreWindowPlacement();
    // Once it is shown: the local pane's width and the maximised state as kept.
    void restoreShownWindow();
    // The window's first expose: maximised as kept (an event of its platform window).
    bool maximiseWhenExposed(QEvent *event);
    // Once the desktop has framed a window restored by restoreWindowPlacement(): the
    // frame's title bar and edges on the screen too, not just the client area.
    void keepFrameOnScreen();
    // Keeps the window's place, size, maximised state and splitter in the settings.
    void saveWindowPlacement();

    // ---- frmClient_dialogs.cpp
    void itmOptions_Click();
    void itmProxyAddress_Click();
    void itmAbout_Click();
    void showOptionsDialog(bool modal);
    void showProxyDialog(bool modal);
    void showAboutBox();

    // ---- frmClient_site.cpp
    void cmbSiteList_Change();
    void cmbSiteList_Click();
    void cmbSitelist_KeyUp(int KeyCode, int Shift);
    void cmdConnect_Click();
    void itmCancel_Click();
    void HTTPClient_DocOutput(const ::HTTPClient::DocumentOutput &doc);
    void HTTPClient_Error(int number, const QString &description);
    void HTTPClient_StateChanged(int state);
    void HTTPClient_ProtocolStateChanged(int state);
    // Waits, letting window events run, until DocState is 2 or 3.
    void waitForDocument();
    // True (and the status says so) when the request just waited for was cancelled by the
    // user before anything arrived: nothing to process, nothing to ask.
    bool cancelledWithNothing();

    // ---- frmClient_viewer.cpp
    // Page processing of ResponseText for the current site, filter and display mode.
    void processPage();
    void cmdViewSource_Click();
    // Puts a text into the response viewer and shows it, not modal.
    void showSource(const QString &text);

    // ---- frmClient_remote.cpp
    void txtFilter_KeyUp(int KeyCode, int Shift);
    void itmParseAgain_Click();
    void rbDisplayOptions_Click(int Index);
    void itmViewType_Click(int Index);
    void itmRefresh_Click();
    void lvwRemoteFiles_MouseDown(int Button, const QPoint &pos);
    void lvwRemoteFiles_DblClick();
    // Fetches one file through the transfer queue, letting window events run until it has
    // ended; true when it is complete (at `stored`, the path it has).
    bool fetchFile(const TransferQueue::Job &job, QString *stored = nullptr);
    // The URL the listed entries' links are resolved against: the page they were found on.
    QUrl listBaseUrl() const;
    // The keys of the listed entries in the order the list shows them.
    QStringList keysInShownOrder() const;
    // "1,234 entries, 56 selected" at the end of the status bar's first panel.
    void updateRemoteCount();
    // The name column's width follows the list's until the user sets it.
    void fitRemoteColumns();

    // ---- frmClient_local.cpp
    void driveLocal_Change();
    void dirLocal_Change();
    void dirLocal_MouseDown(int Button, const QPoint &pos);
    void fileLocal_MouseDown(int Button, const QPoint &pos);
    void fileLocal_DblClick();
    void fileLocal_KeyDown(int KeyCode, int Shift);
    void itmMakeDir_Click();
    void itmDelDir_Click();
    void itmDelFiles_Click();
    void itmRefreshDir_Click();
    void itmRefreshFiles_Click();

    // ---- frmClient_batch.cpp
    // "<< Copy": the selected files. "Copy Tree": the selected files, and each selected
    // directory with everything below it. Each starts a batch run and returns; the window
    // follows the run until its report.
    void cmdCopy_Click();
    void itmCopyTree_Click();
    void PlaySound();
    // The options' proxy, time-out, download limit, simultaneous transfers and retries to the
    // HTTP client, the engine, the transfer queue and a running batch: at start-up and
    // whenever a dialog applies them.
    void applyTransferSettings();
    // Cancels the files running now (and those waiting to be tried again); a batch goes on
    // with the next ones.
    void cancelRunningTransfers();
    // The batch running now, nullptr when none.
    BatchRun *batchRun() const { return m_batch; }
    // The transfer window (loaded when it is not), following the running batch.
    frmTransfer *transferWindow();

    // ---- frmClient_urls.cpp
    // Site > "Add URLs...": the box for text holding URLs.
    void itmAddUrls_Click();
    // Every http(s) URL of the text (ranges expanded) as an entry of the remote list, as if a
    // page had listed it; the new entries are selected. Returns how many were added and the
    // lines that gave none.
    struct AddedUrls {
        int added = 0;
        QList<UrlList::Skipped> skipped;
    };
    AddedUrls addUrlEntries(const QString &text);
    // The site typed names a file of that type, not a page: asks whether to copy it into the
    // local directory and, if so, copies it by "<< Copy" once the site request has ended.
    void offerFileCopy(const QUrl &url, const QByteArray &type);

    // ---- frmClient_tray.cpp
    // A notification from the icon in the notification area (mouse message code).
    void Form_MouseMove(int code);
    void itmpConnect_Click();
    void itmpProgOptions_Click();
    void itmpProxy_Click();
    void itmpAbout_Click();
    void itmpExitProg_Click();

signals:
    // A batch has ended (after its report), or ended early.
    void batchEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createMenus();
    void createToolbar();
    // createControls() by part, in creation order: the site box, the Connect button and the
    // toolbar; the lines around them; the splitter with the local pane; the remote pane's
    // buttons and filter, its list, its display options and bar; the status bar.
    void createSiteBar();
    void createEtchedStrip();
    void createPanes();
    void createRemoteControls();
    void createRemoteList();
    void createRemoteDisplay();
    void createStatusBar();
    // createMenus() by part.
    void createMenuBar();
    void createPopupMenus();
    void connectMenus();
    // cmdConnect_Click() by stage. A site whose scheme cannot be requested is refused with a
    // message (true). The request runs its steps (4 to 17) under the handler's own trap, so
    // that a failure still names the handler and its step.
    bool refuseUnsupportedScheme();
    void requestSite(ErrorTrap &trap);
    // The address as requested (a scheme added) in the site box, a typed login remembered.
    void completeSiteAddress(const std::optional<Prompt::Login> &login);
    // The page listed, a file offered for copying, or the errors offered for viewing.
    void showSiteResult();
    // Per-concern wiring, each in its concern's file.
    void createLocalPane(AnchoredPane *pane);
    void connectSiteHandlers();
    void connectRemoteHandlers();
    void connectLocalHandlers();
    void connectTrayHandlers();
    // The batch: what is copied, how, and how the window follows it.
    QList<BatchRun::Item> batchItems(bool tree) const;
    BatchRun::Settings batchSettings() const;
    void startBatch(bool tree);
    void allowOptionsDuringBatch();
    void transferWindowCancelled();
    void batchFileStarted(quint64 id, const QString &name);
    void batchFileEnded(quint64 id, const TransferQueue::Result &result);
    void batchLogFailed(const QString &reason);
    void showBatchCounter(const BatchRun::Snapshot &s);
    void showBatchProgress(const BatchRun::Snapshot &s);
    void endBatch(const BatchRun::Summary &summary);
    // The end state of every batch, also one left by Abort.
    void leaveBatch();
    // Links or text dropped on the remote list; true when the event was one of those.
    bool remoteDropEvent(QEvent *event);
    // eventFilter() by watched control; the ones with an answer return true when they
    // consumed the event.
    void siteBoxEvent(QEvent *event);
    void filterBoxEvent(QEvent *event);
    bool remoteListKeyEvent(QEvent *event);
    bool remoteListMouseEvent(QEvent *event);
    bool fileListKeyEvent(QEvent *event);
    // True for a key that is the shortcut of an enabled menu item.
    bool isMenuShortcut(const QKeyEvent &key) const;

    BatchRun *m_batch = nullptr;
    bool m_batchTree = false;
    qint64 m_barShows = -1;               // the ended files the main bar and the counter show
    TransferQueue::JobId m_captioned = 0; // the file the transfer window's "Copying" names
    std::unique_ptr<PaintPacing> m_pacing;
    QHash<QString, QAction *> m_toolbarButtons;
    bool m_inTrayNotification = false;
    bool m_fittingColumns = false;    // the window, not the user, sets the column widths
    bool m_nameColumnByUser = false;  // the user has set the name column's width
    int m_storedLocalPane = -1;       // the local pane's width kept from the last run
    bool m_storedMaximized = false;   // the window was maximised at the end of the last run
    bool m_placementRestored = false; // the window was put where the last run left it
    bool m_siteEnterDown = false;     // Enter is held in the site box (not a list choice)
};

// The one main window of the running program (nullptr before its creation).
frmClient *mainWindow();
