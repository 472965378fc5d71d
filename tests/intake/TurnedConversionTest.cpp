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
imagekit::Image Reference(const RawFrame& frame, const ChangedRows& rect, int turn) {
    imagekit::Image upright;
    EXPECT_NE(upright.Create(rect.nColumnCount, rect.nCount, 24), nullptr);
    for (std::int32_t j = 0; j < rect.nCount; ++j) {
        const std::int32_t row = rect.nFirst + j;
        const std::int32_t raw = frame.bFlip ? frame.nHeight - 1 - row : row;
        ConvertPixels(
            frame.b565,
            frame.pPixels + (static_cast<std::size_t>(raw) * frame.nWidth + rect.nFirstColumn) * 2,
            upright.GetBits() + j * upright.GetEffWidth(),
            static_cast<std::size_t>(rect.nColumnCount));
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    TurnedSize(turn, rect.nColumnCount, rect.nCount, &width, &height);
    imagekit::Image turned;
    EXPECT_NE(turned.Create(width, height, 24), nullptr);
    EXPECT_TRUE(TurnRows(upright, turn, 0, rect.nCount, &turned));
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
    const ChangedRows rects[] = {
        {0, kHeight, 0, kWidth}, {3, 16, 5, 24},     {0, 8, 0, 8},        {21, 8, 29, 8},
        {4, 13, 2, 11},          {10, 1, 0, kWidth}, {0, kHeight, 36, 1}, {28, 1, 36, 1},
        {25, 4, 27, 10},         {6, 7, 3, 5},       {2, 12, 1, 30},      {20, 6, 4, 17},
        {0, 10, 0, 9},           {17, 3, 8, 16},
    };
    for (const bool flip : {false, true}) {
        for (const bool is565 : {false, true}) {
            const RawFrame frame{pixels.data(), kWidth, kHeight, flip, is565};
            for (const ChangedRows& rect : rects) {
                for (const int turn : {0, 90, 180, 270}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "flip " << flip << " 565 " << is565 << " turn " << turn
                                 << " rows " << rect.nFirst << "+" << rect.nCount << " columns "
                                 << rect.nFirstColumn << "+" << rect.nColumnCount);
                    std::int32_t width = 0;
                    std::int32_t height = 0;
                    TurnedSize(turn, rect.nColumnCount, rect.nCount, &width, &height);
                    imagekit::Image band;
                    ASSERT_NE(band.Create(width, height, 24), nullptr);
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
    EXPECT_TRUE(ConvertTurned(frame, {1, 2, 4, 3}, 90, &band));
    EXPECT_FALSE(ConvertTurned(frame, {1, 2, 4, 3}, 180, &band));  // a half turn needs 3 x 2
    EXPECT_FALSE(ConvertTurned(frame, {1, 2, 4, 3}, 45, &band));   // not a turn
    EXPECT_FALSE(ConvertTurned(frame, {3, 2, 4, 3}, 90, &band));   // past the last row
    EXPECT_FALSE(ConvertTurned(frame, {1, 2, 6, 3}, 90, &band));   // past the last column
    EXPECT_FALSE(ConvertTurned(frame, {1, 3, 4, 2}, 90, &band));   // not the band's size
    EXPECT_FALSE(ConvertTurned(frame, {1, 2, 4, 3}, 90, nullptr));
}

}  // namespace
