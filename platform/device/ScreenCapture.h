// The device's whole-screen capture, as the agent's frame source sees it. One
// implementation per back end (platform/device/<back end>/), made by
// MakeDeviceBackend; tests may supply their own.
//
// Threading: a capture is used by one thread at a time (the agent's session
// thread); it has no locks unless an implementation says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/DamageList.h"
#include "core/Geometry.h"

struct ScreenMetrics {
    int width = 0;   // pixels
    int height = 0;  // pixels
    int depth = 0;   // the screen's own colour depth in bits (16, 24, 32 ...)
};

class IScreenCapture {
public:
    virtual ~IScreenCapture() = default;

    // The screen's current size and depth. False when the screen cannot be
    // read (for instance because the display has gone away; an implementation
    // may try to reach it again on a later call); *out is then untouched.
    virtual bool GetMetrics(ScreenMetrics* out) = 0;

    // Captures the screen rectangle (0, 0, width, height) as 16-bit 5-5-5
    // pixels (bits 0-4 blue, 5-9 green, 10-14 red, bit 15 zero; little-endian),
    // rows bottom row first with no padding: width * height * 2 bytes at dest.
    // Never writes more than capacity bytes. Returns false, writing nothing,
    // when that does not fit into capacity, when the screen is smaller than
    // the rectangle, when the screen's pixel format cannot be converted, or
    // when the capture fails.
    //
    // changed null: every row of dest is written.
    // changed not null: dest must hold this object's last successful capture
    // of the same rectangle into the same buffer. Only what may have changed
    // since is read (an implementation that knows the damaged part of the
    // screen reads only that), and *changed is set to rectangles of the
    // screen (top row 0, as on screen; dest stores row y as its row
    // height - 1 - y) outside which dest is unchanged; empty when nothing
    // changed. Only written on success.
    virtual bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                            DamageList* changed) = 0;

    // Waits at most timeoutMs for a sign that the screen may have changed
    // since the last capture. True when it may have, or when the back end
    // cannot tell (the caller then captures and compares: the plain loop);
    // false when the time passed and nothing changed.
    virtual bool WaitForChange(std::uint32_t /*timeoutMs*/) { return true; }
};
