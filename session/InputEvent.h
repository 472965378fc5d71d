// The input event, viewer -> agent: a fixed 52-byte record. Packed,
// little-endian, every unset field and reserved byte 0.
//
//   offset  size  field        pointer (wType 1)        key (wType 2)
//   0       4     dwSize       52                       52
//   4       2     wType        1                        2
//   6       1     bVirtualKey  0                        virtual-key code
//   7       1     bScanCode    0                        scan code
//   8       4     dwKeyFlags   0                        2 = release, 0 = press
//   12      4     dwExtraInfo  0                        0
//   16      4     uMsg         0x0200..0x0208, 0x020A   0x0100/0x0101
//   20      4     dwX          device x                 0
//   24      4     dwY          device y                 0
//   28      4     dwExtended   wheel delta (0x020A)     code point (VK 0xE7)
//   32      20    (reserved)
//
// Pointer messages beyond the left button's (0x0200 move, 0x0201 down, 0x0202
// up) are the right button's 0x0204 down, 0x0205 up and the middle button's
// 0x0207 down, 0x0208 up: an agent that acts only on the left button's three
// ignores them, as it ignores every other pointer message.
//
// dwExtended is an extension both programs speak; it is 0 in every other
// event, so an agent that does not know it sees the event it always saw:
//   - a pointer event with uMsg 0x020A (wheel) carries the wheel delta as a
//     signed 32-bit value, 120 per notch, positive away from the user;
//   - a key event whose virtual key is 0xE7 (a character with no virtual
//     key) carries the character's Unicode code point.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kInputEventSize = 52;

inline constexpr std::uint16_t kInputPointer = 1;
inline constexpr std::uint16_t kInputKey = 2;

// Desktop window-message numbers carried in uMsg.
inline constexpr std::uint32_t WM_KEYDOWN_MSG = 0x0100;
inline constexpr std::uint32_t WM_KEYUP_MSG = 0x0101;
inline constexpr std::uint32_t WM_MOUSEMOVE_MSG = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN_MSG = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP_MSG = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK_MSG = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN_MSG = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP_MSG = 0x0205;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK_MSG = 0x0206;
inline constexpr std::uint32_t WM_MBUTTONDOWN_MSG = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP_MSG = 0x0208;
inline constexpr std::uint32_t WM_MBUTTONDBLCLK_MSG = 0x0209;
inline constexpr std::uint32_t WM_MOUSEWHEEL_MSG = 0x020A;

// The virtual key of a key event that carries a Unicode code point.
inline constexpr std::uint8_t kVirtualKeyPacket = 0xE7;
// One notch of a mouse wheel.
inline constexpr std::int32_t kWheelDelta = 120;

struct InputEvent {
    std::uint32_t dwSize = 0;
    std::uint16_t wType = 0;
    std::uint8_t bVirtualKey = 0;
    std::uint8_t bScanCode = 0;
    std::uint32_t dwKeyFlags = 0;
    std::uint32_t dwExtraInfo = 0;
    std::uint32_t uMsg = 0;
    std::uint32_t dwX = 0;
    std::uint32_t dwY = 0;
    std::uint32_t dwExtended = 0;
};

// Writes all 52 bytes (reserved bytes 0) to out, which must hold 52 bytes.
void WriteInputEvent(const InputEvent& event, std::uint8_t* out);

// The agent's acceptance test, in this order: body not null, length exactly
// 52, dwSize 52. On acceptance fills *out (when not null) and returns true;
// otherwise returns false and leaves *out untouched. wType is not examined:
// the caller dispatches on it.
bool ParseInputEvent(const void* body, std::int64_t length, InputEvent* out);
