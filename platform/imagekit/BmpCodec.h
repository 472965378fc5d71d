// Windows bitmap files (internal to the kit; reached through Image::Encode
// and Image::Decode).
#pragma once

#include <cstdio>

#include "platform/imagekit/Image.h"

namespace imagekit {

// Writes the file header and the image's packed bitmap. nullptr on success,
// else a short error text.
const char* EncodeBmp(const Image& image, std::FILE* file);

// Reads a bitmap of 1, 4, 8 or 24 bits without compression, bottom-up or
// top-down, into image (a fresh image whose settings are the defaults to
// keep). nullptr on success, else a short error text.
const char* DecodeBmp(std::FILE* file, Image& image);

}  // namespace imagekit
