/*
 * Checks the conversion of screen pixels in several layouts to 16-bit 5-5-5 frames whose rows run
 * from bottom to top. One-row cases encode a pixel value in a format's own byte order and compare
 * what comes back; two-dimensional tests then cover row order, padding and updates over an
 * existing frame. A format consists of the bits per pixel, one mask per colour and a big-endian
 * flag, and a last table checks which formats are accepted.
 */
#include "platform/device/Rgb555Conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr ScreenPixelFormat kRgb565{16, 0xF800, 0x07E0, 0x001F, false};
constexpr ScreenPixelFormat kRgb555{16, 0x7C00, 0x03E0, 0x001F, false};
constexpr ScreenPixelFormat kXrgb8888{32, 0xFF0000, 0x00FF00, 0x0000FF, false};
constexpr ScreenPixelFormat kXbgr8888{32, 0x0000FF, 0x00FF00, 0xFF0000, false};
constexpr ScreenPixelFormat kRgb888Packed{24, 0xFF0000, 0x00FF00, 0x0000FF, false};
constexpr ScreenPixelFormat kRgb565Big{16, 0xF800, 0x07E0, 0x001F, true};
constexpr ScreenPixelFormat kXrgb2101010{32, 0x3FF00000, 0x000FFC00, 0x000003FF, false};
// Channels of 4 bits are narrower than the 5 wanted, so they shift up and the lowest bit stays 0:
// a full red 0xF becomes 0x1E, which gives 0x7800.
constexpr ScreenPixelFormat kRgb444{16, 0x0F00, 0x00F0, 0x000F, false};

struct PixelCase {
    const char* name;
    ScreenPixelFormat format;
    std::uint32_t pixel;
    std::uint16_t expected;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.name;
}

class PixelConversionTest : public ::testing::TestWithParam<PixelCase> {};

// Writes one pixel value in the format's size and byte order.
std::vector<std::uint8_t> Encode(const ScreenPixelFormat& f, std::uint32_t pixel) {
    const int bytes = f.bitsPerPixel / 8;
    std::vector<std::uint8_t> out(bytes);
    for (int i = 0; i < bytes; ++i) {
        // For packed 24-bit 0x123456 the shifts are 0, 8, 16 and the bytes 56 34 12; a big-endian
        // format runs the shifts the other way.
        const int shift = f.bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = static_cast<std::uint8_t>(pixel >> shift);
    }
    return out;
}

TEST_P(PixelConversionTest, KeepsTopFiveBitsOfEachChannel) {
    const PixelCase& c = GetParam();
    ASSERT_TRUE(IsConvertibleFormat(c.format));
    // A row of 9 pixels exercises the vectorised body and its remainder.
    const int width = 9;
    std::vector<std::uint8_t> src;
    for (int i = 0; i < width; ++i) {
        const std::vector<std::uint8_t> p = Encode(c.format, c.pixel);
        src.insert(src.end(), p.begin(), p.end());
    }
    // The two extra bytes behind the row are a guard: a vectorised write that runs past the last
    // pixel would overwrite 0xAB.
    std::vector<std::uint8_t> dest(width * 2 + 2, 0xAB);
    ConvertTo555BottomUp(c.format, src.data(), src.size(), width, 1, dest.data());
    for (int i = 0; i < width; ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(dest[2 * i] | (dest[2 * i + 1] << 8));
        EXPECT_EQ(v, c.expected) << "pixel " << i;
    }
    EXPECT_EQ(dest[width * 2], 0xAB);
    EXPECT_EQ(dest[width * 2 + 1], 0xAB);
}

