#include "viewer/MainFrame.h"

#include <algorithm>
#include <thread>

#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>

#include "session/intake/FrameIntake.h"
#include "transport/Transport.h"
#include "viewer/FrameMessage.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/IconStatusBar.h"
#include "viewer/IntakeTrace.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/TrueColorToolBar.h"
#include "viewer/ViewLayout.h"

namespace {

// The connection whose RCE_CLOSED the current service thread is delivering.
thread_local std::uint32_t t_closingConnection = 0;

}  // namespace

namespace {

// Menu 128; 0 is a separator.
constexpr int kFileMenu[] = {
    ID_CONNECT_TO_DEVICE,
    ID_DISCONNECT_DEVICE,
    0,
    ID_START_ANIMATION_RECORD,
    ID_END_ANIMATION_RECORD,
    0,
    ID_COPY_TO_CLIPBOARD,
    ID_QUICK_CAPTURE,
    ID_SAVE_IMAGE_AS,
    0,
    ID_APP_EXIT,
};
constexpr int kViewMenu[] = {
    ID_ORIGINAL_SIZE, ID_ZOOM_IN,    ID_ZOOM_OUT,      0,
    ID_FULL_SCREEN,   ID_AUTO_SIZE,  ID_ALWAYS_ON_TOP, 0,
    ID_ROTATE_CW,     ID_ROTATE_CCW,
};
constexpr int kHelpMenu[] = {ID_APP_ABOUT};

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

FrameIntakeCallbacks CMainFrame::MakeIntakeCallbacks(CMainFrame* frame) {
    FrameIntakeCallbacks callbacks;
    callbacks.pUser = frame;
    callbacks.pfnSetConnectionState = [](void* user, int state) {
        static_cast<CMainFrame*>(user)->SetConnectionState(static_cast<std::uint32_t>(state));
    };
    callbacks.pfnPostMessage = [](void* user, std::uint32_t message, std::uint32_t wParam,
                                  std::uint32_t lParam) {
        // A connection's end names the connection, so the UI thread can tell
        // an end it caused itself from a new one.
        std::int64_t named = lParam;
        if (lParam == 0 && t_closingConnection != 0) {
            named = t_closingConnection | kConnectionEnded;
        }
        PostFrameMessage(static_cast<CMainFrame*>(user), message, wParam, named);
    };
    callbacks.pfnPictureReady = [](void* user) {
        auto* self = static_cast<CMainFrame*>(user);
        QMetaObject::invokeMethod(
            self, [self] { self->OnPictureReady(); }, Qt::QueuedConnection);
    };
    callbacks.pfnAutoSize = [](void* user) {
        auto* self = static_cast<CMainFrame*>(user);
        QMetaObject::invokeMethod(
            self, [self] { self->OnAutoSizeRequest(); }, Qt::QueuedConnection);
    };
    return callbacks;
}

CMainFrame::CMainFrame(SettingsStore* settings, QWidget* parent)
    : CMainFrame(settings, MainFrameOptions{}, parent) {}

CMainFrame::CMainFrame(SettingsStore* settings, const MainFrameOptions& options, QWidget* parent)
    : QMainWindow(parent),
      m_wndFullScreen(std::make_unique<CFullScreenViewWnd>(settings)),
      m_pSettings(settings),
      m_nListenPort(options.nListenPort),
      m_pIntake(std::make_unique<CFrameIntake>(MakeIntakeCallbacks(this),
                                               TraceSink{&ViewerIntakeTrace, nullptr})),
      m_rapiLink(options.strRemoteApiLibrary) {
    CFrameMessageEvent::RegisterTypes();
    setObjectName(QStringLiteral("CMainFrame"));
    // No toolbar menu on right-clicks; the view has its own popup.
    setContextMenuPolicy(Qt::NoContextMenu);
}

CMainFrame::~CMainFrame() {
    if (m_bCreated) {
        OnDestroy();
    }
}

bool CMainFrame::Create() {
    if (m_bCreated) {
        return true;
    }
    if (OnCreate() != 0) {
        return false;
    }
    m_bCreated = true;
    UpdateCommandUI();
    return true;
}

// ---------------------------------------------------------------------------
// Creation and destruction

int CMainFrame::OnCreate() {
    CreateCommands();
    CreateMenus();

    m_wndView = new CMainViewWnd(m_pSettings, this);
    setCentralWidget(m_wndView);
    m_wndView->SetNotifyTarget(this);
    // Keyboard focus given to the frame goes to the main view.
    setFocusProxy(m_wndView);
    m_wndView->setFocus();

    const bool toolBar = CreateToolBar();
    const bool statusBar = CreateStatusBar();
    if (!toolBar || !statusBar) {
        return -1;
    }
    m_wndToolBar->SetTrueColorImages(kButtonSize, IDB_TOOLBAR_NORMAL, IDB_TOOLBAR_HOT,
                                     IDB_TOOLBAR_DISABLED);

    ResizeFrame(kInitialSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }

    setWindowTitle(LoadString(IDR_MAINFRAME));
    m_bRemoteApiLoaded = LoadRemoteApi();
    OpenListener();
    return 0;
}

void CMainFrame::OnDestroy() {
    m_bDestroying = true;
    DisconnectDevice();
    CloseListener();
    // An agent that connected before the current one may still be connected;
    // its service thread must not outlive the frame.
    CloseAllConnections();
    if (m_bRemoteApiLoaded) {
        ReleaseRemoteApi();
        m_bRemoteApiLoaded = false;
    }
    FreeFrameBuffers();
}

QAction* CMainFrame::AddCommand(int commandId, Handler handler) {
    const char* text = MenuText(commandId);
    auto* action = new QAction(text ? QString::fromUtf8(text) : QString(), this);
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
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
    m_commands[commandId] = action;
    return action;
}

void CMainFrame::CreateCommands() {
    AddCommand(ID_CONNECT_TO_DEVICE, &CMainFrame::OnConnectToDevice);
    AddCommand(ID_DISCONNECT_DEVICE, &CMainFrame::DisconnectDevice);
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

    // The accelerators are their own actions, always enabled, as a key that
    // completes one is consumed whether or not its command may run now.
    for (const Accelerator& accelerator : Accelerators()) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("accelerator%1").arg(accelerator.commandId));
        action->setShortcuts(accelerator.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = accelerator.commandId;
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        addAction(action);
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
        QMenu* popup = menuBar()->addMenu(QString::fromUtf8(menu.title));
        connect(popup, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        for (std::size_t i = 0; i < menu.count; ++i) {
            if (menu.items[i] == 0) {
                popup->addSeparator();
            } else {
                popup->addAction(m_commands.at(menu.items[i]));
            }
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

bool CMainFrame::CreateStatusBar() {
    m_wndStatusBar = new CIconStatusBar(this);
    m_wndStatusBar->setObjectName(QStringLiteral("statusbar%1").arg(AFX_IDW_STATUS_BAR));
    m_wndStatusBar->SetState(GetConnectionState());
    setStatusBar(m_wndStatusBar);
    return true;
}

// ---------------------------------------------------------------------------
// Commands

QAction* CMainFrame::FindCommand(int commandId) {
    const auto found = m_commands.find(commandId);
    return found == m_commands.end() ? nullptr : found->second;
}

CommandState CMainFrame::GetCommandState() const {
    CommandState state;
    state.bImageValid = IsImageValid();
    state.dwConnectionState = GetConnectionState();
    state.bRecording = m_bRecording;
    state.nRecordedFrames = RecordedFrameCount();
    state.bAutoSize = m_bAutoSize;
    state.bAlwaysOnTop = m_bAlwaysOnTop;
    return state;
}

void CMainFrame::UpdateCommandUI() {
    const CommandState state = GetCommandState();
    for (const auto& [id, action] : m_commands) {
        action->setEnabled(IsCommandEnabled(id, state));
        if (action->isCheckable()) {
            action->setChecked(IsCommandChecked(id, state));
        }
    }
}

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
    if (!IsImageValid() || !m_view.ZoomIn()) {
        return;
    }
    GetActiveView()->SetZoom(m_view.Zoom());
    AutoSize();
}

void CMainFrame::OnZoomOut() {
    if (!IsImageValid() || !m_view.ZoomOut()) {
        return;
    }
    GetActiveView()->SetZoom(m_view.Zoom());
    AutoSize();
}

void CMainFrame::OnOriginalSize() {
    if (!IsImageValid()) {
        return;
    }
    m_view.OriginalSize();
    GetActiveView()->SetZoom(m_view.Zoom());
    AutoSize();
}

void CMainFrame::OnRotateCW() {
    if (!IsImageValid()) {
        return;
    }
    m_view.SetDisplayRotation(m_pIntake->GetDisplayRotation());
    m_view.RotateCW();
    m_pIntake->SetUserRotation(m_view.UserRotation());
    UpdateDisplayImage(m_view.DisplayRotation());
    RefreshView();
}

void CMainFrame::OnRotateCCW() {
    if (!IsImageValid()) {
        return;
    }
    m_view.SetDisplayRotation(m_pIntake->GetDisplayRotation());
    m_view.RotateCCW();
    m_pIntake->SetUserRotation(m_view.UserRotation());
    UpdateDisplayImage(m_view.DisplayRotation());
    RefreshView();
}

void CMainFrame::OnAutoSize(bool checked) {
    m_bAutoSize = checked;
    UpdateCommandUI();
    if (checked) {
        AutoSize();
    }
}

void CMainFrame::OnAlwaysOnTop(bool checked) {
    m_bAlwaysOnTop = checked;
    const bool visible = isVisible();
    // Changing the hint re-creates the native window, which hides it.
    setWindowFlag(Qt::WindowStaysOnTopHint, checked);
    if (visible) {
        show();
    }
    UpdateCommandUI();
}

void CMainFrame::OnSizing() {
    m_bAutoSize = false;
    UpdateCommandUI();
}

// ---------------------------------------------------------------------------
// Sizing

void CMainFrame::ResizeFrame(QSize size) {
    m_resizeOrigin.Requested(size);
    resize(size);
}

void CMainFrame::SyncHiddenLayout() {
    // A hidden window lays out its bars and view only when shown; the
    // arithmetic below needs the view's size now.
    if (!isVisible() && layout()) {
        layout()->invalidate();
        layout()->activate();
    }
}

void CMainFrame::AutoSize() {
    if (!m_bAutoSize || isMaximized()) {
        return;
    }
    const QSize needed =
        AutoSizeNeeded(GetReceivedSize(), m_pIntake->GetDisplayRotation(), m_view.Zoom());
    FitViewClient(needed.width(), needed.height());
}

QRect CMainFrame::WorkArea() const {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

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
        const QSize maxClient = area.size() - decorations - (size() - client);
        needed = BoundedViewClient(
            needed, maxClient.expandedTo(QSize(1, 1)),
            m_wndView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_wndView));
    }
    // A picture smaller than at the last fit (zoom out, a smaller screen
    // after a huge one) takes the frame back down with it.
    const bool shrink = m_lastNeeded.isValid() && (needed.width() < m_lastNeeded.width() ||
                                                   needed.height() < m_lastNeeded.height());
    m_lastNeeded = needed;
    const std::optional<QSize> frame = FitViewClientSize(size(), client, needed, shrink);
    if (!frame) {
        return;
    }
    const QSize target = frame->expandedTo(minimumSizeHint()).expandedTo(minimumSize());
    if (target == size()) {
        return;
    }
    ResizeFrame(target);
    if (area.isValid() && isVisible()) {
        // A frame grown past the work area's edge comes back inside it.
        const QRect outer(frameGeometry().topLeft(), target + decorations);
        const QPoint inside(
            std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())),
            std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
        if (inside != outer.topLeft()) {
            move(inside);
        }
    }
    SyncHiddenLayout();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const Qt::WindowStates special =
        Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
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
    if (m_wndFullScreen->IsWindowCreated()) {
        return m_wndFullScreen.get();
    }
    return m_wndView;
}

