// Copies of short byte ranges without a call: a range of 4 to 32 bytes moves
// as two overlapping chunks of 4, 8 or 16 bytes, fewer bytes one by one,
// longer ranges through memcpy. Used where LZO1X streams are written and read
// (literal runs, matches), whose ranges are mostly short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <std::size_t kSize>
struct ByteChunk {
    std::uint8_t bytes[kSize];
};

template <std::size_t kSize>
inline ByteChunk<kSize> LoadChunk(const std::uint8_t* p) {
    ByteChunk<kSize> c;
    std::memcpy(c.bytes, p, kSize);
    return c;
}

template <std::size_t kSize>
inline void StoreChunk(std::uint8_t* p, const ByteChunk<kSize>& c) {
    std::memcpy(p, c.bytes, kSize);
}

// Two chunks of kSize covering n bytes, kSize <= n <= 2 * kSize: the first and
// the last kSize bytes, both loaded before either is stored.
template <std::size_t kSize>
inline void CopyChunkPair(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    const ByteChunk<kSize> head = LoadChunk<kSize>(from);
    const ByteChunk<kSize> tail = LoadChunk<kSize>(from + n - kSize);
    StoreChunk(to, head);
    StoreChunk(to + n - kSize, tail);
}

// Copies exactly n >= 1 bytes; [from, from + n) and [to, to + n) must not
// overlap.
inline void CopyDisjoint(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8) {
        if (n <= 16) {
            CopyChunkPair<8>(to, from, n);
        } else if (n <= 32) {
            CopyChunkPair<16>(to, from, n);
        } else {
            std::memcpy(to, from, n);
        }
    } else if (n >= 4) {
        CopyChunkPair<4>(to, from, n);
    } else {
        to[0] = from[0];
        if (n > 1) {
            to[1] = from[1];
            if (n > 2) {
                to[2] = from[2];
            }
        }
    }
}
