#include "session/intake/ImageTurn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kBytesPerPixel = 3;
// Square tiles keep both the rows read and the rows written of a quarter turn
// in the cache.
constexpr std::int32_t kTile = 32;

inline void CopyPixel(const std::uint8_t* from, std::uint8_t* to) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// Quarter turns: source pixel (m, x) goes to target row RowOf(x), pixel
// PixelOf(m), with the mappings of the header's table.
template <bool kClockwise>
void TurnQuarter(const std::uint8_t* source, std::size_t sourceStride, std::int32_t width,
                 std::int32_t height, std::int32_t firstRow, std::int32_t lastRow,
                 std::uint8_t* target, std::size_t targetStride) {
    for (std::int32_t m0 = firstRow; m0 < lastRow; m0 += kTile) {
        const std::int32_t m1 = std::min(m0 + kTile, lastRow);
        for (std::int32_t x0 = 0; x0 < width; x0 += kTile) {
            const std::int32_t x1 = std::min(x0 + kTile, width);
            for (std::int32_t x = x0; x < x1; ++x) {
                const std::int32_t targetRow = kClockwise ? width - 1 - x : x;
                std::uint8_t* out = target + static_cast<std::size_t>(targetRow) * targetStride;
                const std::uint8_t* in = source + static_cast<std::size_t>(x) * kBytesPerPixel;
                for (std::int32_t m = m0; m < m1; ++m) {
                    const std::int32_t targetPixel = kClockwise ? m : height - 1 - m;
                    CopyPixel(in + static_cast<std::size_t>(m) * sourceStride,
                              out + static_cast<std::size_t>(targetPixel) * kBytesPerPixel);
                }
            }
        }
    }
}

}  // namespace

std::int32_t NormaliseRotation(std::int32_t degrees) {
    const std::int32_t rest = degrees % 360;  // -359..359, never overflows
    return rest < 0 ? rest + 360 : rest;
}

int EffectiveTurn(std::int32_t rotation) {
    return (rotation == 90 || rotation == 180 || rotation == 270) ? rotation : 0;
}

void TurnedSize(int turn, std::int32_t width, std::int32_t height, std::int32_t* turnedWidth,
                std::int32_t* turnedHeight) {
    const bool quarter = turn == 90 || turn == 270;
    *turnedWidth = quarter ? height : width;
    *turnedHeight = quarter ? width : height;
}

bool TurnRows(const imagekit::Image& source, int turn, std::int32_t firstRow, std::int32_t rowCount,
              imagekit::Image* target) {
    if (target == nullptr || !source.IsValid() || !target->IsValid() || source.GetBpp() != 24 ||
        target->GetBpp() != 24) {
        return false;
    }
    const std::int32_t width = source.GetWidth();
    const std::int32_t height = source.GetHeight();
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    TurnedSize(turn, width, height, &targetWidth, &targetHeight);
    if (target->GetWidth() != targetWidth || target->GetHeight() != targetHeight) {
        return false;
    }
    if (firstRow < 0 || rowCount < 0 || rowCount > height - firstRow) {
        return false;
    }
    const std::int32_t lastRow = firstRow + rowCount;
    const std::uint8_t* in = source.GetBits();
    std::uint8_t* out = target->GetBits();
    const std::size_t inStride = source.GetEffWidth();
    const std::size_t outStride = target->GetEffWidth();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;

    switch (turn) {
        case 0:
            if (rowCount == height && inStride == outStride) {
                std::memcpy(out, in, inStride * static_cast<std::size_t>(height));
            } else {
                for (std::int32_t m = firstRow; m < lastRow; ++m) {
                    std::memcpy(out + static_cast<std::size_t>(m) * outStride,
                                in + static_cast<std::size_t>(m) * inStride, rowBytes);
                }
            }
            break;
        case 180:
            for (std::int32_t m = firstRow; m < lastRow; ++m) {
                const std::uint8_t* from = in + static_cast<std::size_t>(m) * inStride;
                std::uint8_t* to = out + static_cast<std::size_t>(height - 1 - m) * outStride +
                                   rowBytes - kBytesPerPixel;
                for (std::int32_t x = 0; x < width; ++x) {
                    CopyPixel(from, to);
                    from += kBytesPerPixel;
                    to -= kBytesPerPixel;
                }
            }
            break;
        case 90:
            TurnQuarter<true>(in, inStride, width, height, firstRow, lastRow, out, outStride);
            break;
        case 270:
            TurnQuarter<false>(in, inStride, width, height, firstRow, lastRow, out, outStride);
            break;
        default:
            return false;
    }
    return true;
}
