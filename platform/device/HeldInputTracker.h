// The keys and the pointer buttons that a session has pressed on the device and
// not yet released, kept in front of any back end's input: every call goes
// on to the device unchanged, and ReleaseHeld lets go of what is still down
// when the session ends, so a connection that ends between a press and its
// release (Shift held, a drag under way) leaves nothing pressed on the
// device.
//
// What counts as held: a key from its press (SynthesizeKey without
// kKeyRelease) until a release of the same virtual key; each pointer button
// (left, middle, right) from its down flag until its up flag. The wheel and typed characters press
// and release within one call and are never held.
//
// Threading: calls are serialised by a lock, held while the device is
// called, so a release never overtakes a press still on its way; any thread
// may call. The device must outlive the tracker.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/device/DeviceInput.h"

class HeldInputTracker final : public IDeviceInput {
public:
    explicit HeldInputTracker(IDeviceInput& device) : m_device(device) {}
    // Releases what is still held.
    ~HeldInputTracker() override;
    HeldInputTracker(const HeldInputTracker&) = delete;
    HeldInputTracker& operator=(const HeldInputTracker&) = delete;

    bool GetScreenSize(int* width, int* height) override;
    void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) override;
    void SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                       std::uint32_t extraInfo) override;
    void SynthesizeWheel(std::int32_t delta) override;
    void SynthesizeCharacter(std::uint32_t codePoint) override;

    // Releases the held keys, the last pressed first, each with the scan code
    // of its press, then the buttons left, middle, right (where the pointer
    // is); afterwards
    // nothing is held. Nothing when nothing is held.
    void ReleaseHeld();

    // Whether a key or a pointer button is held.
    bool IsAnythingHeld() const;

private:
    struct HeldKey {
        std::uint8_t virtualKey;
        std::uint8_t scanCode;
    };

    IDeviceInput& m_device;
    mutable std::mutex m_mutex;
    // In the order of their presses; at most one entry per virtual key.
    std::vector<HeldKey> m_keys;
    // The up flags (kPointerLeftUp, kPointerMiddleUp, kPointerRightUp) of
    // the buttons held.
    std::uint32_t m_dwButtonsDown = 0;
};
