// The device's input synthesis on a wlroots compositor: one virtual pointer
// (zwlr_virtual_pointer_v1, on the first output) and one virtual keyboard
// (zwp_virtual_keyboard_v1 with an XKB keymap from libxkbcommon, US layout),
// made when the object is made, as a freshly made virtual device loses
// its first events on wlroots.
//
// Pointer events go to the pixel nearest the normalised position through
// motion_absolute in the output's logical space (sent as the panel's point
// that the compositor turns into it; the output's mode and transform as the
// compositor last announced them), then press or release the
// left button; keys map the virtual-key code to an evdev key (EvdevKeyMap)
// and keep the modifiers the keymap derives from them; the wheel is a
// vertical axis event with its discrete steps; a character is typed as a US
// keyboard types it, and one the US map lacks by a second virtual keyboard
// (also made at the start) whose one key is mapped to that character's keysym
// (a new keymap for that keyboard whenever the character changes).
//
// Threading: calls are serialised by a lock (the agent calls from the
// connection's service thread); the object owns its own Wayland connection.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device/DeviceInput.h"

class WaylandDeviceInput final : public IDeviceInput {
public:
    // display as for WaylandScreen.
    explicit WaylandDeviceInput(const std::string& display);
    ~WaylandDeviceInput() override;
    WaylandDeviceInput(const WaylandDeviceInput&) = delete;
    WaylandDeviceInput& operator=(const WaylandDeviceInput&) = delete;

    // True when the pointer and the keyboard were made.
    bool IsOpen() const;

    // The output's logical size.
    bool GetScreenSize(int* width, int* height) override;
    void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) override;
    void SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                       std::uint32_t extraInfo) override;
    void SynthesizeWheel(std::int32_t delta) override;
    void SynthesizeCharacter(std::uint32_t codePoint) override;

    // Waits until the compositor has handled every request sent so far.
    bool Sync();

    // The objects of the connection (defined where they are used).
    struct State;

private:
    void KeyLocked(std::uint16_t key, bool press);

    std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};
