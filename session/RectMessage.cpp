/*
 * Builds and checks the bytes of the rectangle stream: the offer inside a screen header, the
 * answer and shown records, and the rectangle message itself. The writers fill buffers the caller
 * owns at fixed offsets and check nothing; the readers check before they load fields.
 * ParseRectMessage walks a message once from front to back and leaves payload pointers into the
 * body, so the body must stay alive and unchanged while those are in use.
 */
#include "session/RectMessage.h"

#include <cstring>

#include "core/LittleEndian.h"
#include "session/InputEvent.h"
#include "session/RectPieces.h"
#include "session/ScreenFrameHeader.h"

namespace {

constexpr std::size_t kControlType = 4;
constexpr std::size_t kControlKind = 8;
constexpr std::size_t kControlFrameNo = 20;

}  // namespace

bool HasRectOffer(const std::uint8_t* body, std::size_t length) {
    return body != nullptr && length >= kScreenFrameHeaderSize &&
           std::memcmp(body + kHeaderRectOffer, kRectOffer.data(), kRectOffer.size()) == 0;
}

// Touches just the four offer bytes, so it can patch a finished header. It has to come after
// WriteScreenFrameHeader, which zeroes them.
void WriteRectOffer(std::uint8_t* header, bool offer) {
    if (offer) {
        std::memcpy(header + kHeaderRectOffer, kRectOffer.data(), kRectOffer.size());
    } else {
        std::memset(header + kHeaderRectOffer, 0, kRectOffer.size());
    }
}

// Read as a little-endian frame number the mark is 0x02525856 (38950998), above
// kRectOfferFrameLimit (16777216), so low-numbered screen messages cannot match it.
bool HasRectMark(const std::uint8_t* body, std::size_t length) {
    return body != nullptr && length >= kRectMark.size() &&
           std::memcmp(body, kRectMark.data(), kRectMark.size()) == 0;
}

void WriteRectControl(std::uint32_t kind, std::uint32_t frameNo, std::uint8_t* out) {
    std::memset(out, 0, kInputEventSize);
    StoreLE32(out, kInputEventSize);
    StoreLE16(out + kControlType, kInputRectStream);
    StoreLE32(out + kControlKind, kind);
    StoreLE32(out + kControlFrameNo, frameNo);
}

