// The viewer's top-level window: menus, accelerators, toolbar, status bar
// with the connection icon, the main view, the full-screen view, the
// received and display images, and the view state (zoom, rotations, auto
// size, full screen). Commands are QActions keyed by their ids; their enable
// rules (CommandRules.h) are brought up to date whenever a menu opens and
// whenever state they depend on changes.
//
// The live screen: the frame owns the live link (stream/link/LiveLink.h),
// which holds the listener on port 15532 and its retry, the connections,
// the remembered devices, the held connections' questions, the frame intake
// and the input forwarding. The frame keeps none of that: it reads the
// link's status and shows it. The link's callbacks arrive on its threads;
// the frame queues the work to the UI thread: a new picture (TakePicture,
// then RefreshView), an auto-size request, a state change or a failed listen
// (status bar and commands), a connection's end (0x0470), a held connection's
// question (the question bar) and the input flow (status bar). A device the
// user has the link remember goes into the settings (at start the link gets
// the settings' list). The frame calls the link on the UI thread only.
// Pictures are never drawn on a service thread.
//
// Commands: the handlers are private; a command runs through its QAction
// (FindCommand, ExecuteCommand), as the menus, the toolbar and the
// accelerators run it.
//
// Threads: everything runs on the UI thread except GetConnectionState,
// IsConnected, IsImageValid, GetReceivedSize, GetCurrentConnection and
// PostMessage, which any thread may call.
//
// Private messages (FrameMessage.h) posted to the frame:
//   0x0470 WM_CONNECTION_CLOSED  wParam 3: a connection's end. Posted by the
//                                link's callback as a CConnectionEndedEvent
//                                naming the connection: the link's
//                                OnConnectionEnded; as a plain message:
//                                DisconnectDevice; others ignored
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
#include <QMessageBox>
#include <QPointer>

class QMenu;
class QToolBar;
class CSendFilesDlg;
class CStrangerBar;

#include "core/ViewerPort.h"
#include "platform/imagekit/Image.h"
#include "stream/link/LinkMeter.h"
#include "viewer/CommandRules.h"
#include "viewer/FileGenThread.h"
#include "viewer/FrameList.h"
#include "viewer/GenSummaryDlg.h"
#include "viewer/ResizeOrigin.h"
#include "viewer/ShutterSound.h"
#include "viewer/ViewNotifyTarget.h"
#include "viewer/ViewState.h"
#include "viewer/deploy/DeviceConnectWork.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/LinkKeeper.h"
#include "viewer/deploy/RapiLink.h"

class CFrameIntake;
class CFrameMessageEvent;
class CVideoRecorder;
struct VideoRecorderOptions;
class CLiveLink;
class QTimer;
struct LiveLinkCallbacks;
class CFullScreenViewWnd;
class CIconStatusBar;
class CMainViewWnd;
class CMobileViewWnd;
class CTrueColorToolBar;
class SettingsStore;
class CClipboardShare;

// What a frame is made with besides its settings. The program uses the
// defaults; tests name a port of their own (so they need not hold 15532) and
// a provider library (e.g. a path that does not exist).
struct MainFrameOptions {
    // The listener's port, 1..65535.
    int nListenPort = kViewerPort;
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
    // Once the window manager has framed the new window: makes the frame's
    // outer size (decorations included) 548 x 438 and centres it in the work
    // area, unless a picture, the user or a state change came first.
    void FitInitialOuterSize();

    // --- views -------------------------------------------------------------
    // The full-screen view while its window exists, else the main view.
    CMobileViewWnd* GetActiveView();
    // Hands the display image and the zoom to the active view when the
    // received image is valid.
    void RefreshView();
    // RefreshView after a new picture: the view repaints only what changed.
    void RefreshChangedView();
    // With a valid received image: enters or leaves full screen, then RefreshView.
    void ToggleFullScreen();
    // Hides the frame and shows the full-screen window.
    void EnterFullScreen();
    // If the full-screen window exists: shows the frame normally, removes the
    // window and brings the frame to the front.
    void LeaveFullScreen() override;
    bool IsFullScreen() const;
    // Files dropped onto a view: sent to the device (MainFrameSendFiles.cpp).
    void DropFiles(const QStringList& paths) override;

