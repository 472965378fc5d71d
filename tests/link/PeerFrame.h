// Screen messages of the link tests' peers, written from the byte table of
// the session's screen message (the link token in header bytes 1094..1109).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "session/LinkToken.h"

namespace link_test {

inline void Put16(std::vector<std::uint8_t>& m, std::size_t at, std::uint16_t v) {
    m[at] = static_cast<std::uint8_t>(v);
    m[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::vector<std::uint8_t>& m, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        m[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The first message of a session from a width x height screen at 16 bits
// per pixel, 5-5-5, payload stored (the screen itself), every pixel shade.
inline std::vector<std::uint8_t> PeerFrame(std::uint16_t width, std::uint16_t height,
                                           std::uint16_t shade, const LinkToken* token = nullptr) {
    const std::uint32_t size = std::uint32_t{width} * height * 2;
    std::vector<std::uint8_t> m(1110 + size, 0);
    Put32(m, 0, 1);     // dwFrameNo
    Put32(m, 8, size);  // dwDataSize
    Put16(m, 12, 16);   // wBitCount
    Put32(m, 14, 2);    // dwPixelFormat 5-5-5
    Put32(m, 18, 0);    // dwCompressed: stored
    Put16(m, 22, width);
    Put16(m, 24, height);
    if (token != nullptr) {
        std::memcpy(m.data() + 1094, token->bytes.data(), 16);
    }
    for (std::size_t at = 1110; at < m.size(); at += 2) {
        Put16(m, at, shade);
    }
    return m;
}

}  // namespace link_test
