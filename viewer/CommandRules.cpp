/*
 * Answers from the given CommandState alone whether a command can be used and whether it shows a
 * check mark. Commands with the same condition share a case, and the key-sending commands are
 * recognised by their id range instead. Nothing is stored, so the caller has to ask again whenever
 * the state changes.
 */
#include "viewer/CommandRules.h"

#include "viewer/ResourceIds.h"

bool IsCommandEnabled(int commandId, const CommandState& state) {
    const bool connected = state.dwConnectionState == kStateConnected;
    switch (commandId) {
        case ID_CONNECT_TO_DEVICE:
        case ID_DEVICE_LINK:  // the link in use is not changed under an agent
            return !connected && !state.bDeploying;
        case ID_ANIMATION_WORKSHOP:
            return !connected;
        case ID_DISCONNECT_DEVICE:  // also ends a running "Connect To Device"
            // One of the three is enough, so a link that merely waits for its device can be ended
            // too.
            return connected || state.bDeploying || state.bWaitingForDevice;
        case ID_START_ANIMATION_RECORD:
            return !state.bRecording && connected;
        case ID_END_ANIMATION_RECORD:
            // The connection is not asked for, so a recording can still be ended after the device
            // is gone. With one frame the command stays disabled; the second enables it.
            return state.bRecording && state.nRecordedFrames >= 2;
        // A recording started before a device connects begins with its
        // first picture.
        case ID_START_VIDEO_RECORD:
            return !state.bVideoRecording;
        case ID_STOP_VIDEO_RECORD:
            return state.bVideoRecording;
        case ID_COPY_TO_CLIPBOARD:
        case ID_QUICK_CAPTURE:
        case ID_SAVE_IMAGE_AS:
        case ID_ORIGINAL_SIZE:
        case ID_ZOOM_IN:
        case ID_ZOOM_OUT:
        case ID_FULL_SCREEN:
        case ID_ROTATE_CW:
        case ID_ROTATE_CCW:
        case ID_FIT_TO_WINDOW:
            // These work on the picture already received, so they depend on it and not on the
            // connection.
            return state.bImageValid;
        case ID_APP_EXIT:
        case ID_APP_ABOUT:
        case ID_GIF_OPTIONS:
        case ID_PREFERENCES:
        case ID_AUTO_SIZE:
        case ID_ALWAYS_ON_TOP:
        case ID_SMOOTH_SCALING:
        case ID_KEYBOARD_CAPTURE:
        case ID_KEYBOARD_SHORTCUTS:
            return true;
        default:
            // The ids from ID_SEND_CTRL_C to ID_SEND_SUPER must stay one unbroken run. A new id
            // placed between them follows this rule unless it gets a case above; an id outside the
            // run is disabled.
            return commandId >= ID_SEND_CTRL_C && commandId <= ID_SEND_SUPER && connected;
    }
}

// Keep this list in step with the cases of IsCommandChecked: a command added only here could never
// show its mark.
bool IsCommandCheckable(int commandId) {
    return commandId == ID_AUTO_SIZE || commandId == ID_ALWAYS_ON_TOP ||
           commandId == ID_FIT_TO_WINDOW || commandId == ID_SMOOTH_SCALING ||
           commandId == ID_KEYBOARD_CAPTURE;
}

bool IsCommandChecked(int commandId, const CommandState& state) {
    switch (commandId) {
        case ID_AUTO_SIZE:
            return state.bAutoSize;
        case ID_ALWAYS_ON_TOP:
            return state.bAlwaysOnTop;
        case ID_FIT_TO_WINDOW:
            return state.bFitToWindow;
        case ID_SMOOTH_SCALING:
            return state.bSmoothScaling;
        case ID_KEYBOARD_CAPTURE:
            return state.bKeyboardCapture;
        default:
            return false;
    }
}