    // --- connection state (0 no listener, 1 listening, 2 connected) --------
    // The link's connection indicator. Any thread.
    std::uint32_t GetConnectionState() const;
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
    // The live link (stream/link/LiveLink.h) and its frame intake (the
    // pictures and the rotations). Live as long as the frame.
    CLiveLink& Link() { return *m_pLink; }
    CFrameIntake& Intake();
    const CFrameIntake& Intake() const;

    // --- connection lifecycle (the live link's) ---------------------------
    bool IsListening() const;
    int GetListenPort() const;
    // The connection input goes to and DisconnectDevice ends (0 = none). Any
    // thread.
    std::uint32_t GetCurrentConnection() const;
    // The link's Disconnect: ends the current connection, closes the
    // listener, frees the frame buffers, state 0, leaves full screen,
    // discards the received image and clears the active view's picture,
    // closes the remote-API link when the remote API is loaded, reopens the
    // listener. The Disconnect command and a plain message 0x0470 with
    // wParam 3 run it.
    void DisconnectDevice();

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

    bool IsRemoteApiLoaded() const { return m_bRemoteApiLoaded; }
    // "Connect To Device" runs (off this thread), or asks about a host key.
    bool IsDeploying() const { return m_connectWork.IsRunning() || m_bAskingHostKey; }
    // Frames recorded by the running animation recording.
    int RecordedFrameCount() const;

    // --- state -------------------------------------------------------------
    int GetZoom() const { return m_view.Zoom(); }
    int GetUserRotation() const;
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

    // The commands' handlers (the command table, CreateCommands).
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

    // Remote API (deployment, MainFrameDeploy.cpp). LoadRemoteApi: the
    // provider's functions, message 63003 when it is missing; the result is
    // the remote-API-loaded flag. ReleaseRemoteApi unloads it,
    // CloseRemoteApiLink closes the link to the device.
    bool LoadRemoteApi();
    void ReleaseRemoteApi();
    void CloseRemoteApiLink();
    // Tools > "Device Link...": the dialog choosing the device, stored in the
    // settings (DeviceLink/ keys) and handed to the link (MainFrameDeploy.cpp).
    void AddDeviceLinkItem(QMenu* tools);
    void OnDeviceLink();
    // File > "Send Files..." (after Disconnect) and files dropped onto a
    // view: copied to the device link's folder on a device over SSH, or to
    // the running emulated handheld's Downloads folder, in the "Send Files"
    // window (MainFrameSendFiles.cpp).
    void AddSendFilesItem(QMenu* file);
    void OnSendFiles();
    void SendFilesToDevice(const QStringList& paths);
    // The command "Disconnect with Device": ends every retry (the device is
    // no longer waited for, its link no longer kept), DisconnectDevice, and
    // the link's close then first ends the device's agents (which keep
    // trying by themselves otherwise), off this thread. Exit does not: an
    // agent that keeps trying finds the viewer again when it starts again.
    void OnDisconnectCommand();
    // Ends the device's agents on the worker; closeLink: the link is closed
    // once the worker hands it back. False when the worker cannot start.
    bool StartEndAgentWork(bool closeLink);
    // Generator progress (0x047A).
    void OnFileGenNotify(std::uintptr_t code, std::intptr_t value);
    // The user resized the frame: auto size is off for the rest of the run.
    void OnSizing();
    // The link's Listen (the options' port, on every address or this
    // computer's), then the status bar.
    void OpenListener();
    // The link's StopListening.
    void CloseListener();
    // Releases the receive buffers; the display rotation goes back to 0.
    void FreeFrameBuffers();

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
    // Moves a visible frame of outer size outer back inside the work area
    // where it reaches beyond an edge.
    void KeepInsideWorkArea(QSize outer);
    // The frame's minimum width: its toolbar with every button and its
    // status bar with every shown field whole (within the work area); a
    // narrower frame grows to it.
    void KeepBarsWhole();
    // After the picture went (queued, once the link's state is settled): a
    // frame that auto size still fits returns to its size from before the
    // connection (at least its minimum); then the view's client grows
    // (never shrinks) until the idle page shows whole. Not when maximised.
    void FitIdlePage();

