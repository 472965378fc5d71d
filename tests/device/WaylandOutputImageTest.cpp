// The logical picture of a screencopy buffer under the eight output
// transforms: the pointer's buffer point agrees with the picture, the
// y-invert flag only changes where rows lie in memory, and damaged buffer
// rows name every logical row they change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/device/wayland/WaylandOutputImage.h"

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 7;

// A buffer whose every pixel is its own index, rows top first (or bottom
// first when yInvert), with two pixels of padding per row.
std::vector<std::uint8_t> NumberedBuffer(bool yInvert, std::size_t* stride) {
    *stride = (kWidth + 2) * 4;
    std::vector<std::uint8_t> buffer(*stride * kHeight, 0xEE);
    for (int y = 0; y < kHeight; ++y) {
        const int row = yInvert ? kHeight - 1 - y : y;
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(y * kWidth + x);
            std::memcpy(&buffer[row * *stride + x * 4], &v, 4);
        }
    }
    return buffer;
}

std::vector<std::uint32_t> Picture(const std::vector<std::uint8_t>& buffer, std::size_t stride,
                                   bool yInvert, int transform) {
    std::vector<std::uint32_t> out(kWidth * kHeight);
    ToLogicalPicture(buffer.data(), stride, kWidth, kHeight, yInvert, transform, out.data());
    return out;
}

class WaylandOutputImageTest : public ::testing::TestWithParam<int> {};

TEST_P(WaylandOutputImageTest, ThePointersBufferPointIsThePixelThePictureShows) {
    const int transform = GetParam();
    std::size_t stride = 0;
    const std::vector<std::uint8_t> buffer = NumberedBuffer(false, &stride);
    const std::vector<std::uint32_t> picture = Picture(buffer, stride, false, transform);
    int lw = 0;
    int lh = 0;
    LogicalSize(transform, kWidth, kHeight, &lw, &lh);
    EXPECT_EQ(lw, (transform & 1) != 0 ? kHeight : kWidth);
    EXPECT_EQ(lh, (transform & 1) != 0 ? kWidth : kHeight);
    std::vector<bool> seen(kWidth * kHeight, false);
    for (int y = 0; y < lh; ++y) {
        for (int x = 0; x < lw; ++x) {
            double u = 0;
            double v = 0;
            BufferPointOf(transform, (x + 0.5) / lw, (y + 0.5) / lh, &u, &v);
            const int bx = static_cast<int>(u * kWidth);
            const int by = static_cast<int>(v * kHeight);
            EXPECT_EQ(picture[y * lw + x], static_cast<std::uint32_t>(by * kWidth + bx))
                << x << "," << y;
            seen[by * kWidth + bx] = true;
        }
    }
    for (bool b : seen) {
        EXPECT_TRUE(b);  // every buffer pixel shows once
    }
}

TEST_P(WaylandOutputImageTest, AnInvertedBufferGivesTheSamePicture) {
    const int transform = GetParam();
    std::size_t stride = 0;
    const std::vector<std::uint8_t> upright = NumberedBuffer(false, &stride);
    const std::vector<std::uint8_t> inverted = NumberedBuffer(true, &stride);
    EXPECT_EQ(Picture(inverted, stride, true, transform),
              Picture(upright, stride, false, transform));
}

TEST_P(WaylandOutputImageTest, DamagedRowsNameEveryLogicalRowTheyChange) {
    const int transform = GetParam();
    int lw = 0;
    int lh = 0;
    LogicalSize(transform, kWidth, kHeight, &lw, &lh);
    for (bool yInvert : {false, true}) {
        std::size_t stride = 0;
        const std::vector<std::uint8_t> before = NumberedBuffer(yInvert, &stride);
        const std::vector<std::uint32_t> old = Picture(before, stride, yInvert, transform);
        for (int first = 0; first < kHeight; ++first) {
            for (int end = first + 1; end <= kHeight; ++end) {
                std::vector<std::uint8_t> after = before;
                for (int row = first; row < end; ++row) {  // rows as they lie in memory
                    std::memset(&after[row * stride], 0x55, kWidth * 4);
                }
                const std::vector<std::uint32_t> now = Picture(after, stride, yInvert, transform);
                Span changed;
                for (int y = 0; y < lh; ++y) {
                    if (std::memcmp(&old[y * lw], &now[y * lw], lw * 4) != 0) {
                        changed = changed.Union(Span{y, y + 1});
                    }
                }
                const Span named =
                    LogicalRowsOf(transform, kWidth, kHeight, yInvert, Span{first, end});
                // Exactly the changed rows where rows stay rows, all of them otherwise.
                const Span expected = (transform & 1) != 0 ? Span{0, lh} : changed;
                EXPECT_EQ(named.first, expected.first) << yInvert << " " << first << "-" << end;
                EXPECT_EQ(named.end, expected.end) << yInvert << " " << first << "-" << end;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTransform, WaylandOutputImageTest, ::testing::Range(0, 8));

}  // namespace
