/*
 * Maps between a screen buffer's pixels and the upright picture the user sees, for the eight
 * output transforms. One table gives the buffer pixel behind a logical pixel, and the copying code
 * walks the logical rectangle and looks each pixel up in it. The same table appears again for
 * fractional points and, undone, for damaged rectangles, so a change to one must be made in all
 * three. Rows stored bottom-up are dealt with separately from the transform, which works on
 * upright rows.
 */
#include "platform/device/wayland/WaylandOutputImage.h"

#include <cstring>

namespace {

// The buffer pixel that logical pixel (x, y) shows, for a buffer of width x
// height (upright rows).
void BufferPixelOf(int transform, int x, int y, int width, int height, int* bx, int* by) {
    // Here x and y are logical but width and height are the buffer's. With transform 1 and a 4 x 3
    // buffer, logical pixel (0, 0) shows buffer pixel (0, 2).
    switch (transform & 7) {
        case 1:  // 90
            *bx = y;
            *by = height - 1 - x;
            break;
        case 2:  // 180
            *bx = width - 1 - x;
            *by = height - 1 - y;
            break;
        case 3:  // 270
            *bx = width - 1 - y;
            *by = x;
            break;
        case 4:  // flipped
            *bx = width - 1 - x;
            *by = y;
            break;
        case 5:  // flipped-90
            *bx = y;
            *by = x;
            break;
        case 6:  // flipped-180
            *bx = x;
            *by = height - 1 - y;
            break;
        case 7:  // flipped-270
            *bx = width - 1 - y;
            *by = height - 1 - x;
            break;
        default:
            *bx = x;
            *by = y;
            break;
    }
}

}  // namespace

void LogicalSize(int transform, int width, int height, int* logicalWidth, int* logicalHeight) {
    // The odd transforms are the quarter turns, so the lowest bit alone decides whether the sides
    // swap.
    const bool turned = (transform & 1) != 0;  // 90 or 270, flipped or not
    *logicalWidth = turned ? height : width;
    *logicalHeight = turned ? width : height;
}

void BufferPointOf(int transform, double logicalU, double logicalV, double* u, double* v) {
    // BufferPixelOf on fractions: the centre of pixel n - 1 - x is at
    // 1 - (x + 0.5) / n, so a mirrored pixel is a fraction u becoming 1 - u.
    const double lu = logicalU;
    const double lv = logicalV;
    // With transform 1 the logical point (0.25, 0.5) gives u = 0.5 and v = 0.75.
    switch (transform & 7) {
        case 1:
            *u = lv;
            *v = 1 - lu;
            break;
        case 2:
            *u = 1 - lu;
            *v = 1 - lv;
            break;
        case 3:
            *u = 1 - lv;
            *v = lu;
            break;
        case 4:
            *u = 1 - lu;
            *v = lv;
            break;
        case 5:
            *u = lv;
            *v = lu;
            break;
        case 6:
            *u = lu;
            *v = 1 - lv;
            break;
        case 7:
            *u = 1 - lv;
            *v = 1 - lu;
            break;
        default:
            *u = lu;
            *v = lv;
            break;
    }
}

void ToLogicalPicture(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                      bool yInvert, int transform, std::uint32_t* out) {
    int lw = 0;
    int lh = 0;
    LogicalSize(transform, width, height, &lw, &lh);
    ToLogicalRect(buffer, stride, width, height, yInvert, transform, Rect{{0, lw}, {0, lh}}, out);
}

void ToLogicalRect(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                   bool yInvert, int transform, Rect rect, std::uint32_t* out) {
    int lw = 0;
    int lh = 0;
    LogicalSize(transform, width, height, &lw, &lh);
    // Cutting to the logical picture keeps both the reads and the writes inside their buffers; a
    // rectangle wholly outside becomes empty and writes nothing.
    rect = Rect{{rect.x.first < 0 ? 0 : rect.x.first, rect.x.end > lw ? lw : rect.x.end},
                {rect.y.first < 0 ? 0 : rect.y.first, rect.y.end > lh ? lh : rect.y.end}};
    if (rect.Empty()) {
        return;
    }
    auto row = [&](int by) {
        // Finds an upright row in memory: in a bottom-up buffer of height 3, row 0 is the last one
        // stored, row 2.
        return buffer + static_cast<std::size_t>(yInvert ? height - 1 - by : by) * stride;
    };
    // Without a transform logical rows are buffer rows, so each is copied in one piece instead of
    // pixel by pixel.
    if ((transform & 7) == 0) {
        for (int y = rect.y.first; y < rect.y.end; ++y) {
            std::memcpy(out + static_cast<std::size_t>(y) * lw + rect.x.first,
                        row(y) + static_cast<std::size_t>(rect.x.first) * 4,
                        static_cast<std::size_t>(rect.Width()) * 4);
        }
        return;
    }
    for (int y = rect.y.first; y < rect.y.end; ++y) {
        for (int x = rect.x.first; x < rect.x.end; ++x) {
            int bx = 0;
            int by = 0;
            BufferPixelOf(transform, x, y, width, height, &bx, &by);
            // The offset in out counts whole logical rows of lw pixels, not rows of rect, so the
            // pixels land at their place in the full picture.
            std::memcpy(out + static_cast<std::size_t>(y) * lw + x,
                        row(by) + static_cast<std::size_t>(bx) * 4, 4);
        }
    }
}

Rect LogicalRectOf(int transform, int width, int height, bool yInvert, Rect damage) {
    // The cut comes before the flip below, since damage is given in rows as they lie in memory.
    const Rect cut{
        {damage.x.first < 0 ? 0 : damage.x.first, damage.x.end > width ? width : damage.x.end},
        {damage.y.first < 0 ? 0 : damage.y.first, damage.y.end > height ? height : damage.y.end}};
    if (cut.Empty()) {
        return Rect{};
    }
    // The rectangle of the upright buffer, then BufferPixelOf undone.
    const Span bx = cut.x;
    const Span by = yInvert ? cut.y.Flipped(height) : cut.y;
    // Each case solves BufferPixelOf for x and y. For transform 1, by = height - 1 - x and bx = y,
    // so the logical columns are by mirrored and the rows are bx.
    switch (transform & 7) {
        case 1:
            return {by.Flipped(height), bx};
        case 2:
            return {bx.Flipped(width), by.Flipped(height)};
        case 3:
            return {by, bx.Flipped(width)};
        case 4:
            return {bx.Flipped(width), by};
        case 5:
            return {by, bx};
        case 6:
            return {bx, by.Flipped(height)};
        case 7:
            return {by.Flipped(height), bx.Flipped(width)};
        default:
            return {bx, by};
    }
}

Span LogicalRowsOf(int transform, int width, int height, bool yInvert, Span damage) {
    // After a quarter turn the logical height is the buffer's width. The full band is returned
    // even for empty damage.
    if ((transform & 1) != 0) {
        return Span{0, width};  // buffer rows are logical columns
    }
    const int first = damage.first < 0 ? 0 : damage.first;
    const int end = damage.end > height ? height : damage.end;
    if (end <= first) {
        return Span{};
    }
    // Upside down once for the y-invert, once more for 180 and flipped-180.
    const bool upsideDown = yInvert != ((transform & 3) == 2);
    const Span rows{first, end};
    return upsideDown ? rows.Flipped(height) : rows;
}
