// The device's input synthesis on an X display, through XTEST fake input.
//
// Pointer events move the pointer to the pixel nearest the normalised
// position, then press or release button 1; key events map the virtual-key
// code to a keysym and that to a keycode of the display's keyboard map. The
// wheel presses and releases button 4 (away from the user) or 5 once per
// notch. A character is typed by the key that gives its keysym (with Shift
// when it is the key's second level); a character the keyboard map lacks is
// mapped for the moment to a spare keycode (one without symbols) of a small
// pool, reused in turn, and the pool's keycodes are emptied again when the
// object goes. Every event is flushed to the server at once.
//
// Threading: an X11DeviceInput owns its own X connection, never shared with
// the screen capture, and serialises its calls with a lock, so any thread may
// call it (the agent calls it from the connection's service thread).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb_keysyms.h>

#include "platform/device/DeviceInput.h"
#include "platform/device/x11/XConnection.h"

class X11DeviceInput final : public IDeviceInput {
public:
    // display: an X display name such as ":1"; empty means $DISPLAY. The
    // connection is made here and made again on a later call when it has
    // failed or gone away.
    explicit X11DeviceInput(std::string display = {});
    ~X11DeviceInput() override;
    X11DeviceInput(const X11DeviceInput&) = delete;
    X11DeviceInput& operator=(const X11DeviceInput&) = delete;

    // True when the display is connected and has XTEST.
    bool IsOpen();

    // The root window's size, read from the server.
    bool GetScreenSize(int* width, int* height) override;

    // With kPointerAbsolute: moves the pointer to the pixel nearest
    // (nx, ny) (PixelFromNormalised on the current root size). Then, in this
    // order, kPointerLeftDown presses and kPointerLeftUp releases button 1.
    // Without kPointerAbsolute the position is left alone.
    void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) override;

    // Presses (or, with kKeyRelease in flags, releases) the key whose keysym
    // KeysymFromVirtualKey gives. Codes without a keysym, or whose keysym is
    // not on the display's keyboard, do nothing. The scan code and the extra
    // information are not used: the keyboard map decides the keycode.
    void SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                       std::uint32_t extraInfo) override;

    // Button 4 (delta > 0) or 5 pressed and released once per whole notch of
    // 120; the rest of a notch is kept for the next call.
    void SynthesizeWheel(std::int32_t delta) override;

    // Types codePoint: keysym = code point for Latin-1, 0x01000000 + code
    // point otherwise.
    void SynthesizeCharacter(std::uint32_t codePoint) override;

    // Waits until the server has handled every event sent so far; false when
    // the display is not connected.
    bool Sync();

private:
    bool EnsureOpenLocked();
    bool ScreenSizeLocked(int* width, int* height);
    void HandleEventsLocked();
    void Close();
    void FakeKeyLocked(xcb_keycode_t keycode, bool press);
    // A keycode of the pool holding keysym in its first two levels, mapping
    // the next one of the pool when none does; 0 when there is no spare.
    xcb_keycode_t SpareKeycodeForLocked(std::uint32_t keysym);
    void EmptySpareKeycodesLocked();

    std::mutex m_mutex;
    std::string m_display;
    std::unique_ptr<XConnection> m_connection;
    xcb_key_symbols_t* m_pKeySymbols = nullptr;
    std::int32_t m_nWheelRest = 0;
    // Keycodes without symbols taken for characters the map lacks, and the
    // next one to use.
    std::vector<xcb_keycode_t> m_spareKeycodes;
    std::vector<std::uint32_t> m_spareKeysyms;
    std::size_t m_nNextSpare = 0;
    bool m_bSparesFound = false;
};