    CIconStatusBar* m_wndStatusBar = nullptr;
    CMainViewWnd* m_wndView = nullptr;
    CTrueColorToolBar* m_wndToolBar = nullptr;
    ViewState m_view;
    std::unique_ptr<CFullScreenViewWnd> m_wndFullScreen;
    bool m_bAutoSize = true;
    // The link pane: the figures' timer and its last reading.
    QTimer* m_pLinkTimer = nullptr;
    LinkCounts m_lastCounts;
    qint64 m_nLastCountsMs = 0;
    QString m_strLinkFigures;
    // The outer size of 548 x 438 waits for the window manager's frame.
    bool m_bOuterSizePending = true;
    // The view client the last fit aimed at (invalid before the first).
    QSize m_lastNeeded;
    // The frame's size when the current connection began (invalid: none).
    QSize m_idleFrameSize;
    bool m_bRemoteApiLoaded = false;
    bool m_bRecording = false;
    bool m_bAlwaysOnTop = false;

    SettingsStore* m_pSettings;
    std::map<int, QAction*> m_commands;
    ResizeOrigin m_resizeOrigin;
    bool m_bCreated = false;
    bool m_bDestroying = false;

    // Live screen: the link's callbacks (user value: the frame), on the
    // link's threads; they store atomics and queue to the UI thread.
    static LiveLinkCallbacks MakeLinkCallbacks(CMainFrame* frame);
    // UI thread, inside the link's Disconnect.
    void OnDisconnectLeaveView();
    void OnDisconnectPictureDiscarded();
    // UI thread, queued by the callbacks.
    void OnPictureReady();
    // UI thread, after every change of the link's state: the status bar's
    // icon, the commands, the wait for the device (ShowDeviceWait), the
    // device's view (ApplyDeviceView), then OnLinkStatusChanged.
    void OnConnectionStateChanged();
    // While the link waits for the device: "Waiting for <device>..." in the
    // status bar and over the dimmed picture of the active view, and the
    // device link kept (KeepDeviceLink); otherwise neither.
    void ShowDeviceWait();
    // A device named by the link that is not the one whose view the frame
    // shows: the view remembered for it (zoom, rotation, full screen, always
    // on top, auto size, the frame's place and size) is restored; a device
    // seen the first time keeps the view as it is.
    void ApplyDeviceView();
    // The frame's view now, remembered for the device shown (in the
    // settings); nothing when none is shown.
    void StoreDeviceView();
    // SSH: while the device is waited for, the link's keeper reopens a lost
    // control connection and its forward (LinkKeeper.h). StopKeepingLink
    // ends it; the remote-API link is the frame's again afterwards.
    void KeepDeviceLink();
    // At start: reopens the SSH link of the device the viewer showed when it
    // last ended (SettingsStore::GetLastDevice), kept like a lost link, so
    // that its agent finds this viewer again; "Waiting for <device>..." in
    // the status bar until a device is shown or the user ends it.
    void ResumeDeviceLink();
    void StopKeepingLink();
    // UI thread, after every change of the connection state and every
    // failed listen: the title (the device's address while connected), the
    // link pane, the figures' timer.
    void OnLinkStatusChanged();
    // Once a second while connected: the link's figures.
    void OnLinkTick();
    // The link pane from the figures, the recording and the listener (while
    // the link retries it).
    void UpdateLinkPane();
    void OnAutoSizeRequest();
    void OnInputFlow(bool heldBack);
    // A connection waits to be let in (from another computer, or one of this
    // computer that would take over the live session): asks the user in the
    // question bar below the picture (naming the address and, once it
    // resolves, the host name); the answer goes to the link (Admit with
    // "Always accept this device", offered for other computers only, or
    // Refuse).
    void OnStrangerWaiting(std::uint32_t id, const QString& address, bool otherComputer);
    void OnStrangerAnswered(std::uint32_t id, bool accept, bool remember);
    // Shows the bar while it asks anything, and fits the frame to keep the
    // picture whole.
    void OnStrangerRowsChanged();
    void CreateStrangerBar();
    // The preferences' "Accept agents from other computers": every address,
    // or this computer only.
    void OnAcceptOtherComputersChanged(bool accept);

