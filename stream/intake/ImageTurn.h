// Turning a band of rows of a 24-bit image into its display image, without an
// intermediate copy.
//
// Turns are those of core/Geometry.h (clockwise, as seen on screen). Images
// keep their rows bottom row first, so in memory (row 0 = bottom row, W x H
// source):
//
//   turn  target size  source memory row m, pixel x goes to target
//   0     W x H        row m,          pixel x
//   90    H x W        row W - 1 - x,  pixel m
//   180   W x H        row H - 1 - m,  pixel W - 1 - x
//   270   H x W        row x,          pixel H - 1 - m
#pragma once

#include <cstdint>

#include "core/Geometry.h"
#include "platform/imagekit/Image.h"

// Writes memory rows [firstRow, firstRow + rowCount) of source into target,
// turned by turn. Both images must be valid and 24 bits per pixel, target of
// TurnSize of source; the rows must lie inside source. Pixels of target that
// those rows do not map to are left as they are. False (nothing written) when
// the images or the rows do not fit these rules.
bool TurnRows(const imagekit::Image& source, Turn turn, std::int32_t firstRow,
              std::int32_t rowCount, imagekit::Image* target);
