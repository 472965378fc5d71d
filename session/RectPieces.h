// The pieces form of a rectangle's difference (method 3 of a rectangle
// message, RectMessage.h): the few solid blocks that hold every nonzero
// pixel of the difference, everything else 0. A moving item of one colour,
// a bar that grows or a cursor's outline are a handful of blocks whose
// description is far shorter than any compressed form of their pixels.
//
// The payload:
//
//   offset  size  field
//   0       2     nPieces  1..65535
//   2             nPieces pieces, each:
//     0     f     x            first column, counted from the rectangle's
//     f     f     row          first row, counted from the rectangle's
//     2f    f     width - 1
//     3f    f     height - 1
//     4f    2     value        the difference of each of its pixels (the
//                              pixel's two bytes, as a stored payload has
//                              them)
//
// where f, the size of a field, is 1 when the rectangle is at most 256
// pixels wide and 256 rows high, else 2 (little-endian). The payload is
// exactly 2 + nPieces * (4f + 2) bytes. Every piece lies inside the
// rectangle and the pieces' pixels add up to at most the rectangle's. The
// difference is 0 outside the pieces; where pieces overlap, the later one's
// value holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of one piece in a rectangle of width x height pixels: 6 or 10.
std::size_t RectPieceBytes(std::int32_t width, std::int32_t height);

// A solid block of a difference, in pixels relative to its rectangle.
struct RectPiece {
    std::int32_t x = 0;
    std::int32_t row = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t value[2] = {0, 0};
};

// A run of one nonzero value in a row, and the piece it belongs to.
struct RectPieceRun {
    std::int32_t x = 0;
    std::int32_t width = 0;
    std::uint16_t value = 0;
    std::size_t piece = 0;
};

// The encoder's working lists, kept from one rectangle to the next for
// their capacity.
struct RectPieceScratch {
    std::vector<RectPiece> pieces;
    std::vector<RectPieceRun> above;
    std::vector<RectPieceRun> here;
};

// Finds the pieces of difference (height rows of width 16-bit pixels, one
// after the other) and writes their payload into out. Nonzero runs of one
// value in a row are pieces; a run that repeats the one right above it (same
// columns, same value) makes that piece a row taller, so no two pieces
// overlap. Returns the payload's bytes, or 0 when it would be longer than
// limit bytes (nothing is then written) or the difference is all 0. Stops
// reading as soon as the limit is passed, so a busy difference costs little.
std::size_t WriteRectPieces(const std::uint8_t* difference, std::int32_t width, std::int32_t height,
                            std::size_t limit, RectPieceScratch* scratch, std::uint8_t* out);

// Checks a pieces payload of size bytes for a rectangle of width x height
// pixels (both positive). With out not null, also writes the rectangle's
// difference there (width * height * 2 bytes; the pixels the pieces do not
// cover become 0). False when the payload breaks any rule above (out, if
// given, then holds unspecified bytes).
bool ExpandRectPieces(const std::uint8_t* payload, std::size_t size, std::int32_t width,
                      std::int32_t height, std::uint8_t* out);
