/*
 * Keeps a picture in one heap block (header, colour table, rows) beside fields for its geometry
 * and settings. Operations that change the size or depth build their result in a second Image
 * through Allocate, fill it and hand it over with TakePixels, so a failure on the way leaves the
 * original pixels in place. Decode also works through a second Image but releases the old picture
 * first. Row, GetIndex and SetIndex do no range checks and rely on their callers for them. Encode
 * and Decode choose a codec by type and store the text it returns as the last error.
 */
#include "platform/imagekit/Image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/LittleEndian.h"
#include "platform/imagekit/BmpCodec.h"
#include "platform/imagekit/GifCodec.h"
#include "platform/imagekit/JpegCodec.h"
#include "platform/imagekit/PaletteMapper.h"
#include "platform/imagekit/StandardPalette.h"

namespace imagekit {
namespace {

// A new depth needs more than an entry here: GetIndex and SetIndex have a branch for each table
// depth and fall through to 0 or to no write for others.
bool ValidBpp(int bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24;
}

// 24-bit images have no table, so the result 0 also makes PaletteBytes 0 and the rows start right
// after the header.
int PaletteEntries(int bpp) {
    return bpp <= 8 ? 1 << bpp : 0;
}

std::size_t PaletteBytes(int bpp) {
    return static_cast<std::size_t>(PaletteEntries(bpp)) * 4;
}

// The leftmost pixel sits in the highest bits of a byte. At 4 bits x = 5 is the low half of
// row[2]; at 1 bit x = 10 is bit 5 of row[1]. The result is below 2^bpp and so is a valid index
// into the image's own table.
std::uint8_t GetIndex(const std::uint8_t* row, std::int32_t x, int bpp) {
    switch (bpp) {
        case 8:
            return row[x];
        case 4:
            return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        default:
            return 0;
    }
}

// Below 8 bits this reads the byte, replaces one pixel's bits and writes it back, so the byte must
// already be initialised. Bits of value beyond the depth are dropped. At 1 bit x = 10 gives mask
// 0x20 in row[1].
void SetIndex(std::uint8_t* row, std::int32_t x, int bpp, std::uint8_t value) {
    switch (bpp) {
        case 8:
            row[x] = value;
            break;
        case 4: {
            std::uint8_t& b = row[x >> 1];
            b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F))
                        : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
            break;
        }
        case 1: {
            const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
            std::uint8_t& b = row[x >> 3];
            b = (value & 1) ? (b | mask) : (b & ~mask);
            break;
        }
        default:
            break;
    }
}

// The range keeps the sum in PixelsPerMetre within 32 bits: 65535 * 10000 is 655350000. Zero and
// negative values become 1.
int ClampDpi(int dpi) {
    return std::clamp(dpi, 1, 65535);
}

// Pixels per metre for dots per inch, rounded (96 dpi gives 3780).
std::uint32_t PixelsPerMetre(int dpi) {
    return (static_cast<std::uint32_t>(dpi) * 10000u + 127u) / 254u;
}

int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Copies one pixel of kBytes bytes for the blocked turns.
template <int kBytes>
void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
    if constexpr (kBytes == 1) {
        *to = *from;
    } else {
        std::memcpy(to, from, kBytes);
    }
}