    // Held by pointer so that this header does not carry the link's
    // declarations into every file of the viewer.
    // Made right after the link and gone only after it (the link's service
    // thread hands it the device's clipboard text).
    std::unique_ptr<CClipboardShare> m_pClipShare;
    std::unique_ptr<CLiveLink> m_pLink;
    // The questions about waiting connections, in a strip of the frame's
    // own below the view.
    QToolBar* m_pStrangerStrip = nullptr;
    CStrangerBar* m_pStrangerBar = nullptr;
    QPointer<CSendFilesDlg> m_pSendFiles;  // made at the first send

    // Snapshots and animation recording (MainFrameCapture.cpp).
public:
    // Writes a copy of the display image (CopyDisplayImage) to fileName in
    // the type its extension selects and plays the shutter sound
    // (SnapshotOutput.h); with no picture it writes nothing. True when the
    // file was written: the status bar then names it for a few seconds; a
    // file that was not written (unsupported name, no room, no access) is
    // reported in a message naming the file and the reason.
    bool CaptureImage(const QString& fileName);
    // While recording, for each Quick Capture: appends fileName to the frame
    // list when it holds fewer than MAX_ANIMATION_FRAMES names (true);
    // otherwise shows message 64003 and returns false.
    bool RecordFrame(const QString& fileName);
    const CFrameList& FrameList() const { return m_frameList; }
    CGenSummaryDlg& GenSummary() { return m_genSummary; }

private:
    // Starts the shutter sound without waiting; silent without an audio output.
    void PlayShutterSound();
    // Composes the frame list into fileName (a full path; the summary names
    // the file without its folder) with the settings' GIF options: starts
    // the generator, shows the summary window modally, then waits for the
    // generator. False when fileName is empty, else true.
    bool GenerateAnimation(const QString& fileName);
    // Adds the "&Tools" menu (GIF options, Animation Workshop) before "&Help".
    void AddCaptureMenus();

    CFrameList m_frameList;
    // The animation file being composed (for the message when it fails).
    QString m_strAnimationFile;
    // Declared after the list it reads, so it is stopped before the list goes.
    CFileGenThread m_fileGenThread;
    CGenSummaryDlg m_genSummary;
    CShutterSound m_shutterSound;

    // Keys and scaling (MainFrameInput.cpp).
public:
    // "Keyboard Capture": every key to the device (both views, the grab
    // following the focus), shown by the command's check mark and the
    // status bar's keyboard pane.
    void SetKeyboardCapture(bool capture);
    bool IsKeyboardCapture() const { return m_bKeyboardCapture; }
    // "Fit to Window" on or off: the active view scales the picture to
    // itself; off, the zoom factor holds again and auto size fits to it.
    void OnFitToWindow(bool checked);
    bool IsFitToWindow() const { return m_view.FitToWindow(); }
    // "Smooth Scaling" of a fitted picture, kept in the settings.
    void OnSmoothScaling(bool checked);
    bool IsSmoothScaling() const { return m_bSmoothScaling; }
    // A "Send Keys" command: its key combination typed on the device
    // (presses in order, releases in reverse), as input of the device's.
    void OnSendKeys(int commandId);
    // Help > "Keyboard Shortcuts".
    void OnKeyboardShortcuts();

private:
    void CreateInputCommands();
    void AddSendKeysMenu(QMenu* view);
    // Hands the scale mode to the active view.
    void ApplyScaleMode();
    void UpdateKeyboardPane();
    bool m_bKeyboardCapture = false;
    bool m_bSmoothScaling = false;

