// JPEG File Interchange Format through libjpeg (internal to the kit; reached
// through Image::Encode and Image::Decode).
#pragma once

#include <cstdio>

#include "platform/imagekit/Image.h"

namespace imagekit {

// Writes a 24-bit colour or 8-bit grey image at its JPEG quality and
// resolution. nullptr on success, else a short error text.
const char* EncodeJpeg(const Image& image, std::FILE* file);

// Reads a colour (24 bits) or grey (8 bits, grey table) JPEG into image.
// nullptr on success, else a short error text.
const char* DecodeJpeg(std::FILE* file, Image& image);

}  // namespace imagekit
