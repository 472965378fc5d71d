// The viewer's top-level window: menus, accelerators, toolbar, status bar
// with the connection icon, the main view, the full-screen view, the
// received and display images, and the view state (zoom, rotations, auto
// size, full screen). Commands are QActions keyed by their ids; their enable
// rules (CommandRules.h) are brought up to date whenever a menu opens and
// whenever state they depend on changes.
//
// The live screen: the frame owns the frame intake (session/intake), the
// listener on port 15532 and the current connection. The transport calls the
// frame's accept callback on its accept thread and its event callback (the
// intake's) on each connection's service thread; they only store atomics and
// post to the UI thread: a new picture (TakePicture, then RefreshView), an
// auto-size request, a state change (status bar and commands) and 0x0470.
// Pictures are never drawn on a service thread.
//
// Threads: everything runs on the UI thread except SetConnectionState,
// GetConnectionState, IsConnected, IsImageValid, GetReceivedSize,
// GetCurrentConnection and PostMessage, which any thread may call.
//
// Private messages (FrameMessage.h) posted to the frame:
//   0x0470 WM_CONNECTION_CLOSED  wParam 3: DisconnectDevice; lParam names the
//                                connection: one that ended (bit 32 set) or
//                                one whose stream is out of step, to end as
//                                well (0 none); the end of a connection the
//                                viewer closed itself is not handled again;
//                                others ignored
//   0x0472 WM_TOGGLE_FULL_SCREEN ToggleFullScreen
//   0x047A WM_FILEGEN_NOTIFY     OnFileGenNotify(wParam, lParam)
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMainWindow>

#include "platform/imagekit/Image.h"
#include "viewer/CommandRules.h"
#include "viewer/FileGenThread.h"
#include "viewer/FrameList.h"
#include "viewer/GenSummaryDlg.h"
#include "viewer/ResizeOrigin.h"
#include "viewer/ShutterSound.h"
#include "viewer/ViewNotifyTarget.h"
#include "viewer/ViewState.h"
#include "viewer/deploy/RapiLink.h"

class CFrameIntake;
class CFrameMessageEvent;
class CRCPort;
struct FrameIntakeCallbacks;
class CFullScreenViewWnd;
class CIconStatusBar;
class CMainViewWnd;
class CMobileViewWnd;
class CTrueColorToolBar;
class SettingsStore;

// The TCP port the frame listens on for agents.
inline constexpr int kViewerListenPort = 15532;

// What a frame is made with besides its settings. The program uses the
// defaults; tests name a port of their own (so they need not hold 15532) and
// a provider library (e.g. a path that does not exist).
struct MainFrameOptions {
    // The listener's port, 1..65535.
    int nListenPort = kViewerListenPort;
    // The remote-API provider CRapiLink loads: empty for the program's own
    // search (beside the program, then the library path), else exactly this
    // path or name.
    std::string strRemoteApiLibrary;
};

class CMainFrame : public QMainWindow, public CViewNotifyTarget {
    Q_OBJECT
public:
    // The frame's initial size, before it is centred in the work area.
    static constexpr QSize kInitialSize{548, 438};
    // Toolbar button width (and height of the strips' cells).
    static constexpr int kButtonSize = 40;