void CMainFrame::RefreshView() {
    if (!IsImageValid()) {
        return;
    }
    if (CMobileViewWnd* view = GetActiveView()) {
        view->ShowPicture(m_pIntake->GetDisplayImage(), m_view.Zoom());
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

bool CMainFrame::IsImageValid() const {
    return m_pIntake->GetReceivedImageInfo().bValid;
}

const imagekit::Image& CMainFrame::GetDisplayImage() const {
    return m_pIntake->GetDisplayImage();
}

int CMainFrame::GetDisplayRotation() const {
    return m_pIntake->GetDisplayRotation();
}

QSize CMainFrame::GetReceivedSize() const {
    const ReceivedImageInfo info = m_pIntake->GetReceivedImageInfo();
    if (!info.bValid) {
        return {0, 0};
    }
    return {info.nWidth, info.nHeight};
}

bool CMainFrame::CopyDisplayImage(imagekit::Image* out) const {
    if (!IsImageValid()) {
        out->Destroy();
        return false;
    }
    return m_pIntake->CopyDisplayImage(out);
}

void CMainFrame::UpdateDisplayImage(int rotation) {
    m_view.SetDisplayRotation(rotation);
    m_pIntake->UpdateDisplayImage(rotation);
}

void CMainFrame::OnPictureReady() {
    if (m_bDestroying) {
        return;
    }
    if (m_pIntake->TakePicture()) {
        RefreshView();
    }
    UpdateCommandUI();
}

void CMainFrame::OnAutoSizeRequest() {
    m_pIntake->AutoSizeHandled();
    if (m_bDestroying) {
        return;
    }
    AutoSize();
}

// ---------------------------------------------------------------------------
// Connection state and lifecycle

void CMainFrame::SetConnectionState(std::uint32_t value) {
    m_dwConnectionState.store(value);
    if (m_wndStatusBar) {
        m_wndStatusBar->SetState(value);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_wndStatusBar) {
                m_wndStatusBar->update();
            }
            UpdateCommandUI();
        },
        Qt::AutoConnection);
}

