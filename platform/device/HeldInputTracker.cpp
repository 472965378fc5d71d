#include "platform/device/HeldInputTracker.h"

#include <algorithm>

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
    if ((flags & kPointerLeftDown) != 0) {
        m_bLeftDown = true;
    }
    if ((flags & kPointerLeftUp) != 0) {
        m_bLeftDown = false;
    }
}

void HeldInputTracker::SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode,
                                     std::uint32_t flags, std::uint32_t extraInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device.SynthesizeKey(virtualKey, scanCode, flags, extraInfo);
    const auto held = std::find_if(m_keys.begin(), m_keys.end(), [virtualKey](const HeldKey& key) {
        return key.virtualKey == virtualKey;
    });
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
        m_device.SynthesizeKey(key->virtualKey, key->scanCode, kKeyRelease, 0);
    }
    m_keys.clear();
    if (m_bLeftDown) {
        // Without kPointerAbsolute the pointer stays where it is.
        m_device.SynthesizePointer(kPointerLeftUp, 0, 0);
        m_bLeftDown = false;
    }
}

bool HeldInputTracker::IsAnythingHeld() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bLeftDown || !m_keys.empty();
}