// 565_mixed, traced: 0x1234 splits into red 2, green 17 and blue 20; green loses its lowest bit
// and becomes 8, so the result is 2 << 10 | 8 << 5 | 20 = 0x0914. In packed888_mixed each byte
// drops three bits, turning 0x12, 0x34, 0x56 into 2, 6, 10 and the pixel into 0x08CA.
INSTANTIATE_TEST_SUITE_P(
    Formats, PixelConversionTest,
    ::testing::Values(PixelCase{"565_red", kRgb565, 0xF800, 0x7C00},
                      PixelCase{"565_green", kRgb565, 0x07E0, 0x03E0},
                      PixelCase{"565_lowest_green_bit_dropped", kRgb565, 0x0020, 0x0000},
                      PixelCase{"565_blue", kRgb565, 0x001F, 0x001F},
                      PixelCase{"565_white", kRgb565, 0xFFFF, 0x7FFF},
                      PixelCase{"565_mixed", kRgb565, 0x1234, 0x0914},
                      PixelCase{"555_bit15_cleared", kRgb555, 0xFFFF, 0x7FFF},
                      PixelCase{"555_kept", kRgb555, 0x1234, 0x1234},
                      PixelCase{"8888_red", kXrgb8888, 0x00FF0000, 0x7C00},
                      PixelCase{"8888_green", kXrgb8888, 0x0000FF00, 0x03E0},
                      PixelCase{"8888_blue", kXrgb8888, 0x000000FF, 0x001F},
                      PixelCase{"8888_low_bits_dropped", kXrgb8888, 0x00070707, 0x0000},
                      PixelCase{"8888_top_byte_ignored", kXrgb8888, 0xFFFFFFFF, 0x7FFF},
                      PixelCase{"8888_grey", kXrgb8888, 0x00808080, 0x4210},
                      PixelCase{"bgr8888_red", kXbgr8888, 0x000000FF, 0x7C00},
                      PixelCase{"packed888_green", kRgb888Packed, 0x00FF00, 0x03E0},
                      PixelCase{"packed888_mixed", kRgb888Packed, 0x123456, 0x08CA},
                      PixelCase{"565_big_endian_red", kRgb565Big, 0xF800, 0x7C00},
                      PixelCase{"2101010_white", kXrgb2101010, 0x3FFFFFFF, 0x7FFF},
                      PixelCase{"2101010_green", kXrgb2101010, 0x000FFC00, 0x03E0},
                      PixelCase{"444_red_shifted_up", kRgb444, 0x0F00, 0x7800}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(PixelConversion, WritesBottomRowFirstAndSkipsRowPadding) {
    // 3 x 2 pixels of 5-6-5 in rows padded to 8 bytes; the padding holds
    // values that must not show up anywhere.
    const std::uint16_t top[] = {0x0001, 0x0002, 0x0003};
    // The pixel values stay below 0x20, inside the blue channel, which 5-6-5 and 5-5-5 place
    // alike; they pass through unchanged, so only their position can differ.
    const std::uint16_t bottom[] = {0x0004, 0x0005, 0x0006};
    std::uint8_t src[16];
    std::memset(src, 0xEE, sizeof src);
    std::memcpy(src, top, sizeof top);
    std::memcpy(src + 8, bottom, sizeof bottom);
    // Six pixels are written; the seventh is a guard and must keep 0xBEEF.
    std::uint16_t dest[7];
    for (auto& v : dest) {
        v = 0xBEEF;
    }
    ConvertTo555BottomUp(kRgb565, src, 8, 3, 2, reinterpret_cast<std::uint8_t*>(dest));
    const std::uint16_t expected[] = {0x0004, 0x0005, 0x0006, 0x0001, 0x0002, 0x0003, 0xBEEF};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dest[i], expected[i]) << i;
    }
}

// Converting over a previous frame gives the same bytes as converting afresh
// and tells whether they changed.
TEST(PixelConversion, UpdateReportsChangesAndMatchesAFreshConversion) {
    const ScreenPixelFormat formats[] = {kRgb565, kXrgb8888, kRgb888Packed, kXrgb2101010};
    const int width = 37;  // not a multiple of any vector width
    const int height = 5;
    for (const ScreenPixelFormat& format : formats) {
        SCOPED_TRACE(::testing::Message()
                     << format.bitsPerPixel << " bits, red " << std::hex << format.redMask);
        // The 4 added bytes pad each row, so stride and pixel width differ: 37 pixels of 16 bits
        // take 74 bytes in a stride of 78.
        const std::size_t stride = width * format.bitsPerPixel / 8 + 4;
        std::vector<std::uint8_t> src(stride * height);
        for (std::size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<std::uint8_t>(i * 131 + 7);
        }
        std::vector<std::uint8_t> fresh(width * height * 2);
        ConvertTo555BottomUp(format, src.data(), stride, width, height, fresh.data());

        std::vector<std::uint8_t> frame(fresh.size(), 0);
        // Starting from an all-zero frame, each row differs somewhere, so the whole range 0 to 5
        // is reported. The span is half open and counts frame rows, not source rows.
        Span rows = UpdateTo555BottomUp(format, src.data(), stride, width, height, frame.data());
        EXPECT_EQ(rows.first, 0);
        EXPECT_EQ(rows.end, height);
        EXPECT_EQ(frame, fresh);
        EXPECT_TRUE(
            UpdateTo555BottomUp(format, src.data(), stride, width, height, frame.data()).Empty());
        EXPECT_EQ(frame, fresh);

        // One changed pixel in the middle of the top source row, which is the
        // last row of the frame.
        src[width / 2 * format.bitsPerPixel / 8] ^= 0x80;
        ConvertTo555BottomUp(format, src.data(), stride, width, height, fresh.data());
        rows = UpdateTo555BottomUp(format, src.data(), stride, width, height, frame.data());
        EXPECT_EQ(rows.first, height - 1);
        EXPECT_EQ(rows.end, height);
        EXPECT_EQ(frame, fresh);
    }
}

struct FormatCase {
    ScreenPixelFormat format;
    bool convertible;
};

TEST(PixelConversion, AcceptsOnlyTrueColourLayoutsItCanRead) {
    // The overlapping case shares bit 0x0800 between red and green, and 0x07C1 has bit 0 cut off
    // from the rest. The last row shows that the masks may start above bit 0 as long as they fit
    // the pixel.
    const FormatCase cases[] = {
        {kRgb565, true},
        {kXrgb8888, true},
        {kRgb888Packed, true},
        {{8, 0xE0, 0x1C, 0x03, false}, false},          // 8 bits per pixel
        {{16, 0xF800, 0x07E0, 0x0000, false}, false},   // empty mask
        {{16, 0xF800, 0x07C1, 0x001E, false}, false},   // non-contiguous mask
        {{16, 0xF800, 0x0FE0, 0x001F, false}, false},   // overlapping masks
        {{16, 0xF0000, 0x07E0, 0x001F, false}, false},  // mask beyond the pixel
        {{32, 0xFF000000, 0xFF0000, 0xFF00, false}, true},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(IsConvertibleFormat(c.format), c.convertible)
            << c.format.bitsPerPixel << " " << std::hex << c.format.redMask << " "
            << c.format.greenMask << " " << c.format.blueMask;
    }
}

}  // namespace
