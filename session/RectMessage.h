// The rectangle stream: an extension of the screen stream that both programs
// speak once each has told the other it can. A peer that knows nothing of it
// never sees any of it but the offer, four header bytes it ignores as
// reserved.
//
// 1. The offer, agent -> viewer. While a connection has not been answered,
//    every screen message the agent sends carries in reserved header bytes
//
//      offset  size  field
//      35      4     56 58 52 01 (the offer; 0 in every other message)
//
//    as long as dwFrameNo is below 2^24 (a viewer therefore answers a
//    connection only early in its numbering, and every screen message of an
//    answered connection, the few still on their way and the first of a
//    chain started anew, has a number far below the one that would read as
//    the mark of section 3: a body of an answered connection that begins
//    with the mark is a rectangle message, any other a screen message).
//
// 2. The answer, viewer -> agent: a 52-byte input record of a type the agent
//    that knows nothing of it ignores (it acts on wType 1 and 2 only):
//
//      offset  size  field
//      0       4     dwSize  52
//      4       2     wType   0x5856 (bytes 56 58)
//      8       4     dwKind  1 = the answer: rectangle messages welcome;
//                            2 = shown: frame dwFrameNo has been decoded
//      20      4     dwFrameNo  the frame number of the message answered or
//                               shown
//      every other byte 0
//
//    The viewer answers the first offered message of a connection, once, and
//    after that tells each decoded message of the connection with a "shown"
//    record (the agent paces by them; one that cannot be sent at once is
//    simply left out, the agent does not wait for it forever).
//
// 3. Rectangle messages, agent -> viewer, once the answer has arrived (until
//    the connection ends; a new connection starts again at 1):
//
//      offset  size  field
//      0       4     56 58 52 02 (the mark)
//      4       4     dwFrameNo   the screen stream's numbering, continued
//      8       2     nWidth      the frame the rectangles belong to
//      10      2     nHeight
//      12      2     nRects      1..16
//      14            nRects rectangles, each:
//        0     2     x           first pixel column
//        2     2     row         first row as stored in the raw frame (the
//                                raw frame's row 0 is its first row in
//                                memory, the bottom row unless bFlip)
//        4     2     width       pixels, > 0
//        6     2     height      rows, > 0
//        8     1     method      0 stored, 1 LZO1X, 2 solid, 3 pieces
//        9     4     dwDataSize  bytes of the payload that follows
//        13    dwDataSize        the exclusive-or difference of the
//                                rectangle's pixels (height rows of width
//                                16-bit pixels, in memory order) against the
//                                previous frame:
//                                0: as it is, exactly width * height * 2
//                                   bytes;
//                                1: LZO1X-1 compressed (not empty);
//                                2: one pixel's two bytes (exactly 2), the
//                                   difference of every pixel;
//                                3: the solid blocks that hold its nonzero
//                                   pixels (RectPieces.h)
//
//    The rectangles lie inside the frame and their pixels add up to at most
//    the frame's. Applying them in order to the reconstruction gives exactly
//    the frame a screen message would have given. The picture's other fields
//    (depth, pixel arrangement, flip, rotation) are those of the last screen
//    message; a new frame size always comes as a screen message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

inline constexpr std::size_t kHeaderRectOffer = 35;
inline constexpr std::array<std::uint8_t, 4> kRectOffer = {0x56, 0x58, 0x52, 0x01};
inline constexpr std::array<std::uint8_t, 4> kRectMark = {0x56, 0x58, 0x52, 0x02};

inline constexpr std::uint16_t kInputRectStream = 0x5856;
inline constexpr std::uint32_t kRectKindAnswer = 1;
inline constexpr std::uint32_t kRectKindShown = 2;

inline constexpr std::size_t kRectMessageHeaderSize = 14;
inline constexpr std::size_t kRectHeaderSize = 13;
inline constexpr std::size_t kMaxRectsPerMessage = 16;
inline constexpr std::uint8_t kRectStored = 0;
inline constexpr std::uint8_t kRectLzo = 1;
inline constexpr std::uint8_t kRectSolid = 2;
inline constexpr std::uint8_t kRectPieces = 3;
inline constexpr std::size_t kRectSolidSize = 2;

// Screen messages numbered from here on carry no offer.
inline constexpr std::uint32_t kRectOfferFrameLimit = 1u << 24;

// Whether a screen message's header (length bytes) carries the offer.
bool HasRectOffer(const std::uint8_t* body, std::size_t length);
// Writes the offer into header bytes 35..38, or clears them.
void WriteRectOffer(std::uint8_t* header, bool offer);

// Whether body begins with the rectangle message's mark.
bool HasRectMark(const std::uint8_t* body, std::size_t length);

// The answer and shown records (52 bytes into out).
void WriteRectControl(std::uint32_t kind, std::uint32_t frameNo, std::uint8_t* out);
// An input body that is a rectangle-stream record: true with *kind and
// *frameNo set (either may be null).
bool ParseRectControl(const void* body, std::int64_t length, std::uint32_t* kind,
                      std::uint32_t* frameNo);

struct RectEntry {
    std::int32_t x = 0;
    std::int32_t row = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t method = kRectLzo;
    const std::uint8_t* pPayload = nullptr;
    std::uint32_t dwDataSize = 0;
};

struct RectMessageInfo {
    std::uint32_t dwFrameNo = 0;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::size_t nRects = 0;
    std::array<RectEntry, kMaxRectsPerMessage> rects{};
    // The pixels of all rectangles, in bytes (width * height * 2 summed).
    std::size_t nPixelBytes = 0;
};

enum class RectParseResult : std::int32_t {
    kOk = 0,
    kNoMark,         // shorter than the header, or not the mark
    kBadCount,       // nRects 0 or above 16
    kTruncated,      // a rectangle's header or payload runs past the body
    kBadDimensions,  // nWidth or nHeight not positive
    kOutside,        // a rectangle empty or not inside the frame
    kTooManyBytes,   // the rectangles' pixels add up to more than the frame's
    kBadMethod,      // method above 3, a stored or solid payload of the
                     // wrong length, an empty compressed one
    kTrailing,       // bytes after the last rectangle
    kBadPieces,      // a pieces payload of the wrong length or count, a
                     // piece outside its rectangle, pieces covering more
                     // than it
};

// Checks a rectangle message completely and fills *info (payload pointers
// into body). Reads only the body; any result but kOk leaves *info in an
// unspecified state.
RectParseResult ParseRectMessage(const void* body, std::size_t length, RectMessageInfo* info);

// "ok", "no-mark", ... for traces.
const char* RectParseResultName(RectParseResult result);

// Writes the message header (14 bytes into out).
void WriteRectMessageHeader(std::uint32_t frameNo, std::int32_t width, std::int32_t height,
                            std::size_t rects, std::uint8_t* out);
// Writes one rectangle's header (13 bytes into out).
void WriteRectHeader(const RectEntry& rect, std::uint8_t* out);
