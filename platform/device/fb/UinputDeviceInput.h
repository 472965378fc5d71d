// The device's input synthesis on a Linux console: evdev events into the
// agent's virtual input device (UinputDevice), each group of events closed
// by a SYN_REPORT.
//
// Pointer events set ABS_X/ABS_Y to the pixel nearest the normalised
// position, then press or release BTN_LEFT; keys map the virtual-key code to
// an evdev key (EvdevKeyMap); the wheel gives REL_WHEEL per whole notch and
// REL_WHEEL_HI_RES with the delta itself; a character is typed as a US
// keyboard types it (printable ASCII; other characters are not typed).
//
// Threading: calls are serialised by a lock, so any thread may call (the
// agent calls from the connection's service thread).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/device/DeviceInput.h"
#include "platform/device/fb/EvdevEventSink.h"

class UinputDeviceInput final : public IDeviceInput {
public:
    // sink: the device (may be null: then every call does nothing and the
    // screen size is not known). width x height: the screen in pixels, the
    // range of the device's absolute axes.
    UinputDeviceInput(std::unique_ptr<IEvdevEventSink> sink, int width, int height);

    bool GetScreenSize(int* width, int* height) override;
    void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) override;
    void SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                       std::uint32_t extraInfo) override;
    void SynthesizeWheel(std::int32_t delta) override;
    void SynthesizeCharacter(std::uint32_t codePoint) override;

private:
    void WriteLocked(std::uint16_t type, std::uint16_t code, std::int32_t value);
    void SyncLocked();

    std::mutex m_mutex;
    std::unique_ptr<IEvdevEventSink> m_sink;
    const int m_nWidth;
    const int m_nHeight;
    std::int32_t m_nWheelRest = 0;  // the part of a notch not yet given as REL_WHEEL
};
