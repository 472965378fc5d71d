// Normalised absolute pointer coordinates (0..65535 across the screen) back
// to screen pixels.
#pragma once

#include <cstdint>

// The pixel nearest to normalised coordinate n on an axis of size pixels,
// clamped to 0..size-1 (0 when size is not positive). Rounding to nearest
// undoes the sender's truncating n = (p * 65536) / size exactly for every
// p in 0..size-1 on axes of up to 32768 pixels; p = size lands on size-1.
constexpr int PixelFromNormalised(std::uint32_t n, int size) {
    if (size <= 0) {
        return 0;
    }
    const std::uint64_t p = (std::uint64_t{n} * static_cast<std::uint64_t>(size) + 32768) >> 16;
    return p >= static_cast<std::uint64_t>(size) ? size - 1 : static_cast<int>(p);
}
