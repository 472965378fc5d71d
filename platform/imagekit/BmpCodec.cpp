/*
 * Writes an image's packed bitmap behind a 14-byte file header, and reads such files back into an
 * image. Decoding checks the header fields, derives the table and row sizes from them and compares
 * the total with what the stream holds before it allocates pixels. From then on the stream is
 * consumed strictly in order: colour table, gap, pixel rows. Errors travel as short texts with
 * nullptr for success, and a read that fails after the allocation leaves the image partly filled.
 */
#include "platform/imagekit/BmpCodec.h"

#include <climits>
#include <cstring>

#include "core/LittleEndian.h"
#include "platform/imagekit/ImageAccess.h"

// A Windows bitmap file, all numbers little-endian:
//
//   offset  size  field
//   0       2     "BM"
//   2       4     file size: 14 + size of the packed bitmap
//   6       2     reserved, 0
//   8       2     reserved, 0
//   10      4     offset of the pixel rows: 14 + 40 + colour-table size
//   14      ...   the packed bitmap: information header (Image.h), colour
//                 table of 4-byte entries (blue, green, red, 0), pixel rows
//
// Read back are also files with the 12-byte core header (16-bit sizes, 3-byte
// table entries) and with the longer information headers, whose extra fields
// are skipped; a negative height means rows top-down.

namespace imagekit {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
// Also the size of the buffer that DecodeBmp reads the header into, so a larger size field has to
// be refused before that read.
constexpr std::uint32_t kLargestHeader = 256;

bool ReadExact(std::FILE* file, void* to, std::size_t n) {
    return std::fread(to, 1, n, file) == n;
}

// Seeks where the stream allows it and otherwise reads the bytes away, as a pipe needs. A seek
// beyond the end of a file can succeed, so true does not prove that the bytes were there.
bool Skip(std::FILE* file, std::uint64_t n) {
    if (n == 0) {
        return true;
    }
    if (n <= static_cast<std::uint64_t>(LONG_MAX) &&
        std::fseek(file, static_cast<long>(n), SEEK_CUR) == 0) {
        return true;
    }
    std::uint8_t buffer[4096];
    while (n > 0) {
        const std::size_t chunk = n < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer;
        if (!ReadExact(file, buffer, chunk)) {
            return false;
        }
        n -= chunk;
    }
    return true;
}

// False when the stream can seek and holds fewer than n more bytes.
bool MayHold(std::FILE* file, std::uint64_t n) {
    // Measures by seeking to the end and back, so the caller's position is kept. When the size
    // cannot be told the answer is true, and the later reads find out.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return true;
    }
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end < 0 || static_cast<std::uint64_t>(end - here) >= n || end < here;
}

// An inch is 0.0254 m, so dpi is ppm * 254 / 10000, with 5000 added to round to nearest: 2835
// gives 725090 / 10000 = 72. The product needs 64 bits for large ppm values.
int DpiFromPixelsPerMetre(std::uint32_t ppm) {
    return static_cast<int>((static_cast<std::uint64_t>(ppm) * 254 + 5000) / 10000);
}

}  // namespace

const char* EncodeBmp(const Image& image, std::FILE* file) {
    const std::uint8_t* dib = image.GetDIB();
    const std::size_t size = image.GetDIBSize();
    if (dib == nullptr) {
        return "empty image";
    }
    // The bytes not set below stay 0, which fills the two reserved fields.
    std::uint8_t head[kFileHeaderSize] = {'B', 'M'};
    StoreLE32(head + 2, static_cast<std::uint32_t>(kFileHeaderSize + size));
    // With 256 palette entries this is 14 + 40 + 1024 = 1078; without a palette it is 54.
    StoreLE32(head + 10, static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize +
                                                    4 * image.GetPaletteSize()));
    // The flush brings out errors that buffered writes would otherwise hide until the file is
    // closed.
    if (std::fwrite(head, 1, sizeof head, file) != sizeof head ||
        std::fwrite(dib, 1, size, file) != size || std::fflush(file) != 0) {
        return "write failed";
    }
    return nullptr;
}

