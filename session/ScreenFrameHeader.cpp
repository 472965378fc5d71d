/*
 * Converts between ScreenFrameHeader and its packed wire form, field by field at the kHeader
 * offsets, so neither struct padding nor machine byte order reaches the wire. Neither direction
 * judges the values: a reader still has to check the dimensions and dwDataSize before relying on
 * them.
 */
#include "session/ScreenFrameHeader.h"

#include <cstring>

#include "core/LittleEndian.h"

void WriteScreenFrameHeader(const ScreenFrameHeader& header, std::uint8_t* out) {
    // Has to precede the stores, as it clears the reserved gaps between fields. Anything placed in
    // reserved bytes, such as the rectangle offer, must be written afterwards.
    std::memset(out, 0, kScreenFrameHeaderSize);
    StoreLE32(out + kHeaderFrameNo, header.dwFrameNo);
    StoreLE32(out + kHeaderDataSize, header.dwDataSize);
    StoreLE16(out + kHeaderBitCount, static_cast<std::uint16_t>(header.wBitCount));
    StoreLE32(out + kHeaderPixelFormat, header.dwPixelFormat);
    StoreLE32(out + kHeaderCompressed, header.dwCompressed);
    StoreLE16(out + kHeaderWidth, static_cast<std::uint16_t>(header.nWidth));
    StoreLE16(out + kHeaderHeight, static_cast<std::uint16_t>(header.nHeight));
    StoreLE32(out + kHeaderRotation, static_cast<std::uint32_t>(header.nRotation));
    out[kHeaderFlip] = header.bFlip;
}

bool ReadScreenFrameHeader(const std::uint8_t* body, std::size_t length, ScreenFrameHeader* out) {
    if (body == nullptr || length < kScreenFrameHeaderSize || out == nullptr) {
        return false;
    }
    ScreenFrameHeader header;
    header.dwFrameNo = LoadLE32(body + kHeaderFrameNo);
    header.dwDataSize = LoadLE32(body + kHeaderDataSize);
    header.wBitCount = static_cast<std::int16_t>(LoadLE16(body + kHeaderBitCount));
    header.dwPixelFormat = LoadLE32(body + kHeaderPixelFormat);
    header.dwCompressed = LoadLE32(body + kHeaderCompressed);
    // The cast restores the sign, so stored bytes FF FF read as -1, not 65535.
    header.nWidth = static_cast<std::int16_t>(LoadLE16(body + kHeaderWidth));
    header.nHeight = static_cast<std::int16_t>(LoadLE16(body + kHeaderHeight));
    header.nRotation = static_cast<std::int32_t>(LoadLE32(body + kHeaderRotation));
    header.bFlip = body[kHeaderFlip];
    *out = header;
    return true;
}
