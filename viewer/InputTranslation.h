// Turns Qt mouse and key events on the view into the desktop window messages
// that the input path forwards to the device, laid out as the desktop lays
// them out:
//
//   mouse (0x0200 move, 0x0201 left down, 0x0202 left up, 0x0203 left
//   double-click):
//     wParam  key-state flags MK_* (MK_LBUTTON while the left button is down)
//     lParam  bits 0-15 x, bits 16-31 y, client pixels (each as 16 bits)
//   keys (0x0100 down, 0x0101 up):
//     wParam  virtual-key code (desktop numbering, US layout)
//     lParam  bits 0-15 repeat count (1), 16-23 scan code (set 1),
//             24 extended key, 29 Alt held (always 0 here: keys with Alt are
//             system keys, not forwarded), 30 key was down before (auto-repeat
//             or release), 31 released
//   Up arrow: down 0x01480001, auto-repeated down 0x41480001, up 0xC1480001.
//   a character with no virtual key ("Ü", "ï", "€"): the key message with
//     wParam  0xE7 (the packet key, kVirtualKeyPacket) in bits 0-7 and the
//             character's Unicode code point in bits 8-31
//     lParam  scan code 0, bits 30 and 31 as above
//   wheel (0x020A):
//     wParam  bits 0-15 key-state flags MK_*, bits 16-31 the wheel delta as a
//             signed 16-bit number (120 per notch, positive away from the user)
//     lParam  the pointer, as for the other mouse messages
#pragma once

#include <cstdint>
#include <optional>

#include <QPoint>
#include <Qt>

#include "session/InputEvent.h"

class QEvent;

// Key-state flags of mouse messages.
inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;

// The message numbers are the input event's (session/InputEvent.h).

struct DesktopMessage {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
};

struct ScanCode {
    std::uint8_t code = 0;  // 0: unknown
    bool bExtended = false;
};

// Virtual-key code of a Qt key (keypad keys by KeypadModifier, shifted US
// symbols by their unshifted key); 0 when the key has none.
std::uint8_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers);
// Scan code of an XKB key code (evdev code + 8), as X11 and Wayland report
// them; code 0 when unknown.
ScanCode ScanCodeFromXkbKeycode(std::uint32_t keycode);
// Scan code the US layout gives a virtual key; keypad: the key came from the
// numeric keypad (navigation keys there are not extended).
ScanCode ScanCodeFromVirtualKey(std::uint8_t virtualKey, bool keypad);
// Virtual key of a scan code in the US layout; 0 when unknown.
std::uint8_t VirtualKeyFromScanCode(ScanCode scan);

// lParam of a key message with repeat count 1.
std::uint32_t MakeKeyLParam(ScanCode scan, bool wasDown, bool released);
// lParam of a mouse message; coordinates are cut to 16 bits each.
std::uint32_t MakeMouseLParam(int x, int y);
// wParam of a mouse message.
std::uint32_t MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// The forwarded message that event stands for, or none: left button press,
// release and double-click, moves with the left button held, the vertical
// wheel, and key presses and releases that are not system keys (Alt held
// without Ctrl, Alt, F10) and not the release half of an auto-repeat. A key
// whose Qt key has no virtual key but that types one printable character
// becomes a packet-key message (kVirtualKeyPacket) carrying it. clientOrigin: the widget point of
// client (0, 0). nativeIsXkb: the key event's native scan code is an XKB key
// code (otherwise, or when it is unknown, the scan code comes from the
// virtual key).
std::optional<DesktopMessage> TranslateInputEvent(const QEvent& event, QPoint clientOrigin,
                                                  bool nativeIsXkb);