const char* DecodeBmp(std::FILE* file, Image& image) {
    std::uint8_t head[kFileHeaderSize];
    if (!ReadExact(file, head, sizeof head)) {
        return "truncated";
    }
    if (head[0] != 'B' || head[1] != 'M') {
        return "not a bitmap";
    }
    const std::uint32_t pixelOffset = LoadLE32(head + 10);

    std::uint8_t info[kLargestHeader] = {};
    // The size field is read alone because it decides how many header bytes follow.
    if (!ReadExact(file, info, 4)) {
        return "truncated";
    }
    const std::uint32_t infoSize = LoadLE32(info);
    if (infoSize != kCoreHeaderSize && (infoSize < kInfoHeaderSize || infoSize > kLargestHeader)) {
        return "bad header";
    }
    if (!ReadExact(file, info + 4, infoSize - 4)) {
        return "truncated";
    }
    const bool core = infoSize == kCoreHeaderSize;
    std::int64_t width;
    std::int64_t height;
    std::uint32_t bpp;
    std::uint32_t compression = 0;
    std::uint32_t used = 0;
    // The core header's sizes are unsigned 16-bit numbers, so such a file cannot be top-down; it
    // has no compression or used-entries field, and both stay 0.
    if (core) {
        width = LoadLE16(info + 4);
        height = LoadLE16(info + 6);
        bpp = LoadLE16(info + 10);
    } else {
        width = static_cast<std::int32_t>(LoadLE32(info + 4));
        height = static_cast<std::int32_t>(LoadLE32(info + 8));
        bpp = LoadLE16(info + 14);
        compression = LoadLE32(info + 16);
        used = LoadLE32(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown) {
        // height is 64 bits wide, so even the lowest 32-bit value can be negated.
        height = -height;
    }
    if (compression != 0) {
        return "compressed";
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        return "bad depth";
    }
    if (width <= 0 || height <= 0) {
        return "bad size";
    }
    if (!SizeWithinLimits(width, height)) {
        return "too large";
    }
    // Colour table: the entries in use (all 2^bpp when 0); a 24-bit file may
    // carry an optional table, which is skipped.
    const std::uint32_t entrySize = core ? 3 : 4;
    // An 8-bit file with used = 0 has 256 entries, with used = 16 just 16; a 24-bit file with used
    // = 0 has no table.
    std::uint64_t entries = bpp <= 8 ? (used != 0 ? used : 1u << bpp) : used;
    if (bpp <= 8 && entries > (1u << bpp)) {
        return "bad header";
    }
    // Computed in 64 bits, since a 24-bit file's entry count is not bounded and four times it
    // could wrap in 32.
    const std::uint64_t tableBytes = entries * entrySize;
    const std::uint64_t headerEnd = kFileHeaderSize + infoSize + tableBytes;
    // Pixels may start later than the headers end, but not earlier: the unsigned subtractions
    // below rely on this.
    if (pixelOffset < headerEnd) {
        return "bad header";
    }
    const std::uint64_t stride = RowBytes(width, static_cast<int>(bpp));
    const std::uint64_t pixelBytes = stride * static_cast<std::uint64_t>(height);
    // Done before Allocate, so a short file that claims a huge picture fails without claiming the
    // memory.
    if (!MayHold(file, tableBytes + (pixelOffset - headerEnd) + pixelBytes)) {
        return "truncated";
    }

    if (!ImageAccess::Allocate(image, static_cast<std::int32_t>(width),
                               static_cast<std::int32_t>(height), static_cast<int>(bpp), false)) {
        return image.GetLastError().empty() ? "no memory" : image.GetLastError().c_str();
    }
    if (bpp <= 8) {
        RgbQuad* palette = ImageAccess::Palette(image);
        for (std::uint64_t i = 0; i < entries; ++i) {
            // Three-byte core entries leave the fourth byte 0; the file's blue, green, red order
            // is also the order of RgbQuad's fields.
            std::uint8_t entry[4] = {};
            if (!ReadExact(file, entry, entrySize)) {
                return "truncated";
            }
            palette[i] = RgbQuad{entry[0], entry[1], entry[2], 0};
        }
    } else if (!Skip(file, tableBytes)) {
        return "truncated";
    }
    if (!Skip(file, pixelOffset - headerEnd)) {
        return "truncated";
    }
    std::uint8_t* bits = image.GetBits();
    // The image keeps its bottom row first, as a bottom-up file does, so one read takes all rows.
    // A top-down file is read row by row into descending positions.
    if (!topDown) {
        if (!ReadExact(file, bits, static_cast<std::size_t>(pixelBytes))) {
            return "truncated";
        }
    } else {
        for (std::int64_t row = height - 1; row >= 0; --row) {
            if (!ReadExact(file, bits + static_cast<std::size_t>(row) * stride,
                           static_cast<std::size_t>(stride))) {
                return "truncated";
            }
        }
    }
    if (!core) {
        const std::uint32_t xppm = LoadLE32(info + 24);
        const std::uint32_t yppm = LoadLE32(info + 28);
        // Resolution is taken over only when both axes give one; otherwise the image keeps the dpi
        // it came with.
        if (xppm != 0 && yppm != 0) {
            image.SetXDpi(DpiFromPixelsPerMetre(xppm));
            image.SetYDpi(DpiFromPixelsPerMetre(yppm));
        }
    }
    return nullptr;
}

}  // namespace imagekit
