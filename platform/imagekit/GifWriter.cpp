/*
 * Emits a GIF block by block with giflib's encoder, whose output comes back through a callback
 * into a FILE. Begin has to succeed first, as the other calls use the handle it opens; after it
 * come the optional loop count, then control, optional comment and picture for each frame, and at
 * last Finish. The callback notes short writes in m_writeFailed, and Check reports those ahead of
 * giflib's own result. The FILE is flushed by Finish but not closed here.
 */
#include "platform/imagekit/GifWriter.h"

#include <algorithm>
#include <memory>
#include <new>

// The blocks as this writer emits them (numbers little-endian):
//
//   "GIF89a"
//   screen descriptor  width(2) height(2) packed(1) background(1) aspect(1)
//                      packed = 0x80 | 6 << 4 | (table bits - 1): 0xE7 for 256
//   global table       3 bytes per entry: red, green, blue
//   loop extension     21 FF 0B "NETSCAPE2.0" 03 01 count(2) 00
//   control extension  21 F9 04 packed(1) delay(2) transparent(1) 00
//                      packed = disposal << 2 | transparency flag
//   comment extension  21 FE n text(n) 00
//   image descriptor   2C left(2) top(2) width(2) height(2) packed(1)
//                      packed = 0x87 with a local table of 256, else 0x00
//   [local table]
//   pixels             minimum code size(1), LZW sub-blocks, 00
//   trailer            3B

namespace imagekit {
namespace {

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// GifMakeMapObject accepts only a power of two as the count, so entries must be 2, 4, 8 and so on
// up to 256; for other counts the map is null and the callers say "no memory".
ColourMap MakeMap(const RgbQuad* table, int entries) {
    ColourMap map(GifMakeMapObject(entries, nullptr));
    if (map) {
        for (int i = 0; i < entries; ++i) {
            map->Colors[i].Red = table[i].red;
            map->Colors[i].Green = table[i].green;
            map->Colors[i].Blue = table[i].blue;
        }
    }
    return map;
}

}  // namespace

// The smallest number of bits that can index the table, at least 1: 5 entries need 3 bits, 256
// need 8.
int GifTableBits(int entries) {
    int bits = 1;
    while ((1 << bits) < entries) {
        ++bits;
    }
    return bits;
}

GifWriter::~GifWriter() {
    // Still set only when Finish was not reached after Begin opened the handle. Closing makes
    // giflib write the trailer through Output, so m_file must still be open at this point.
    if (m_gif != nullptr) {
        int error = 0;
        EGifCloseFile(m_gif, &error);
    }
}

int GifWriter::Output(GifFileType* gif, const GifByteType* data, int length) {
    // UserData is the pointer Begin gave to EGifOpen, so the writer has to stay at the same
    // address while the handle is open.
    GifWriter* self = static_cast<GifWriter*>(gif->UserData);
    const std::size_t n = std::fwrite(data, 1, static_cast<std::size_t>(length), self->m_file);
    if (n != static_cast<std::size_t>(length)) {
        self->m_writeFailed = true;
    }
    return static_cast<int>(n);
}

// m_writeFailed is not reset here, so after one short write every later check reports it, even if
// giflib returned GIF_OK.
const char* GifWriter::Check(int result, const char* text) {
    if (m_writeFailed) {
        return "write failed";
    }
    return result == GIF_OK ? nullptr : text;
}

const char* GifWriter::Begin(std::int32_t width, std::int32_t height, const RgbQuad* table,
                             int entries) {
    // The format stores both sizes in 16 bits.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        return "bad size";
    }
    int error = 0;
    m_gif = EGifOpen(this, Output, &error);
    if (m_gif == nullptr) {
        return "no memory";
    }
    ColourMap map = MakeMap(table, entries);
    if (!map) {
        return "no memory";
    }
    // Has to precede the screen descriptor, because giflib writes the signature together with it.
    EGifSetGifVersion(m_gif, true);
    // The 7 is the colour resolution in bits, stored less one as 6 << 4. giflib makes its own copy
    // of the map, so this one can be freed on return.
    return Check(EGifPutScreenDesc(m_gif, width, height, 7, 0, map.get()), "gif error");
}

