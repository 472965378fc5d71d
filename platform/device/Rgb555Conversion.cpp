/*
 * Turns screen rows into 5-5-5 pixels and flips the image, so the top source row lands in the last
 * row of dest. The public conversions all go through Convert, which picks its row routines once
 * per call: specialised loops for three layouts in host byte order, otherwise GenericLayout, which
 * works from the masks. When comparing, a row is converted and checked against dest first, and
 * converted again into dest only if it differs. Convert relies on a format that
 * IsConvertibleFormat accepts; no state is kept between calls.
 */
#include "platform/device/Rgb555Conversion.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

// One colour channel of the source pixel, worked out once from its mask so that Place needs only
// shifts for each pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;     // right shift that brings the channel's lowest bit to bit 0
    int width = 0;     // bits in the channel
    int outShift = 0;  // position of the channel in the 5-5-5 pixel
};

bool IsContiguous(std::uint32_t mask) {
    // Zero has to leave here: countr_zero(0) is 32, and shifting a 32-bit value by 32 is
    // undefined.
    if (mask == 0) {
        return false;
    }
    // Moved down to bit 0, an unbroken run of ones shares no bit with itself plus one: 0x07E0
    // becomes 0x3F, and 0x3F & 0x40 is 0. A mask with a gap does: 0x5 & 0x6 leaves 0x4. A full
    // 32-bit mask wraps to 0 and passes.
    std::uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

// The 5 most significant bits of the channel, at its place in the 5-5-5 pixel.
inline std::uint32_t Place(std::uint32_t pixel, const Channel& c) {
    // A full 6-bit green, 0x3F, drops one bit to 0x1F and lands at 0x03E0. A full 4-bit channel,
    // 0xF, moves up to 0x1E, so it does not reach 31.
    std::uint32_t v = (pixel & c.mask) >> c.shift;
    v = c.width >= 5 ? v >> (c.width - 5) : v << (5 - c.width);
    return v << c.outShift;
}

Channel MakeChannel(std::uint32_t mask, int outShift) {
    Channel c;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    // The bit count equals the channel's width only because the mask is contiguous; 0x07E0 gives
    // shift 5 and width 6.
    c.width = std::popcount(mask);
    c.outShift = outShift;
    return c;
}

// Copies instead of casting the pointer, since a row may start at an address not aligned for the
// wider type.
inline std::uint16_t Load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Output pixels are little-endian whatever the host.
inline std::uint16_t ToLittle(std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::big) {
        v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
    }
    return v;
}

constexpr bool kHostLittle = std::endian::native == std::endian::little;

// The layouts screens actually use, in the host's byte order: one pixel to
// 5-5-5.
struct Layout565 {
    static constexpr int kBytes = 2;
    static std::uint16_t To555(const std::uint8_t* p) {
        const std::uint16_t v = Load16(p);
        // One shift right moves red from bits 11-15 to 10-14 and the top five green bits from 6-10
        // to 5-9. The mask 0x7FE0 drops green's lowest bit and the shifted blue; blue is taken
        // from the unshifted value. White, 0xFFFF, becomes 0x7FFF.
        return static_cast<std::uint16_t>(((v >> 1) & 0x7FE0) | (v & 0x001F));
    }
};

struct Layout555 {
    static constexpr int kBytes = 2;
    static std::uint16_t To555(const std::uint8_t* p) {
        // Bit 15 belongs to no channel and may hold anything in the source; left in, it would
        // break the zero-bit rule and make equal colours compare as different.
        return static_cast<std::uint16_t>(Load16(p) & 0x7FFF);
    }
};

struct Layout888 {
    static constexpr int kBytes = 4;
    static std::uint16_t To555(const std::uint8_t* p) {
        const std::uint32_t v = Load32(p);
        // Each shift brings a channel's top five bits to their place: red from 19-23 to 10-14,
        // green from 11-15 to 5-9, blue from 3-7 to 0-4. For example 0xFF8040 gives 0x7C00 |
        // 0x0200 | 0x0008 = 0x7E08. The unused top byte is masked away.
        return static_cast<std::uint16_t>(((v >> 9) & 0x7C00) | ((v >> 6) & 0x03E0) |
                                          ((v >> 3) & 0x001F));
    }
};

// Plain element loops over restrict pointers, so that the compiler
// vectorises them.
template <typename L>
inline __attribute__((always_inline)) void ConvertRowOf(const std::uint8_t* __restrict src,
                                                        std::uint8_t* __restrict dest, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint16_t v = ToLittle(L::To555(src + L::kBytes * x));
        std::memcpy(dest + 2 * x, &v, sizeof v);
    }
}

