// Turning a band of rows of a 24-bit image into its display image, without an
// intermediate copy.
//
// Turns are clockwise, as seen on screen (top row first): a quarter turn puts
// the picture's top-left pixel at the top-right corner. Images keep their rows
// bottom row first, so in memory (row 0 = bottom row, W x H source):
//
//   turn  target size  source memory row m, pixel x goes to target
//   0     W x H        row m,          pixel x
//   90    H x W        row W - 1 - x,  pixel m
//   180   W x H        row H - 1 - m,  pixel W - 1 - x
//   270   H x W        row x,          pixel H - 1 - m
#pragma once

#include <cstdint>

#include "platform/imagekit/Image.h"

// degrees brought into 0..359 (360 added to negative values), without
// overflow for any value, also one from outside.
std::int32_t NormaliseRotation(std::int32_t degrees);

// The turn actually made for a rotation in degrees: 90, 180 or 270 for those
// values, 0 (the picture left as it is) for every other value.
int EffectiveTurn(std::int32_t rotation);

// Width and height of the display image for a width x height picture turned
// by turn (0, 90, 180 or 270): exchanged for 90 and 270.
void TurnedSize(int turn, std::int32_t width, std::int32_t height, std::int32_t* turnedWidth,
                std::int32_t* turnedHeight);

// Writes memory rows [firstRow, firstRow + rowCount) of source into target,
// turned by turn. Both images must be valid and 24 bits per pixel, target of
// TurnedSize of source; the rows must lie inside source. Pixels of target that
// those rows do not map to are left as they are. False (nothing written) when
// the images or the rows do not fit these rules.
bool TurnRows(const imagekit::Image& source, int turn, std::int32_t firstRow, std::int32_t rowCount,
              imagekit::Image* target);
