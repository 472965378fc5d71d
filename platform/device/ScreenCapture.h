// The device's whole-screen capture, as the agent's frame source sees it. The
// X11 implementation is DeviceScreen; tests may supply their own.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScreenMetrics {
    int width = 0;   // pixels
    int height = 0;  // pixels
    int depth = 0;   // the screen's own colour depth in bits (16, 24, 32 ...)
};

class IScreenCapture {
public:
    virtual ~IScreenCapture() = default;

    // The screen's current size and depth. False when the display cannot be
    // read (for instance because it has gone away); *out is then untouched.
    virtual bool GetMetrics(ScreenMetrics* out) = 0;

    // Captures the screen rectangle (0, 0, width, height) as 16-bit 5-5-5
    // pixels (bits 0-4 blue, 5-9 green, 10-14 red, bit 15 zero; little-endian),
    // rows bottom row first with no padding: width * height * 2 bytes at dest.
    // Never writes more than capacity bytes. Returns false, writing nothing,
    // when that does not fit into capacity, when the screen is smaller than
    // the rectangle, when the screen's pixel format cannot be converted, or
    // when the capture fails.
    //
    // changed: when not null, dest must hold a previous capture of the same
    // rectangle; parts that are still the same may then be left unwritten,
    // and *changed tells whether dest changed. Only written on success.
    virtual bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                            bool* changed) = 0;
};
