// 16-bit to 24-bit pixel conversion.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "session/PixelConversion.h"

namespace {

// Checks how little-endian 16-bit pixels, 555 or 565, become three bytes in blue, green, red
// order, singly and in rows. A table of known pixels is tried at each position of a short run, and
// every 16-bit value is compared with shift-and-mask formulas. The row test takes ConvertPixels as
// its reference, so it proves where rows land, while the colours rest on the other tests. Where
// stray or missing writes matter, the output starts as 0xAA, a byte the conversion cannot produce
// because the low two bits of its results are zero.
struct PixelVector {
    const char* name;
    bool bIs565Format;
    std::uint16_t value;
    std::array<std::uint8_t, 3> bgr;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PixelVector. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PixelVector& c, std::ostream* os) {
    *os << c.name;
}

class PixelVectorTest : public ::testing::TestWithParam<PixelVector> {};

TEST_P(PixelVectorTest, ConvertsToTheExpectedBlueGreenRed) {
    const PixelVector& c = GetParam();
    // The pixel at every position of a 19-pixel run, so that both the
    // eight-pixel steps and the single-pixel tail are covered.
    for (std::size_t at = 0; at < 19; ++at) {
        std::vector<std::uint8_t> source(2 * 19, 0);
        // Low byte first: 0x7C00 is stored as 00 7C.
        source[2 * at] = static_cast<std::uint8_t>(c.value);
        source[2 * at + 1] = static_cast<std::uint8_t>(c.value >> 8);
        std::vector<std::uint8_t> destination(3 * 19, 0xAA);
        ConvertPixels(c.bIs565Format, source.data(), destination.data(), 19);
        for (std::size_t i = 0; i < 19; ++i) {
            std::array<std::uint8_t, 3> got = {destination[3 * i], destination[3 * i + 1],
                                               destination[3 * i + 2]};
            // The other 18 source pixels are zero and must come out black, which shows a value
            // leaking into a neighbour within an eight-pixel step.
            std::array<std::uint8_t, 3> want = i == at ? c.bgr : std::array<std::uint8_t, 3>{};
            ASSERT_EQ(got, want) << "pixel " << i << " with the value at " << at;
        }
    }
}

// Channels are moved to the top of their byte and the low bits stay zero: a full five-bit channel
// gives 0xF8, not 0xFF, and a full six-bit one 0xFC. The names become test name suffixes, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelVectorTest,
    ::testing::Values(PixelVector{"Red555", false, 0x7C00, {0x00, 0x00, 0xF8}},
                      PixelVector{"Green565", true, 0x07E0, {0x00, 0xFC, 0x00}},
                      PixelVector{"Blue555", false, 0x001F, {0xF8, 0x00, 0x00}},
                      PixelVector{"Blue565", true, 0x001F, {0xF8, 0x00, 0x00}},
                      PixelVector{"Green555", false, 0x03E0, {0x00, 0xF8, 0x00}},
                      PixelVector{"Red565", true, 0xF800, {0x00, 0x00, 0xF8}},
                      PixelVector{"White555", false, 0x7FFF, {0xF8, 0xF8, 0xF8}},
                      PixelVector{"White555IgnoresBit15", false, 0xFFFF, {0xF8, 0xF8, 0xF8}},
                      PixelVector{"Bit15Alone555", false, 0x8000, {0x00, 0x00, 0x00}},
                      PixelVector{"White565", true, 0xFFFF, {0xF8, 0xFC, 0xF8}},
                      PixelVector{"LowGreenBit565", true, 0x0020, {0x00, 0x04, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every 16-bit value in both arrangements, against the formulas applied one
// pixel at a time.
TEST(PixelConversionTest, EveryValueFollowsTheFormulas) {
    std::vector<std::uint8_t> source(2 * 65536);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        // Pixel v holds the value v, so the number in a failure message is also the input.
        source[2 * v] = static_cast<std::uint8_t>(v);
        source[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    for (bool is565 : {false, true}) {
        std::vector<std::uint8_t> destination(3 * 65536);
        ConvertPixels(is565, source.data(), destination.data(), 65536);
        for (std::uint32_t v = 0; v < 65536; ++v) {
            // Blue is in bits 0 to 4 in both formats, and the modulo drops all higher bits: 0x0021
            // gives 0x108, then 0x08.
            std::uint8_t blue = static_cast<std::uint8_t>((v * 8) % 256);
            // Green starts at bit 5 in both, but has six bits in 565 and five in 555: 0x07E0 >> 3
            // is 0xFC, 0x03E0 >> 2 is 0xF8.
            std::uint8_t green =
                static_cast<std::uint8_t>(is565 ? (v >> 3) & 0xFC : (v >> 2) & 0xF8);
            // In 555 the unused bit 15 lands on bit 8 and the mask removes it: 0x8000 >> 7 is
            // 0x100, which leaves 0.
            std::uint8_t red = static_cast<std::uint8_t>(is565 ? (v >> 8) & 0xF8 : (v >> 7) & 0xF8);
            ASSERT_EQ(destination[3 * v], blue) << v;
            ASSERT_EQ(destination[3 * v + 1], green) << v;
            ASSERT_EQ(destination[3 * v + 2], red) << v;
        }
    }
}

TEST(PixelConversionTest, WritesExactlyThreeBytesPerPixel) {
    // Counts on both sides of the eight-pixel step: nothing, tail only, one full step, and one or
    // two steps with a tail of one.
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 17u}) {
        std::vector<std::uint8_t> source(2 * count, 0xFF);
        // The eight extra bytes catch a wide store that runs past the last pixel.
        std::vector<std::uint8_t> destination(3 * count + 8, 0xAA);
        ConvertPixels(true, source.data(), destination.data(), count);
        for (std::size_t i = 3 * count; i < destination.size(); ++i) {
            ASSERT_EQ(destination[i], 0xAA) << "count " << count << " byte " << i;
        }
    }
}

TEST(PixelConversionTest, PaddedRowBytesRoundUpToFour) {
    // Three bytes per pixel, rounded up: 5 pixels need 15 bytes and get 16, while 240 need 720 and
    // get no padding.
    EXPECT_EQ(PaddedRowBytes24(1), 4u);
    EXPECT_EQ(PaddedRowBytes24(2), 8u);
    EXPECT_EQ(PaddedRowBytes24(3), 12u);
    EXPECT_EQ(PaddedRowBytes24(5), 16u);
    EXPECT_EQ(PaddedRowBytes24(239), 720u);
    EXPECT_EQ(PaddedRowBytes24(240), 720u);
}

// Rows of any width land in rows padded to 4 bytes, the padding zero, the
// rest of the image untouched; a negative stride writes the rows upside down.
TEST(PixelConversionTest, RowsOfAnyWidthLandInPaddedRows) {
    std::mt19937 random(7);
    for (std::int32_t width : {1, 2, 3, 4, 5, 6, 7, 239, 241}) {
        const std::int32_t height = 9;
        const std::size_t stride = PaddedRowBytes24(width);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
        for (auto& b : frame) {
            b = static_cast<std::uint8_t>(random());
        }
        for (bool flip : {false, true}) {
            std::vector<std::uint8_t> image(stride * height, 0xAA);
            const std::int32_t first = 2;
            const std::int32_t rows = 5;
            // Flipped, frame row 2 belongs in image row 9 - 1 - 2 = 6, and the negative stride
            // then moves up to image row 2.
            std::uint8_t* start = image.data() + (flip ? (height - 1 - first) : first) * stride;
            ConvertRows(
                false, frame.data() + first * width * 2, width, rows, start,
                flip ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride));
            for (std::int32_t r = 0; r < height; ++r) {
                const std::int32_t imageRow = flip ? height - 1 - r : r;
                const std::uint8_t* row = image.data() + imageRow * stride;
                const bool converted = r >= first && r < first + rows;
                // Rows outside the converted range must still be 0xAA throughout, padding
                // included.
                std::vector<std::uint8_t> want(stride, 0xAA);
                if (converted) {
                    ConvertPixels(false, frame.data() + r * width * 2, want.data(), width);
                    std::fill(want.begin() + width * 3, want.end(), 0);
                }
                ASSERT_EQ(std::vector<std::uint8_t>(row, row + stride), want)
                    << "width " << width << " row " << r << " flip " << flip;
            }
        }
    }
}

}  // namespace
