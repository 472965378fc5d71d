// The input of the LZO1X differential fuzzer: the output capacity, then the
// stream.
//
//   offset  size  field
//   0       4     capacity, little-endian, taken modulo kMaxFuzzCapacity + 1
//   4       n     the LZO1X stream
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kFuzzCapacityBytes = 4;
inline constexpr std::size_t kMaxFuzzCapacity = 1 << 18;

inline std::size_t FuzzCapacity(const std::uint8_t* data) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
        (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return v % (kMaxFuzzCapacity + 1);
}
