#include "stream/intake/TurnedConversion.h"

#include <cstddef>
#include <cstring>

#include "session/PixelConversion.h"
#include "session/PixelKernels.h"

namespace {

// Target row of source pixel column x, and the target pixel of source row m,
// for a rectangle whose rows are read in the order given (see ConvertTurned).
struct TurnedPlace {
    std::uint8_t* bits;
    std::ptrdiff_t rowStep;  // bytes from the target row of column x to that of x + 1
    std::uint8_t* Pixel(std::int32_t x, std::int32_t m) const {
        return bits + x * rowStep + static_cast<std::ptrdiff_t>(m) * 3;
    }
};

#if defined(__SSE2__)

// The 8 x 8 pixels of rows[0..7] (8 pixels each): column[x] holds pixel x of
// each row, row j in lane j.
inline void Transpose8(const __m128i rows[8], __m128i column[8]) {
    // Pairs of rows, then fours, then eights.
    const __m128i t0 = _mm_unpacklo_epi16(rows[0], rows[1]);
    const __m128i t1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i t2 = _mm_unpacklo_epi16(rows[2], rows[3]);
    const __m128i t3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i t4 = _mm_unpacklo_epi16(rows[4], rows[5]);
    const __m128i t5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i t6 = _mm_unpacklo_epi16(rows[6], rows[7]);
    const __m128i t7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2);
    const __m128i u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3);
    const __m128i u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6);
    const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
    const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
    column[0] = _mm_unpacklo_epi64(u0, u4);
    column[1] = _mm_unpackhi_epi64(u0, u4);
    column[2] = _mm_unpacklo_epi64(u1, u5);
    column[3] = _mm_unpackhi_epi64(u1, u5);
    column[4] = _mm_unpacklo_epi64(u2, u6);
    column[5] = _mm_unpackhi_epi64(u2, u6);
    column[6] = _mm_unpacklo_epi64(u3, u7);
    column[7] = _mm_unpackhi_epi64(u3, u7);
}

// How a block's converted pixels go into each target row.
enum class BlockEnd {
    kSpill,    // 26 bytes: 2 past the block, into a pixel a later block writes
    kExact,    // exactly the 24 bytes of the block
    kPartial,  // only the first rows' pixels (fewer than 8 real rows)
    kHalf,     // a half block of 4 rows (ConvertHalfBlock)
};

// The 8 x 8 block of source columns [x0, x0 + 8) of rows (8 row starts):
// loaded, transposed, each column converted into its target row from to,
// the next column's row rowStep bytes on.
template <bool k565, BlockEnd kEnd>
inline void ConvertBlock(const std::uint8_t* const rows[8], std::int32_t x0, std::uint8_t* to,
                         std::ptrdiff_t rowStep, std::int32_t realRows) {
    __m128i a[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x0 * 2));
    }
    __m128i column[8];
    Transpose8(a, column);
    for (int c = 0; c < 8; ++c, to += rowStep) {
        if constexpr (kEnd == BlockEnd::kPartial) {
            std::uint8_t converted[24];
            pixel_kernels::ConvertVector8<k565>(column[c], converted, true);
            std::memcpy(to, converted, static_cast<std::size_t>(realRows) * 3);
        } else {
            pixel_kernels::ConvertVector8<k565>(column[c], to, kEnd == BlockEnd::kExact);
        }
    }
}

// The same for 4 rows (row starts; the first realRows of them real, 1 to 4):
// two columns share one conversion, 4 pixels each.
template <bool k565>
inline void ConvertHalfBlock(const std::uint8_t* const rows[4], std::int32_t x0, std::uint8_t* to,
                             std::ptrdiff_t rowStep, std::int32_t realRows) {
    __m128i a[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x0 * 2));
    }
    const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]);
    const __m128i t1 = _mm_unpackhi_epi16(a[0], a[1]);
    const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]);
    const __m128i t3 = _mm_unpackhi_epi16(a[2], a[3]);
    // Columns 2p and 2p + 1, 4 pixels each.
    const __m128i pairs[4] = {_mm_unpacklo_epi32(t0, t2), _mm_unpackhi_epi32(t0, t2),
                              _mm_unpacklo_epi32(t1, t3), _mm_unpackhi_epi32(t1, t3)};
    for (int p = 0; p < 4; ++p, to += 2 * rowStep) {
        std::uint8_t converted[24];
        pixel_kernels::ConvertVector8<k565>(pairs[p], converted, true);
        if (realRows == 4) {
            // A constant size: moves of 8 and 4 bytes, no call.
            std::memcpy(to, converted, 12);
            std::memcpy(to + rowStep, converted + 12, 12);
        } else {
            const std::size_t bytes = static_cast<std::size_t>(realRows) * 3;
            std::memcpy(to, converted, bytes);
            std::memcpy(to + rowStep, converted + 12, bytes);
        }
    }
}

