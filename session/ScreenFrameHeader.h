// The screen message, agent -> viewer: a 1110-byte header, then the payload.
// Packed, little-endian, every unset field and reserved byte 0.
//
//   offset  size  field          meaning
//   0       4     dwFrameNo      1 for the first message of a session, +1 each
//   4       4     (reserved)
//   8       4     dwDataSize     payload bytes after the header
//   12      2     wBitCount      bits per pixel of the raw frame (signed)
//   14      4     dwPixelFormat  2 = 5-5-5, anything else = 5-6-5
//   18      4     dwCompressed   1 = LZO1X, otherwise stored
//   22      2     nWidth         screen width (signed)
//   24      2     nHeight        screen height (signed)
//   26      4     (reserved)
//   30      4     nRotation      clockwise degrees (signed)
//   34      1     bFlip          nonzero = first row is the top row
//   35      1075  (reserved; the agent that the viewer started puts its link
//                 token into the last 16, LinkToken.h)
//   1110    dwDataSize           payload
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kScreenFrameHeaderSize = 1110;

// Byte offsets of the fields, for code that updates a header in place.
inline constexpr std::size_t kHeaderFrameNo = 0;
inline constexpr std::size_t kHeaderDataSize = 8;
inline constexpr std::size_t kHeaderBitCount = 12;
inline constexpr std::size_t kHeaderPixelFormat = 14;
inline constexpr std::size_t kHeaderCompressed = 18;
inline constexpr std::size_t kHeaderWidth = 22;
inline constexpr std::size_t kHeaderHeight = 24;
inline constexpr std::size_t kHeaderRotation = 30;
inline constexpr std::size_t kHeaderFlip = 34;

// dwPixelFormat value for 5-5-5 pixels; every other value means 5-6-5.
inline constexpr std::uint32_t kPixelFormat555 = 2;

struct ScreenFrameHeader {
    std::uint32_t dwFrameNo = 0;
    std::uint32_t dwDataSize = 0;
    std::int16_t wBitCount = 0;
    std::uint32_t dwPixelFormat = 0;
    std::uint32_t dwCompressed = 0;
    std::int16_t nWidth = 0;
    std::int16_t nHeight = 0;
    std::int32_t nRotation = 0;
    std::uint8_t bFlip = 0;
};

// Writes all 1110 header bytes (reserved bytes 0) to out, which must hold
// at least 1110 bytes.
void WriteScreenFrameHeader(const ScreenFrameHeader& header, std::uint8_t* out);

// Reads the header fields from the first 1110 bytes of body. False (and *out
// untouched) when body is null or length is below 1110.
bool ReadScreenFrameHeader(const std::uint8_t* body, std::size_t length, ScreenFrameHeader* out);
