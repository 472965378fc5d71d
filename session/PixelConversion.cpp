#include "session/PixelConversion.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One pixel as a 24-bit value: blue in bits 0-7, green 8-15, red 16-23.
template <bool k565>
inline std::uint64_t ToBgr(std::uint64_t v) {
    if constexpr (k565) {
        return ((v << 3) & 0xF8) | ((v << 5) & 0xFC00) | ((v << 8) & 0xF80000);
    } else {
        return ((v << 3) & 0xF8) | ((v << 6) & 0xF800) | ((v << 9) & 0xF80000);
    }
}

template <bool k565>
inline void ConvertOne(const std::uint8_t* source, std::uint8_t* destination) {
    std::uint64_t p = ToBgr<k565>(static_cast<std::uint64_t>(source[0] | (source[1] << 8)));
    destination[0] = static_cast<std::uint8_t>(p);
    destination[1] = static_cast<std::uint8_t>(p >> 8);
    destination[2] = static_cast<std::uint8_t>(p >> 16);
}

#if defined(__SSE2__)

// Eight pixels per step in 16-bit lanes; each pair of pixels is packed into
// the low 6 bytes of a 64-bit lane and stored with an 8-byte store that the
// next store overlaps.
template <bool k565>
inline void ConvertBlock8(const std::uint8_t* source, std::uint8_t* destination, bool exactEnd) {
    const __m128i mask5 = _mm_set1_epi16(0xF8);
    const __m128i maskGreen = _mm_set1_epi16(k565 ? 0xFC : 0xF8);
    const __m128i low24 = _mm_set1_epi64x(0xFFFFFF);
    const __m128i high24 = _mm_set1_epi64x(0xFFFFFF000000);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    __m128i blue = _mm_and_si128(_mm_slli_epi16(v, 3), mask5);
    __m128i green = _mm_and_si128(_mm_srli_epi16(v, k565 ? 3 : 2), maskGreen);
    __m128i red = _mm_and_si128(_mm_srli_epi16(v, k565 ? 8 : 7), mask5);
    __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
    // 32-bit lanes of blue, green, red, 0.
    __m128i lo = _mm_unpacklo_epi16(blueGreen, red);
    __m128i hi = _mm_unpackhi_epi16(blueGreen, red);
    lo = _mm_or_si128(_mm_and_si128(lo, low24), _mm_and_si128(_mm_srli_epi64(lo, 8), high24));
    hi = _mm_or_si128(_mm_and_si128(hi, low24), _mm_and_si128(_mm_srli_epi64(hi, 8), high24));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 6), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 12), hi);
    __m128i last = _mm_unpackhi_epi64(hi, hi);
    if (!exactEnd) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 18), last);
    } else {
        // Bytes 18-23 only: nothing past the last pixel is written.
        std::uint64_t tail = static_cast<std::uint64_t>(_mm_cvtsi128_si64(last));
        std::uint32_t first4 = static_cast<std::uint32_t>(tail);
        std::uint16_t next2 = static_cast<std::uint16_t>(tail >> 32);
        std::memcpy(destination + 18, &first4, 4);
        std::memcpy(destination + 22, &next2, 2);
    }
}

template <bool k565>
void Convert(const std::uint8_t* __restrict source, std::uint8_t* __restrict destination,
             std::size_t count) {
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
        std::uint8_t* row = destination + r * destinationStride;
        ConvertPixels(bIs565Format, source + static_cast<std::size_t>(r) * pixels * 2, row, pixels);
        std::memset(row + pixels * 3, 0, padding);
    }
}
