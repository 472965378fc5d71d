/*
 * Each synthesize call goes to the device first and is then noted in m_keys or m_dwButtonsDown if
 * it left something down or let it go. ReleaseHeld turns those notes back into release events, and
 * the destructor runs it once more. The mutex stays locked during these device calls and is not
 * recursive, so a device must not call back into the tracker from them.
 */
#include "platform/device/HeldInputTracker.h"

#include <algorithm>

namespace {

// The release flag of a button, which also names it in the held set.
std::uint32_t ReleaseFlagOf(int button) {
    // Button 3 maps to right and 2 to middle; any other number falls through to left.
    return button == 3 ? kPointerRightUp : button == 2 ? kPointerMiddleUp : kPointerLeftUp;
}

}  // namespace

HeldInputTracker::~HeldInputTracker() {
    ReleaseHeld();
}

bool HeldInputTracker::GetScreenSize(int* width, int* height) {
    return m_device.GetScreenSize(width, height);
}

void HeldInputTracker::SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.SynthesizePointer(flags, nx, ny);
    // The back ends press before they release when both are asked at once.
    for (const PointerButtonFlag& change : kPointerButtonFlags) {
        if ((flags & change.flag) != 0) {
            const std::uint32_t release = ReleaseFlagOf(change.button);
            // The set stores up flags, so a press sets the bit and a release clears it; a repeated
            // press or a stray release changes nothing.
            m_dwButtonsDown =
                change.press ? (m_dwButtonsDown | release) : (m_dwButtonsDown & ~release);
        }
    }
}

void HeldInputTracker::SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode,
                                     std::uint32_t flags, std::uint32_t extraInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.SynthesizeKey(virtualKey, scanCode, flags, extraInfo);
    const auto held = std::find_if(m_keys.begin(), m_keys.end(), [virtualKey](const HeldKey& key) {
        return key.virtualKey == virtualKey;
    });
    // A release matches on the virtual key alone, whatever its scan code. A repeated press keeps
    // the first entry, with its place in the order and its scan code.
    if ((flags & kKeyRelease) != 0) {
        if (held != m_keys.end()) {
            m_keys.erase(held);
        }
    } else if (held == m_keys.end()) {
        // At most one entry per virtual key: bounded by the 256 codes.
        m_keys.push_back({virtualKey, scanCode});
    }
}

void HeldInputTracker::SynthesizeWheel(std::int32_t delta) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.SynthesizeWheel(delta);
}

void HeldInputTracker::SynthesizeCharacter(std::uint32_t codePoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.SynthesizeCharacter(codePoint);
}

void HeldInputTracker::ReleaseHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto key = m_keys.rbegin(); key != m_keys.rend(); ++key) {
        // Goes to m_device directly: this class's own SynthesizeKey would lock m_mutex again and
        // erase from m_keys during the loop.
        m_device.SynthesizeKey(key->virtualKey, key->scanCode, kKeyRelease, 0);
    }
    m_keys.clear();
    for (const std::uint32_t release : {kPointerLeftUp, kPointerMiddleUp, kPointerRightUp}) {
        if ((m_dwButtonsDown & release) != 0) {
            // Without kPointerAbsolute the pointer stays where it is.
            m_device.SynthesizePointer(release, 0, 0);
        }
    }
    // With both records cleared, a second call, such as the destructor's after an explicit one,
    // sends nothing.
    m_dwButtonsDown = 0;
}

bool HeldInputTracker::IsAnythingHeld() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dwButtonsDown != 0 || !m_keys.empty();
}