template <typename L>
inline __attribute__((always_inline)) bool SameRowOf(const std::uint8_t* __restrict src,
                                                     const std::uint8_t* __restrict dest,
                                                     int width) {
    // Gathers the differences of the whole row with no early exit, because a branch inside the
    // loop would hinder vectorising. Both sides are in stored little-endian form, so they compare
    // directly on either kind of host.
    std::uint16_t differs = 0;
    for (int x = 0; x < width; ++x) {
        differs |= static_cast<std::uint16_t>(ToLittle(L::To555(src + L::kBytes * x)) ^
                                              Load16(dest + 2 * x));
    }
    return differs == 0;
}

// On x86-64 the row loops also get an AVX2 build, chosen when the program
// loads on a processor that has it (twice the pixels per instruction). The
// choice runs as an ifunc resolver before ThreadSanitizer's runtime is up,
// so sanitizer builds keep the one portable build.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VISTREL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VISTREL_SANITIZED 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VISTREL_SANITIZED)
#define VISTREL_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VISTREL_ROW_CLONES
#endif

// The template bodies are forced inline so that they are compiled inside each clone, with that
// clone's instruction set.
VISTREL_ROW_CLONES void ConvertRow565(const std::uint8_t* src, std::uint8_t* dest, int width) {
    ConvertRowOf<Layout565>(src, dest, width);
}
VISTREL_ROW_CLONES void ConvertRow555(const std::uint8_t* src, std::uint8_t* dest, int width) {
    ConvertRowOf<Layout555>(src, dest, width);
}
VISTREL_ROW_CLONES void ConvertRow888(const std::uint8_t* src, std::uint8_t* dest, int width) {
    ConvertRowOf<Layout888>(src, dest, width);
}
VISTREL_ROW_CLONES bool SameRow565(const std::uint8_t* src, const std::uint8_t* dest, int width) {
    return SameRowOf<Layout565>(src, dest, width);
}
VISTREL_ROW_CLONES bool SameRow555(const std::uint8_t* src, const std::uint8_t* dest, int width) {
    return SameRowOf<Layout555>(src, dest, width);
}
VISTREL_ROW_CLONES bool SameRow888(const std::uint8_t* src, const std::uint8_t* dest, int width) {
    return SameRowOf<Layout888>(src, dest, width);
}

