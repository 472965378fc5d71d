// Converting a rectangle of 16-bit raw pixels straight into a band of a
// display image, turned by a quarter or half turn or not at all.
//
// A quarter turn is made while the pixels are still 2 bytes wide, 8 x 8
// pixels at a time (a transpose in vector registers), and each turned column
// of 8 is converted as it leaves the registers. Turning converted 3-byte
// pixels instead moves each pixel on its own and costs several times as
// much. A half turn reads the rows from the last one and reverses each row's
// pixels 8 at a time in a register.
#pragma once

#include <cstdint>

#include "core/Geometry.h"
#include "platform/imagekit/Image.h"

// A raw frame of 16-bit pixels as the decoder holds it.
struct RawFrame {
    const std::uint8_t* pPixels = nullptr;  // nWidth * nHeight little-endian 16-bit pixels
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    bool bFlip = false;  // raw row 0 is the top row (image memory row nHeight - 1)
    bool b565 = false;   // 5-6-5, otherwise 5-5-5
};

// Converts the pixels of rect (pixel columns x, image memory rows y, row 0
// the bottom row) of frame into target, turned by turn as ImageTurn.h's table
// says for a source image of rect's size. target must be 24 bits and of that
// turned size; rect must lie inside the frame and not be empty. Only the
// pixels of target are written (not its row padding). False (nothing
// written) when the arguments do not fit these rules.
bool ConvertTurned(const RawFrame& frame, const Rect& rect, Turn turn, imagekit::Image* target);
