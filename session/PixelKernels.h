// The per-pixel steps of the 16-bit to 24-bit conversion (PixelConversion.h
// has the rules), inline for the loops that convert: one pixel, and with SSE2
// eight pixels held in a vector register.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixel_kernels {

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

// Eight pixels in 16-bit lanes; each pair of pixels is packed into the low 6
// bytes of a 64-bit lane and stored with an 8-byte store that the next store
// overlaps. Writes 26 bytes (2 past the eighth pixel), or exactly 24 with
// exactEnd.
template <bool k565>
inline void ConvertVector8(__m128i v, std::uint8_t* destination, bool exactEnd) {
    const __m128i mask5 = _mm_set1_epi16(0xF8);
    const __m128i maskGreen = _mm_set1_epi16(k565 ? 0xFC : 0xF8);
    const __m128i low24 = _mm_set1_epi64x(0xFFFFFF);
    const __m128i high24 = _mm_set1_epi64x(0xFFFFFF000000);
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

// ConvertVector8 of the eight pixels at source.
template <bool k565>
inline void ConvertBlock8(const std::uint8_t* source, std::uint8_t* destination, bool exactEnd) {
    ConvertVector8<k565>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), destination,
                         exactEnd);
}

#endif  // __SSE2__

}  // namespace pixel_kernels
