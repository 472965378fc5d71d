// The logical picture of a Wayland output from a screencopy buffer: the
// buffer's rows (y-inverted when the frame says so) turned by the output's
// transform into what the user sees, as 32-bit XRGB pixels; and the other
// way round, the point of the buffer that a logical point shows.
//
// wl_output transforms (wl_output.transform): 0 normal, 1 90, 2 180, 3 270,
// 4 flipped, 5 flipped-90, 6 flipped-180, 7 flipped-270; the angles turn
// the content counter-clockwise, as the compositor does to show it, and the
// flipped ones mirror it about the vertical axis before turning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

// The logical size of a buffer of width x height under transform.
void LogicalSize(int transform, int width, int height, int* logicalWidth, int* logicalHeight);

// The point of the buffer (fractions of its width and height, origin at the
// top left of the upright buffer) that the logical point (fractions of the
// logical width and height) shows. Exact for pixel centres: the centre of
// logical pixel (x, y) goes to the centre of the buffer pixel that
// ToLogicalPicture puts at (x, y).
void BufferPointOf(int transform, double logicalU, double logicalV, double* u, double* v);

// Writes the logical picture of a width x height XRGB8888 buffer (stride
// bytes per row, rows bottom-up when yInvert) to out: logical width x height
// pixels, top row first, no padding.
void ToLogicalPicture(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                      bool yInvert, int transform, std::uint32_t* out);

// ToLogicalPicture of the logical rectangle rect alone: only its pixels of
// out (logical width x height, top row first) are written, only the buffer
// pixels they show are read.
void ToLogicalRect(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                   bool yInvert, int transform, Rect rect, std::uint32_t* out);

// The logical rectangle that shows the rectangle damage of a width x height
// buffer (in its rows as they lie in memory, bottom-up when yInvert), cut to
// the buffer.
Rect LogicalRectOf(int transform, int width, int height, bool yInvert, Rect damage);

// The logical rows (top row 0) of a width x height buffer that damage to its
// rows (as they lie in memory, bottom-up when yInvert) can have changed: the
// same band, upside down where the picture is, when the transform keeps rows
// as rows (normal, flipped, 180, flipped-180); every logical row when it
// turns rows into columns.
Span LogicalRowsOf(int transform, int width, int height, bool yInvert, Span damage);
