/*
 * Expands 16-bit pixels, 2 bytes each, to 3 bytes each, for one run or for a whole rectangle of
 * rows. The pixel format is tested once per run and then fixed as a template argument, so the
 * inner loops don't branch on it. Runs go through 8-pixel blocks where the build allows it and
 * pixel by pixel otherwise. Rectangles are converted row by row, from tightly packed source rows
 * to destination rows a stride apart.
 */
#include "session/PixelConversion.h"

#include <bit>
#include <cstring>

#include "session/PixelKernels.h"

namespace {

using pixel_kernels::ConvertOne;
using pixel_kernels::ToBgr;

#if defined(__SSE2__)

using pixel_kernels::ConvertBlock8;

template <bool k565>
void Convert(const std::uint8_t* __restrict source, std::uint8_t* __restrict destination,
             std::size_t count) {
    // With fewer than 8 pixels, count - 8 below would wrap around.
    if (count < 8) {
        for (std::size_t i = 0; i < count; ++i) {
            ConvertOne<k565>(source + 2 * i, destination + 3 * i);
        }
        return;
    }
    // Blocks followed by at least one more pixel may write 2 bytes past
    // themselves (into that pixel, written later); the last block, aligned to
    // the end and overlapping the one before, writes exactly up to the end.
    std::size_t i = 0;
    // The strict test leaves 1 to 8 pixels for the last block: for count 20, blocks start at 0 and
    // 8, and the last at 12 converts pixels 12 to 15 again.
    for (; i + 8 < count; i += 8) {
        ConvertBlock8<k565>(source + 2 * i, destination + 3 * i, false);
    }
    ConvertBlock8<k565>(source + 2 * (count - 8), destination + 3 * (count - 8), true);
}

#else

template <bool k565>
void Convert(const std::uint8_t* __restrict source, std::uint8_t* __restrict destination,
             std::size_t count) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight pixels per step: two 64-bit loads, three 64-bit stores.
        for (; i + 8 <= count; i += 8) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, source + 2 * i, 8);
            std::memcpy(&b, source + 2 * i + 8, 8);
            std::uint64_t p0 = ToBgr<k565>(a & 0xFFFF);
            std::uint64_t p1 = ToBgr<k565>((a >> 16) & 0xFFFF);
            std::uint64_t p2 = ToBgr<k565>((a >> 32) & 0xFFFF);
            std::uint64_t p3 = ToBgr<k565>(a >> 48);
            std::uint64_t p4 = ToBgr<k565>(b & 0xFFFF);
            std::uint64_t p5 = ToBgr<k565>((b >> 16) & 0xFFFF);
            std::uint64_t p6 = ToBgr<k565>((b >> 32) & 0xFFFF);
            std::uint64_t p7 = ToBgr<k565>(b >> 48);
            // Packing needs each value below 2^24. p2 and p5 straddle words: p2 puts 16 bits in w0
            // and 8 in w1, p5 puts 8 in w1 and 16 in w2.
            std::uint64_t w0 = p0 | (p1 << 24) | (p2 << 48);
            std::uint64_t w1 = (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56);
            std::uint64_t w2 = (p5 >> 8) | (p6 << 16) | (p7 << 40);
            std::uint8_t* d = destination + 3 * i;
            std::memcpy(d, &w0, 8);
            std::memcpy(d + 8, &w1, 8);
            std::memcpy(d + 16, &w2, 8);
        }
    }
    for (; i < count; ++i) {
        ConvertOne<k565>(source + 2 * i, destination + 3 * i);
    }
}

#endif

}  // namespace

void ConvertPixels(bool bIs565Format, const std::uint8_t* source, std::uint8_t* destination,
                   std::size_t count) {
    if (bIs565Format) {
        Convert<true>(source, destination, count);
    } else {
        Convert<false>(source, destination, count);
    }
}

void ConvertRows(bool bIs565Format, const std::uint8_t* source, std::int32_t width,
                 std::int32_t rows, std::uint8_t* destination, std::ptrdiff_t destinationStride) {
    if (width <= 0 || rows <= 0) {
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(width);
    const std::size_t padding = PaddedRowBytes24(width) - pixels * 3;
    for (std::int32_t r = 0; r < rows; ++r) {
        // The offset is signed, so a negative stride fills rows upwards from destination.
        std::uint8_t* row = destination + r * destinationStride;
        ConvertPixels(bIs565Format, source + static_cast<std::size_t>(r) * pixels * 2, row, pixels);
        std::memset(row + pixels * 3, 0, padding);
    }
}