int CMainFrame::OnAccept(CRCPort*, std::uint32_t id, void* user) {
    auto* self = static_cast<CMainFrame*>(user);
    // Called with 0 before the connection exists and then with its id: both
    // are recorded, as every connection is accepted.
    self->m_dwCurrentConnection.store(id);
    self->m_pIntake->Input().SetConnection(id);
    if (id != 0) {
        std::lock_guard<std::mutex> lock(self->m_liveLock);
        self->m_liveConnections.push_back(id);
    }
    return 0;
}

int CMainFrame::OnConnectionEvent(std::uint32_t id, std::uint32_t event, void* user,
                                  const void* data, std::int32_t length) {
    auto* self = static_cast<CMainFrame*>(user);
    if (event == RCE_SENT) {
        self->m_nSentCallbacks.fetch_add(1);
        CFrameIntake::OnTransportEvent(id, event, self->m_pIntake.get(), data, length);
        self->m_nSentCallbacks.fetch_sub(1);
        return 0;
    }
    if (event == RCE_CLOSED) {
        {
            std::lock_guard<std::mutex> lock(self->m_liveLock);
            auto& live = self->m_liveConnections;
            live.erase(std::remove(live.begin(), live.end(), id), live.end());
        }
        t_closingConnection = id;
        CFrameIntake::OnTransportEvent(id, event, self->m_pIntake.get(), data, length);
        t_closingConnection = 0;
        return 0;
    }
    return CFrameIntake::OnTransportEvent(id, event, self->m_pIntake.get(), data, length);
}

