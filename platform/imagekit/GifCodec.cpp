/*
 * Writes one picture as a GIF through GifWriter, and reads the first picture of a GIF with
 * giflib's record-by-record calls. Reading walks the records up to the first image descriptor,
 * taking delay and transparent index from control extensions on the way. It then chooses a colour
 * table and a canvas size, allocates an 8-bit image and decodes line by line, turning the
 * top-first rows into bottom-first storage. Records after that picture are not read, and the
 * caller's FILE stays open.
 */
#include "platform/imagekit/GifCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <gif_lib.h>

#include "platform/imagekit/GifWriter.h"
#include "platform/imagekit/ImageAccess.h"

// A single picture is written as
//   "GIF89a", screen descriptor (packed 0xE7 for 256 colours), global table,
//   control extension (disposal 0, delay, transparent index byte 255 when
//   there is none), image descriptor at 0,0 without local table, LZW pixels
//   (minimum code size 8 for 256 colours), trailer ";".

namespace imagekit {
namespace {

// giflib's read callback: UserData is the FILE given to DGifOpen, and a count below length tells
// giflib that the read failed.
int Input(GifFileType* gif, GifByteType* to, int length) {
    return static_cast<int>(std::fread(to, 1, static_cast<std::size_t>(length),
                                       static_cast<std::FILE*>(gif->UserData)));
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Skips the sub-blocks of an extension, reading a control extension's delay
// and transparent index into image.
bool ReadExtension(GifFileType* gif, Image& image) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        return false;
    }
    // giflib puts the length byte first, so the fields start at block[1]. The bytes 4, 1, 10, 0, 5
    // mean a delay of 10 and transparent index 5; with the low bit of block[1] clear the index
    // becomes -1.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        image.SetFrameDelay(block[2] | block[3] << 8);
        image.SetTransparentIndex((block[1] & 1) ? block[4] : -1);
    }
    // The sub-blocks have to be read up to the null that ends them, or the next record would be
    // looked for inside this extension.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* EncodeGif(const Image& image, std::FILE* file) {
    if (!image.IsValid()) {
        return "empty image";
    }
    if (image.GetBpp() > 8) {
        return "needs 8 bits";
    }
    // The image's own table goes out as the global one, so PutPicture is told to write no local
    // table.
    GifWriter writer(file);
    const char* error = writer.Begin(image.GetWidth(), image.GetHeight(), image.GetPalette(),
                                     image.GetPaletteSize());
    if (error == nullptr) {
        error = writer.PutControl(0, image.GetFrameDelay(), image.GetTransparentIndex(),
                                  image.GetPaletteSize());
    }
    if (error == nullptr) {
        error = writer.PutPicture(image, false);
    }
    if (error == nullptr) {
        error = writer.Finish();
    }
    return error;
}

const char* DecodeGif(std::FILE* file, Image& image) {
    int openError = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(file, Input, &openError));
    if (!gif) {
        return openError == D_GIF_ERR_NOT_GIF_FILE ? "not a gif" : "bad header";
    }
    // Cleared up front, so a file without a control extension yields an image without
    // transparency.
    image.SetTransparentIndex(-1);
    // Leaves the loop at the first image descriptor; a trailer before that means there is no
    // picture. If several control extensions come first, the last one counts.
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
            return "truncated";
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return "no picture";
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), image)) {
                return "truncated";
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            return "bad record";
        }
        if (DGifGetImageDesc(gif.get()) != GIF_OK) {
            return "truncated";
        }
        break;
    }
    const GifImageDesc& desc = gif->Image;
    // A local table takes precedence over the global one, and a file may have neither.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) {
        return "no colour table";
    }
    const std::int64_t left = desc.Left;
    const std::int64_t top = desc.Top;
    const std::int64_t width = desc.Width;
    const std::int64_t height = desc.Height;
    if (width <= 0 || height <= 0) {
        return "bad size";
    }
    if (!SizeWithinLimits(width, height)) {
        return "too large";
    }
    std::int64_t canvasWidth = gif->SWidth;
    std::int64_t canvasHeight = gif->SHeight;
    std::int64_t x0 = left;
    std::int64_t y0 = top;
    // On a 100 x 80 screen a 40 x 30 picture at 10,5 fits and keeps its place. At 70,5 it would
    // reach column 110, so the canvas shrinks to 40 x 30 with the picture at 0,0.
    if (left < 0 || top < 0 || left + width > canvasWidth || top + height > canvasHeight ||
        !SizeWithinLimits(canvasWidth, canvasHeight)) {
        canvasWidth = width;
        canvasHeight = height;
        x0 = 0;
        y0 = 0;
    }
    // Holds one line of the picture, which can be narrower than the canvas. The nothrow form turns
    // lack of memory into an error text instead of an exception.
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow)
                                             GifPixelType[static_cast<std::size_t>(width)]);
    if (!line || !ImageAccess::Allocate(image, static_cast<std::int32_t>(canvasWidth),
                                        static_cast<std::int32_t>(canvasHeight), 8, false)) {
        return "no memory";
    }
    RgbQuad* palette = ImageAccess::Palette(image);
    const int entries = std::min(map->ColorCount, 256);
    for (int i = 0; i < entries; ++i) {
        palette[i] = RgbQuad{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    }
    std::uint8_t* bits = image.GetBits();
    const std::size_t stride = image.GetEffWidth();
    // When the sizes are equal the offsets are 0 and the picture covers every pixel, so no fill is
    // needed.
    if (canvasWidth != width || canvasHeight != height) {
        for (std::int64_t s = 0; s < canvasHeight; ++s) {
            std::memset(bits + static_cast<std::size_t>(s) * stride, gif->SBackGroundColor & 0xFF,
                        static_cast<std::size_t>(canvasWidth));
        }
    }
    // Interlaced pictures arrive in four passes of rows.
    static const int kStart[4] = {0, 4, 2, 1};
    // For a height of 10 the passes bring rows 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9.
    static const int kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::int64_t step = desc.Interlace ? kStep[pass] : 1;
        for (std::int64_t y = desc.Interlace ? kStart[pass] : 0; y < height; y += step) {
            if (DGifGetLine(gif.get(), line.get(), static_cast<int>(width)) != GIF_OK) {
                return "truncated";
            }
            // Row 0 is the bottom of the canvas: with a canvas height of 80 and y0 = 5, the
            // picture's first line lands in row 74.
            std::uint8_t* row =
                bits + static_cast<std::size_t>(canvasHeight - 1 - (y0 + y)) * stride;
            std::memcpy(row + x0, line.get(), static_cast<std::size_t>(width));
        }
    }
    return nullptr;
}

}  // namespace imagekit
