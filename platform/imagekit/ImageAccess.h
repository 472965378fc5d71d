// The kit's own access to an image's private parts, for its codecs and
// encoders only (not part of the interface others use).
#pragma once

#include <cstdint>

#include "platform/imagekit/Image.h"

namespace imagekit {

struct ImageAccess {
    // Pixel memory for width x height x bpp, rows cleared only when asked
    // (Image::Allocate); false (image unchanged, last error set) beyond the
    // limits or when memory is short.
    static bool Allocate(Image& image, std::int32_t width, std::int32_t height, int bpp,
                         bool clearPixels) {
        return image.Allocate(width, height, bpp, clearPixels);
    }
    static void SetLastError(Image& image, const char* text) { image.SetLastError(text); }
    static RgbQuad* Palette(Image& image) { return image.Palette(); }
    static void CopySettings(Image& to, const Image& from) { to.CopySettings(from); }
};

}  // namespace imagekit