void CMainFrame::OpenListener() {
    CloseListener();
    CRCPort* port = nullptr;
    const int result = RCOpenPort(&port, nullptr, m_nListenPort, &CMainFrame::OnAccept, this,
                                  &CMainFrame::OnConnectionEvent, this);
    if (result != RC_OK) {
        return;
    }
    m_hListener = port;
    SetConnectionState(kStateListening);
    m_bListening = true;
}

void CMainFrame::CloseListener() {
    if (m_hListener != nullptr) {
        RCClosePort(m_hListener);
        m_hListener = nullptr;
    }
    m_bListening = false;
}

void CMainFrame::CloseOwnConnection(std::uint32_t id) {
    // Bounded: an entry whose notification never comes must not pile up.
    if (m_ownCloses.size() >= 64) {
        m_ownCloses.erase(m_ownCloses.begin());
    }
    m_ownCloses.push_back(id);
    RCCloseConnection(id);
}

void CMainFrame::CloseCurrentConnection(std::uint32_t ended) {
    const std::uint32_t id = m_dwCurrentConnection.load();
    if (id == 0) {
        return;
    }
    if (id == ended) {
        RCCloseConnection(id);
    } else {
        CloseOwnConnection(id);
    }
    // An agent accepted meanwhile (the listener is still open) stays current.
    std::uint32_t closed = id;
    if (m_dwCurrentConnection.compare_exchange_strong(closed, 0)) {
        m_pIntake->Input().SetConnection(0);
    }
}

