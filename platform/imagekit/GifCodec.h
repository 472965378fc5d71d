// Single-picture GIF files (internal to the kit; reached through
// Image::Encode and Image::Decode). Animated files: GifAnimation.h.
#pragma once

#include <cstdio>

#include "platform/imagekit/Image.h"

namespace imagekit {

// Writes a GIF89a of one picture (8 bits or fewer) with one graphic control
// extension and no comment. nullptr on success, else a short error text.
const char* EncodeGif(const Image& image, std::FILE* file);

// Reads the first picture of a GIF into an 8-bit image with the picture's
// colour table (its local table, else the global one). The image has the
// logical screen's size when the picture lies within it (the rest filled
// with the background index), else the picture's own size. nullptr on
// success, else a short error text.
const char* DecodeGif(std::FILE* file, Image& image);

}  // namespace imagekit
