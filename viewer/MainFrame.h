// The viewer's top-level window: menus, accelerators, toolbar, status bar
// with the connection icon, the main view, the full-screen view, the
// received and display images, and the view state (zoom, rotations, auto
// size, full screen). Commands are QActions keyed by their ids; their enable
// rules (CommandRules.h) are brought up to date whenever a menu opens and
// whenever state they depend on changes.
//
// Threads: everything runs on the UI thread except SetConnectionState,
// GetConnectionState, IsConnected and PostMessage, which any thread may call.
//
// Private messages (FrameMessage.h) posted to the frame:
//   0x0470 WM_CONNECTION_CLOSED  wParam 3: DisconnectDevice; others ignored
//   0x0472 WM_TOGGLE_FULL_SCREEN ToggleFullScreen
//   0x047A WM_FILEGEN_NOTIFY     OnFileGenNotify(wParam, lParam)
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include <QMainWindow>

#include "viewer/CommandRules.h"
#include "viewer/PictureBuffer.h"
#include "viewer/ResizeOrigin.h"
#include "viewer/ViewNotifyTarget.h"
#include "viewer/ViewState.h"

class CFrameMessageEvent;
class CFullScreenViewWnd;
class CIconStatusBar;
class CMainViewWnd;
class CMobileViewWnd;
class CTrueColorToolBar;
class SettingsStore;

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
    ~CMainFrame() override;

    // Makes the window: the main view, toolbar, status bar, images of the
    // buttons, size 548 x 438 centred in the work area, title "Vistrel", the
    // remote API and the listener. False when creation was aborted.
    bool Create();

    // --- view sizing -------------------------------------------------------
    // Fits the frame to the displayed picture at the current zoom, unless the
    // auto-size flag is clear or the frame is maximised.
    void AutoSize();
    // Resizes the frame (not moved, visibility unchanged) so the main view's
    // client area is exactly width x height, unless it holds that already or
    // the size is empty. Works on the hidden frame too (full screen).
    void FitViewClient(int width, int height);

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

    // --- the picture slot --------------------------------------------------
    // Takes a copy of picture as the received image, fits the frame to it,
    // rebuilds the display image with the user rotation and refreshes the
    // view: what a received screen does. An invalid picture discards the image.
    void SetReceivedPicture(const PictureRef& picture);
    // Destroys the received image; the commands that need a picture go grey.
    // The views keep what they show until ClearPicture.
    void DiscardReceivedPicture();
    bool IsImageValid() const { return m_receivedImage.IsValid(); }
    QSize GetReceivedSize() const;
    // Rebuilds the display image: the received image turned clockwise by
    // rotation (90, 180, 270; others copy), which becomes the display rotation.
    void UpdateDisplayImage(int rotation);
    PictureRef GetDisplayPicture() const { return m_displayImage.Ref(); }
    PictureRef GetReceivedPicture() const { return m_receivedImage.Ref(); }

    // --- connection lifecycle ---------------------------------------------
    // Opens the listener on port 15532 (connection state 1 on success).
    void OpenListener();
    // Closes the listener if open.
    void CloseListener();
    // Ends the current connection, closes the listener, frees the frame
    // buffers, state 0, leaves full screen, discards the picture and clears
    // the active view, closes the remote-API link, reopens the listener.
    void DisconnectDevice();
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

    // Remote API (deployment).
    bool LoadRemoteApi();
    void ReleaseRemoteApi();
    void CloseRemoteApiLink();
    // Frames recorded by the running animation recording.
    int RecordedFrameCount() const;

    // --- state -------------------------------------------------------------
    int GetZoom() const { return m_view.Zoom(); }
    int GetUserRotation() const { return m_view.UserRotation(); }
    int GetDisplayRotation() const { return m_view.DisplayRotation(); }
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
    void CloseCurrentConnection();

    CIconStatusBar* m_wndStatusBar = nullptr;
    CMainViewWnd* m_wndView = nullptr;
    CTrueColorToolBar* m_wndToolBar = nullptr;
    PictureBuffer m_receivedImage;
    PictureBuffer m_displayImage;
    ViewState m_view;
    std::unique_ptr<CFullScreenViewWnd> m_wndFullScreen;
    bool m_bAutoSize = true;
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

    // Snapshots and animation recording (MainFrameCapture.cpp).

    // Device deployment (MainFrameDeploy.cpp).
};
