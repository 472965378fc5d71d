// Conversion of a screen image in the display's own pixel format into 16-bit
// 5-5-5 pixels, the form the agent sends (what a 16-bit device-independent
// bitmap without colour masks holds).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

// How a source pixel is laid out: its size in memory and where its colour
// channels sit (contiguous bit masks, as an X TrueColor visual gives them).
struct ScreenPixelFormat {
    int bitsPerPixel = 0;  // 16, 24 or 32 are converted
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    bool bigEndian = false;  // byte order of the pixels in the image
};

// True when ConvertTo555BottomUp can convert images of this format: 16, 24 or
// 32 bits per pixel and three non-empty contiguous masks that fit the pixel.
bool IsConvertibleFormat(const ScreenPixelFormat& format);

// Converts height rows of width pixels, given top row first at src with
// srcStride bytes from one row to the next, into 5-5-5 pixels (little-endian,
// bit 15 zero) at dest, bottom row first, no padding: exactly width * height
// * 2 bytes are written. Each channel keeps its 5 most significant bits (a
// 6-bit green loses its lowest bit); channels narrower than 5 bits are
// shifted up without filling the low bits. The format must be convertible;
// src and dest must not overlap.
void ConvertTo555BottomUp(const ScreenPixelFormat& format, const std::uint8_t* src,
                          std::size_t srcStride, int width, int height, std::uint8_t* dest);

// The same conversion into a dest that already holds a frame of the same
// size: afterwards dest holds exactly what ConvertTo555BottomUp would have
// written, but rows that are equal already are only compared, not written.
// Returns the smallest band of dest rows (bottom row first, as stored) that
// changed; empty when dest did not change.
Span UpdateTo555BottomUp(const ScreenPixelFormat& format, const std::uint8_t* src,
                         std::size_t srcStride, int width, int height, std::uint8_t* dest);

// UpdateTo555BottomUp for a rectangle of a larger frame: height rows of
// width pixels at src (top row first) go into the rows of dest that are
// destStride bytes apart, bottom row first; dest points at the first pixel of
// the rectangle's bottom row. Only the rectangle's bytes of dest are read and
// written. Returns the band of the rectangle's rows (0 = its bottom row, as
// stored) that changed.
Span UpdateRectTo555BottomUp(const ScreenPixelFormat& format, const std::uint8_t* src,
                             std::size_t srcStride, int width, int height, std::uint8_t* dest,
                             std::size_t destStride);
