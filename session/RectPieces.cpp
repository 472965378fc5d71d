/*
 * Turns a sparse pixel difference into a list of solid blocks and back. The encoder scans row by
 * row, cuts each row into runs of one nonzero value and lets a run that repeats the one above it
 * grow that piece, writing output only once the whole list is known to fit. The decoder walks the
 * payload twice, first to check every piece and then to paint. Both take the field size from the
 * rectangle's dimensions, which the payload does not carry, so they must be given the same width
 * and height.
 */
#include "session/RectPieces.h"

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"

namespace {

// 256 still fits a byte because columns and rows stop at 255 and sizes are stored minus 1. One
// larger side widens all four fields: 300 x 10 uses 10-byte pieces.
constexpr std::int32_t kByteFieldLimit = 256;
constexpr std::size_t kMaxPieces = 65535;

bool ByteFields(std::int32_t width, std::int32_t height) {
    return width <= kByteFieldLimit && height <= kByteFieldLimit;
}

void PutField(std::uint8_t* out, bool byteFields, std::int32_t v) {
    if (byteFields) {
        out[0] = static_cast<std::uint8_t>(v);
    } else {
        StoreLE16(out, static_cast<std::uint16_t>(v));
    }
}

std::int32_t GetField(const std::uint8_t* in, bool byteFields) {
    return byteFields ? in[0] : LoadLE16(in);
}

// The copy allows rows at odd addresses. The value is in machine byte order, which is harmless as
// it is only compared with other pixels.
std::uint16_t PixelAt(const std::uint8_t* row, std::int32_t x) {
    std::uint16_t v = 0;
    std::memcpy(&v, row + static_cast<std::size_t>(x) * 2, 2);
    return v;
}

// The first column from x on whose pixel is not v (width when there is
// none), four pixels at a time where it can.
std::int32_t RunEnd(const std::uint8_t* row, std::int32_t x, std::int32_t width, std::uint16_t v) {
    // The product repeats v in all four 16-bit lanes: 0x1234 gives 0x1234123412341234. The lanes
    // are equal, so byte order does not matter.
    const std::uint64_t four = 0x0001000100010001ULL * v;
    while (x + 4 <= width) {
        std::uint64_t word = 0;
        std::memcpy(&word, row + static_cast<std::size_t>(x) * 2, 8);
        if (word != four) {
            break;
        }
        x += 4;
    }
    // Finishes the last partial group, or finds the exact column inside the group that differed;
    // at most three pixels match here.
    while (x < width && PixelAt(row, x) == v) {
        ++x;
    }
    return x;
}

}  // namespace

std::size_t RectPieceBytes(std::int32_t width, std::int32_t height) {
    return ByteFields(width, height) ? 6 : 10;
}

