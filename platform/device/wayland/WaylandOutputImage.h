// The logical picture of a Wayland output from a screencopy buffer: the
// buffer's rows (y-inverted when the frame says so) turned by the output's
// transform into what the user sees, as 32-bit XRGB pixels.
//
// wl_output transforms (wl_output.transform): 0 normal, 1 90, 2 180, 3 270,
// 4 flipped, 5 flipped-90, 6 flipped-180, 7 flipped-270; the angles turn
// the content counter-clockwise, as the compositor does to show it.
#pragma once

#include <cstddef>
#include <cstdint>

// The logical size of a buffer of width x height under transform.
void LogicalSize(int transform, int width, int height, int* logicalWidth, int* logicalHeight);

// Writes the logical picture of a width x height XRGB8888 buffer (stride
// bytes per row, rows bottom-up when yInvert) to out: logical width x height
// pixels, top row first, no padding.
void ToLogicalPicture(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                      bool yInvert, int transform, std::uint32_t* out);