bool ParseRectControl(const void* body, std::int64_t length, std::uint32_t* kind,
                      std::uint32_t* frameNo) {
    // The loads below reach byte 23, so this check has to come first.
    if (!ParseInputEvent(body, length, nullptr)) {
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(body);
    if (LoadLE16(p + kControlType) != kInputRectStream) {
        return false;
    }
    if (kind != nullptr) {
        *kind = LoadLE32(p + kControlKind);
    }
    if (frameNo != nullptr) {
        *frameNo = LoadLE32(p + kControlFrameNo);
    }
    return true;
}

RectParseResult ParseRectMessage(const void* body, std::size_t length, RectMessageInfo* info) {
    const auto* p = static_cast<const std::uint8_t*>(body);
    // Guarantees the 14 header bytes read below and keeps length - at from wrapping in the first
    // round. A null body also ends here, through HasRectMark.
    if (length < kRectMessageHeaderSize || !HasRectMark(p, length)) {
        return RectParseResult::kNoMark;
    }
    info->dwFrameNo = LoadLE32(p + 4);
    // A stored value of 0x8000 or more turns negative here and is refused below as a bad
    // dimension.
    info->nWidth = static_cast<std::int16_t>(LoadLE16(p + 8));
    info->nHeight = static_cast<std::int16_t>(LoadLE16(p + 10));
    const std::size_t count = LoadLE16(p + 12);
    // The upper bound also keeps the index into the fixed rects array in range.
    if (count == 0 || count > kMaxRectsPerMessage) {
        return RectParseResult::kBadCount;
    }
    if (info->nWidth <= 0 || info->nHeight <= 0) {
        return RectParseResult::kBadDimensions;
    }
    info->nRects = count;
    info->nPixelBytes = 0;
    const std::size_t frameBytes =
        static_cast<std::size_t>(info->nWidth) * static_cast<std::size_t>(info->nHeight) * 2;
    std::size_t at = kRectMessageHeaderSize;
    for (std::size_t i = 0; i < count; ++i) {
        if (length - at < kRectHeaderSize) {
            return RectParseResult::kTruncated;
        }
        RectEntry& r = info->rects[i];
        r.x = LoadLE16(p + at);
        r.row = LoadLE16(p + at + 2);
        r.width = LoadLE16(p + at + 4);
        r.height = LoadLE16(p + at + 6);
        r.method = p[at + 8];
        r.dwDataSize = LoadLE32(p + at + 9);
        at += kRectHeaderSize;
        // Comparing with what is left, instead of adding dwDataSize to at, cannot overflow. It
        // also keeps at <= length for the next round's subtraction.
        if (r.dwDataSize > length - at) {
            return RectParseResult::kTruncated;
        }
        r.pPayload = p + at;
        at += r.dwDataSize;
        // The fields are loaded unsigned, so testing the far edges is enough. In a frame 100
        // pixels wide, x 90 with width 10 passes and width 11 fails.
        if (r.width <= 0 || r.height <= 0 || r.x + r.width > info->nWidth ||
            r.row + r.height > info->nHeight) {
            return RectParseResult::kOutside;
        }
        const std::size_t bytes =
            static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 2;
        info->nPixelBytes += bytes;
        // Rectangles may overlap, so lying inside the frame does not bound their sum. In a 10 x 10
        // frame (200 bytes) two full rectangles reach 400 and fail.
        if (info->nPixelBytes > frameBytes) {
            return RectParseResult::kTooManyBytes;
        }
        // A stored 10 x 4 rectangle needs exactly 80 bytes. LZO data is not decompressed here, so
        // kOk says nothing about the size it expands to.
        if ((r.method == kRectStored && r.dwDataSize != bytes) ||
            (r.method == kRectLzo && r.dwDataSize == 0) ||
            (r.method == kRectSolid && r.dwDataSize != kRectSolidSize) || r.method > kRectPieces) {
            return RectParseResult::kBadMethod;
        }
        // With a null output this only checks, so a pieces payload that passes will also expand
        // later with the same width and height.
        if (r.method == kRectPieces &&
            !ExpandRectPieces(r.pPayload, r.dwDataSize, r.width, r.height, nullptr)) {
            return RectParseResult::kBadPieces;
        }
    }
    if (at != length) {
        return RectParseResult::kTrailing;
    }
    return RectParseResult::kOk;
}

const char* RectParseResultName(RectParseResult result) {
    switch (result) {
        case RectParseResult::kOk:
            return "ok";
        case RectParseResult::kNoMark:
            return "no-mark";
        case RectParseResult::kBadCount:
            return "bad-count";
        case RectParseResult::kTruncated:
            return "truncated";
        case RectParseResult::kBadDimensions:
            return "bad-dimensions";
        case RectParseResult::kOutside:
            return "outside";
        case RectParseResult::kTooManyBytes:
            return "too-many-bytes";
        case RectParseResult::kBadMethod:
            return "bad-method";
        case RectParseResult::kTrailing:
            return "trailing";
        case RectParseResult::kBadPieces:
            return "bad-pieces";
    }
    return "unknown";
}

// The values are narrowed without a check: width and height must be 1..32767 and rects 1..16, or
// ParseRectMessage refuses the message.
void WriteRectMessageHeader(std::uint32_t frameNo, std::int32_t width, std::int32_t height,
                            std::size_t rects, std::uint8_t* out) {
    std::memcpy(out, kRectMark.data(), kRectMark.size());
    StoreLE32(out + 4, frameNo);
    StoreLE16(out + 8, static_cast<std::uint16_t>(width));
    StoreLE16(out + 10, static_cast<std::uint16_t>(height));
    StoreLE16(out + 12, static_cast<std::uint16_t>(rects));
}

// pPayload is not written; the caller places the dwDataSize payload bytes directly after these 13.
void WriteRectHeader(const RectEntry& rect, std::uint8_t* out) {
    StoreLE16(out, static_cast<std::uint16_t>(rect.x));
    StoreLE16(out + 2, static_cast<std::uint16_t>(rect.row));
    StoreLE16(out + 4, static_cast<std::uint16_t>(rect.width));
    StoreLE16(out + 6, static_cast<std::uint16_t>(rect.height));
    out[8] = rect.method;
    StoreLE32(out + 9, rect.dwDataSize);
}