// Quarter turn of a whole-byte pixel image, in tiles so that the column-wise
// reads of the source stay in the cache. Destination (x', s') takes source
// (W-1-s', x') for a clockwise turn and (s', H-1-x') for a counter-clockwise
// one, rows counted bottom-up. Only destination columns [xFirst, xEnd) are
// written (source rows [xFirst, xEnd) clockwise, [H-xEnd, H-xFirst)
// counter-clockwise).
template <int kBytes>
void QuarterTurn(const std::uint8_t* src, std::size_t srcStride, std::int32_t width,
                 std::int32_t height, std::uint8_t* dst, std::size_t dstStride, bool clockwise,
                 std::int32_t xFirst, std::int32_t xEnd) {
    constexpr std::int32_t kTile = kBytes == 1 ? 64 : 128;
    const std::int32_t dstHeight = width;
    // Signed, because the counter-clockwise walk steps backwards through the source rows.
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(srcStride);
    // The last tile in either direction may be partial: with 200 destination rows and a tile of
    // 128 the bands are 0 to 127 and 128 to 199.
    for (std::int32_t s0 = 0; s0 < dstHeight; s0 += kTile) {
        const std::int32_t s1 = std::min(s0 + kTile, dstHeight);
        for (std::int32_t x0 = xFirst; x0 < xEnd; x0 += kTile) {
            const std::int32_t x1 = std::min(x0 + kTile, xEnd);
            for (std::int32_t s = s0; s < s1; ++s) {
                std::uint8_t* d = dst + static_cast<std::size_t>(s) * dstStride +
                                  static_cast<std::size_t>(x0) * kBytes;
                const std::uint8_t* p;
                std::ptrdiff_t step;
                // Moving one pixel right in the destination moves one row in the source, upwards
                // in memory for a clockwise turn and downwards for the other. The source column
                // depends on s alone, so it is fixed for the whole inner loop.
                if (clockwise) {
                    p = src + static_cast<std::ptrdiff_t>(x0) * stride +
                        static_cast<std::ptrdiff_t>(width - 1 - s) * kBytes;
                    step = stride;
                } else {
                    p = src + static_cast<std::ptrdiff_t>(height - 1 - x0) * stride +
                        static_cast<std::ptrdiff_t>(s) * kBytes;
                    step = -stride;
                }
                for (std::int32_t x = x0; x < x1; ++x) {
                    CopyPixel<kBytes>(d, p);
                    d += kBytes;
                    p += step;
                }
            }
        }
    }
}

// Half turn: destination row s takes source row H-1-s reversed; only
// destination rows [sFirst, sEnd) are written.
template <int kBytes>
void HalfTurn(const std::uint8_t* src, std::size_t srcStride, std::int32_t width,
              std::int32_t height, std::uint8_t* dst, std::size_t dstStride, std::int32_t sFirst,
              std::int32_t sEnd) {
    for (std::int32_t s = sFirst; s < sEnd; ++s) {
        // Starts at the last pixel of the mirrored row and walks left. Starting from the width and
        // not the stride keeps the row padding out of the copy.
        const std::uint8_t* p = src + static_cast<std::size_t>(height - 1 - s) * srcStride +
                                static_cast<std::size_t>(width - 1) * kBytes;
        std::uint8_t* d = dst + static_cast<std::size_t>(s) * dstStride;
        for (std::int32_t x = 0; x < width; ++x) {
            CopyPixel<kBytes>(d, p);
            d += kBytes;
            p -= kBytes;
        }
    }
}

}  // namespace

Image::Image(const Image& other) {
    if (!Copy(other)) {
        // CopySettings also copies the source's error text, so the text for this failure has to be
        // set after it.
        CopySettings(other);
        SetLastError("no memory");
    }
}

Image& Image::operator=(const Image& other) {
    // An assignment has no result to test, so on failure the old pixels are released; otherwise
    // they could be taken for the copy. The caller sees an empty image with the source's settings.
    if (this != &other && !Copy(other)) {
        Destroy();
        CopySettings(other);
        SetLastError("no memory");
    }
    return *this;
}

Image::Image(Image&& other) noexcept
    : m_dib(std::move(other.m_dib)),
      m_dibSize(other.m_dibSize),
      m_width(other.m_width),
      m_height(other.m_height),
      m_bpp(other.m_bpp),
      m_jpegQuality(other.m_jpegQuality),
      m_xDpi(other.m_xDpi),
      m_yDpi(other.m_yDpi),
      m_frameDelay(other.m_frameDelay),
      m_transparentIndex(other.m_transparentIndex),
      m_lastError(std::move(other.m_lastError)) {
    // Moving the pointer leaves the size, width, height and depth behind in other; this resets
    // them to match its now empty buffer.
    other.Destroy();
}

Image& Image::operator=(Image&& other) noexcept {
    // Without this test a self-move would lose the picture, since TakePixels ends by destroying
    // its argument.
    if (this != &other) {
        TakePixels(other);
        m_jpegQuality = other.m_jpegQuality;
        m_xDpi = other.m_xDpi;
        m_yDpi = other.m_yDpi;
        m_frameDelay = other.m_frameDelay;
        m_transparentIndex = other.m_transparentIndex;
        m_lastError = std::move(other.m_lastError);
    }
    return *this;
}