const char* GifWriter::PutLoopCount(int count) {
    static const char kName[] = "NETSCAPE2.0";
    const std::uint16_t value = static_cast<std::uint16_t>(std::clamp(count, 0, 65535));
    // The leading 1 is the sub-block's id, followed by the count with its low byte first: 300
    // becomes 44, 1.
    const GifByteType block[3] = {1, static_cast<GifByteType>(value & 0xFF),
                                  static_cast<GifByteType>(value >> 8)};
    // The name is sent as 11 bytes, without the array's terminating zero.
    if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(m_gif, 11, kName) != GIF_OK ||
        EGifPutExtensionBlock(m_gif, 3, block) != GIF_OK) {
        // Goes through Check so that a failed write is named as such and not as a giflib error.
        return Check(GIF_ERROR, "gif error");
    }
    return Check(EGifPutExtensionTrailer(m_gif), "gif error");
}

const char* GifWriter::PutControl(int disposal, int delay, int transparentIndex, int entries) {
    // An index outside the table counts as no transparency, so the flag stays clear and 255 is
    // stored.
    const bool transparent = transparentIndex >= 0 && transparentIndex < entries;
    const int hundredths = std::clamp(delay, 0, 65535);
    // Disposal method 2 with transparency gives 2 << 2 | 1 = 9; the mask keeps larger values out
    // of the neighbouring bits.
    const GifByteType block[4] = {
        static_cast<GifByteType>((disposal & 7) << 2 | (transparent ? 1 : 0)),
        static_cast<GifByteType>(hundredths & 0xFF), static_cast<GifByteType>(hundredths >> 8),
        static_cast<GifByteType>(transparent ? transparentIndex : 255)};
    return Check(EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, block), "gif error");
}

const char* GifWriter::PutComment(std::string_view text) {
    if (text.empty()) {
        return nullptr;
    }
    // A sub-block's length is a single byte, so the text is cut at 255.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), 255));
    return Check(EGifPutExtension(m_gif, COMMENT_EXT_FUNC_CODE, length, text.data()), "gif error");
}

const char* GifWriter::PutPicture(const Image& frame, bool localTable) {
    const int bpp = frame.GetBpp();
    const std::int32_t width = frame.GetWidth();
    const std::int32_t height = frame.GetHeight();
    ColourMap map;
    // Without a local table the map stays null, and the picture then uses the global table.
    if (localTable) {
        map = MakeMap(frame.GetPalette(), frame.GetPaletteSize());
        if (!map) {
            return "no memory";
        }
    }
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow)
                                             GifPixelType[static_cast<std::size_t>(width)]);
    if (!line) {
        return "no memory";
    }
    if (const char* error =
            Check(EGifPutImageDesc(m_gif, 0, 0, width, height, false, map.get()), "gif error")) {
        return error;
    }
    // Rows go top first; giflib masks the line in place, so it gets a copy.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        // At 8 bits a stored row is already one index per byte; the lower depths pack several
        // pixels into a byte and are unpacked one by one.
        if (bpp == 8) {
            const std::uint8_t* row =
                frame.GetBits() + static_cast<std::size_t>(y) * frame.GetEffWidth();
            std::copy(row, row + width, line.get());
        } else {
            for (std::int32_t x = 0; x < width; ++x) {
                line[x] = frame.GetPixelIndex(x, y);
            }
        }
        if (const char* error = Check(EGifPutLine(m_gif, line.get(), width), "gif error")) {
            return error;
        }
    }
    return nullptr;
}

const char* GifWriter::Finish() {
    int error = 0;
    const int result = EGifCloseFile(m_gif, &error);
    // Cleared before the result is looked at, so the destructor does not close the handle a second
    // time when closing failed.
    m_gif = nullptr;
    if (const char* text = Check(result, "gif error")) {
        return text;
    }
    // Bytes may still sit in the FILE's buffer, and an error in writing them shows only now.
    return std::fflush(m_file) == 0 ? nullptr : "write failed";
}

}  // namespace imagekit
