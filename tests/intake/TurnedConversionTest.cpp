#include "stream/intake/TurnedConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "session/PixelConversion.h"
#include "stream/intake/ImageTurn.h"

namespace {

// The band the slow way: the rectangle's pixels converted upright (image
// memory rows, a row at a time), then turned by the
// image kit.
imagekit::Image Reference(const RawFrame& frame, const Rect& rect, Turn turn) {
    imagekit::Image upright;
    EXPECT_NE(upright.Create(rect.Width(), rect.Height(), 24), nullptr);
    for (std::int32_t j = 0; j < rect.Height(); ++j) {
        const std::int32_t row = rect.y.first + j;
        const std::int32_t raw = frame.bFlip ? frame.nHeight - 1 - row : row;
        ConvertPixels(
            frame.b565,
            frame.pPixels + (static_cast<std::size_t>(raw) * frame.nWidth + rect.x.first) * 2,
            upright.GetBits() + j * upright.GetEffWidth(), static_cast<std::size_t>(rect.Width()));
    }
    const Size size = TurnSize(turn, Size{rect.Width(), rect.Height()});
    imagekit::Image turned;
    EXPECT_NE(turned.Create(size.width, size.height, 24), nullptr);
    EXPECT_TRUE(TurnRows(upright, turn, 0, rect.Height(), &turned));
    return turned;
}

// Every pixel byte of a and b (not the row padding).
bool SamePixels(const imagekit::Image& a, const imagekit::Image& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return false;
    }
    for (std::int32_t m = 0; m < a.GetHeight(); ++m) {
        if (std::memcmp(a.GetBits() + m * a.GetEffWidth(), b.GetBits() + m * b.GetEffWidth(),
                        static_cast<std::size_t>(a.GetWidth()) * 3) != 0) {
            return false;
        }
    }
    return true;
}

// Rectangles inside and at the edges of a 37 x 29 frame: whole 8 x 8 blocks,
// 1 to 7 rows or columns left over, fewer than 8 rows or columns in all,
// single rows and columns.
TEST(ConvertTurned, EqualsConvertingThenTurning) {
    constexpr std::int32_t kWidth = 37;
    constexpr std::int32_t kHeight = 29;
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 2);
    std::mt19937 random(7);
    for (auto& b : pixels) {
        b = static_cast<std::uint8_t>(random());
    }
    const Rect rects[] = {
        // columns x rows, image memory rows
        {{0, kWidth}, {0, kHeight}}, {{5, 29}, {3, 19}},   {{0, 8}, {0, 8}},
        {{29, 37}, {21, 29}},        {{2, 13}, {4, 17}},   {{0, kWidth}, {10, 11}},
        {{36, 37}, {0, kHeight}},    {{36, 37}, {28, 29}}, {{27, 37}, {25, 29}},
        {{3, 8}, {6, 13}},           {{1, 31}, {2, 14}},   {{4, 21}, {20, 26}},
        {{0, 9}, {0, 10}},           {{8, 24}, {17, 20}},
    };
    for (const bool flip : {false, true}) {
        for (const bool is565 : {false, true}) {
            const RawFrame frame{pixels.data(), kWidth, kHeight, flip, is565};
            for (const Rect& rect : rects) {
                for (const Turn turn : {Turn::k0, Turn::k90, Turn::k180, Turn::k270}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "flip " << flip << " 565 " << is565 << " turn " << Degrees(turn)
                                 << " rows " << rect.y.first << ".." << rect.y.end << " columns "
                                 << rect.x.first << ".." << rect.x.end);
                    const Size size = TurnSize(turn, Size{rect.Width(), rect.Height()});
                    imagekit::Image band;
                    ASSERT_NE(band.Create(size.width, size.height, 24), nullptr);
                    ASSERT_TRUE(ConvertTurned(frame, rect, turn, &band));
                    EXPECT_TRUE(SamePixels(band, Reference(frame, rect, turn)));
                }
            }
        }
    }
}

TEST(ConvertTurned, RefusesWhatDoesNotFit) {
    std::vector<std::uint8_t> pixels(8 * 4 * 2, 0);
    const RawFrame frame{pixels.data(), 8, 4, false, false};
    imagekit::Image band;
    ASSERT_NE(band.Create(2, 3, 24), nullptr);  // for rows 1..2, columns 4..6
    const Rect rect{{4, 7}, {1, 3}};
    EXPECT_TRUE(ConvertTurned(frame, rect, Turn::k90, &band));
    EXPECT_FALSE(ConvertTurned(frame, rect, Turn::k180, &band));  // a half turn needs 3 x 2
    EXPECT_FALSE(ConvertTurned(frame, {{4, 7}, {3, 5}}, Turn::k90, &band));  // past the last row
    EXPECT_FALSE(ConvertTurned(frame, {{6, 9}, {1, 3}}, Turn::k90, &band));  // past the last column
    EXPECT_FALSE(ConvertTurned(frame, {{4, 6}, {1, 4}}, Turn::k90, &band));  // not the band's size
    EXPECT_FALSE(ConvertTurned(frame, {{4, 7}, {2, 1}}, Turn::k90, &band));  // empty
    EXPECT_FALSE(ConvertTurned(frame, rect, Turn::k90, nullptr));
}

}  // namespace