std::uint8_t* Image::Create(std::int32_t width, std::int32_t height, int bpp) {
    // Allocate leaves the old picture in place when it fails, so it is released here to keep the
    // promise of an empty image. The error text survives Destroy.
    if (!Allocate(width, height, bpp, true)) {
        Destroy();
        return nullptr;
    }
    return GetBits();
}

// Leaves the resolution, quality, delay, transparent index and last error alone; Create,
// TakePixels and Decode depend on that.
void Image::Destroy() {
    m_dib.reset();
    m_dibSize = 0;
    m_width = 0;
    m_height = 0;
    m_bpp = 0;
}

// The new block is complete before Adopt replaces the old one, so every failure return leaves the
// image intact. For a moment both blocks are in memory.
bool Image::Allocate(std::int32_t width, std::int32_t height, int bpp, bool clearPixels) {
    if (!ValidBpp(bpp)) {
        SetLastError("bad depth");
        return false;
    }
    if (width <= 0 || height <= 0) {
        SetLastError("bad size");
        return false;
    }
    // Has to come before the size arithmetic: the limits keep the block small enough for the
    // 32-bit size field that WriteHeader stores. The largest 24-bit picture, 8192 x 8192, takes
    // 201326592 bytes of rows.
    if (!SizeWithinLimits(width, height)) {
        SetLastError("too large");
        return false;
    }
    const std::size_t head = kInfoHeaderSize + PaletteBytes(bpp);
    const std::size_t pixels = static_cast<std::size_t>(RowBytes(width, bpp)) * height;
    std::unique_ptr<std::uint8_t[]> dib(new (std::nothrow) std::uint8_t[head + pixels]);
    if (!dib) {
        SetLastError("no memory");
        return false;
    }
    std::memset(dib.get(), 0, head);
    if (clearPixels) {
        std::memset(dib.get() + head, 0, pixels);
    } else {
        // The caller fills the pixels; the last word of each row also holds
        // the row padding, which stays zero.
        const std::size_t stride = static_cast<std::size_t>(RowBytes(width, bpp));
        // Padding is shorter than one word, so clearing the last word covers it. At 24 bits and
        // width 5 a row has 15 pixel bytes in a stride of 16; bytes 12 to 15 are cleared and the
        // caller then overwrites 12 to 14.
        for (std::size_t offset = head + stride - 4; offset < head + pixels; offset += stride) {
            std::memset(dib.get() + offset, 0, 4);
        }
    }
    Adopt(std::move(dib), head + pixels, width, height, bpp);
    return true;
}

// The size must be exactly header, table and rows for this geometry, since Copy and CopyToHandle
// copy that many bytes. The fields are set before WriteHeader because it reads them.
void Image::Adopt(std::unique_ptr<std::uint8_t[]> dib, std::size_t size, std::int32_t width,
                  std::int32_t height, int bpp) {
    m_dib = std::move(dib);
    m_dibSize = size;
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    WriteHeader();
}

// The settings of this image stay as they are, and the header is rewritten because the incoming
// block was stamped with the other image's resolution. The geometry must be read before
// other.Destroy() zeroes it. The argument must not be this image.
void Image::TakePixels(Image& other) {
    m_dib = std::move(other.m_dib);
    m_dibSize = other.m_dibSize;
    m_width = other.m_width;
    m_height = other.m_height;
    m_bpp = other.m_bpp;
    other.Destroy();
    if (m_dib) {
        WriteHeader();
    }
}

// Builds the 40 bytes from the current fields and leaves the colour table behind them untouched.
// It needs an allocated block, so callers test m_dib first.
void Image::WriteHeader() {
    std::uint8_t* p = m_dib.get();
    StoreLE32(p + 0, kInfoHeaderSize);
    StoreLE32(p + 4, static_cast<std::uint32_t>(m_width));
    StoreLE32(p + 8, static_cast<std::uint32_t>(m_height));
    StoreLE16(p + 12, 1);
    StoreLE16(p + 14, static_cast<std::uint16_t>(m_bpp));
    StoreLE32(p + 16, 0);
    StoreLE32(p + 20, static_cast<std::uint32_t>(RowBytes(m_width, m_bpp) * m_height));
    StoreLE32(p + 24, PixelsPerMetre(m_xDpi));
    StoreLE32(p + 28, PixelsPerMetre(m_yDpi));
    StoreLE32(p + 32, static_cast<std::uint32_t>(PaletteEntries(m_bpp)));
    StoreLE32(p + 36, 0);
}

