/*
 * Runs the main window: it obtains an address, starts and ends session runs, and turns their
 * reports into status text and flags. Button and menu commands meet in OnCommand; reports travel
 * from PostStatus through the event queue and event() to OnSessionStatus. m_bRunning is set as
 * soon as a run is started, m_bConnected only when the run reports it. An ordinary close request
 * hides the window, while End sets m_bEnding first so that closeEvent shuts down and quits.
 */
#include "agent/ui/AgentWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "agent/AddressText.h"
#include "agent/AgentFiles.h"
#include "agent/AgentStart.h"
#include "agent/ui/AboutDialog.h"
#include "agent/ui/AgentArt.h"
#include "agent/ui/AgentEvents.h"
#include "agent/ui/AgentStrings.h"
#include "agent/ui/ConnectionDialog.h"
#include "agent/ui/DialogUnits.h"
#include "agent/ui/ScreenFit.h"
#include "transport/Transport.h"

namespace {

constexpr char kVersionText[] = "v2.5(build 05110415)";

// Called from the initialiser list because m_options is const and needs its final path there. A
// path given by the caller is kept.
AgentWindowOptions WithHistoryPath(AgentWindowOptions options) {
    if (options.historyPath.empty()) {
        options.historyPath = PrepareAddressHistory();
    }
    return options;
}

}  // namespace

// m_session reads m_options and not the options parameter, which has been moved from by then. This
// relies on m_options being declared before m_session in the class.
CAgentWindow::CAgentWindow(CFrameSource& source, IDeviceInput& input, AgentWindowOptions options,
                           QWidget* parent)
    : QMainWindow(parent),
      m_options(WithHistoryPath(std::move(options))),
      m_session(source, input, m_options.nViewerPort, m_options.nFrameIntervalMs, m_options.retry) {
    setObjectName(QStringLiteral("dialog105"));
    (void)RCStartup();
    // The menu bar takes a line of the screen above the dialog's area.
    QSize available = AvailableScreenSize();
    // BuildMenu has not run yet, so the bar's height is estimated from the font: a line height of
    // 14 takes 22 pixels off.
    available.rheight() -= QFontMetrics(DialogFont("Tahoma", 8)).height() + 8;
    setFont(DialogFont("Tahoma", 8, QSize(166, 190), available));
    setWindowIcon(ProgramIcon());
    BuildContents();
    BuildMenu();
    m_tray.Add(this);
    setWindowTitle(AgentString(IDS_APP_TITLE));
}

CAgentWindow::~CAgentWindow() {
    Shutdown();
}