// Every block (or half block) of the 8 (or 4) rows (row starts) for target
// pixels from m0 on.
template <bool k565, BlockEnd kEnd>
void ConvertBlockRow(const std::uint8_t* const rows[8], std::int32_t columns,
                     const TurnedPlace& place, std::int32_t m0, std::int32_t realRows) {
    for (std::int32_t x = 0; x < columns; x += 8) {
        const std::int32_t x0 = x + 8 <= columns ? x : columns - 8;
        if constexpr (kEnd == BlockEnd::kHalf) {
            ConvertHalfBlock<k565>(rows, x0, place.Pixel(x0, m0), place.rowStep, realRows);
        } else {
            ConvertBlock<k565, kEnd>(rows, x0, place.Pixel(x0, m0), place.rowStep, realRows);
        }
    }
}

#endif

// Target pixel (column x, row m) = converted source pixel x of row m, for
// m < rows, x < columns; source row m starts at src + m * srcStep bytes.
template <bool k565>
void TransposeConverting(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t columns,
                         std::int32_t rows, const TurnedPlace& place) {
    const auto at = [&](std::int32_t m, std::int32_t x) {
        return src + m * srcStep + static_cast<std::ptrdiff_t>(x) * 2;
    };
#if defined(__SSE2__)
    // 8 x 8 pixels at a time: 8 row loads, a transpose in registers, then each
    // of the 8 columns converted as 8 pixels of its target row. 1 to 4 rows
    // left over (or in all) go 4 rows at a time, copies of the last real row
    // filling in; 5 to 7 rows in all fill a block the same way; 5 to 7 rows
    // left over take the last block moved back to end at the last row. The
    // last block of a row of blocks is likewise moved back to end at the last
    // column. Pixels covered twice are written twice with the same values.
    // Fewer than 8 columns go one pixel at a time below.
    if (columns >= 8) {
        const std::int32_t left = rows % 8;
        const std::int32_t whole = rows - left;  // rows in blocks of 8 from row 0
        const std::uint8_t* block[8];
        const auto blockFrom = [&](std::int32_t m0, std::int32_t count, std::int32_t real) {
            for (std::int32_t i = 0; i < count; ++i) {
                block[i] = at(m0 + (i < real ? i : real - 1), 0);
            }
        };
        // A block followed by more rows may write 2 bytes into the next
        // pixel of its target rows, which a later block writes again.
        for (std::int32_t m0 = 0; m0 < whole; m0 += 8) {
            blockFrom(m0, 8, 8);
            if (m0 + 8 < rows) {
                ConvertBlockRow<k565, BlockEnd::kSpill>(block, columns, place, m0, 8);
            } else {
                ConvertBlockRow<k565, BlockEnd::kExact>(block, columns, place, m0, 8);
            }
        }
        if (left == 0) {
            return;
        }
        if (left <= 4) {
            blockFrom(whole, 4, left);
            ConvertBlockRow<k565, BlockEnd::kHalf>(block, columns, place, whole, left);
        } else if (whole == 0) {
            blockFrom(0, 8, left);
            ConvertBlockRow<k565, BlockEnd::kPartial>(block, columns, place, 0, left);
        } else {
            blockFrom(rows - 8, 8, 8);
            ConvertBlockRow<k565, BlockEnd::kExact>(block, columns, place, rows - 8, 8);
        }
        return;
    }
#endif
    // Narrow rectangles (and all of them without SSE2), a few columns at a
    // time so that the writes stay close together.
    constexpr std::int32_t kColumns = 16;
    for (std::int32_t x0 = 0; x0 < columns; x0 += kColumns) {
        const std::int32_t x1 = x0 + kColumns < columns ? x0 + kColumns : columns;
        for (std::int32_t m = 0; m < rows; ++m) {
            for (std::int32_t x = x0; x < x1; ++x) {
                pixel_kernels::ConvertOne<k565>(at(m, x), place.Pixel(x, m));
            }
        }
    }
}

