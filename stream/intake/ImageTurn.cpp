#include "stream/intake/ImageTurn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
constexpr int kBytesPerPixel = 3;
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
        case 90:
        case 180:
        case 270:
            // The image kit's blocked turn, limited to the rows given.
            return source.TurnRowsInto(turn / 90, firstRow, rowCount, target);
        default:
            return false;
    }
    return true;
}
