// The enable and check rules of the main frame's commands, as a pure
// function of the state they depend on.
#pragma once

#include <cstdint>

// Connection states of the viewer (the live link's connection indicator,
// CMainFrame::GetConnectionState).
inline constexpr std::uint32_t kStateNoListener = 0;
inline constexpr std::uint32_t kStateListening = 1;
inline constexpr std::uint32_t kStateConnected = 2;

struct CommandState {
    bool bImageValid = false;  // the received image holds a picture
    std::uint32_t dwConnectionState = kStateNoListener;
    bool bRecording = false;         // animation recording is on
    int nRecordedFrames = 0;         // frames recorded so far
    bool bAutoSize = true;           // the auto-size flag
    bool bAlwaysOnTop = false;       // the frame stays above other windows
    bool bDeploying = false;         // "Connect To Device" runs
    bool bFitToWindow = false;       // the view fits the picture to the window
    bool bSmoothScaling = false;     // a fitted picture is drawn smoothed
    bool bKeyboardCapture = false;   // every key goes to the device
    bool bWaitingForDevice = false;  // the link waits for the device to come back
    bool bVideoRecording = false;    // a video recording runs
};

// Whether the command is enabled. Commands the frame does not handle are
// disabled. "Connect To Device" is disabled while an agent is connected and
// while its own installation runs. "Auto Size" and "Always On Top" are always enabled.
bool IsCommandEnabled(int commandId, const CommandState& state);

// "Send Keys" needs a connected device; "Fit to Window" a picture; "Smooth
// Scaling", "Keyboard Capture" and "Keyboard Shortcuts" are always enabled.

// Whether the command is checkable ("Auto Size", "Always On Top", "Fit to
// Window", "Smooth Scaling", "Keyboard Capture").
bool IsCommandCheckable(int commandId);
// Whether a checkable command shows its check mark (false for any other).
bool IsCommandChecked(int commandId, const CommandState& state);