void CMainFrame::CloseAllConnections() {
    std::vector<std::uint32_t> live;
    {
        std::lock_guard<std::mutex> lock(m_liveLock);
        live = m_liveConnections;
    }
    for (std::uint32_t id : live) {
        RCCloseConnection(id);
    }
    std::lock_guard<std::mutex> lock(m_liveLock);
    m_liveConnections.clear();
}

void CMainFrame::FreeFrameBuffers() {
    m_pIntake->FreeFrameBuffers();
    m_view.SetDisplayRotation(0);
}

void CMainFrame::DisconnectDevice() {
    DisconnectDevice(0);
}

void CMainFrame::DisconnectDevice(std::uint32_t outOfStep) {
    DisconnectDevice(outOfStep, false);
}

void CMainFrame::DisconnectDevice(std::uint32_t id, bool ended) {
    const std::uint32_t current = m_dwCurrentConnection.load();
    CloseCurrentConnection(ended ? id : 0);
    if (!ended && id != 0 && id != current) {
        CloseOwnConnection(id);
    }
    CloseListener();
    FreeFrameBuffers();
    SetConnectionState(kStateNoListener);
    LeaveFullScreen();
    m_pIntake->DiscardReceivedImage();
    if (CMobileViewWnd* view = GetActiveView()) {
        view->ClearPicture();
    }
    UpdateCommandUI();
    if (m_bRemoteApiLoaded) {
        CloseRemoteApiLink();
    }
    OpenListener();
}

bool CMainFrame::ForwardInput(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
    m_pIntake->Input().ForwardInput(message, wParam, lParam);
    // The transport takes the next send only once the RCE_SENT callback that
    // ended this wait has returned; without waiting for that the next event
    // could be refused as busy and then wait out the whole limit.
    for (int spins = 0; m_nSentCallbacks.load() != 0 && spins < 100000; ++spins) {
        std::this_thread::yield();
    }
    return true;
}

void CMainFrame::PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    PostFrameMessage(this, message, wParam, lParam);
}

bool CMainFrame::event(QEvent* event) {
    if (CFrameMessageEvent::MessageOf(event->type()) != 0) {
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
                const auto named = static_cast<std::int64_t>(message.LParam());
                const auto id = static_cast<std::uint32_t>(named & 0xFFFFFFFF);
                const bool ended = (named & kConnectionEnded) != 0;
                const auto own = std::find(m_ownCloses.begin(), m_ownCloses.end(), id);
                if (ended && own != m_ownCloses.end()) {
                    m_ownCloses.erase(own);
                    break;
                }
                DisconnectDevice(id, ended);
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
