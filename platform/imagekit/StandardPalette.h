// The kit's standard colour tables, used when a depth reduction is given no
// table of its own.
#pragma once

#include "platform/imagekit/Image.h"

namespace imagekit {

// The standard table for bpp 1 (black, white), 4 (the 16 classic colours) or
// 8 (6 red x 8 green x 5 blue levels, then 16 greys); 2^bpp entries.
// nullptr for any other depth.
const RgbQuad* StandardPalette(int bpp);

}  // namespace imagekit
