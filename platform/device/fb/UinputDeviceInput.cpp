/*
 * Translates pointer, key, wheel and character requests into evdev events and writes them to the
 * sink. Each public Synthesize method takes the mutex, checks that there is a sink, and sends its
 * events through WriteLocked, with SyncLocked ending each group. The mutex keeps one request's
 * events together and guards the wheel remainder carried between calls.
 */
#include "platform/device/fb/UinputDeviceInput.h"

#include <linux/input-event-codes.h>

#include <utility>

#include "platform/device/EvdevKeyMap.h"
#include "platform/device/PointerMapping.h"

namespace {

// High-resolution wheel units in one notch, as evdev defines them.
constexpr std::int32_t kNotch = 120;

// Button 3 is right and 2 is middle; any other number gives left.
std::uint16_t EvdevButton(int button) {
    return button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
}

}  // namespace

UinputDeviceInput::UinputDeviceInput(std::unique_ptr<IEvdevEventSink> sink, int width, int height)
    : m_sink(std::move(sink)), m_nWidth(width), m_nHeight(height) {}

// The caller holds m_mutex and has checked m_sink for null. A failed write is dropped, and the
// events after it are still sent.
void UinputDeviceInput::WriteLocked(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    (void)m_sink->Write(type, code, value);
}

void UinputDeviceInput::SyncLocked() {
    WriteLocked(EV_SYN, SYN_REPORT, 0);
}

bool UinputDeviceInput::GetScreenSize(int* width, int* height) {
    // Read without the lock, as these members do not change after construction.
    if (m_sink == nullptr || m_nWidth <= 0 || m_nHeight <= 0) {
        return false;
    }
    if (width != nullptr) {
        *width = m_nWidth;
    }
    if (height != nullptr) {
        *height = m_nHeight;
    }
    return true;
}

void UinputDeviceInput::SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink == nullptr) {
        return;
    }
    if ((flags & kPointerAbsolute) != 0) {
        // The position goes out in its own report before any button, so a press in the same call
        // lands at the new place.
        WriteLocked(EV_ABS, ABS_X, PixelFromNormalised(nx, m_nWidth));
        WriteLocked(EV_ABS, ABS_Y, PixelFromNormalised(ny, m_nHeight));
        SyncLocked();
    }
    for (const PointerButtonFlag& change : kPointerButtonFlags) {
        if ((flags & change.flag) != 0) {
            WriteLocked(EV_KEY, EvdevButton(change.button), change.press ? 1 : 0);
            SyncLocked();
        }
    }
}

void UinputDeviceInput::SynthesizeKey(std::uint8_t virtualKey, std::uint8_t /*scanCode*/,
                                      std::uint32_t flags, std::uint32_t /*extraInfo*/) {
    const std::uint16_t key = EvdevKeyFromVirtualKey(virtualKey);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Key 0 means the virtual key has no evdev counterpart.
    if (key == 0 || m_sink == nullptr) {
        return;
    }
    WriteLocked(EV_KEY, key, (flags & kKeyRelease) != 0 ? 0 : 1);
    SyncLocked();
}

void UinputDeviceInput::SynthesizeWheel(std::int32_t delta) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink == nullptr || delta == 0) {
        return;
    }
    // Deltas of less than a notch add up until they make one.
    const std::int64_t total = std::int64_t{m_nWheelRest} + delta;
    const std::int64_t notches = total / kNotch;
    // The division truncates towards zero, so the rest keeps the sign of the total and stays
    // within 119 either way. A rest of 100 and a delta of 50 make 150: one notch now, 30 kept.
    m_nWheelRest = static_cast<std::int32_t>(total - notches * kNotch);
    WriteLocked(EV_REL, REL_WHEEL_HI_RES, delta);
    if (notches != 0) {
        WriteLocked(EV_REL, REL_WHEEL, static_cast<std::int32_t>(notches));
    }
    SyncLocked();
}

void UinputDeviceInput::SynthesizeCharacter(std::uint32_t codePoint) {
    std::uint16_t key = 0;
    bool shift = false;
    if (!EvdevKeyForCharacter(codePoint, &key, &shift)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink == nullptr) {
        return;
    }
    if (shift) {
        // Shift is reported down before the key and up after it, so the key is read as shifted.
        WriteLocked(EV_KEY, KEY_LEFTSHIFT, 1);
        SyncLocked();
    }
    WriteLocked(EV_KEY, key, 1);
    SyncLocked();
    WriteLocked(EV_KEY, key, 0);
    SyncLocked();
    if (shift) {
        WriteLocked(EV_KEY, KEY_LEFTSHIFT, 0);
        SyncLocked();
    }
}