// Target memory row r = converted source row r (source row r starts at src
// + r * srcStep bytes): as it is, or with kReversed its pixels in reverse
// order (the half turn).
template <bool k565, bool kReversed>
void ConvertRowsTo(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t columns,
                   std::int32_t rows, std::uint8_t* bits, std::ptrdiff_t stride) {
    for (std::int32_t r = 0; r < rows; ++r, src += srcStep, bits += stride) {
        if constexpr (!kReversed) {
            ConvertPixels(k565, src, bits, static_cast<std::size_t>(columns));
            continue;
        }
#if defined(__SSE2__)
        // 8 target pixels at a time from the source's 8 at the other end,
        // reversed in the register; the last block moved back to end at the
        // last pixel, the ones before it writing 2 bytes into the next pixel.
        if (columns >= 8) {
            for (std::int32_t p = 0; p < columns; p += 8) {
                const std::int32_t x0 = p + 8 <= columns ? p : columns - 8;
                __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (columns - 8 - x0) * 2));
                v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B),
                                      0x4E);
                pixel_kernels::ConvertVector8<k565>(v, bits + x0 * 3, x0 + 8 == columns);
            }
            continue;
        }
#endif
        for (std::int32_t x = 0; x < columns; ++x) {
            pixel_kernels::ConvertOne<k565>(src + (columns - 1 - x) * 2, bits + x * 3);
        }
    }
}

}  // namespace

bool ConvertTurned(const RawFrame& frame, const Rect& rect, Turn turn, imagekit::Image* target) {
    const std::int32_t columns = rect.Width();  // source width W
    const std::int32_t rows = rect.Height();    // source height H
    const Size turned = TurnSize(turn, Size{columns, rows});
    if (target == nullptr || frame.pPixels == nullptr || !target->IsValid() ||
        target->GetBpp() != 24 || target->GetWidth() != turned.width ||
        target->GetHeight() != turned.height || rows <= 0 || columns <= 0 || rect.y.first < 0 ||
        rect.x.first < 0 || rect.y.end > frame.nHeight || rect.x.end > frame.nWidth) {
        return false;
    }
    // Source row m of the rectangle is image memory row rect.y.first + m.
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(frame.nWidth) * 2;
    const std::int32_t firstRaw = frame.bFlip ? frame.nHeight - 1 - rect.y.first : rect.y.first;
    const std::uint8_t* first =
        frame.pPixels + firstRaw * rowBytes + static_cast<std::ptrdiff_t>(rect.x.first) * 2;
    std::ptrdiff_t step = frame.bFlip ? -rowBytes : rowBytes;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(target->GetEffWidth());
    if (turn == Turn::k180 || turn == Turn::k270) {
        // The rows read from the last one up: at 180 target memory row
        // H - 1 - m is source row m (its pixels reversed), at 270 target
        // memory row x, pixel H - 1 - m is source row m, pixel x.
        first += (rows - 1) * step;
        step = -step;
    }
    std::uint8_t* bits = target->GetBits();
    if (!IsQuarter(turn)) {
        if (turn == Turn::k0) {
            (frame.b565 ? ConvertRowsTo<true, false>
                        : ConvertRowsTo<false, false>)(first, step, columns, rows, bits, stride);
        } else {
            (frame.b565 ? ConvertRowsTo<true, true>
                        : ConvertRowsTo<false, true>)(first, step, columns, rows, bits, stride);
        }
        return true;
    }
    TurnedPlace place{bits, stride};
    if (turn == Turn::k90) {
        // Target memory row W - 1 - x, pixel m: source row m, pixel x.
        place.bits += (columns - 1) * stride;
        place.rowStep = -stride;
    }
    if (frame.b565) {
        TransposeConverting<true>(first, step, columns, rows, place);
    } else {
        TransposeConverting<false>(first, step, columns, rows, place);
    }
    return true;
}