// Places the widgets by hand, without a layout. They belong to the contents widget through Qt's
// parent relation, and only the labels that other methods use are kept as members.
void CAgentWindow::BuildContents() {
    auto* contents = new QWidget(this);
    const CDialogUnits units(font());

    auto* banner = new QLabel(contents);
    banner->setObjectName(QStringLiteral("bitmap106"));
    const QRect bannerRect = units.Rect(3, 7, 151, 39);
    banner->setGeometry(bannerRect);
    banner->setAlignment(Qt::AlignCenter);
    banner->setPixmap(ArtPixmap(IDB_BANNER, bannerRect.size()));

    auto* version = new QLabel(QString::fromLatin1(kVersionText), contents);
    version->setObjectName(QStringLiteral("versionText"));
    version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    version->setGeometry(units.Rect(4, 52, 155, 11));

    m_status = new QLabel(contents);
    m_status->setObjectName(QStringLiteral("control1002"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setGeometry(units.Rect(4, 69, 145, 16));

    m_device = new QLabel(DeviceLineText(m_options), contents);
    m_device->setObjectName(QStringLiteral("deviceText"));
    m_device->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_device->setGeometry(units.Rect(4, 110, 150, 10));

    auto* hide = new QPushButton(AgentText(agent_texts::kHide), contents);
    hide->setObjectName(QStringLiteral("control1"));
    hide->setDefault(true);
    hide->setGeometry(units.Rect(104, 91, 50, 14));
    connect(hide, &QPushButton::clicked, this, [this] { OnCommand(IDC_HIDE); });

    setCentralWidget(contents);
}

void CAgentWindow::BuildMenu() {
    QMenu* tools = menuBar()->addMenu(AgentString(IDS_TOOLS));
    // The id is stored as the action's data, here and for the entries below, so that CommandAction
    // can find it.
    tools->menuAction()->setData(IDM_TOOLS);
    const struct {
        const char* text;
        int id;
    } items[] = {{agent_texts::kExit, IDM_EXIT},
                 {agent_texts::kAbout, IDM_ABOUT},
                 {agent_texts::kConnect, IDM_CONNECT},
                 {agent_texts::kDisconnect, IDM_DISCONNECT}};
    for (const auto& item : items) {
        QAction* action = tools->addAction(AgentText(item.text));
        action->setData(item.id);
        // The lambda takes its own copy because the connection outlives the loop and the local
        // items array.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

// Checks each menu itself and then its entries, one level deep. IDC_HIDE belongs to a button and
// not to an action, so it gives null.
QAction* CAgentWindow::CommandAction(int id) const {
    for (QAction* menu : menuBar()->actions()) {
        if (menu->data().toInt() == id) {
            return menu;
        }
        if (menu->menu() != nullptr) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->data().toInt() == id) {
                    return action;
                }
            }
        }
    }
    return nullptr;
}

void CAgentWindow::Start() {
    if (m_options.bLaunchedByViewer) {
        m_nMode = kModeSyncLink;
        Connect();
        return;
    }
    m_nMode = kModeTypedAddress;
    if (RunConnectionDialog()) {
        Connect();
    }
}

void CAgentWindow::ShowWindow() {
    show();
    FitToScreen(this);
}

void CAgentWindow::HideWindow() {
    // The flag is added to the present state, so other flags such as maximised are kept.
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
}

void CAgentWindow::ShowAndRaise() {
    ShowWindow();
    raise();
    activateWindow();
}

QString CAgentWindow::StatusText() const {
    return m_status->text();
}

QString CAgentWindow::DeviceText() const {
    return m_device->text();
}

// An empty back end name is shown as x11. The first arg fills %1 and the second %2, so a
// translation may put them in either order; "fb" and 50 give "Screen: fb, at most every 50 ms".
QString DeviceLineText(const AgentWindowOptions& options) {
    // The words of DeviceLine, with its values as numbered places.
    return AgentText(agent_texts::kDeviceLine)
        .arg(QString::fromStdString(options.backendName.empty() ? std::string("x11")
                                                                : options.backendName))
        .arg(options.nFrameIntervalMs);
}

void CAgentWindow::SetStatusText(int stringId) {
    m_status->setText(AgentString(stringId));
}

void CAgentWindow::OnCommand(int id) {
    switch (id) {
        case IDC_HIDE:
            HideWindow();
            break;
        case IDM_ABOUT: {
            CAboutDialog about(this, DeviceLineText(m_options));
            about.Run();
            break;
        }
        case IDM_CONNECT:
            // Only an established connection blocks the command. While a run is still connecting
            // or waiting, the dialog opens, and accepting an address replaces that run.
            if (m_bConnected) {
                break;
            }
            m_nMode = kModeTypedAddress;
            if (RunConnectionDialog()) {
                Connect();
            }
            break;
        case IDM_DISCONNECT:
            // Also a run that waits to connect again: no attempt follows.
            if (m_bRunning) {
                // Flags and text change here at once, without waiting for a report from the run.
                m_session.EndRun();
                m_bRunning = false;
                m_bConnected = false;
                SetStatusText(IDS_DISCONNECTED);
            }
            break;
        case IDM_EXIT:
            End();
            break;
        default:
            break;
    }
}

bool CAgentWindow::RunConnectionDialog() {
    CConnectionDialog dialog(m_history, m_options.historyPath, &m_addressText, this);
    return dialog.Run() == CConnectionDialog::kConnect;
}

void CAgentWindow::Connect() {
    // Shutdown has called RCCleanup by then, so no further run may start.
    if (m_bShutDown) {
        return;
    }
    SessionParams params;
    params.pfnStatus = &CAgentWindow::PostStatus;
    // The run reports through this raw pointer, which is why the destructor goes through Shutdown,
    // and so EndRun, while the window still exists.
    params.pStatusUser = this;
    params.uStatusMessage = WM_SESSION_STATUS;
    params.nConnectionMode = m_nMode;
    const std::u16string address = m_addressText.toStdU16String();
    // In mode 1 nobody types an address, so the run starts even when none could be filled in; in
    // the typed mode the failure stops here, before any run is touched.
    if (!FillSessionAddress(address, &params) && m_nMode != kModeSyncLink) {
        // The dialog refuses such text already; a run never gets a cut address.
        SetStatusText(IDS_CONNECT_FAILED);
        return;
    }
    SetStatusText(IDS_CONNECTING);
    m_session.SetClipboard(m_options.pClipboard);
    m_session.StartRun(params);
    m_bRunning = true;
}

// May be called off the user-interface thread, so it touches no widget and only queues an event,
// which Qt deletes after delivery. A null user or another message number is dropped.
void CAgentWindow::PostStatus(void* user, std::uint32_t message, std::uint32_t code,
                              std::int32_t value) {
    if (user == nullptr || message != WM_SESSION_STATUS) {
        return;
    }
    QCoreApplication::postEvent(static_cast<CAgentWindow*>(user),
                                new CSessionStatusEvent(code, value));
}

bool CAgentWindow::event(QEvent* event) {
    if (event->type() == kSessionStatusEventType) {
        const auto* status = static_cast<CSessionStatusEvent*>(event);
        OnSessionStatus(status->Code(), status->Value());
        return true;
    }
    if (event->type() == kTrayNotifyEventType) {
        // Other pointer messages count as handled too, but leave the window as it is.
        if (static_cast<CTrayNotifyEvent*>(event)->PointerMessage() == kTrayLeftButtonUp) {
            ShowWindow();
        }
        return true;
    }
    return QMainWindow::event(event);
}

void CAgentWindow::OnSessionStatus(std::uint32_t code, std::int32_t /*value*/) {
    // A run that keeps trying goes on after 3 and 5: it is ended only by
    // the user (Disconnect, Exit), also when the viewer started it.
    const bool runEnds = !m_options.retry.bEnabled;
    switch (code) {
        case kStatusClosed:
            SetStatusText(IDS_DISCONNECTED);
            m_bConnected = false;
            // With retry off this clears the flag. With retry on it keeps the present value, so a
            // late report cannot set it again after Disconnect has cleared it.
            m_bRunning = m_bRunning && !runEnds;
            if (runEnds && m_options.bLaunchedByViewer) {
                RequestClose();
            }
            break;
        case kStatusWaiting:
            // Not from a run that Disconnect ended since.
            if (m_bRunning) {
                SetStatusText(IDS_WAITING);
            }
            break;
        case kStatusConnected:
            SetStatusText(IDS_CONNECTED);
            m_bConnected = true;
            // The address is saved on the connected report, so an attempt that fails adds nothing
            // to the history. Mode 1 has no typed address to save.
            if (m_nMode == kModeTypedAddress) {
                SaveAddress();
            }
            break;
        case kStatusConnectFailed:
            m_bConnected = false;
            m_bRunning = m_bRunning && !runEnds;
            SetStatusText(IDS_CONNECT_FAILED);
            if (runEnds && m_options.bLaunchedByViewer) {
                RequestClose();
            }
            break;
        default:
            break;
    }
}

// Narrows the text with the same byte limit as the connection dialog. The result of Save is
// dropped, so a failed write does not disturb the connection.
void CAgentWindow::SaveAddress() {
    const std::u16string wide = m_addressText.toStdU16String();
    m_history.Add(NarrowAddress(wide.c_str(), wide.size(), kNarrowAddressBytes));
    (void)m_history.Save(m_options.historyPath);
}

// Queues End instead of calling it, so the status handler returns to the event loop before the
// window closes.
void CAgentWindow::RequestClose() {
    QMetaObject::invokeMethod(this, &CAgentWindow::End, Qt::QueuedConnection);
}

void CAgentWindow::End() {
    // Must be set before close(), which calls closeEvent directly; otherwise that would only hide
    // the window.
    m_bEnding = true;
    close();
}

void CAgentWindow::closeEvent(QCloseEvent* event) {
    if (!m_bEnding) {
        event->ignore();
        OnCommand(IDC_HIDE);
        return;
    }
    Shutdown();
    event->accept();
    // quit() acts only on a running main loop, so a test's window can close
    // without ending later event loops of the test.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

// Reached from closeEvent and again from the destructor; the flag makes the second call do
// nothing. It is set first so that Connect refuses from here on, and the run is ended before
// RCCleanup stops the transport.
void CAgentWindow::Shutdown() {
    if (m_bShutDown) {
        return;
    }
    m_bShutDown = true;
    m_session.EndRun();
    m_tray.Delete();
    (void)RCCleanup();
}
