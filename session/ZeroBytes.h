// Runs of zero bytes, counted a machine word at a time: the LZO1X decoder
// reads its long counts and checks for zero sources with them, the encoder
// trims a difference's nonzero span. Both read only [begin, end).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Zero bytes from p on, before end (p <= end).
inline std::size_t CountZeros(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* q = p;
    while (end - q >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, q, 8);
        if (word != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                       : std::countl_zero(word);
            return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(bit / 8);
        }
        q += 8;
    }
    while (q < end && *q == 0) {
        ++q;
    }
    return static_cast<std::size_t>(q - p);
}

// Zero bytes just before end, not before begin (begin <= end).
inline std::size_t CountZerosBefore(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::uint8_t* q = end;
    while (q - begin >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, q - 8, 8);
        if (word != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countl_zero(word)
                                                                       : std::countr_zero(word);
            return static_cast<std::size_t>(end - q) + static_cast<std::size_t>(bit / 8);
        }
        q -= 8;
    }
    while (q > begin && q[-1] == 0) {
        --q;
    }
    return static_cast<std::size_t>(end - q);
}