std::size_t WriteRectPieces(const std::uint8_t* difference, std::int32_t width, std::int32_t height,
                            std::size_t limit, RectPieceScratch* scratch, std::uint8_t* out) {
    if (width <= 0 || height <= 0 || limit < 2) {
        return 0;
    }
    const std::size_t pieceBytes = RectPieceBytes(width, height);
    // The pieces that fit after the 2-byte count: a limit of 50 with 6-byte pieces allows (50 - 2)
    // / 6 = 8. Since the list never grows past this, the payload stays within limit.
    const std::size_t most = std::min(kMaxPieces, (limit - 2) / pieceBytes);
    std::vector<RectPiece>* pieces = &scratch->pieces;
    // The runs of the row above and of this row, each in column order: a run
    // of this row continues the piece of the run above it when both match.
    std::vector<RectPieceRun>& above = scratch->above;
    std::vector<RectPieceRun>& here = scratch->here;
    pieces->clear();
    // Leftover runs of an earlier rectangle would otherwise match in row 0 and index pieces that
    // no longer exist.
    above.clear();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = difference + static_cast<std::size_t>(j) * rowBytes;
        here.clear();
        std::size_t k = 0;
        std::int32_t i = 0;
        while (i < width) {
            i = RunEnd(row, i, width, 0);
            if (i >= width) {
                break;
            }
            const std::uint16_t v = PixelAt(row, i);
            const std::int32_t end = RunEnd(row, i + 1, width, v);
            // Both lists are in column order, so k only moves forward and a row is matched in one
            // joint pass.
            while (k < above.size() && above[k].x < i) {
                ++k;
            }
            std::size_t piece = 0;
            // Start, width and value must all agree. A run of 5 pixels at column 2 in three
            // successive rows gives one piece of height 3; if the third is 6 wide, it starts a
            // second piece.
            if (k < above.size() && above[k].x == i && above[k].width == end - i &&
                above[k].value == v) {
                // Runs hold an index, not a pointer, because push_back may move the pieces.
                piece = above[k].piece;
                ++(*pieces)[piece].height;
            } else {
                if (pieces->size() >= most) {
                    return 0;
                }
                RectPiece p;
                p.x = i;
                p.row = j;
                p.width = end - i;
                p.height = 1;
                std::memcpy(p.value, row + static_cast<std::size_t>(i) * 2, 2);
                piece = pieces->size();
                pieces->push_back(p);
            }
            here.push_back(RectPieceRun{i, end - i, v, piece});
            i = end;
        }
        // Only the directly preceding row is kept. A blank row leaves the list empty, so equal
        // runs on both sides of a gap become separate pieces.
        above.swap(here);
    }
    if (pieces->empty()) {
        return 0;
    }
    const bool byteFields = ByteFields(width, height);
    const std::size_t field = byteFields ? 1 : 2;
    StoreLE16(out, static_cast<std::uint16_t>(pieces->size()));
    std::uint8_t* at = out + 2;
    for (const RectPiece& p : *pieces) {
        PutField(at, byteFields, p.x);
        PutField(at + field, byteFields, p.row);
        PutField(at + 2 * field, byteFields, p.width - 1);
        PutField(at + 3 * field, byteFields, p.height - 1);
        at[4 * field] = p.value[0];
        at[4 * field + 1] = p.value[1];
        at += pieceBytes;
    }
    return static_cast<std::size_t>(at - out);
}

bool ExpandRectPieces(const std::uint8_t* payload, std::size_t size, std::int32_t width,
                      std::int32_t height, std::uint8_t* out) {
    if (width <= 0 || height <= 0 || size < 2) {
        return false;
    }
    const std::size_t count = LoadLE16(payload);
    const std::size_t pieceBytes = RectPieceBytes(width, height);
    // The size must match exactly: 3 pieces with byte fields take 2 + 3 * 6 = 20 bytes, no more
    // and no less.
    if (count == 0 || size != 2 + count * pieceBytes) {
        return false;
    }
    const bool byteFields = ByteFields(width, height);
    const std::size_t field = byteFields ? 1 : 2;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Checked first, all of them: out is written only for a sound payload.
    std::size_t covered = 0;
    const std::uint8_t* at = payload + 2;
    for (std::size_t n = 0; n < count; ++n, at += pieceBytes) {
        const std::int32_t x = GetField(at, byteFields);
        const std::int32_t row = GetField(at + field, byteFields);
        const std::int32_t w = GetField(at + 2 * field, byteFields) + 1;
        const std::int32_t h = GetField(at + 3 * field, byteFields) + 1;
        if (x + w > width || row + h > height) {
            return false;
        }
        // Counts overlapping pixels repeatedly, so the painting below writes at most area pixels
        // however many pieces there are. Two full pieces in a 10 x 10 rectangle count 200 against
        // 100 and fail.
        covered += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (covered > area) {
            return false;
        }
    }
    if (out == nullptr) {
        return true;
    }
    std::memset(out, 0, area * 2);
    at = payload + 2;
    // Reads the fields again without testing them, so payload must not change between the walks or
    // overlap out. Painting in payload order lets a later piece win.
    for (std::size_t n = 0; n < count; ++n, at += pieceBytes) {
        const std::int32_t x = GetField(at, byteFields);
        const std::int32_t row = GetField(at + field, byteFields);
        const std::int32_t w = GetField(at + 2 * field, byteFields) + 1;
        const std::int32_t h = GetField(at + 3 * field, byteFields) + 1;
        const std::uint8_t* value = at + 4 * field;
        for (std::int32_t j = row; j < row + h; ++j) {
            std::uint8_t* to =
                out + static_cast<std::size_t>(j) * rowBytes + static_cast<std::size_t>(x) * 2;
            for (std::int32_t i = 0; i < w; ++i) {
                to[2 * i] = value[0];
                to[2 * i + 1] = value[1];
            }
        }
    }
    return true;
}
