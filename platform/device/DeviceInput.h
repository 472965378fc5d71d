// The device's input synthesis, as the agent's injection sees it. One
// implementation per back end (platform/device/<back end>/), made by
// MakeDeviceBackend; tests may supply their own.
//
// Threading: the agent calls an input from the connection's service thread;
// implementations serialise their calls themselves.
#pragma once

#include <cstdint>

// Pointer flags, as the injection passes them on.
inline constexpr std::uint32_t kPointerAbsolute = 0x8000;
inline constexpr std::uint32_t kPointerMove = 0x0001;
inline constexpr std::uint32_t kPointerLeftDown = 0x0002;
inline constexpr std::uint32_t kPointerLeftUp = 0x0004;
inline constexpr std::uint32_t kPointerRightDown = 0x0008;
inline constexpr std::uint32_t kPointerRightUp = 0x0010;
inline constexpr std::uint32_t kPointerMiddleDown = 0x0020;
inline constexpr std::uint32_t kPointerMiddleUp = 0x0040;

// The button changes a back end carries out, in this order after the move:
// each button's press, then each button's release.
struct PointerButtonFlag {
    std::uint32_t flag;
    int button;  // 1 left, 2 middle, 3 right (the X numbering)
    bool press;
};
inline constexpr PointerButtonFlag kPointerButtonFlags[] = {
    {kPointerLeftDown, 1, true}, {kPointerMiddleDown, 2, true}, {kPointerRightDown, 3, true},
    {kPointerLeftUp, 1, false},  {kPointerMiddleUp, 2, false},  {kPointerRightUp, 3, false},
};

// Key flag: release (otherwise press).
inline constexpr std::uint32_t kKeyRelease = 0x0002;

class IDeviceInput {
public:
    virtual ~IDeviceInput() = default;

    // The device screen's current size in pixels; false when it cannot be read.
    virtual bool GetScreenSize(int* width, int* height) = 0;

    // A pointer event at normalised absolute coordinates (0..65535 across the
    // screen), turned back into the nearest screen pixel: with
    // kPointerAbsolute the pointer moves there first, then the buttons
    // change as kPointerButtonFlags orders them.
    virtual void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) = 0;

    // A key event from the desktop's virtual-key code; unknown codes do nothing.
    virtual void SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                               std::uint32_t extraInfo) = 0;

    // The wheel turned by delta (120 per notch, positive away from the user)
    // at the pointer's position. A back end without a wheel does nothing.
    virtual void SynthesizeWheel(std::int32_t /*delta*/) {}

    // The Unicode character codePoint typed (pressed and released) as the
    // device's keyboard would give it. A back end that cannot type it does
    // nothing.
    virtual void SynthesizeCharacter(std::uint32_t /*codePoint*/) {}
};
