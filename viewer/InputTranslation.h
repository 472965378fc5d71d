// Turns Qt mouse and key events on the view into the desktop window messages
// that the input path forwards to the device, laid out as the desktop lays
// them out:
//
//   mouse (0x0200 move, 0x0201 left down, 0x0202 left up, 0x0203 left
//   double-click, 0x0204 right down, 0x0205 right up, 0x0206 right
//   double-click, 0x0207 middle down, 0x0208 middle up, 0x0209 middle
//   double-click):
//     wParam  key-state flags MK_* (MK_LBUTTON while the left button is down,
//             MK_RBUTTON, MK_MBUTTON likewise)
//     lParam  bits 0-15 x, bits 16-31 y, client pixels (each as 16 bits)
//   keys (0x0100 down, 0x0101 up):
//     wParam  virtual-key code (desktop numbering, US layout)
//     lParam  bits 0-15 repeat count (1), 16-23 scan code (set 1),
//             24 extended key, 29 Alt held (always 0 here), 30 key was down
//             before (auto-repeat or release), 31 released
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
#include <span>
#include <vector>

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

// How keys are translated: outside capture the system keys (Alt held
// without Ctrl, Alt itself, F10) stay the desktop's; in keyboard capture
// every key goes to the device.
enum class KeyCapture { kOff, kOn };

// The forwarded message that event stands for, or none: presses, releases
// and double-clicks of the left, right and middle buttons, moves with any of
// them held, the vertical wheel, and key presses and releases that are not
// the release half of an auto-repeat (outside capture, nor system keys). A
// key whose Qt key has no virtual key but that types one printable
// character becomes a packet-key message (kVirtualKeyPacket) carrying it.
// clientOrigin: the widget point of client (0, 0). nativeIsXkb: the key
// event's native scan code is an XKB key code (otherwise, or when it is
// unknown, the scan code comes from the virtual key). The host key
// (IsHostKey) is the caller's to take before this.
std::optional<DesktopMessage> TranslateInputEvent(const QEvent& event, QPoint clientOrigin,
                                                  bool nativeIsXkb,
                                                  KeyCapture capture = KeyCapture::kOff);

// The key messages of a key combination typed at once: each virtual key
// pressed in the order given, then released in the reverse order, with the
// scan codes of the US layout ("Ctrl+Alt+Del": VK_CONTROL, VK_MENU,
// VK_DELETE).
std::vector<DesktopMessage> KeyComboMessages(std::span<const std::uint8_t> virtualKeys);

// Virtual keys the viewer names (desktop numbering).
inline constexpr std::uint8_t kVkTab = 0x09;
inline constexpr std::uint8_t kVkControl = 0x11;
inline constexpr std::uint8_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint8_t kVkDelete = 0x2E;
inline constexpr std::uint8_t kVkLeftWindows = 0x5B;  // Super
inline constexpr std::uint8_t kVkF1 = 0x70;
