/*
 * Runs the viewer's main window: it builds the menus, bars and views, turns commands into changes
 * of zoom, rotation, frame size or recording, and shows what the live link receives. The link
 * reports through the callbacks of MakeLinkCallbacks, several of which queue a call to the frame's
 * thread; there a new picture is taken from the intake, repainted in the active view and followed
 * by a refresh of the commands. Status handling starts once Create has set m_bCreated, and
 * OnDestroy sets m_bDestroying first so that handlers reached during the teardown can return
 * early. Zoom, rotation and window place are kept per device, stored when a device leaves the view
 * and applied when another is named.
 */
#include "viewer/MainFrame.h"

#include <algorithm>
#include <cerrno>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHostInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "stream/link/LiveLink.h"
#include "transport/Transport.h"
#include "viewer/ClipboardShare.h"
#include "viewer/FrameMessage.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/IconStatusBar.h"
#include "viewer/IntakeTrace.h"
#include "viewer/MainViewWnd.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/SnapshotOutput.h"
#include "viewer/StrangerBar.h"
#include "viewer/Strings.h"
#include "viewer/TrueColorToolBar.h"
#include "viewer/ViewLayout.h"

namespace {

// Menu 128; 0 is a separator.
constexpr int kFileMenu[] = {
    ID_CONNECT_TO_DEVICE,
    ID_DISCONNECT_DEVICE,
    0,
    ID_START_ANIMATION_RECORD,
    ID_END_ANIMATION_RECORD,
    ID_START_VIDEO_RECORD,
    ID_STOP_VIDEO_RECORD,
    0,
    ID_COPY_TO_CLIPBOARD,
    ID_QUICK_CAPTURE,
    ID_SAVE_IMAGE_AS,
    0,
    ID_APP_EXIT,
};
// CreateMenus looks each id up with m_commands.at(), which throws for a missing one, so an id
// added here needs an AddCommand call that runs earlier.
constexpr int kViewMenu[] = {
    ID_ORIGINAL_SIZE,
    ID_ZOOM_IN,
    ID_ZOOM_OUT,
    ID_FIT_TO_WINDOW,
    ID_SMOOTH_SCALING,
    0,
    ID_FULL_SCREEN,
    ID_AUTO_SIZE,
    ID_ALWAYS_ON_TOP,
    0,
    ID_ROTATE_CW,
    ID_ROTATE_CCW,
    0,
    ID_KEYBOARD_CAPTURE,
};
constexpr int kHelpMenu[] = {ID_KEYBOARD_SHORTCUTS, ID_APP_ABOUT};

// Toolbar 128, in button order; 0 is a separator.
constexpr int kToolBar[] = {
    ID_CONNECT_TO_DEVICE,
    ID_DISCONNECT_DEVICE,
    0,
    ID_ZOOM_IN,
    ID_ZOOM_OUT,
    ID_ORIGINAL_SIZE,
    0,
    ID_COPY_TO_CLIPBOARD,
    ID_QUICK_CAPTURE,
    ID_SAVE_IMAGE_AS,
    0,
    ID_START_ANIMATION_RECORD,
    ID_END_ANIMATION_RECORD,
};

// Accelerator table 128.
struct Accelerator {
    int commandId;
    QList<QKeySequence> keys;
};

// One entry per command, since CreateCommands makes one action from each and names it after the
// id. Return and Enter are different keys to Qt (Enter is usually the keypad's), so full screen
// lists both.
QList<Accelerator> Accelerators() {
    return {
        {ID_COPY_TO_CLIPBOARD, {QKeySequence(Qt::CTRL | Qt::Key_C)}},
        {ID_QUICK_CAPTURE, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {ID_FULL_SCREEN,
         {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter),
          QKeySequence(Qt::Key_F11)}},
        // The zoom keys of desktop programs ("Ctrl+=" is Ctrl++ without Shift).
        {ID_ZOOM_IN,
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
        {ID_ZOOM_OUT, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {ID_ORIGINAL_SIZE, {QKeySequence(Qt::CTRL | Qt::Key_0)}},
    };
}

}  // namespace

// The lambdas capture nothing and get the frame back through their user argument. The constructor
// calls this from its initializer list, when the frame is not yet complete, so the pointer may
// only be stored here and not used.
LiveLinkCallbacks CMainFrame::MakeLinkCallbacks(CMainFrame* frame) {
    LiveLinkCallbacks callbacks;
    callbacks.pUser = frame;
    callbacks.pfnStateChanged = [](void* user, const LinkStatus&) {
        // Under the link's state lock: at once on the UI thread (the frame
        // reads the status without that lock), else queued.
        auto* self = static_cast<CMainFrame*>(user);
        QMetaObject::invokeMethod(
            self, [self] { self->OnConnectionStateChanged(); }, Qt::AutoConnection);
    };
    callbacks.pfnClipboardText = [](void* user, const std::string& text) {
        auto* self = static_cast<CMainFrame*>(user);
        // The share object is made in the constructor's body, after the link that holds this
        // callback, hence the null test. The text is handed over at once, on the thread that
        // reports it.
        if (self->m_pClipShare != nullptr) {
            self->m_pClipShare->OnDeviceText(text);
        }
    };
    callbacks.pfnPictureReady = [](void* user) {
        auto* self = static_cast<CMainFrame*>(user);
        // Queued whatever the calling thread is, so taking the picture and repainting happen on
        // the frame's thread after this callback has returned.
        QMetaObject::invokeMethod(
            self, [self] { self->OnPictureReady(); }, Qt::QueuedConnection);
    };
    callbacks.pfnAutoSize = [](void* user) {
        auto* self = static_cast<CMainFrame*>(user);
        QMetaObject::invokeMethod(
            self, [self] { self->OnAutoSizeRequest(); }, Qt::QueuedConnection);
    };
    callbacks.pfnConnectionEnded = [](void* user, std::uint32_t id, EndCause) {
        // postEvent may be called from any thread and takes ownership of the event. It comes out
        // in OnFrameMessage, which passes the id back to the link's OnConnectionEnded.
        QCoreApplication::postEvent(static_cast<CMainFrame*>(user), new CConnectionEndedEvent(id));
    };
    callbacks.pfnInputFlow = [](void* user, InputFlow flow) {
        auto* self = static_cast<CMainFrame*>(user);
        const bool heldBack = flow == InputFlow::kHeldBack;
        QMetaObject::invokeMethod(
            self, [self, heldBack] { self->OnInputFlow(heldBack); }, Qt::QueuedConnection);
    };
    callbacks.pfnStrangerWaiting = [](void* user, std::uint32_t id, const char* address,
                                      HeldReason reason) {
        auto* self = static_cast<CMainFrame*>(user);
        // Turned into a QString before queuing, so the later call does not depend on the char
        // pointer still being valid.
        const QString text = QString::fromLatin1(address);
        const bool otherComputer = reason == HeldReason::kOtherComputer;
        QMetaObject::invokeMethod(
            self,
            [self, id, text, otherComputer] { self->OnStrangerWaiting(id, text, otherComputer); },
            Qt::QueuedConnection);
    };
    callbacks.pfnDeviceTrusted = [](void* user, const char* address) {
        auto* self = static_cast<CMainFrame*>(user);
        if (self->m_pSettings != nullptr) {
            self->m_pSettings->AddTrustedDevice(address);
        }
    };
    callbacks.pfnListenFailed = [](void* user, int) {
        auto* self = static_cast<CMainFrame*>(user);
        QMetaObject::invokeMethod(
            self, [self] { self->OnLinkStatusChanged(); }, Qt::QueuedConnection);
    };
    // This callback and the next run before they return to the link, unlike the queued ones: the
    // device's view is stored and full screen left while the link is still at this step of its
    // disconnect.
    callbacks.pfnLeaveView = [](void* user) {
        static_cast<CMainFrame*>(user)->OnDisconnectLeaveView();
    };
    callbacks.pfnPictureDiscarded = [](void* user) {
        static_cast<CMainFrame*>(user)->OnDisconnectPictureDiscarded();
    };
    return callbacks;
}

namespace {

// Agents from this computer only when the user turned the others off.
constexpr char kLoopbackOnly[] = "127.0.0.1";
// How often a listener that could not open is tried again.
constexpr std::uint32_t kListenRetryMs = 5000;

// Settings may be null. The link then starts with no trusted devices and no last device, and the
// bind address keeps its default.
LiveLinkOptions LinkOptions(const MainFrameOptions& options, const SettingsStore* settings) {
    LiveLinkOptions link;
    link.nListenPort = options.nListenPort;
    link.bHoldStrangers = true;
    link.dwListenRetryMs = kListenRetryMs;
    link.bWaitForDevice = true;
    if (settings != nullptr) {
        link.trustedDevices = settings->TrustedDevices();
        const LastDevice& last = settings->GetLastDevice();
        link.lastDevice = KnownDevice{last.name, last.address, last.nWidth, last.nHeight};
        if (!settings->AcceptsOtherComputers()) {
            link.strBindAddress = kLoopbackOnly;
        }
    }
    return link;
}

}  // namespace

CMainFrame::CMainFrame(SettingsStore* settings, QWidget* parent)
    : CMainFrame(settings, MainFrameOptions{}, parent) {}

// Makes what must exist before Create: the full-screen window, the link and the clipboard share.
// The frame's own content and the listener wait for Create.
CMainFrame::CMainFrame(SettingsStore* settings, const MainFrameOptions& options, QWidget* parent)
    : QMainWindow(parent),
      m_wndFullScreen(std::make_unique<CFullScreenViewWnd>(settings)),
      m_pSettings(settings),
      m_pLink(std::make_unique<CLiveLink>(
          LinkOptions(options, settings), MakeLinkCallbacks(this),
          TraceSink{&ViewerIntakeTrace, nullptr, &ViewerIntakeTraceEnabled})),
      m_rapiLink(options.strRemoteApiLibrary) {
    // Done well before Create opens the listener, because event() recognises frame messages by
    // their registered event type.
    CFrameMessageEvent::RegisterTypes();
    m_pClipShare = std::make_unique<CClipboardShare>(m_pLink.get());
    // Without a settings store the clipboard is shared.
    m_pClipShare->SetEnabled(settings == nullptr || settings->ShareClipboard());
    setObjectName(QStringLiteral("CMainFrame"));
    // No toolbar menu on right-clicks; the view has its own popup.
    setContextMenuPolicy(Qt::NoContextMenu);
}

// Skipped when Create was not called or failed, so OnDestroy can count on the bars, the view and
// the commands being there.
CMainFrame::~CMainFrame() {
    if (m_bCreated) {
        OnDestroy();
    }
}

// A second call builds nothing and returns true. After a failure m_bCreated stays false, which
// also keeps the destructor from running OnDestroy.
bool CMainFrame::Create() {
    if (m_bCreated) {
        return true;
    }
    if (OnCreate() != 0) {
        return false;
    }
    // Set before the two calls below: OnLinkStatusChanged returns at once while this is false, so
    // the call that OpenListener made from within OnCreate had no effect on the title or the link
    // pane.
    m_bCreated = true;
    UpdateCommandUI();
    OnLinkStatusChanged();
    return true;
}

// ---------------------------------------------------------------------------
// Creation and destruction

int CMainFrame::OnCreate() {
    // The commands come first because the menus and the toolbar are filled from m_commands.
    CreateCommands();
    CreateMenus();

    m_wndView = new CMainViewWnd(m_pSettings, this);
    setCentralWidget(m_wndView);
    m_wndView->SetNotifyTarget(this);
    if (CQuickCapturePage* page = m_wndView->Page()) {
        connect(page, &CQuickCapturePage::AcceptOtherComputersChanged, this,
                &CMainFrame::OnAcceptOtherComputersChanged);
        connect(page, &CQuickCapturePage::ShareClipboardChanged, this,
                [this](bool share) { m_pClipShare->SetEnabled(share); });
    }
    // Keyboard focus given to the frame goes to the main view.
    setFocusProxy(m_wndView);
    m_wndView->setFocus();

    const bool toolBar = CreateToolBar();
    const bool statusBar = CreateStatusBar();
    CreateStrangerBar();
    if (!toolBar || !statusBar) {
        return -1;
    }
    m_wndToolBar->SetTrueColorImages(kButtonSize, IDB_TOOLBAR_NORMAL, IDB_TOOLBAR_HOT,
                                     IDB_TOOLBAR_DISABLED);
    // Settles the minimum width before the first resize, which Qt bounds by it.
    KeepBarsWhole();

    ResizeFrame(kInitialSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centred by the size without decorations, which are not known yet: a frame 800 wide in an
        // area 1920 wide from x 0 goes to x 560. FitInitialOuterSize centres it again once the
        // window manager has framed it.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }

    setWindowTitle(LoadString(IDR_MAINFRAME));
    m_bRemoteApiLoaded = LoadRemoteApi();
    // Opened after the views and bars exist, as a device that connects is shown in them through
    // the callbacks.
    OpenListener();
    ResumeDeviceLink();
    return 0;
}

// Takes everything down in a fixed order: the recording ends, the last device is noted while the
// link still knows it, then the link and its listener stop, and the remote API and frame buffers
// go last.
void CMainFrame::OnDestroy() {
    // Must come first. With it set, LeaveFullScreen does not show the frame again, no idle page is
    // fitted and the title and link pane stay as they are.
    m_bDestroying = true;
    EndVideoRecording(VideoEnd::kClosing);
    // The device shown or waited for is the one the next run expects back
    // (its agent keeps trying); one the user disconnected is not.
    KnownDevice device;
    // Read before DisconnectDevice below, since the test needs the state as it was when the window
    // closed.
    const LinkState state = m_pLink->GetStatus().state;
    if (m_pSettings != nullptr &&
        (state == LinkState::kConnected || state == LinkState::kWaitingForDevice) &&
        m_pLink->GetDeviceIdentity(&device)) {
        m_pSettings->SetLastDevice(
            LastDevice{device.name, device.address, device.nWidth, device.nHeight});
    }
    StopKeepingLink();
    DisconnectDevice();
    CloseListener();
    // An agent that connected before the current one may still be connected;
    // its service thread must not outlive the frame.
    m_pLink->CloseAll();
    if (m_bRemoteApiLoaded) {
        ReleaseRemoteApi();
        m_bRemoteApiLoaded = false;
    }
    FreeFrameBuffers();
}

// Makes the single QAction of a command, which menu and toolbar share, so one setEnabled changes
// both. The frame is its parent and deletes it. A null handler leaves the connecting to the
// caller; a second call for the same id would replace the entry in m_commands while the older
// action lives on.
QAction* CMainFrame::AddCommand(int commandId, Handler handler) {
    auto* action = new QAction(MenuItemText(commandId), this);
    action->setObjectName(QStringLiteral("command%1").arg(commandId));
    action->setData(commandId);
    action->setStatusTip(CommandStatusTip(commandId));
    const QString toolTip = CommandToolTip(commandId);
    if (!toolTip.isEmpty()) {
        action->setToolTip(toolTip);
    }
    action->setIconVisibleInMenu(false);
    if (IsCommandCheckable(commandId)) {
        action->setCheckable(true);
    }
    if (handler) {
        // The lambda drops the checked flag that triggered carries. OnAutoSize and OnAlwaysOnTop
        // need that flag, so CreateCommands connects them itself.
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
    m_commands[commandId] = action;
    return action;
}

void CMainFrame::CreateCommands() {
    AddCommand(ID_CONNECT_TO_DEVICE, &CMainFrame::OnConnectToDevice);
    AddCommand(ID_DISCONNECT_DEVICE, &CMainFrame::OnDisconnectCommand);
    AddCommand(ID_START_ANIMATION_RECORD, &CMainFrame::OnStartAnimationRecord);
    AddCommand(ID_END_ANIMATION_RECORD, &CMainFrame::OnEndAnimationRecord);
    AddCommand(ID_COPY_TO_CLIPBOARD, &CMainFrame::OnCopyToClipboard);
    AddCommand(ID_QUICK_CAPTURE, &CMainFrame::OnQuickCapture);
    AddCommand(ID_SAVE_IMAGE_AS, &CMainFrame::OnSaveImageAs);
    AddCommand(ID_ORIGINAL_SIZE, &CMainFrame::OnOriginalSize);
    AddCommand(ID_ZOOM_IN, &CMainFrame::OnZoomIn);
    AddCommand(ID_ZOOM_OUT, &CMainFrame::OnZoomOut);
    AddCommand(ID_FULL_SCREEN, &CMainFrame::ToggleFullScreen);
    AddCommand(ID_ROTATE_CW, &CMainFrame::OnRotateCW);
    AddCommand(ID_ROTATE_CCW, &CMainFrame::OnRotateCCW);
    AddCommand(ID_GIF_OPTIONS, &CMainFrame::OnGifOptions);
    AddCommand(ID_ANIMATION_WORKSHOP, &CMainFrame::OnAnimationWorkshop);
    AddCommand(ID_PREFERENCES, &CMainFrame::OnPreferences);
    // About belongs to the application object, which connects to it.
    AddCommand(ID_APP_ABOUT, nullptr);
    connect(AddCommand(ID_APP_EXIT, nullptr), &QAction::triggered, this, &QWidget::close);
    connect(AddCommand(ID_AUTO_SIZE, nullptr), &QAction::triggered, this,
            [this](bool checked) { OnAutoSize(checked); });
    connect(AddCommand(ID_ALWAYS_ON_TOP, nullptr), &QAction::triggered, this,
            [this](bool checked) { OnAlwaysOnTop(checked); });
    CreateInputCommands();
    CreateVideoCommands();

    // The accelerators are their own actions, always enabled, as a key that
    // completes one is consumed whether or not its command may run now.
    for (const Accelerator& accelerator : Accelerators()) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("accelerator%1").arg(accelerator.commandId));
        action->setShortcuts(accelerator.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = accelerator.commandId;
        // Goes through ExecuteCommand, which refreshes the state and does nothing for a disabled
        // command, because the accelerator action itself stays enabled.
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        addAction(action);
        // A window shortcut works in the window that holds its action. The frame is hidden during
        // full screen, so without this line Alt+Return or F11 could not lead back.
        m_wndFullScreen->addAction(action);
    }
}

void CMainFrame::CreateMenus() {
    const struct {
        const char* title;
        const int* items;
        std::size_t count;
    } menus[] = {
        {texts::kMenuFile, kFileMenu, std::size(kFileMenu)},
        {texts::kMenuView, kViewMenu, std::size(kViewMenu)},
        {texts::kMenuHelp, kHelpMenu, std::size(kHelpMenu)},
    };
    for (const auto& menu : menus) {
        QMenu* popup = menuBar()->addMenu(Translated(menu.title));
        // Some of the state behind the commands can change without a refresh, so it is read again
        // just before the user sees the items.
        connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        for (std::size_t i = 0; i < menu.count; ++i) {
            if (menu.items[i] == 0) {
                popup->addSeparator();
            } else {
                popup->addAction(m_commands.at(menu.items[i]));
            }
        }
        // The tables are told apart by address, which is unique to each array. The extra items go
        // after the table's own ones.
        if (menu.items == kFileMenu) {
            AddSendFilesItem(popup);
        }
        if (menu.items == kViewMenu) {
            AddSendKeysMenu(popup);
        }
    }
    AddCaptureMenus();
}

bool CMainFrame::CreateToolBar() {
    m_wndToolBar = new CTrueColorToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("toolbar%1").arg(AFX_IDW_TOOLBAR));
    m_wndToolBar->setMovable(false);
    m_wndToolBar->setFloatable(false);
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_wndToolBar->setIconSize(QSize(kButtonSize, kButtonSize));
    for (int id : kToolBar) {
        if (id == 0) {
            m_wndToolBar->addSeparator();
        } else {
            m_wndToolBar->addAction(m_commands.at(id));
        }
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    return true;
}

// Wraps the question bar in a toolbar at the bottom, so that the main window lays it out and
// OnStrangerRowsChanged can show or hide the whole strip. It starts hidden, as there is no
// question yet.
void CMainFrame::CreateStrangerBar() {
    m_pStrangerBar = new CStrangerBar(this);
    m_pStrangerStrip = new QToolBar(this);
    m_pStrangerStrip->setObjectName(QStringLiteral("strangerStrip"));
    m_pStrangerStrip->setMovable(false);
    m_pStrangerStrip->setFloatable(false);
    m_pStrangerStrip->setFocusPolicy(Qt::NoFocus);
    m_pStrangerStrip->toggleViewAction()->setVisible(false);
    m_pStrangerStrip->addWidget(m_pStrangerBar);
    addToolBar(Qt::BottomToolBarArea, m_pStrangerStrip);
    m_pStrangerStrip->hide();
    connect(m_pStrangerBar, &CStrangerBar::Answered, this, &CMainFrame::OnStrangerAnswered);
    connect(m_pStrangerBar, &CStrangerBar::RowsChanged, this, &CMainFrame::OnStrangerRowsChanged);
}

bool CMainFrame::CreateStatusBar() {
    m_wndStatusBar = new CIconStatusBar(this);
    m_wndStatusBar->setObjectName(QStringLiteral("statusbar%1").arg(AFX_IDW_STATUS_BAR));
    m_wndStatusBar->SetState(GetConnectionState());
    setStatusBar(m_wndStatusBar);
    // "Saved <file>" of a quick capture is read whole in the message pane.
    const QFontMetrics metrics = m_wndStatusBar->fontMetrics();
    QString saved;
    CaptureSettings named{};
    // Builds the message for each of the four image formats with a sample time made mostly of 8s,
    // a wide digit in many fonts, and keeps the widest as measured in the bar's own font.
    // Character counts would not do, since letters differ in width.
    for (const std::int32_t format :
         {kImageFormatJpeg, kImageFormatBitmap, kImageFormatGif, kImageFormatPng}) {
        named.ImageFormat = format;
        const QString text =
            Translated(texts::kCaptureSaved)
                .arg(QuickCaptureFileName(named,
                                          QDateTime(QDate(2888, 12, 28), QTime(20, 58, 58, 880))));
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(saved)) {
            saved = text;
        }
    }
    m_wndStatusBar->SetMessageReserve(saved);
    connect(m_wndStatusBar, &CIconStatusBar::FieldsChanged, this, &CMainFrame::KeepBarsWhole);
    return true;
}

// ---------------------------------------------------------------------------
// Commands

QAction* CMainFrame::FindCommand(int commandId) {
    const auto found = m_commands.find(commandId);
    return found == m_commands.end() ? nullptr : found->second;
}

// Gathers in one snapshot what IsCommandEnabled and IsCommandChecked decide from. A command that
// depends on something new needs a field filled in here.
CommandState CMainFrame::GetCommandState() const {
    CommandState state;
    state.bImageValid = IsImageValid();
    state.dwConnectionState = GetConnectionState();
    state.bRecording = m_bRecording;
    state.nRecordedFrames = RecordedFrameCount();
    state.bAutoSize = m_bAutoSize;
    state.bAlwaysOnTop = m_bAlwaysOnTop;
    state.bDeploying = IsDeploying();
    state.bFitToWindow = m_view.FitToWindow();
    state.bSmoothScaling = m_bSmoothScaling;
    state.bKeyboardCapture = m_bKeyboardCapture;
    // The start-up wait for the last device counts as waiting too, even while the link's own state
    // says something else.
    state.bWaitingForDevice =
        m_pLink->GetStatus().state == LinkState::kWaitingForDevice || m_bResumingLink;
    state.bVideoRecording = IsVideoRecording();
    return state;
}

// To be called after a change to anything GetCommandState reads. setChecked emits toggled but not
// triggered, so putting a check mark right here does not run OnAutoSize or OnAlwaysOnTop again.
void CMainFrame::UpdateCommandUI() {
    UpdateKeyboardPane();
    const CommandState state = GetCommandState();
    for (const auto& [id, action] : m_commands) {
        action->setEnabled(IsCommandEnabled(id, state));
        if (action->isCheckable()) {
            action->setChecked(IsCommandChecked(id, state));
        }
    }
}

// Returns false for an unknown id and for a command that may not run now. The refresh comes first
// because the enabled flags may be out of date. For a checkable command, trigger also flips the
// check mark and passes the new value on.
bool CMainFrame::ExecuteCommand(int commandId) {
    QAction* action = FindCommand(commandId);
    if (!action) {
        return false;
    }
    UpdateCommandUI();
    if (!action->isEnabled()) {
        return false;
    }
    action->trigger();
    return true;
}

void CMainFrame::OnZoomIn() {
    // A false result from ZoomIn means the zoom did not change, so view and frame are left alone.
    // Otherwise the view gets the new zoom first and AutoSize then fits the frame to the same
    // value.
    if (!IsImageValid() || !m_view.ZoomIn()) {
        return;
    }
    ApplyScaleMode();
    GetActiveView()->SetZoom(m_view.Zoom());
    AutoSize();
}

void CMainFrame::OnZoomOut() {
    if (!IsImageValid() || !m_view.ZoomOut()) {
        return;
    }
    ApplyScaleMode();
    GetActiveView()->SetZoom(m_view.Zoom());
    AutoSize();
}

// Unlike the two zoom steps this does not ask whether the zoom changed, so it also refits the
// frame when the picture already has its original size.
void CMainFrame::OnOriginalSize() {
    if (!IsImageValid()) {
        return;
    }
    m_view.OriginalSize();
    ApplyScaleMode();
    GetActiveView()->SetZoom(m_view.Zoom());
    AutoSize();
}

void CMainFrame::OnRotateCW() {
    if (!IsImageValid()) {
        return;
    }
    // The intake turns its display image, and RefreshView then hands over the whole picture, since
    // a turn changes more than the rectangles last received.
    Intake().RotateCW();
    RefreshView();
}

void CMainFrame::OnRotateCCW() {
    if (!IsImageValid()) {
        return;
    }
    Intake().RotateCCW();
    RefreshView();
}

// Switching it on fits the frame at once; switching it off leaves the frame at its present size.
// OnSizing switches it off as well when the user resizes the window.
void CMainFrame::OnAutoSize(bool checked) {
    m_bAutoSize = checked;
    UpdateCommandUI();
    if (checked) {
        AutoSize();
    }
}

void CMainFrame::OnAlwaysOnTop(bool checked) {
    m_bAlwaysOnTop = checked;
    // Read before setWindowFlag, which hides the window; asked afterwards, isVisible would say
    // false and the frame would stay hidden.
    const bool visible = isVisible();
    // Changing the hint re-creates the native window, which hides it.
    setWindowFlag(Qt::WindowStaysOnTopHint, checked);
    if (visible) {
        show();
    }
    UpdateCommandUI();
}

// Reached from resizeEvent when the user resizes the frame. Left on, automatic sizing would undo
// the chosen size at the next fit.
void CMainFrame::OnSizing() {
    m_bAutoSize = false;
    UpdateCommandUI();
}

// ---------------------------------------------------------------------------
// Sizing

void CMainFrame::ResizeFrame(QSize size) {
    // The size is noted before resize is called, so that resizeEvent can tell the frame's own
    // change from the user's. Code that resizes the frame should come through here, or its change
    // may be taken for the user's and switch automatic sizing off.
    m_resizeOrigin.Requested(size);
    resize(size);
}

void CMainFrame::SyncHiddenLayout() {
    // A hidden window lays out its bars and view only when shown; the
    // arithmetic below needs the view's size now.
    if (!isVisible() && layout()) {
        // activate does nothing for a layout that counts as up to date, so it is invalidated
        // first.
        layout()->invalidate();
        layout()->activate();
    }
}

// Works out the room the received picture needs at its rotation and zoom, and leaves the limits
// and the resize itself to FitViewClient. Without a picture the received size is 0 by 0;
// FitViewClient ignores a width or height that is not positive.
void CMainFrame::AutoSize() {
    // A picture fitted to the window takes the window's size, not the other
    // way round.
    if (!m_bAutoSize || isMaximized() || m_view.FitToWindow()) {
        return;
    }
    const QSize needed =
        AutoSizeNeeded(GetReceivedSize(), Intake().GetDisplayRotation(), m_view.Zoom());
    FitViewClient(needed.width(), needed.height());
}

// With no screen the result is an empty rectangle, for which isValid is false. The callers test
// that before using it.
QRect CMainFrame::WorkArea() const {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Resizes the frame so that the view's client area gets the wanted size, as far as the work area
// and the minimum size allow. It measures what the bars take now, so the layout must be current
// before ClientSize is read.
void CMainFrame::FitViewClient(int width, int height) {
    if (!m_wndView || width <= 0 || height <= 0) {
        return;
    }
    SyncHiddenLayout();
    const QSize client = m_wndView->ClientSize();
    QSize needed(width, height);
    const QRect area = WorkArea();
    // The window manager's decorations count against the work area too.
    const QSize decorations = frameGeometry().size() - size();
    if (area.isValid()) {
        // What is left for the view after decorations and bars. With an area of 1920 by 1040,
        // decorations of 10 by 40 and a frame of 800 by 600 around a client of 780 by 500, the
        // bars take 20 by 100 and the view may have 1890 by 900.
        const QSize maxClient = area.size() - decorations - (size() - client);
        needed = BoundedViewClient(
            needed, maxClient.expandedTo(QSize(1, 1)),
            m_wndView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_wndView));
    }
    // A picture smaller than at the last fit (zoom out, a smaller screen
    // after a huge one) takes the frame back down with it.
    const bool shrink = m_lastNeeded.isValid() && (needed.width() < m_lastNeeded.width() ||
                                                   needed.height() < m_lastNeeded.height());
    // Kept even when no resize follows, so the next call compares need with need and not with the
    // frame: 400 by 300 after 800 by 600 is a shrink. With no earlier need stored, shrink is
    // false.
    m_lastNeeded = needed;
    const std::optional<QSize> frame = FitViewClientSize(size(), client, needed, shrink);
    if (!frame) {
        return;
    }
    // Raised to the minimum here instead of leaving it to Qt, so that the size ResizeFrame notes
    // is the one resize really applies.
    const QSize target = frame->expandedTo(minimumSizeHint()).expandedTo(minimumSize());
    if (target == size()) {
        return;
    }
    ResizeFrame(target);
    KeepInsideWorkArea(target + decorations);
    SyncHiddenLayout();
}

// Takes the outer size from the caller, because frameGeometry may not yet show a resize that was
// only just asked for. A hidden frame is not moved.
void CMainFrame::KeepInsideWorkArea(QSize outerSize) {
    const QRect area = WorkArea();
    if (!area.isValid() || !isVisible()) {
        return;
    }
    // A frame grown past the work area's edge comes back inside it.
    const QRect outer(frameGeometry().topLeft(), outerSize);
    // QRect::right is left + width - 1, hence the + 1. In an area from 0 to 1919, a frame 800 wide
    // at x 1500 moves to 1920 - 800 = 1120. One 2000 wide would get -80, which max raises to 0, so
    // an oversized frame keeps its top left corner in view.
    const QPoint inside(
        std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())),
        std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
    if (inside != outer.topLeft()) {
        move(inside);
    }
}

// Makes the wider of the toolbar and the status bar the frame's minimum width, but no more than
// the work area can hold. The status bar's FieldsChanged signal runs it again; when the width is
// unchanged it returns without touching the layout.
void CMainFrame::KeepBarsWhole() {
    if (!m_wndToolBar || !m_wndStatusBar || m_bDestroying) {
        return;
    }
    int whole = std::max(m_wndToolBar->sizeHint().width(), m_wndStatusBar->WholeWidth());
    const QRect area = WorkArea();
    const int decorations = frameGeometry().width() - width();
    if (area.isValid()) {
        whole = std::min(whole, area.width() - decorations);
    }
    if (whole == minimumWidth()) {
        return;
    }
    const Qt::WindowStates special = Qt::WindowMaximized | Qt::WindowFullScreen;
    // A maximized or full-screen window keeps its size, and only the minimum is changed for it.
    if (width() < whole && !(windowState() & special)) {
        // The frame's own resize, asked for before the minimum would make it.
        const QSize wider(whole, height());
        ResizeFrame(wider);
        KeepInsideWorkArea(wider + QSize(decorations, frameGeometry().height() - height()));
    }
    setMinimumWidth(whole);
    SyncHiddenLayout();
}

// Brings the frame back to the size it had before the connection, if automatic sizing is on, and
// then enlarges it if the idle page does not fit. OnDisconnectPictureDiscarded queues it, so a
// picture may have arrived by the time it runs; it then leaves the frame alone.
void CMainFrame::FitIdlePage() {
    const QSize before = m_idleFrameSize;
    // Cleared before the test below, so an early return drops the old size too and the next
    // connection notes a fresh one in OnLinkStatusChanged.
    m_idleFrameSize = QSize();
    const CQuickCapturePage* page = m_wndView ? m_wndView->Page() : nullptr;
    if (page == nullptr || m_bDestroying || IsImageValid() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;
    }
    // The bars as they are without a device (the state change may still be
    // on its way from the connection's thread), so the minimum is theirs.
    OnLinkStatusChanged();
    if (m_bAutoSize && before.isValid()) {
        const QSize target = before.expandedTo(minimumSize());
        if (target != size()) {
            ResizeFrame(target);
            KeepInsideWorkArea(target + (frameGeometry().size() - size()));
        }
        // The next picture fits from here, growing or shrinking.
        m_lastNeeded = QSize();
    }
    SyncHiddenLayout();
    const QSize client = m_wndView->ClientSize();
    // expandedTo takes the larger value in each direction: a client of 700 by 300 and a page of
    // 600 by 400 give 700 by 400. A view that already holds the page is not resized.
    const QSize whole = client.expandedTo(page->size());
    if (whole != client) {
        FitViewClient(whole.width(), whole.height());
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const Qt::WindowStates special =
        Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    // A spontaneous event comes from the window system, but that can also be its answer to the
    // frame's own request, so m_resizeOrigin has the last word. Maximizing, full screen and
    // minimizing change the size without the user choosing one.
    if (m_bCreated && event->spontaneous() && isVisible() && !(windowState() & special) &&
        m_resizeOrigin.IsUserResize(event->size())) {
        OnSizing();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        m_resizeOrigin.StateChanged();
    }
    QMainWindow::changeEvent(event);
}

// ---------------------------------------------------------------------------
// Views and full screen

CMobileViewWnd* CMainFrame::GetActiveView() {
    // The full-screen window counts as active for as long as it exists. Ask again after entering
    // or leaving full screen instead of keeping the pointer.
    if (m_wndFullScreen->IsWindowCreated()) {
        return m_wndFullScreen.get();
    }
    return m_wndView;
}

// Hands the whole picture to the active view, for changes that touch all of it, such as a rotation
// or a switch to full screen. OnPictureReady uses RefreshChangedView instead.
void CMainFrame::RefreshView() {
    if (!IsImageValid()) {
        return;
    }
    if (CMobileViewWnd* view = GetActiveView()) {
        ApplyScaleMode();
        view->ShowPicture(Intake().GetDisplayImage(), m_view.Zoom());
    }
}

void CMainFrame::RefreshChangedView() {
    if (!IsImageValid()) {
        return;
    }
    if (CMobileViewWnd* view = GetActiveView()) {
        ApplyScaleMode();
        // Only the rectangles that changed are repainted.
        const ChangedAreas& areas = Intake().GetChangedAreas();
        // The intake's areas are joined into one region, each given by its first corner with a
        // width and height, so overlapping areas are not counted twice.
        QRegion changed;
        for (std::size_t i = 0; i < areas.nCount; ++i) {
            const Rect& a = areas.rects[i];
            changed += QRect(a.x.first, a.y.first, a.Width(), a.Height());
        }
        view->ShowPicture(Intake().GetDisplayImage(), m_view.Zoom(), changed);
    }
}

bool CMainFrame::IsFullScreen() const {
    return m_wndFullScreen->IsWindowCreated();
}

void CMainFrame::ToggleFullScreen() {
    if (!IsImageValid()) {
        return;
    }
    if (IsFullScreen()) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
    // The window that is now active has not been given the current picture yet, so the whole of it
    // is shown again after the switch.
    RefreshView();
}

void CMainFrame::EnterFullScreen() {
    hide();
    if (!m_wndFullScreen->CreateFullScreen()) {
        // The frame is never left hidden without the full-screen window.
        show();
        return;
    }
    m_wndFullScreen->SetNotifyTarget(this);
}

void CMainFrame::LeaveFullScreen() {
    if (!IsFullScreen()) {
        return;
    }
    if (!m_bDestroying) {
        // The frame comes back before the full-screen window goes, so the program is not left
        // without a window in between. During the teardown it stays hidden and is not activated
        // either.
        showNormal();
    }
    m_wndFullScreen->DestroyFullScreen();
    if (!m_bDestroying) {
        raise();
        activateWindow();
    }
}

// ---------------------------------------------------------------------------
// Pictures

CFrameIntake& CMainFrame::Intake() {
    return m_pLink->Intake();
}

const CFrameIntake& CMainFrame::Intake() const {
    return m_pLink->Intake();
}

bool CMainFrame::IsImageValid() const {
    return Intake().GetReceivedImageInfo().bValid;
}

const imagekit::Image& CMainFrame::GetDisplayImage() const {
    return Intake().GetDisplayImage();
}

int CMainFrame::GetUserRotation() const {
    return Intake().GetUserRotation();
}

int CMainFrame::GetDisplayRotation() const {
    return Intake().GetDisplayRotation();
}

// The size as received, before rotation and zoom, which AutoSize passes on separately. It is 0 by
// 0 without a valid picture.
QSize CMainFrame::GetReceivedSize() const {
    const ReceivedImageInfo info = Intake().GetReceivedImageInfo();
    if (!info.bValid) {
        return {0, 0};
    }
    return {info.nWidth, info.nHeight};
}

bool CMainFrame::CopyDisplayImage(imagekit::Image* out) const {
    if (!IsImageValid()) {
        // The caller's image is emptied on failure, so it cannot keep an older picture and take it
        // for the current one. The pointer must not be null.
        out->Destroy();
        return false;
    }
    return Intake().CopyDisplayImage(out);
}

void CMainFrame::UpdateDisplayImage(int rotation) {
    Intake().UpdateDisplayImage(rotation);
}

void CMainFrame::OnPictureReady() {
    if (m_bDestroying) {
        return;
    }
    // When there is no picture to take, only the repaint is skipped; the device's view and the
    // commands are still brought up to date.
    if (Intake().TakePicture()) {
        RefreshChangedView();
    }
    // The first picture of a connection names its device.
    ApplyDeviceView();
    UpdateCommandUI();
}

void CMainFrame::OnAutoSizeRequest() {
    // Acknowledged before the teardown test, so the intake learns that the request arrived even if
    // the frame no longer acts on it.
    Intake().AutoSizeHandled();
    if (m_bDestroying) {
        return;
    }
    AutoSize();
}

void CMainFrame::OnStrangerWaiting(std::uint32_t id, const QString& address, bool otherComputer) {
    // This call was queued, and the connection may have ended or been answered meanwhile. Asking
    // about one that is no longer held would leave a question without a purpose.
    if (m_bDestroying || !m_pStrangerBar || !m_pLink->IsHeld(id)) {
        return;
    }
    const char* question = otherComputer ? texts::kStrangerQuestion : texts::kLocalTakeoverQuestion;
    // Only another computer's device may be remembered.
    m_pStrangerBar->Ask(id, Translated(question).arg(address), otherComputer);
    if (!otherComputer) {
        return;
    }
    // The host name, looked up off the UI thread; the answer comes back here.
    QPointer<CStrangerBar> bar(m_pStrangerBar);
    // With the frame as context, the answer arrives on its thread and is dropped if the frame is
    // gone. The QPointer covers the bar, which may go before the frame does.
    QHostInfo::lookupHost(address, this, [bar, id, address](const QHostInfo& info) {
        // Qt gives the address itself as host name when it finds none. The question then keeps its
        // first wording instead of showing the address twice.
        if (bar && info.error() == QHostInfo::NoError && !info.hostName().isEmpty() &&
            info.hostName() != address) {
            const QString named = QStringLiteral("%1 (%2)").arg(address, info.hostName());
            bar->SetText(id, Translated(texts::kStrangerQuestion).arg(named));
        }
    });
}

void CMainFrame::OnStrangerAnswered(std::uint32_t id, bool accept, bool remember) {
    if (accept) {
        m_pLink->Admit(id, remember);
    } else {
        m_pLink->Refuse(id);
    }
}

void CMainFrame::OnStrangerRowsChanged() {
    if (!m_pStrangerStrip || m_bDestroying) {
        return;
    }
    m_pStrangerStrip->setVisible(!m_pStrangerBar->IsEmpty());
    // The strip takes its room from the frame, not from the picture.
    if (layout() != nullptr) {
        // Laid out now instead of at the next event, so the view's client size already reflects
        // the strip when AutoSize reads it.
        layout()->invalidate();
        layout()->activate();
    }
    // Forgetting the last need keeps the following fit from being treated as a shrink.
    m_lastNeeded = QSize();
    AutoSize();
}

void CMainFrame::OnAcceptOtherComputersChanged(bool accept) {
    // An empty address lifts the limit to this computer. The listener is then opened again, so
    // that the choice counts for the running viewer and not just for the next start.
    m_pLink->SetBindAddress(accept ? std::string() : std::string(kLoopbackOnly));
    OpenListener();
}

void CMainFrame::OnInputFlow(bool heldBack) {
    if (m_bDestroying || !m_wndStatusBar) {
        return;
    }
    if (heldBack) {
        // Shown without a timeout, so it stays until the flow is released or another message
        // replaces it.
        m_wndStatusBar->showMessage(Translated(texts::kInputHeldBack));
    } else {
        m_wndStatusBar->clearMessage();
    }
}

// ---------------------------------------------------------------------------
// Connection state and lifecycle (the live link's)

std::uint32_t CMainFrame::GetConnectionState() const {
    return m_pLink->GetConnectionIndicator();
}

// May run while OnCreate is still at work, hence the test for the status bar and for m_bCreated
// before the steps that need the finished window.
void CMainFrame::OnConnectionStateChanged() {
    if (m_wndStatusBar) {
        m_wndStatusBar->SetState(GetConnectionState());
        m_wndStatusBar->update();
    }
    UpdateCommandUI();
    if (!m_bDestroying && m_bCreated) {
        ShowDeviceWait();
        ApplyDeviceView();
    }
    OnLinkStatusChanged();
}

// Shows or removes the waiting text in the active view and the status bar. The text is built anew
// on each call, so it follows a change of device or of the active view.
void CMainFrame::ShowDeviceWait() {
    if (m_bResumingLink && IsConnected()) {
        m_bResumingLink = false;  // a device is shown: the start-up wait is over
    }
    const bool waiting =
        m_pLink->GetStatus().state == LinkState::kWaitingForDevice || m_bResumingLink;
    std::string device = m_pLink->GetDevice();
    // During the start-up wait the link may not name a device yet, so the name comes from the
    // settings.
    if (device.empty() && m_bResumingLink && m_pSettings != nullptr) {
        device = m_pSettings->GetLastDevice().name;
    }
    const QString text =
        waiting ? Translated(texts::kWaitingForDevice).arg(QString::fromStdString(device))
                : QString();
    CMobileViewWnd* active = GetActiveView();
    for (CMobileViewWnd* view : {static_cast<CMobileViewWnd*>(m_wndView),
                                 static_cast<CMobileViewWnd*>(m_wndFullScreen.get())}) {
        if (view != nullptr) {
            // The view that is not active gets an empty text, so an old message cannot turn up in
            // it when full screen is entered or left.
            view->SetWaitingText(view == active ? text : QString());
        }
    }
    if (m_wndStatusBar != nullptr) {
        if (waiting) {
            m_wndStatusBar->showMessage(text);
        } else if (m_wndStatusBar->currentMessage().startsWith(
                       Translated(texts::kWaitingForDevice).section(QLatin1Char('%'), 0, 0))) {
            m_wndStatusBar->clearMessage();
        }
    }
    if (waiting) {
        KeepDeviceLink();
    }
}

// Called for each picture taken and each state change, so it returns early while the device is
// unnamed or still the same. Otherwise it would keep overriding the zoom and size the user has
// chosen since.
void CMainFrame::ApplyDeviceView() {
    const std::string device = m_pLink->GetDevice();
    if (device.empty() || device == m_strShownDevice) {
        return;
    }
    // Another device replaces the one shown or waited for: that one's view
    // is remembered first.
    StoreDeviceView();
    // Assigned after StoreDeviceView, which files the current view under the old name. It is also
    // set for a device with no stored view, which keeps the present settings and is not looked up
    // again with each picture.
    m_strShownDevice = device;
    DeviceView view;
    if (m_pSettings == nullptr || !m_pSettings->FindDeviceView(device, &view)) {
        return;
    }
    m_view.OriginalSize();
    // Zoom is reached by steps from the original size, counted as 1: a stored value of 3 calls
    // ZoomIn twice. The loop ends early if ZoomIn refuses, so a stored value that is too large
    // stops at the highest step.
    for (int zoom = 1; zoom < view.nZoom && m_view.ZoomIn(); ++zoom) {
    }
    if (view.nRotation != Intake().GetUserRotation()) {
        Intake().SetUserRotation(view.nRotation);
        Intake().UpdateDisplayImage(view.nRotation);
    }
    m_bAutoSize = view.bAutoSize;
    if (view.bAlwaysOnTop != m_bAlwaysOnTop) {
        OnAlwaysOnTop(view.bAlwaysOnTop);
    }
    if (view.bGeometry && !isMaximized()) {
        ResizeFrame(QSize(view.nWidth, view.nHeight));
        move(view.nX, view.nY);
        // A remembered place wins over the centred initial size, which FitInitialOuterSize would
        // otherwise still apply.
        m_bOuterSizePending = false;
    }
    if (view.bFullScreen != IsFullScreen() && IsImageValid()) {
        if (view.bFullScreen) {
            EnterFullScreen();
        } else {
            LeaveFullScreen();
        }
    }
    // Asked for after the full-screen switch, which may have changed the active view.
    if (CMobileViewWnd* active = GetActiveView()) {
        active->SetZoom(m_view.Zoom());
    }
    RefreshView();
    UpdateCommandUI();
}

// Saves under m_strShownDevice, so it must run before that name is changed or cleared. With no
// device shown or no settings it does nothing.
void CMainFrame::StoreDeviceView() {
    if (m_strShownDevice.empty() || m_pSettings == nullptr) {
        return;
    }
    DeviceView view;
    view.nZoom = m_view.Zoom();
    view.nRotation = Intake().GetUserRotation();
    view.bFullScreen = IsFullScreen();
    view.bAlwaysOnTop = m_bAlwaysOnTop;
    view.bAutoSize = m_bAutoSize;
    // A maximized frame's size is the screen's and not worth returning to, so bGeometry is left
    // unset here. pos() includes the decorations while width() and height() do not, which matches
    // the move and resize calls in ApplyDeviceView.
    if (!isMaximized()) {
        view.bGeometry = true;
        view.nX = pos().x();
        view.nY = pos().y();
        view.nWidth = width();
        view.nHeight = height();
    }
    m_pSettings->SetDeviceView(m_strShownDevice, view);
}

namespace {

// How often the link pane's figures change.
constexpr int kLinkTickMs = 1000;
// The transport's code for a port another program holds (10000 + EADDRINUSE).
constexpr int kAddressInUse = 10000 + EADDRINUSE;

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The link pane's figures.
QString LinkFigures(double framesPerSecond, double kilobytesPerSecond, double compression) {
    return Translated(texts::kLinkFigures)
        .arg(framesPerSecond, 0, 'f', 1)
        .arg(kilobytesPerSecond, 0, 'f', 1)
        .arg(compression, 0, 'f', 1);
}

}  // namespace

// Brings the window title, the one-second timer and the link pane in line with the connection. It
// may be called at any time and any number of times; the timer, made on first use, tells whether
// the connection is new.
void CMainFrame::OnLinkStatusChanged() {
    if (m_bDestroying || !m_bCreated) {
        return;
    }
    if (!m_pLinkTimer) {
        m_pLinkTimer = new QTimer(this);
        m_pLinkTimer->setInterval(kLinkTickMs);
        connect(m_pLinkTimer, &QTimer::timeout, this, &CMainFrame::OnLinkTick);
    }
    QString title = LoadString(IDR_MAINFRAME);
    if (IsConnected()) {
        char host[16] = {};
        if (RCGetPeerAddress(GetCurrentConnection(), &host) == RC_OK && host[0] != '\0') {
            title = Translated(texts::kTitleWithDevice).arg(QString::fromLatin1(host));
        }
        // A stopped timer means the connection has just begun. The counts and the time are taken
        // only then, as a later call would otherwise reset the interval being measured.
        if (!m_pLinkTimer->isActive()) {
            // What the frame returns to after the connection.
            if (!m_idleFrameSize.isValid() && !isMaximized()) {
                m_idleFrameSize = size();
            }
            m_lastCounts = m_pLink->Meter().Read();
            m_nLastCountsMs = NowMs();
            // The pane takes its room at once; the first second's figures follow.
            m_strLinkFigures = LinkFigures(0, 0, 0);
            m_pLinkTimer->start();
        }
    } else {
        m_pLinkTimer->stop();
        m_strLinkFigures.clear();
    }
    setWindowTitle(title);
    UpdateLinkPane();
}

// The time passed is measured and not assumed to be one second, since a timer can fire late: 30
// frames in 1500 ms are 20 a second, not 30.
void CMainFrame::OnLinkTick() {
    const LinkCounts counts = m_pLink->Meter().Read();
    const qint64 now = NowMs();
    const LinkRates rates = RatesBetween(m_lastCounts, counts, now - m_nLastCountsMs);
    m_lastCounts = counts;
    m_nLastCountsMs = now;
    m_strLinkFigures =
        LinkFigures(rates.dFramesPerSecond, rates.dKilobytesPerSecond, rates.dCompressionRatio);
    UpdateLinkPane();
}

// Joins the figures and the listener's trouble into one text, as both can apply at once: a device
// may be connected while the port is being tried again. It also passes on the recording count with
// the room that the highest count needs.
void CMainFrame::UpdateLinkPane() {
    if (!m_wndStatusBar) {
        return;
    }
    QStringList parts;
    if (IsConnected() && !m_strLinkFigures.isEmpty()) {
        parts << m_strLinkFigures;
    }
    if (m_pLink->IsRetryingListen()) {
        const int result = m_pLink->Meter().GetListenResult();
        // On Linux EADDRINUSE is 98, so a result of 10098 gives the text about a taken port. Other
        // codes are shown as they are.
        parts << (result == kAddressInUse
                      ? Translated(texts::kPortTaken).arg(GetListenPort())
                      : Translated(texts::kCannotListen).arg(GetListenPort()).arg(result));
    }
    // Room for figures as wide as they come, so that the pane keeps its
    // width from second to second.
    const QString widestFigures = IsConnected() ? LinkFigures(99.9, 9999.9, 999.9) : QString();
    m_wndStatusBar->SetLinkText(parts.join(QStringLiteral("  |  ")), widestFigures);
    const QString recorded = Translated(texts::kFramesRecorded);
    m_wndStatusBar->SetRecordingText(m_bRecording ? recorded.arg(RecordedFrameCount()) : QString(),
                                     recorded.arg(MAX_ANIMATION_FRAMES));
}

// The outcome of Listen is not tested here. A listener that is being tried again shows up in the
// link pane, which the second call refreshes.
void CMainFrame::OpenListener() {
    m_pLink->Listen();
    OnLinkStatusChanged();
}

void CMainFrame::CloseListener() {
    m_pLink->StopListening();
}

bool CMainFrame::IsListening() const {
    return m_pLink->IsListening();
}

int CMainFrame::GetListenPort() const {
    return m_pLink->GetListenPort();
}

std::uint32_t CMainFrame::GetCurrentConnection() const {
    return m_pLink->GetCurrentConnection();
}

void CMainFrame::FreeFrameBuffers() {
    Intake().FreeFrameBuffers();
}

void CMainFrame::DisconnectDevice() {
    m_pLink->Disconnect();
}

void CMainFrame::OnDisconnectLeaveView() {
    // The device's view as it was, before full screen goes.
    StoreDeviceView();
    // Cleared so that the same device gets its stored view again when it returns; ApplyDeviceView
    // skips a name that is already shown.
    m_strShownDevice.clear();
    LeaveFullScreen();
}

void CMainFrame::OnDisconnectPictureDiscarded() {
    if (CMobileViewWnd* view = GetActiveView()) {
        view->ClearPicture();
    }
    if (!m_bDestroying) {
        // Queued so that the frame is fitted after this callback has returned to the link, not in
        // the middle of its disconnect.
        QMetaObject::invokeMethod(
            this, [this] { FitIdlePage(); }, Qt::QueuedConnection);
    }
    UpdateCommandUI();
    if (m_bRemoteApiLoaded) {
        CloseRemoteApiLink();
    }
}

bool CMainFrame::ForwardInput(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
    return m_pLink->ForwardInput(message, wParam, lParam);
}

void CMainFrame::PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    PostFrameMessage(this, message, wParam, lParam);
}

// The first resize gave kInitialSize to the frame without its decorations. This makes it the outer
// size instead: with decorations of 10 by 40, the frame itself becomes 10 narrower and 40 lower.
void CMainFrame::FitInitialOuterSize() {
    if (!m_bOuterSizePending || !isVisible()) {
        return;
    }
    // Once there is a picture, a special window state or a size chosen by the user, the initial
    // size no longer matters and the attempt is given up for good.
    if (!m_bAutoSize || IsImageValid() || isMaximized() || isFullScreen()) {
        m_bOuterSizePending = false;
        return;
    }
    // Known once the window manager has framed the window (none: no frame).
    const QSize decorations = frameGeometry().size() - size();
    // QSize::isEmpty is true if either side is 0. The flag stays set on this return, so a later
    // show, move, resize or activation tries again when the decorations may have arrived.
    if (decorations.isEmpty() || size() + decorations == kInitialSize) {
        return;
    }
    m_bOuterSizePending = false;
    ResizeFrame(kInitialSize - decorations);
    const QRect area = WorkArea();
    if (area.isValid()) {
        move(area.x() + (area.width() - kInitialSize.width()) / 2,
             area.y() + (area.height() - kInitialSize.height()) / 2);
    }
}

bool CMainFrame::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (m_bOuterSizePending) {
                // After the event itself: the frame's geometry is then current.
                QMetaObject::invokeMethod(
                    this, [this] { FitInitialOuterSize(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    if (CFrameMessageEvent::MessageOf(event->type()) != 0) {
        // The type number alone does not prove the class, so the cast decides. An event that fails
        // it goes on to QMainWindow like any other.
        if (const auto* message = dynamic_cast<const CFrameMessageEvent*>(event)) {
            OnFrameMessage(*message);
            return true;
        }
    }
    return QMainWindow::event(event);
}

void CMainFrame::OnFrameMessage(const CFrameMessageEvent& message) {
    switch (message.Message()) {
        case WM_CONNECTION_CLOSED:
            if (message.WParam() == RCE_CLOSED) {
                // An event that carries a connection id lets the link decide what the end of that
                // connection means, and any question still open for it is taken away. A plain
                // message has no id and disconnects the current device.
                if (const auto* ended = dynamic_cast<const CConnectionEndedEvent*>(&message)) {
                    if (m_pStrangerBar != nullptr) {
                        m_pStrangerBar->Remove(ended->Connection());
                    }
                    m_pLink->OnConnectionEnded(ended->Connection());
                } else {
                    DisconnectDevice();
                }
            }
            break;
        case WM_TOGGLE_FULL_SCREEN:
            ToggleFullScreen();
            break;
        case WM_FILEGEN_NOTIFY:
            OnFileGenNotify(message.WParam(), message.LParam());
            break;
        default:
            break;
    }
}
