// A picture as the views take it: a reference to 24-bit pixels owned by
// someone else, laid out as the image kit keeps them: 3 bytes per pixel in
// the order blue, green, red; the first row in memory is the bottom row of
// the picture; rows stride bytes apart (width x 3 rounded up to 4).
#pragma once

#include <cstddef>
#include <cstdint>

struct PictureRef {
    const std::uint8_t* bits = nullptr;  // first byte of the bottom row
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next

    bool IsValid() const {
        return bits != nullptr && width > 0 && height > 0 &&
               stride >= static_cast<std::size_t>(width) * 3;
    }
};

// Bytes per row of a 24-bit picture of width pixels: width x 3 rounded up to 4.
inline std::size_t PictureStride(std::int32_t width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}
