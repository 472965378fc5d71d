// The agent's main window on the device display: title "Norvale Vistrel",
// the whole screen, banner, version, one status line, "Hide", the "Tools"
// menu (Exit, About, Connect, Disconnect) and the notification icon.
// Disconnect ends the run, connected or waiting to connect again, and
// leaves the program as it is after a disconnect. It starts streaming
// runs and reacts to their status reports.
//
// Everything here runs on the user-interface thread. The run's reports arrive
// as posted WM_SESSION_STATUS events (PostStatus is the run's status
// callback), so the session and service threads never wait for the window.
#pragma once

#include <QMainWindow>
#include <QString>
#include <string>

#include "agent/AddressHistory.h"
#include "agent/SessionParams.h"
#include "agent/SessionThread.h"
#include "agent/ui/TrayIcon.h"

class CFrameSource;
class IDeviceInput;
class QAction;
class QLabel;

// Command ids of the window.
inline constexpr int IDC_HIDE = 1;
inline constexpr int IDM_TOOLS = 40001;
inline constexpr int IDM_ABOUT = 40003;
inline constexpr int IDM_CONNECT = 40004;
inline constexpr int IDM_EXIT = 40005;
inline constexpr int IDM_DISCONNECT = 40006;

struct AgentWindowOptions {
    // The command line carried "/LAUNCHBYPC": connect at once in mode 1;
    // without retry the program ends after the run.
    bool bLaunchedByViewer = false;
    // Whether the runs connect again (--reconnect, the default): then no run
    // ends the program by itself, and the window shows "Waiting for the
    // viewer..." between the attempts.
    SessionRetry retry;
    // Port of the viewer; the program keeps kViewerPort.
    int nViewerPort = kViewerPort;
    // The history file; the program uses PrepareAddressHistory().
    std::string historyPath;
    // The device's clipboard, started, or null (SessionThread::SetClipboard).
    IDeviceClipboard* pClipboard = nullptr;
    // The pacing of the runs (the program's --interval).
    std::uint32_t nFrameIntervalMs = kFrameIntervalMs;
    // The name of the device back end that runs ("x11", "wayland", "fb"),
    // shown with the pacing in the window and the About dialog.
    std::string backendName;
};

// "Screen: <back end>, at most every <interval> ms", the line that says how
// the screen is read.
QString DeviceLineText(const AgentWindowOptions& options);

class CAgentWindow : public QMainWindow {
    Q_OBJECT
public:
    // Starts the transport (RCStartup) and sets the window up; no run yet.
    // source and input are handed to the runs and must outlive the window.
    CAgentWindow(CFrameSource& source, IDeviceInput& input, AgentWindowOptions options,
                 QWidget* parent = nullptr);
    // Shuts down (see closeEvent) if that has not happened.
    ~CAgentWindow() override;

    // The first step after the window is shown: launched by the viewer,
    // connect at once (mode 1); otherwise mode 2 and the connection dialog,
    // then Connect when it accepted an address.
    void Start();

    // Shows the window, then maximises it.
    void ShowWindow();
    // Minimises the window, then hides it; the program goes on with its icon.
    void HideWindow();
    // A later start asked for this instance: shown maximised and in front.
    void ShowAndRaise();

    // Starts a run with the current mode and address text ("Connecting
    // viewer..."), after the previous run has been stopped and collected.
    // An address text that does not fit the run is refused.
    void Connect();

    // The menu and button commands (IDC_HIDE, IDM_*).
    void OnCommand(int id);

    QString StatusText() const;
    QString DeviceText() const;
    bool IsConnected() const { return m_bConnected; }
    // A run is held: connecting, connected or waiting to connect again.
    bool HasRun() const { return m_bRunning; }
    std::int32_t Mode() const { return m_nMode; }
    const QString& AddressText() const { return m_addressText; }
    QAction* CommandAction(int id) const;
    CTrayIcon& TrayIcon() { return m_tray; }

    // The run's status callback; user is the window.
    static void PostStatus(void* user, std::uint32_t message, std::uint32_t code,
                           std::int32_t value);

protected:
    bool event(QEvent* event) override;
    // The close request of the program itself (Exit, or the end of a run
    // started by the viewer): ends the run, removes the icon, stops the
    // transport (RCCleanup) and asks the application to quit with exit code
    // 0. Any other close request (the window manager's close button, which
    // stands for the device's done button) hides the window as "Hide" does.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildContents();
    void BuildMenu();
    void SetStatusText(int stringId);
    void OnSessionStatus(std::uint32_t code, std::int32_t value);
    bool RunConnectionDialog();
    void SaveAddress();
    void RequestClose();
    void End();
    void Shutdown();

    const AgentWindowOptions m_options;
    CAddressHistory m_history;
    CSessionThread m_session;
    CTrayIcon m_tray;
    QLabel* m_status = nullptr;
    QLabel* m_device = nullptr;
    QString m_addressText;
    std::int32_t m_nMode = kModeSyncLink;
    bool m_bConnected = false;
    bool m_bRunning = false;
    bool m_bEnding = false;  // the program asked for the close (End)
    bool m_bShutDown = false;
};
