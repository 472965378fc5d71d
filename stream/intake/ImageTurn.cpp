/*
 * Copies or turns a band of source rows straight into the target image. Image formats, sizes and
 * the band are checked before any write, so a failed check leaves the target untouched. Turned
 * bands then go to the image kit, while unturned ones are copied here.
 */
#include "stream/intake/ImageTurn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
constexpr int kBytesPerPixel = 3;
}  // namespace

bool TurnRows(const imagekit::Image& source, Turn turn, std::int32_t firstRow,
              std::int32_t rowCount, imagekit::Image* target) {
    if (target == nullptr || !source.IsValid() || !target->IsValid() || source.GetBpp() != 24 ||
        target->GetBpp() != 24) {
        return false;
    }
    const std::int32_t width = source.GetWidth();
    const std::int32_t height = source.GetHeight();
    const Size turned = TurnSize(turn, Size{width, height});
    if (target->GetWidth() != turned.width || target->GetHeight() != turned.height) {
        return false;
    }
    // Subtracting avoids the overflow that firstRow + rowCount could hit; with height 10, firstRow
    // 8 allows at most 2 rows.
    if (firstRow < 0 || rowCount < 0 || rowCount > height - firstRow) {
        return false;
    }
    const std::int32_t lastRow = firstRow + rowCount;
    const std::uint8_t* in = source.GetBits();
    std::uint8_t* out = target->GetBits();
    const std::size_t inStride = source.GetEffWidth();
    const std::size_t outStride = target->GetEffWidth();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;

    if (turn != Turn::k0) {
        // The image kit's blocked turn, limited to the rows given.
        return source.TurnRowsInto(QuarterTurns(turn), firstRow, rowCount, target);
    }
    // A full count implies firstRow is 0, so one copy, row padding included, covers the image.
    if (rowCount == height && inStride == outStride) {
        std::memcpy(out, in, inStride * static_cast<std::size_t>(height));
    } else {
        for (std::int32_t m = firstRow; m < lastRow; ++m) {
            std::memcpy(out + static_cast<std::size_t>(m) * outStride,
                        in + static_cast<std::size_t>(m) * inStride, rowBytes);
        }
    }
    return true;
}
