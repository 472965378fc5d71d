// Conversion of 16-bit raw pixels (little-endian 16-bit values) into 24-bit
// pixels of 3 bytes each in the order blue, green, red. The low bits of each
// output byte are 0 (no bit replication):
//
//   5-6-5: blue = (v << 3) & 0xF8   green = (v >> 3) & 0xFC   red = (v >> 8) & 0xF8
//   5-5-5: blue = (v << 3) & 0xF8   green = (v >> 2) & 0xF8   red = (v >> 7) & 0xF8
//
// Full white is F8 FC F8 in 5-6-5 and F8 F8 F8 in 5-5-5.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one row of a 24-bit image of width pixels: width * 3 rounded up
// to a multiple of 4.
constexpr std::size_t PaddedRowBytes24(std::int32_t width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}

// Converts count pixels from source (2 * count bytes) to destination
// (3 * count bytes), one after the other with no padding. bIs565Format
// selects 5-6-5, otherwise 5-5-5 (bit 15 ignored). The buffers must not
// overlap.
void ConvertPixels(bool bIs565Format, const std::uint8_t* source, std::uint8_t* destination,
                   std::size_t count);

// Converts rows rows of width pixels. Source row r starts at
// source + r * width * 2 (raw rows carry no padding); destination row r starts
// at destination + r * destinationStride, receives width * 3 bytes and then
// zero bytes up to PaddedRowBytes24(width). destinationStride may be negative
// (to write rows upside down); its magnitude must be at least
// PaddedRowBytes24(width). To convert rows [first, first + rows) of a frame,
// pass the frame and image addresses of row first.
void ConvertRows(bool bIs565Format, const std::uint8_t* source, std::int32_t width,
                 std::int32_t rows, std::uint8_t* destination, std::ptrdiff_t destinationStride);