// Assembles the value byte by byte, so the host's order does not matter and a 3-byte pixel is read
// without touching the byte after it. Bytes 11 22 33 (hex) give 0x112233 when bigEndian is set,
// else 0x332211.
std::uint32_t LoadPixel(const std::uint8_t* p, int bytes, bool bigEndian) {
    std::uint32_t v = 0;
    if (bigEndian) {
        for (int i = 0; i < bytes; ++i) {
            v = (v << 8) | p[i];
        }
    } else {
        for (int i = bytes - 1; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
    }
    return v;
}

// Any other convertible layout, one channel at a time.
class GenericLayout {
public:
    explicit GenericLayout(const ScreenPixelFormat& format)
        : m_red(MakeChannel(format.redMask, 10)),
          m_green(MakeChannel(format.greenMask, 5)),
          m_blue(MakeChannel(format.blueMask, 0)),
          m_bytes(format.bitsPerPixel / 8),
          m_bigEndian(format.bigEndian) {}

    std::uint16_t Pixel(const std::uint8_t* row, int x) const {
        const std::uint32_t v = LoadPixel(row + m_bytes * x, m_bytes, m_bigEndian);
        return ToLittle(
            static_cast<std::uint16_t>(Place(v, m_red) | Place(v, m_green) | Place(v, m_blue)));
    }

    void ConvertRow(const std::uint8_t* src, std::uint8_t* dest, int width) const {
        for (int x = 0; x < width; ++x) {
            const std::uint16_t v = Pixel(src, x);
            std::memcpy(dest + 2 * x, &v, sizeof v);
        }
    }

    // Stops at the first differing pixel, unlike the branch-free SameRowOf; the answer is the
    // same.
    bool SameRow(const std::uint8_t* src, const std::uint8_t* dest, int width) const {
        for (int x = 0; x < width; ++x) {
            if (Pixel(src, x) != Load16(dest + 2 * x)) {
                return false;
            }
        }
        return true;
    }

private:
    Channel m_red;
    Channel m_green;
    Channel m_blue;
    int m_bytes;
    bool m_bigEndian;
};

// Both pointers are set together or both stay null; null sends Convert to GenericLayout.
struct FastRows {
    void (*convert)(const std::uint8_t*, std::uint8_t*, int) = nullptr;
    bool (*same)(const std::uint8_t*, const std::uint8_t*, int) = nullptr;
};

FastRows FastRowsFor(const ScreenPixelFormat& f) {
    // The layouts load whole pixels in host order, so an image in the opposite order must take the
    // generic path even when its masks match.
    if (f.bigEndian != !kHostLittle) {
        return {};
    }
    if (f.bitsPerPixel == 16 && f.redMask == 0xF800 && f.greenMask == 0x07E0 &&
        f.blueMask == 0x001F) {
        return {ConvertRow565, SameRow565};
    }
    if (f.bitsPerPixel == 16 && f.redMask == 0x7C00 && f.greenMask == 0x03E0 &&
        f.blueMask == 0x001F) {
        return {ConvertRow555, SameRow555};
    }
    if (f.bitsPerPixel == 32 && f.redMask == 0xFF0000 && f.greenMask == 0x00FF00 &&
        f.blueMask == 0x0000FF) {
        return {ConvertRow888, SameRow888};
    }
    return {};
}

// Runs the conversion row by row, bottom row of the image first in dest.
// With compare, a row equal to what dest holds is not written; the result
// is the band of dest rows that differed (every row without compare).
Span Convert(const ScreenPixelFormat& format, const std::uint8_t* src, std::size_t srcStride,
             int width, int height, std::uint8_t* dest, std::size_t destStride, bool compare) {
    // Must come before the casts to size_t below, where a negative size would turn into a huge
    // offset.
    if (width <= 0 || height <= 0) {
        return {};
    }
    const FastRows fast = FastRowsFor(format);
    const GenericLayout generic(format);
    Span changed;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + static_cast<std::size_t>(y) * srcStride;
        // With height 3, source row 0 goes to dest row 2 and source row 2 to dest row 0.
        std::uint8_t* out = dest + static_cast<std::size_t>(height - 1 - y) * destStride;
        if (compare) {
            const bool same = fast.same != nullptr ? fast.same(row, out, width)
                                                   : generic.SameRow(row, out, width);
            if (same) {
                continue;
            }
        }
        // The band is half-open and in dest order. With height 4, changes in source rows 1 and 3
        // give {2, 3} and {0, 1}, joined to {0, 3}; dest row 1 is then included although it did
        // not change.
        changed = changed.Union({height - 1 - y, height - y});
        if (fast.convert != nullptr) {
            fast.convert(row, out, width);
        } else {
            generic.ConvertRow(row, out, width);
        }
    }
    return changed;
}

}  // namespace

bool IsConvertibleFormat(const ScreenPixelFormat& format) {
    if (format.bitsPerPixel != 16 && format.bitsPerPixel != 24 && format.bitsPerPixel != 32) {
        return false;
    }
    // Computed in 64 bits because shifting a 32-bit one by 32 would be undefined; 16 bits per
    // pixel gives 0xFFFF, 32 gives 0xFFFFFFFF.
    const std::uint64_t limit = (std::uint64_t{1} << format.bitsPerPixel) - 1;
    for (std::uint32_t mask : {format.redMask, format.greenMask, format.blueMask}) {
        if (!IsContiguous(mask) || mask > limit) {
            return false;
        }
    }
    // Overlapping masks are refused, as one source bit would then count towards two colours.
    return (format.redMask & format.greenMask) == 0 && (format.redMask & format.blueMask) == 0 &&
           (format.greenMask & format.blueMask) == 0;
}

void ConvertTo555BottomUp(const ScreenPixelFormat& format, const std::uint8_t* src,
                          std::size_t srcStride, int width, int height, std::uint8_t* dest) {
    // Without compare the old contents of dest are not read, so it may be uninitialised; the
    // returned band would be every row and is dropped.
    Convert(format, src, srcStride, width, height, dest, static_cast<std::size_t>(width) * 2,
            false);
}

Span UpdateTo555BottomUp(const ScreenPixelFormat& format, const std::uint8_t* src,
                         std::size_t srcStride, int width, int height, std::uint8_t* dest) {
    // Here dest is read before it is written, so it must already hold a frame with this tight
    // stride of width * 2 bytes.
    return Convert(format, src, srcStride, width, height, dest, static_cast<std::size_t>(width) * 2,
                   true);
}

Span UpdateRectTo555BottomUp(const ScreenPixelFormat& format, const std::uint8_t* src,
                             std::size_t srcStride, int width, int height, std::uint8_t* dest,
                             std::size_t destStride) {
    return Convert(format, src, srcStride, width, height, dest, destStride, true);
}