void Image::CopySettings(const Image& source) {
    m_jpegQuality = source.m_jpegQuality;
    m_xDpi = source.m_xDpi;
    m_yDpi = source.m_yDpi;
    m_frameDelay = source.m_frameDelay;
    m_transparentIndex = source.m_transparentIndex;
    SetLastError(source.m_lastError.c_str());
}

void Image::SetLastError(const char* text) {
    // Storing the text may itself need memory. Swallowing the exception keeps failure paths from
    // throwing, at the price of an empty text.
    try {
        m_lastError = text;
    } catch (const std::bad_alloc&) {
        m_lastError.clear();
    }
}

bool Image::Copy(const Image& source) {
    if (this == &source) {
        return true;
    }
    // An empty source is a successful copy: this image becomes empty too and takes over the
    // settings.
    if (!source.m_dib) {
        Destroy();
        CopySettings(source);
        return true;
    }
    // The old block is replaced only once the new one is filled, so a shortage of memory leaves
    // picture and settings as they were, apart from the error text.
    std::unique_ptr<std::uint8_t[]> dib(new (std::nothrow) std::uint8_t[source.m_dibSize]);
    if (!dib) {
        SetLastError("no memory");
        return false;
    }
    std::memcpy(dib.get(), source.m_dib.get(), source.m_dibSize);
    m_dib = std::move(dib);
    m_dibSize = source.m_dibSize;
    m_width = source.m_width;
    m_height = source.m_height;
    m_bpp = source.m_bpp;
    CopySettings(source);
    return true;
}

std::size_t Image::GetEffWidth() const {
    return m_dib ? static_cast<std::size_t>(RowBytes(m_width, m_bpp)) : 0;
}

// The offset depends on the depth: 48 bytes at 1 bit, 104 at 4 bits, 1064 at 8 bits and 40 at 24
// bits.
std::uint8_t* Image::GetBits() {
    return m_dib ? m_dib.get() + kInfoHeaderSize + PaletteBytes(m_bpp) : nullptr;
}

const std::uint8_t* Image::GetBits() const {
    return m_dib ? m_dib.get() + kInfoHeaderSize + PaletteBytes(m_bpp) : nullptr;
}

// Row 0 is the bottom of the picture. There is no check for an empty image or a row out of range,
// so callers test both beforehand.
std::uint8_t* Image::Row(std::int32_t storedRow) {
    return GetBits() + static_cast<std::size_t>(storedRow) * GetEffWidth();
}

const std::uint8_t* Image::Row(std::int32_t storedRow) const {
    return GetBits() + static_cast<std::size_t>(storedRow) * GetEffWidth();
}