    // settings: the application's live settings (may be null in tests). The
    // window itself is made by Create.
    explicit CMainFrame(SettingsStore* settings, QWidget* parent = nullptr);
    CMainFrame(SettingsStore* settings, const MainFrameOptions& options, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Makes the window: the main view, toolbar, status bar, images of the
    // buttons, size 548 x 438 centred in the work area, title "Vistrel", the
    // remote API and the listener. False when creation was aborted.
    bool Create();

    // --- view sizing -------------------------------------------------------
    // Fits the frame to the displayed picture at the current zoom, unless the
    // auto-size flag is clear or the frame is maximised.
    void AutoSize();
    // Resizes the frame (visibility unchanged) so the main view's client
    // area is exactly width x height, unless it holds that already (a client
    // larger than needed shrinks only when the size asked for got smaller
    // than at the last call) or the size is empty; but never beyond the work
    // area (with the window manager's decorations): a picture larger than
    // that scrolls in the view. A frame that grows past the work area's edge moves back
    // inside it. Works on the hidden frame too (full screen).
    void FitViewClient(int width, int height);
    // The work area of the frame's screen (the screen without panels).
    QRect WorkArea() const;

    // --- views -------------------------------------------------------------
    // The full-screen view while its window exists, else the main view.
    CMobileViewWnd* GetActiveView();
    // Hands the display image and the zoom to the active view when the
    // received image is valid.
    void RefreshView();
    // With a valid received image: enters or leaves full screen, then RefreshView.
    void ToggleFullScreen();
    // Hides the frame and shows the full-screen window.
    void EnterFullScreen();
    // If the full-screen window exists: shows the frame normally, removes the
    // window and brings the frame to the front.
    void LeaveFullScreen() override;
    bool IsFullScreen() const;

    // --- connection state (0 no listener, 1 listening, 2 connected) --------
    // Stores value in the frame and the status bar and repaints the bar and
    // the commands on the UI thread. Any thread.
    void SetConnectionState(std::uint32_t value);
    std::uint32_t GetConnectionState() const { return m_dwConnectionState.load(); }
    bool IsConnected() const { return GetConnectionState() == kStateConnected; }

    // --- the pictures (kept by the frame intake) ---------------------------
    // Whether there is a picture: the received image is valid. Any thread.
    bool IsImageValid() const;
    // The received image's size (device pixels, unrotated); 0 x 0 when none.
    QSize GetReceivedSize() const;
    // UI thread: the display image the views draw, the received image turned
    // by the display rotation. It changes when a new picture is taken and by
    // the rotate commands; it may outlive the received image (after a
    // disconnect) until the next picture replaces it.
    const imagekit::Image& GetDisplayImage() const;
    // UI thread, for snapshots and animation frames: copies the newest display
    // image (a picture decoded but not yet drawn counts) under the intake's
    // hand-off lock, so a frame being decoded never tears it. False when there
    // is no picture (IsImageValid() false, or no display image could be
    // made); *out is then destroyed.
    bool CopyDisplayImage(imagekit::Image* out) const;
    // UI thread: display rotation = rotation and the display image rebuilt
    // turned by it (90 clockwise, 180 half, 270 counter-clockwise).
    void UpdateDisplayImage(int rotation);
    // The frame intake (session/intake/FrameIntake.h): the transport's event
    // callback target, the pictures and the input forwarding. Lives as long
    // as the frame.
    CFrameIntake& Intake() { return *m_pIntake; }
    const CFrameIntake& Intake() const { return *m_pIntake; }

    // --- connection lifecycle ---------------------------------------------
    // CloseListener, then listens on any address, port 15532 (the options'
    // port), with the frame's accept and event callbacks: on success the
    // listening flag and connection state 1; on failure nothing else happens
    // (no message, the state keeps its value).
    void OpenListener();
    // Closes the listener if open; clears the listening flag.
    void CloseListener();
    bool IsListening() const { return m_bListening; }
    int GetListenPort() const { return m_nListenPort; }
    // The connection input goes to and DisconnectDevice ends: the id the
    // accept callback announced last (0 = none). Any thread.
    std::uint32_t GetCurrentConnection() const { return m_dwCurrentConnection.load(); }
    // In this order: ends the current connection (and records 0), closes the
    // listener, frees the frame buffers, state 0, leaves full screen, discards
    // the received image and clears the active view's picture, closes the
    // remote-API link when the remote API is loaded, reopens the listener.
    // The Disconnect command and message 0x0470 with wParam 3 run it.
    void DisconnectDevice();
    // DisconnectDevice that also ends connection outOfStep first when it is
    // nonzero and not the current one: 0x0470 names in lParam a connection
    // whose stream can no longer be decoded, so that both sides restart.
    void DisconnectDevice(std::uint32_t outOfStep);
    // Bit 32 of 0x0470's lParam: the connection named there has ended.
    static constexpr std::int64_t kConnectionEnded = std::int64_t{1} << 32;
    // Releases the receive buffers; the display rotation goes back to 0.
    void FreeFrameBuffers();

    // --- input from the views (CViewNotifyTarget) --------------------------
    bool ForwardInput(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override;
    void PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    QAction* FindCommand(int commandId) override;

    // --- commands ----------------------------------------------------------
    // Runs the command with this id as its menu item would (if enabled).
    bool ExecuteCommand(int commandId);
    // Applies the enable and check rules to every command.
    void UpdateCommandUI();
    CommandState GetCommandState() const;

    void OnConnectToDevice();
    void OnCopyToClipboard();
    void OnQuickCapture();
    void OnSaveImageAs();
    void OnStartAnimationRecord();
    void OnEndAnimationRecord();
    void OnGifOptions();
    void OnAnimationWorkshop();
    // "Preferences..." (Tools): the preferences page in a dialog of its own.
    void OnPreferences();
    void OnZoomIn();
    void OnZoomOut();
    void OnOriginalSize();
    void OnRotateCW();
    void OnRotateCCW();
    // "Auto Size": sets or clears the auto-size flag (and fits when set).
    void OnAutoSize(bool checked);
    // "Always On Top": keeps the frame above other windows, or not.
    void OnAlwaysOnTop(bool checked);
    // Generator progress (0x047A).
    void OnFileGenNotify(std::uintptr_t code, std::intptr_t value);
    // The user resized the frame: auto size is off for the rest of the run.
    void OnSizing();

    // Remote API (deployment, MainFrameDeploy.cpp). LoadRemoteApi: the
    // provider's functions, message 63003 when it is missing; the result is
    // the remote-API-loaded flag. ReleaseRemoteApi unloads it,
    // CloseRemoteApiLink closes the link to the device.
    bool LoadRemoteApi();
    void ReleaseRemoteApi();
    void CloseRemoteApiLink();
    bool IsRemoteApiLoaded() const { return m_bRemoteApiLoaded; }
    // Frames recorded by the running animation recording.
    int RecordedFrameCount() const;

    // --- state -------------------------------------------------------------
    int GetZoom() const { return m_view.Zoom(); }
    int GetUserRotation() const { return m_view.UserRotation(); }
    int GetDisplayRotation() const;
    bool IsAutoSize() const { return m_bAutoSize; }
    bool IsAlwaysOnTop() const { return m_bAlwaysOnTop; }
    bool IsRecording() const { return m_bRecording; }
    SettingsStore* Settings() const { return m_pSettings; }

    CMainViewWnd* MainView() const { return m_wndView; }
    CFullScreenViewWnd* FullScreenView() const { return m_wndFullScreen.get(); }
    CIconStatusBar* IconStatusBar() const { return m_wndStatusBar; }
    CTrueColorToolBar* TrueColorToolBar() const { return m_wndToolBar; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    using Handler = void (CMainFrame::*)();

    int OnCreate();
    void OnDestroy();
    void OnFrameMessage(const CFrameMessageEvent& message);
    QAction* AddCommand(int commandId, Handler handler);
    void CreateCommands();
    void CreateMenus();
    bool CreateToolBar();
    bool CreateStatusBar();
    void ResizeFrame(QSize size);
    void SyncHiddenLayout();
    // Closes the current connection; unless it is ended (its own end is being
    // handled), its coming close notification is recorded as the viewer's own.
    void CloseCurrentConnection(std::uint32_t ended = 0);
    void DisconnectDevice(std::uint32_t id, bool ended);
    void CloseOwnConnection(std::uint32_t id);

    CIconStatusBar* m_wndStatusBar = nullptr;
    CMainViewWnd* m_wndView = nullptr;
    CTrueColorToolBar* m_wndToolBar = nullptr;
    ViewState m_view;
    std::unique_ptr<CFullScreenViewWnd> m_wndFullScreen;
    bool m_bAutoSize = true;
    // The view client the last fit aimed at (invalid before the first).
    QSize m_lastNeeded;
    std::atomic<std::uint32_t> m_dwConnectionState{kStateNoListener};
    bool m_bRemoteApiLoaded = false;
    bool m_bRecording = false;
    bool m_bAlwaysOnTop = false;

    SettingsStore* m_pSettings;
    std::map<int, QAction*> m_commands;
    ResizeOrigin m_resizeOrigin;
    bool m_bCreated = false;
    bool m_bDestroying = false;

    // Live screen: the listener, the frame intake and input forwarding.
    // The transport's callbacks (user value: the frame). OnAccept runs on the
    // accept thread, OnConnectionEvent on service threads; both only store
    // atomics and post to the UI thread (through the intake's callbacks).
    static int OnAccept(CRCPort* port, std::uint32_t id, void* user);
    static int OnConnectionEvent(std::uint32_t id, std::uint32_t event, void* user,
                                 const void* data, std::int32_t length);
    static FrameIntakeCallbacks MakeIntakeCallbacks(CMainFrame* frame);
    // UI thread, posted by the intake's callbacks.
    void OnPictureReady();
    void OnAutoSizeRequest();
    // Ends every connection still delivering to the frame (destruction).
    void CloseAllConnections();

    int m_nListenPort;
    CRCPort* m_hListener = nullptr;
    bool m_bListening = false;
    std::atomic<std::uint32_t> m_dwCurrentConnection{0};
    // Service threads inside an RCE_SENT callback; the transport accepts the
    // next send only after that callback has returned.
    std::atomic<int> m_nSentCallbacks{0};
    // Connections accepted and not yet closed (accept and service threads).
    std::mutex m_liveLock;
    std::vector<std::uint32_t> m_liveConnections;
    // Connections the viewer itself closed whose 0x0470 has not arrived yet
    // (UI thread only). Their notification is not another end to handle: it
    // would otherwise close an agent accepted after the listener reopened.
    std::vector<std::uint32_t> m_ownCloses;
    // Held by pointer so that this header does not carry the intake's
    // declarations into every file of the viewer.
    std::unique_ptr<CFrameIntake> m_pIntake;

    // Snapshots and animation recording (MainFrameCapture.cpp).
public:
    // Writes a copy of the display image (CopyDisplayImage) to fileName in
    // the type its extension selects and plays the shutter sound
    // (SnapshotOutput.h); with no picture it writes nothing. True when the
    // file was written: the status bar then names it for a few seconds; a
    // file that was not written (unsupported name, no room, no access) is
    // reported in a message naming the file and the reason.
    bool CaptureImage(const QString& fileName);
    // Starts the shutter sound without waiting; silent without an audio output.
    void PlayShutterSound();
    // While recording, for each Quick Capture: appends fileName to the frame
    // list when it holds fewer than MAX_ANIMATION_FRAMES names (true);
    // otherwise shows message 64003 and returns false.
    bool RecordFrame(const QString& fileName);
    // Composes the frame list into fileName (a full path; the summary names
    // the file without its folder) with the settings' GIF options: starts
    // the generator, shows the summary window modally, then waits for the
    // generator. False when fileName is empty, else true.
    bool GenerateAnimation(const QString& fileName);
    const CFrameList& FrameList() const { return m_frameList; }
    CGenSummaryDlg& GenSummary() { return m_genSummary; }

private:
    // Adds the "&Tools" menu (GIF options, Animation Workshop) before "&Help".
    void AddCaptureMenus();

    CFrameList m_frameList;
    // The animation file being composed (for the message when it fails).
    QString m_strAnimationFile;
    // Declared after the list it reads, so it is stopped before the list goes.
    CFileGenThread m_fileGenThread;
    CGenSummaryDlg m_genSummary;
    CShutterSound m_shutterSound;

    // Device deployment (MainFrameDeploy.cpp).
    static void ShowDeployMessage(void* user, int messageId);
    CRapiLink m_rapiLink;
};
