/*
 * Recognises the right Ctrl key and decides whether its release is a toggle. m_bHeld spans press
 * to release, and m_bUsed records another key or button pressed in between.
 */
#include "viewer/HostKey.h"

namespace {

constexpr quint32 kKeysymControlRight = 0xFFE4;
constexpr quint32 kXkbControlRight = 105;  // evdev KEY_RIGHTCTRL + 8

}  // namespace

bool IsHostKey(const QKeyEvent& key, bool nativeIsXkb) {
    if (key.key() != Qt::Key_Control) {
        return false;
    }
    return key.nativeVirtualKey() == kKeysymControlRight ||
           (nativeIsXkb && key.nativeScanCode() == kXkbControlRight);
}

CHostKeyGesture::Outcome CHostKeyGesture::OnKey(bool host, bool press, bool autoRepeat) {
    if (!host) {
        if (press && m_bHeld) {
            m_bUsed = true;
        }
        return Outcome::kPassOn;
    }
    if (press) {
        // A repeated press must not clear m_bUsed, or a combination already used would end as a
        // toggle.
        if (!m_bHeld) {
            m_bUsed = false;
        }
        m_bHeld = true;
        return Outcome::kTaken;
    }
    if (autoRepeat) {
        return Outcome::kTaken;
    }
    // After Reset m_bHeld is false, so a late release is merely taken.
    const bool toggle = m_bHeld && !m_bUsed;
    m_bHeld = false;
    m_bUsed = false;
    return toggle ? Outcome::kToggle : Outcome::kTaken;
}

void CHostKeyGesture::OnButtonPress() {
    if (m_bHeld) {
        m_bUsed = true;
    }
}

void CHostKeyGesture::Reset() {
    m_bHeld = false;
    m_bUsed = false;
}