    // Device deployment (MainFrameDeploy.cpp).
    static void ShowDeployMessage(void* user, int messageId);
    static void ShowDeployText(void* user, const char* text);
    static bool AskDeployQuestion(void* user, const char* question);
    DeployMessageSink DeploySink();
    // "Connect To Device": a run of its steps on the worker, and the
    // worker's outcome of a run, on this thread.
    void StartConnectWork(ConnectPhase phase);
    void OnConnectWorkDone(const ConnectOutcome& outcome);
    CRapiLink m_rapiLink;
    // The steps of "Connect To Device" (DeviceConnectWork.h); while they run
    // the link is the worker's. Declared after the link: it ends before it.
    CDeviceConnectWork m_connectWork;
    // The link was to be closed while the steps ran: closed when they end.
    bool m_bCloseLinkAfterWait = false;
    bool m_bEndAgentOnClose = false;    // the link's close follows the user's Disconnect
    bool m_bEndingAgent = false;        // the worker ends the device's agents
    bool m_bEndAgentAfterWait = false;  // ... once the cancelled command hands the link back
    // The host-key question of "Connect To Device" is open.
    bool m_bAskingHostKey = false;
    // Brings a lost SSH link back while the device is waited for; while it
    // runs the remote-API link is its. Declared after the link.
    CLinkKeeper m_linkKeeper;
    // The device whose view the frame shows (the link's GetDevice); empty:
    // none.
    std::string m_strShownDevice;
    // The Disconnect command runs: a lost link is not told then.
    bool m_bUserDisconnect = false;
    // ResumeDeviceLink's keeper runs and no device has been shown since.
    bool m_bResumingLink = false;
    // Inside the user's Disconnect: the device link was being kept (lost, or
    // not open again yet), so ending the agents opens it once more.
    bool m_bReachLostLink = false;
    // While the device's agents are ended: the connection that carried on
    // after the user's Disconnect (0: none) and whether a device was waited
    // for then; anything else shown or waited for afterwards is disconnected.
    std::uint32_t m_dwKeptConnection = 0;
    bool m_bWaitedBeforeEnd = false;

    // Video recording (MainFrameVideo.cpp).
public:
    // A video recording runs (File > "Start Video Recording"): the intake
    // hands every received frame to the recorder, and the status bar's video
    // pane shows the time since it started.
    bool IsVideoRecording() const;
    // The recorder (after Create).
    const CVideoRecorder& VideoRecorder() const;
    // Tests: the options the next recording starts with (lossless, the
    // reserve, the queue, the encoder hook). After Create.
    void SetVideoRecorderOptions(const VideoRecorderOptions& options);

private:
    enum class VideoEnd { kStopped, kByItself, kClosing };
    void CreateVideoCommands();
    // Asks for the file (.webm or .mp4) and starts the recorder.
    void OnStartVideoRecord();
    void OnStopVideoRecord();
    // Ends the recording: the intake's tap removed, the file closed, the
    // pane hidden, and (unless the frame closes) the result told.
    void EndVideoRecording(VideoEnd how);
    // A few times a second while recording: the pane, and a recording that
    // ended by itself.
    void OnVideoTick();
    // The recorder and its options, kept out of this header (its stream
    // declarations are the intake's).
    struct VideoRecording;
    struct VideoRecordingDeleter {
        void operator()(VideoRecording* video) const;
    };
    std::unique_ptr<VideoRecording, VideoRecordingDeleter> m_pVideo;
    QTimer* m_pVideoTimer = nullptr;
};
