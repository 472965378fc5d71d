// The host key: Right Ctrl, the one key of the desktop's keyboard that the
// viewer keeps for itself in every mode and never sends to the device. A
// press and release of it alone toggles keyboard capture; held, it changes
// nothing else (Right Ctrl+C outside capture is still the copy accelerator,
// and with the host key held a right click on the picture opens the view's
// menu instead of going to the device).
#pragma once

#include <QKeyEvent>

inline constexpr char kHostKeyName[] = "Right Ctrl";

// Whether key is the host key: Qt's Control key with the right-hand keysym
// (XK_Control_R) as the native virtual key or, where key codes are XKB's
// (nativeIsXkb), the key code of the right Ctrl key.
bool IsHostKey(const QKeyEvent& key, bool nativeIsXkb);

// Tells a toggle of the host key (pressed and released with nothing else
// pressed meanwhile) from its use as a modifier. UI thread.
class CHostKeyGesture {
public:
    enum class Outcome {
        kPassOn,  // not the host key: the caller handles the event
        kTaken,   // the host key: nothing more to do
        kToggle,  // the host key's release ended a toggle
    };

    // A key press or release; host: IsHostKey of it.
    Outcome OnKey(bool host, bool press, bool autoRepeat);
    // A mouse button pressed while the host key may be held.
    void OnButtonPress();
    // Focus lost: a release that comes later toggles nothing.
    void Reset();
    bool IsHeld() const { return m_bHeld; }

private:
    bool m_bHeld = false;
    bool m_bUsed = false;
};