std::vector<std::uint8_t> Image::CopyToHandle() const {
    if (!m_dib) {
        return {};
    }
    try {
        return std::vector<std::uint8_t>(m_dib.get(), m_dib.get() + m_dibSize);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The cast relies on RgbQuad being four bytes in the table's own order. The pointer goes stale as
// soon as the block is replaced, for instance by a turn or a change of depth.
RgbQuad* Image::Palette() {
    return (m_dib && m_bpp <= 8) ? reinterpret_cast<RgbQuad*>(m_dib.get() + kInfoHeaderSize)
                                 : nullptr;
}

const RgbQuad* Image::GetPalette() const {
    return (m_dib && m_bpp <= 8) ? reinterpret_cast<const RgbQuad*>(m_dib.get() + kInfoHeaderSize)
                                 : nullptr;
}

int Image::GetPaletteSize() const {
    return m_dib ? PaletteEntries(m_bpp) : 0;
}

void Image::SetPalette(const RgbQuad* entries, int count) {
    RgbQuad* palette = Palette();
    if (palette == nullptr || entries == nullptr || count <= 0) {
        return;
    }
    // Entries beyond count keep their old colours. The source must not overlap this image's own
    // table, as memcpy does not allow it.
    std::memcpy(palette, entries, sizeof(RgbQuad) * std::min(count, GetPaletteSize()));
}

std::uint8_t Image::GetPixelIndex(std::int32_t x, std::int32_t y) const {
    if (!m_dib || m_bpp > 8 || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return 0;
    }
    return GetIndex(Row(y), x, m_bpp);
}

void Image::SetPixelIndex(std::int32_t x, std::int32_t y, std::uint8_t index) {
    if (!m_dib || m_bpp > 8 || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    SetIndex(Row(y), x, m_bpp, index);
}

RgbQuad Image::GetPixelColour(std::int32_t x, std::int32_t y) const {
    if (!m_dib || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return RgbQuad{};
    }
    if (m_bpp <= 8) {
        // No bounds check is needed for the lookup, because the table has 2^bpp entries and the
        // index has only bpp bits.
        return GetPalette()[GetIndex(Row(y), x, m_bpp)];
    }
    const std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 3;
    return RgbQuad{p[0], p[1], p[2], 0};
}

void Image::SetPixelColour(std::int32_t x, std::int32_t y, RgbQuad colour) {
    if (!m_dib || m_bpp != 24 || x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
}

// On an empty image the value is just kept; it reaches the header when the next block is adopted.
void Image::SetXDpi(int dpi) {
    m_xDpi = ClampDpi(dpi);
    if (m_dib) {
        WriteHeader();
    }
}

void Image::SetYDpi(int dpi) {
    m_yDpi = ClampDpi(dpi);
    if (m_dib) {
        WriteHeader();
    }
}

// Swaps rows from both ends towards the middle through a fixed buffer, so it cannot run out of
// memory. A stride of 10000 goes in pieces of 4096, 4096 and 1808 bytes. The middle row of an odd
// height stays where it is.
bool Image::Flip() {
    if (!m_dib) {
        SetLastError("empty image");
        return false;
    }
    const std::size_t stride = GetEffWidth();
    std::uint8_t buffer[4096];
    for (std::int32_t low = 0, high = m_height - 1; low < high; ++low, --high) {
        std::uint8_t* a = Row(low);
        std::uint8_t* b = Row(high);
        for (std::size_t offset = 0; offset < stride; offset += sizeof buffer) {
            const std::size_t n = std::min(sizeof buffer, stride - offset);
            std::memcpy(buffer, a + offset, n);
            std::memcpy(a + offset, b + offset, n);
            std::memcpy(b + offset, buffer, n);
        }
    }
    return true;
}

bool Image::RotateRight() {
    return Turn(1);
}

bool Image::RotateLeft() {
    // Three clockwise quarter turns equal one counter-clockwise turn.
    return Turn(3);
}

bool Image::Rotate180() {
    return Turn(2);
}

bool Image::TurnRowsInto(int quarterTurns, std::int32_t firstRow, std::int32_t rowCount,
                         Image* target) const {
    if (!m_dib || target == nullptr || !target->IsValid() || (m_bpp != 24 && m_bpp != 8) ||
        target->GetBpp() != m_bpp || quarterTurns < 1 || quarterTurns > 3 || firstRow < 0 ||
        rowCount < 0 || rowCount > m_height - firstRow) {
        return false;
    }
    const bool half = quarterTurns == 2;
    if (target->GetWidth() != (half ? m_width : m_height) ||
        target->GetHeight() != (half ? m_height : m_width)) {
        return false;
    }
    const std::int32_t end = firstRow + rowCount;
    const std::uint8_t* src = GetBits();
    const std::size_t srcStride = GetEffWidth();
    std::uint8_t* dst = target->GetBits();
    const std::size_t dstStride = target->GetEffWidth();
    // Source rows become destination columns in the same order only for a clockwise turn; for the
    // other two the range is mirrored. With a height of 100, rows 10 to 19 give first 80 and last
    // 90, and the half turn indeed reads row 19 for 80 and row 10 for 89.
    const std::int32_t first = quarterTurns == 1 ? firstRow : m_height - end;
    const std::int32_t last = quarterTurns == 1 ? end : m_height - firstRow;
    if (m_bpp == 24) {
        if (half) {
            HalfTurn<3>(src, srcStride, m_width, m_height, dst, dstStride, first, last);
        } else {
            QuarterTurn<3>(src, srcStride, m_width, m_height, dst, dstStride, quarterTurns == 1,
                           first, last);
        }
    } else if (half) {
        HalfTurn<1>(src, srcStride, m_width, m_height, dst, dstStride, first, last);
    } else {
        QuarterTurn<1>(src, srcStride, m_width, m_height, dst, dstStride, quarterTurns == 1, first,
                       last);
    }
    return true;
}

// Whole-byte depths use the tiled templates over all rows, smaller depths go pixel by pixel. The
// source is only read until TakePixels at the end, so a failed allocation changes nothing but the
// error text.
bool Image::Turn(int quarterTurns) {
    if (!m_dib) {
        SetLastError("empty image");
        return false;
    }
    const bool half = quarterTurns == 2;
    const std::int32_t width = half ? m_width : m_height;
    const std::int32_t height = half ? m_height : m_width;
    Image turned;
    // Sub-byte pixels are set bit by bit into cleared rows.
    if (!turned.Allocate(width, height, m_bpp, m_bpp < 8)) {
        SetLastError(turned.GetLastError().c_str());
        return false;
    }
    if (m_bpp <= 8) {
        // Turning moves indexes without changing them, so the table must come along unaltered.
        std::memcpy(turned.Palette(), GetPalette(), PaletteBytes(m_bpp));
    }
    const std::uint8_t* src = GetBits();
    const std::size_t srcStride = GetEffWidth();
    std::uint8_t* dst = turned.GetBits();
    const std::size_t dstStride = turned.GetEffWidth();
    if (m_bpp == 24 || m_bpp == 8) {
        if (m_bpp == 24) {
            if (half) {
                HalfTurn<3>(src, srcStride, m_width, m_height, dst, dstStride, 0, m_height);
            } else {
                QuarterTurn<3>(src, srcStride, m_width, m_height, dst, dstStride, quarterTurns == 1,
                               0, m_height);
            }
        } else if (half) {
            HalfTurn<1>(src, srcStride, m_width, m_height, dst, dstStride, 0, m_height);
        } else {
            QuarterTurn<1>(src, srcStride, m_width, m_height, dst, dstStride, quarterTurns == 1, 0,
                           m_height);
        }
        const std::size_t used = static_cast<std::size_t>(width) * (m_bpp / 8);
        for (std::int32_t s = 0; s < height; ++s) {
            std::memset(dst + static_cast<std::size_t>(s) * dstStride + used, 0, dstStride - used);
        }
    } else {
        for (std::int32_t s = 0; s < height; ++s) {
            std::uint8_t* row = dst + static_cast<std::size_t>(s) * dstStride;
            for (std::int32_t x = 0; x < width; ++x) {
                std::int32_t sx;
                std::int32_t sy;
                // The same mapping as in the templates, with rows counted bottom-up. For a
                // clockwise turn of a 10 x 4 picture, destination (0, 0) takes source (9, 0): the
                // bottom-right pixel moves to the bottom-left.
                if (quarterTurns == 1) {
                    sx = m_width - 1 - s;
                    sy = x;
                } else if (quarterTurns == 3) {
                    sx = s;
                    sy = m_height - 1 - x;
                } else {
                    sx = m_width - 1 - x;
                    sy = m_height - 1 - s;
                }
                SetIndex(row, x, m_bpp, GetIndex(Row(sy), sx, m_bpp));
            }
        }
    }
    TakePixels(turned);
    return true;
}

bool Image::IncreaseBpp(int bpp) {
    if (!m_dib) {
        SetLastError("empty image");
        return false;
    }
    // Tested before the list of depths, so asking a 1-bit image for 1 bit succeeds although 1 is
    // no valid target otherwise.
    if (bpp == m_bpp) {
        return true;
    }
    if ((bpp != 4 && bpp != 8 && bpp != 24) || bpp < m_bpp) {
        SetLastError("bad depth");
        return false;
    }
    Image raised;
    if (!raised.Allocate(m_width, m_height, bpp, true)) {
        SetLastError(raised.GetLastError().c_str());
        return false;
    }
    // Not null here, because a target above the current depth means the current depth is 8 bits or
    // fewer.
    const RgbQuad* palette = GetPalette();
    if (bpp <= 8) {
        // Indexes keep their values, so the old entries go to the start of the larger table. From
        // 1 to 4 bits entries 0 and 1 are copied and 2 to 15 stay zero.
        std::memcpy(raised.Palette(), palette, PaletteBytes(m_bpp));
    }
    for (std::int32_t s = 0; s < m_height; ++s) {
        const std::uint8_t* from = Row(s);
        std::uint8_t* to = raised.Row(s);
        for (std::int32_t x = 0; x < m_width; ++x) {
            const std::uint8_t index = GetIndex(from, x, m_bpp);
            if (bpp == 24) {
                to[3 * x] = palette[index].blue;
                to[3 * x + 1] = palette[index].green;
                to[3 * x + 2] = palette[index].red;
            } else {
                SetIndex(to, x, bpp, index);
            }
        }
    }
    TakePixels(raised);
    return true;
}

// Loads each stored row into integers, maps every pixel with Nearest and, if asked, spreads the
// difference over pixels not yet mapped. A passed table must hold all 2^bpp entries even when
// fewer are considered, since the whole table is copied. It may be this image's own table, which
// stays alive until TakePixels. The target depth is not compared with the current one.
bool Image::DecreaseBpp(int bpp, bool errorDiffusion, const RgbQuad* table, int importantColours) {
    if (!m_dib) {
        SetLastError("empty image");
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8) {
        SetLastError("bad depth");
        return false;
    }
    const int entries = PaletteEntries(bpp);
    const RgbQuad* palette = table != nullptr ? table : StandardPalette(bpp);
    // At 4 bits a request of 10 searches entries 0 to 9, while 0 or 20 searches all 16.
    const int considered =
        (importantColours <= 0 || importantColours > entries) ? entries : importantColours;
    std::unique_ptr<PaletteMapper> mapper(new (std::nothrow) PaletteMapper);
    const std::size_t width = static_cast<std::size_t>(m_width);
    // Room for two rows of three integers per pixel, the current row and the one after it.
    std::unique_ptr<int[]> rows(new (std::nothrow) int[6 * width]);
    if (!mapper || !rows || !mapper->Init(palette, considered)) {
        SetLastError("no memory");
        return false;
    }
    Image reduced;
    if (!reduced.Allocate(m_width, m_height, bpp, true)) {
        SetLastError(reduced.GetLastError().c_str());
        return false;
    }
    std::memcpy(reduced.Palette(), palette, PaletteBytes(bpp));

    // Working values of the current and the next stored row, red, green, blue
    // per pixel, each held within 0..255.
    int* current = rows.get();
    int* next = rows.get() + 3 * width;
    const RgbQuad* sourcePalette = GetPalette();
    // Brings every source depth to red, green, blue order, so the mapping below need not know the
    // source format. Stored 24-bit pixels are blue first, hence the reversed offsets.
    auto load = [&](std::int32_t s, int* values) {
        const std::uint8_t* row = Row(s);
        if (m_bpp == 24) {
            for (std::size_t x = 0; x < width; ++x) {
                values[3 * x] = row[3 * x + 2];
                values[3 * x + 1] = row[3 * x + 1];
                values[3 * x + 2] = row[3 * x];
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const RgbQuad& c =
                    sourcePalette[GetIndex(row, static_cast<std::int32_t>(x), m_bpp)];
                values[3 * x] = c.red;
                values[3 * x + 1] = c.green;
                values[3 * x + 2] = c.blue;
            }
        }
    };
    load(0, current);
    for (std::int32_t s = 0; s < m_height; ++s) {
        const bool hasNext = s + 1 < m_height;
        // The next row must be loaded before the current one is mapped, because the differences
        // are added to it; loading it later would wipe them out.
        if (hasNext) {
            load(s + 1, next);
        }
        std::uint8_t* out = reduced.Row(s);
        for (std::size_t x = 0; x < width; ++x) {
            int* v = current + 3 * x;
            const int index = mapper->Nearest(v[0], v[1], v[2]);
            if (bpp == 8) {
                out[x] = static_cast<std::uint8_t>(index);
            } else {
                SetIndex(out, static_cast<std::int32_t>(x), bpp, static_cast<std::uint8_t>(index));
            }
            if (!errorDiffusion) {
                continue;
            }
            // Measured against the working value, which already holds what earlier pixels passed
            // on, so differences carry along the row.
            const int error[3] = {v[0] - palette[index].red, v[1] - palette[index].green,
                                  v[2] - palette[index].blue};
            if (error[0] == 0 && error[1] == 0 && error[2] == 0) {
                continue;
            }
            const bool hasRight = x + 1 < width;
            // The divisions truncate towards zero and the weights add up to 14/16, so part of the
            // difference is not passed on. A difference of 40 gives 17 to the next pixel and 5, 10
            // and 2 to the next row, 34 in all. The tests on x and hasNext keep the writes inside
            // the two row buffers.
            for (int c = 0; c < 3; ++c) {
                const int e = error[c];
                if (hasRight) {
                    v[3 + c] = Clamp255(v[3 + c] + e * 7 / 16);
                }
                if (hasNext) {
                    int* n = next + 3 * x + c;
                    if (x > 0) {
                        n[-3] = Clamp255(n[-3] + e * 2 / 16);
                    }
                    n[0] = Clamp255(n[0] + e * 4 / 16);
                    if (hasRight) {
                        n[3] = Clamp255(n[3] + e * 1 / 16);
                    }
                }
            }
        }
        // The row that has collected the differences becomes the current one; the used buffer is
        // overwritten by the next load.
        std::swap(current, next);
    }
    TakePixels(reduced);
    return true;
}

// The codecs return null for success or an error text, which becomes the last error. The picture
// stays in place either way.
bool Image::Encode(std::FILE* file, int type) {
    if (file == nullptr) {
        SetLastError("no file");
        return false;
    }
    if (!m_dib) {
        SetLastError("empty image");
        return false;
    }
    const char* error = nullptr;
    switch (type) {
        case kTypeBmp:
            error = EncodeBmp(*this, file);
            break;
        case kTypeGif:
            error = EncodeGif(*this, file);
            break;
        case kTypeJpeg:
            error = EncodeJpeg(*this, file);
            break;
        default:
            error = "unknown type";
            break;
    }
    if (error != nullptr) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool Image::Decode(std::FILE* file, int type) {
    // Released before anything can fail, so every error return leaves the image empty.
    Destroy();
    if (file == nullptr) {
        SetLastError("no file");
        return false;
    }
    if (type == kTypeNone) {
        // The first byte tells the three formats apart; one byte can always
        // be pushed back, also on a stream that cannot seek.
        const int first = std::fgetc(file);
        if (first != EOF) {
            std::ungetc(first, file);
        }
        // The byte is kept as an int so that end of file stays distinct from 0xFF. An empty stream
        // or another first byte gives 0 and ends in the unknown type error.
        type = first == 'B' ? kTypeBmp : first == 'G' ? kTypeGif : first == 0xFF ? kTypeJpeg : 0;
    }
    Image decoded;
    // The codec starts from the current settings, so those it does not set come back unchanged
    // when they are copied over below.
    decoded.CopySettings(*this);
    const char* error = nullptr;
    switch (type) {
        case kTypeBmp:
            error = DecodeBmp(file, decoded);
            break;
        case kTypeGif:
            error = DecodeGif(file, decoded);
            break;
        case kTypeJpeg:
            error = DecodeJpeg(file, decoded);
            break;
        default:
            error = "unknown type";
            break;
    }
    // A codec may report success without having made a picture; that counts as a failure too.
    if (error == nullptr && !decoded.m_dib) {
        error = "no picture";
    }
    if (error != nullptr) {
        SetLastError(error);
        return false;
    }
    TakePixels(decoded);
    // The settings of decoded are still there after TakePixels, which empties only its pixels and
    // geometry. TakePixels stamped the header with the old resolution, so it has to be written
    // again once these values are in place.
    m_xDpi = decoded.m_xDpi;
    m_yDpi = decoded.m_yDpi;
    m_frameDelay = decoded.m_frameDelay;
    m_transparentIndex = decoded.m_transparentIndex;
    m_lastError.clear();
    if (m_dib) {
        WriteHeader();
    }
    return true;
}

}  // namespace imagekit
