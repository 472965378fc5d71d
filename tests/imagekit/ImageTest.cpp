/*
 * Tests the in-memory bitmap itself: creation and its limits, copying and moving, turns and flips,
 * changes of depth, and the resolution fields. Most tests keep an untouched source, change a copy
 * and compare the two pixel by pixel or as whole blocks of memory. At() counts rows from the top
 * of the picture, whereas SetPixelColour and GetPixelIndex count stored rows from the bottom, and
 * the expected coordinates depend on which is used. ExpectWellFormed adds what pixel comparisons
 * miss: size fields that agree with the image and zeroed row padding.
 */
#include "platform/imagekit/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "TestImages.h"

namespace {

using imagekit::Image;
using imagekit::RgbQuad;
using testimages::At;

std::uint32_t Le32(const std::uint8_t* p) {
    // The top byte is widened first because a shift by 24 of a promoted int would reach the sign
    // bit for values from 128 on.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Image Sample(int width, int height, int bpp) {
    return bpp == 24 ? testimages::Distinct24(width, height)
                     : testimages::Indexed(width, height, bpp);
}

// Every byte of each row past the pixels is zero, and the header matches.
void ExpectWellFormed(const Image& image) {
    // An ASSERT here leaves only this helper; the calling test is marked failed but goes on.
    ASSERT_TRUE(image.IsValid());
    const std::uint8_t* dib = image.GetDIB();
    EXPECT_EQ(Le32(dib + 4), static_cast<std::uint32_t>(image.GetWidth()));
    EXPECT_EQ(Le32(dib + 8), static_cast<std::uint32_t>(image.GetHeight()));
    EXPECT_EQ(Le32(dib + 20), image.GetEffWidth() * image.GetHeight());
    EXPECT_EQ(image.GetDIBSize(),
              40 + 4 * image.GetPaletteSize() + image.GetEffWidth() * image.GetHeight());
    // Rounds the pixel bits up to whole bytes: 13 pixels at 4 bits are 52 bits, so 7 bytes are
    // used and the 8th byte of the row must be zero.
    const std::size_t used = (static_cast<std::size_t>(image.GetWidth()) * image.GetBpp() + 7) / 8;
    for (int s = 0; s < image.GetHeight(); ++s) {
        const std::uint8_t* row = image.GetBits() + s * image.GetEffWidth();
        for (std::size_t i = used; i < image.GetEffWidth(); ++i) {
            ASSERT_EQ(row[i], 0) << "row " << s << " byte " << i;
        }
    }
}

TEST(Image, CreateGivesAZeroedPackedBitmapWithTheDefaultHeader) {
    Image image;
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetDIB(), nullptr);
    EXPECT_EQ(image.GetBits(), nullptr);
    std::uint8_t* bits = image.Create(5, 3, 24);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits, image.GetBits());
    EXPECT_EQ(image.GetEffWidth(), 16u);
    const std::uint8_t* dib = image.GetDIB();
    // Rows of 15 bytes are padded to 16, so the image size field is 16 * 3 = 48. The resolution
    // fields hold 0x0EC4 = 3780 pixels per metre, which is 96 dpi.
    const std::uint8_t expected[40] = {40,   0,    0, 0, 5, 0, 0,  0, 3, 0, 0,    0,    1, 0,
                                       24,   0,    0, 0, 0, 0, 48, 0, 0, 0, 0xC4, 0x0E, 0, 0,
                                       0xC4, 0x0E, 0, 0, 0, 0, 0,  0, 0, 0, 0,    0};
    EXPECT_EQ(std::memcmp(dib, expected, 40), 0);
    for (std::size_t i = 40; i < image.GetDIBSize(); ++i) {
        ASSERT_EQ(dib[i], 0);
    }
    EXPECT_EQ(image.GetJpegQuality(), 90);
    EXPECT_EQ(image.GetXDpi(), 96);
    EXPECT_EQ(image.GetYDpi(), 96);
    EXPECT_EQ(image.GetFrameDelay(), 0);
    EXPECT_EQ(image.GetTransparentIndex(), -1);
    image.Destroy();
    EXPECT_FALSE(image.IsValid());
}

TEST(Image, CreateRefusesBadAndOversizedArguments) {
    // 16384 x 16384 at 1 bit would need only 32 MiB but is still refused, so the budget counts
    // pixels and not bytes. 16384 x 4097 is one row over it.
    const std::tuple<int, int, int> cases[] = {{0, 10, 24},   {10, 0, 24},      {-1, 10, 24},
                                               {10, 10, 16},  {10, 10, 32},     {16385, 1, 24},
                                               {1, 16385, 8}, {16384, 4097, 8}, {16384, 16384, 1}};
    for (const auto& [w, h, bpp] : cases) {
        Image image;
        // Starts from a valid image to show that a refused Create also drops the old bitmap.
        image.Create(2, 2, 24);
        EXPECT_EQ(image.Create(w, h, bpp), nullptr) << w << "x" << h << "x" << bpp;
        EXPECT_FALSE(image.IsValid());
        EXPECT_FALSE(image.GetLastError().empty());
    }
    Image largest;
    EXPECT_NE(largest.Create(16384, 4096, 1), nullptr) << "the pixel budget itself is allowed";
}

TEST(Image, CopyIsExactIncludingSettings) {
    Image source = testimages::Indexed(7, 5, 4);
    source.SetFrameDelay(200);
    source.SetJpegQuality(75);
    source.SetTransparentIndex(3);
    source.SetXDpi(72);
    Image copy;
    // The target starts with another size and depth, so Copy has to replace its bitmap and not
    // merely fill it.
    copy.Create(1, 1, 24);
    ASSERT_TRUE(copy.Copy(source));
    ASSERT_EQ(copy.GetDIBSize(), source.GetDIBSize());
    EXPECT_EQ(std::memcmp(copy.GetDIB(), source.GetDIB(), source.GetDIBSize()), 0);
    // The copy must own separate memory, or a change to one image would appear in the other.
    EXPECT_NE(copy.GetDIB(), source.GetDIB());
    EXPECT_EQ(copy.GetFrameDelay(), 200);
    EXPECT_EQ(copy.GetJpegQuality(), 75);
    EXPECT_EQ(copy.GetTransparentIndex(), 3);
    EXPECT_EQ(copy.GetXDpi(), 72);

    Image constructed(source);
    EXPECT_EQ(std::memcmp(constructed.GetDIB(), source.GetDIB(), source.GetDIBSize()), 0);
    Image moved(std::move(constructed));
    EXPECT_TRUE(moved.IsValid());
    // A moved-from image must be empty, with a size of 0, and not keep a share in the bitmap it
    // gave away.
    EXPECT_FALSE(constructed.IsValid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(constructed.GetDIBSize(), 0u);

    Image empty;
    // Copying an empty image counts as success and clears the target.
    ASSERT_TRUE(copy.Copy(empty));
    EXPECT_FALSE(copy.IsValid());
}

TEST(Image, CopyToHandleIsTheWholePackedBitmap) {
    Image image = testimages::Distinct24(3, 2);
    const std::vector<std::uint8_t> block = image.CopyToHandle();
    ASSERT_EQ(block.size(), image.GetDIBSize());
    EXPECT_EQ(std::memcmp(block.data(), image.GetDIB(), block.size()), 0);
    EXPECT_TRUE(Image().CopyToHandle().empty());
}

// Width, height, bits per pixel: odd sizes, tile edges, single rows and
// columns.
using Geometry = std::tuple<int, int, int>;

// Runs each turn and flip test on all the geometries listed below.
class TurnTest : public ::testing::TestWithParam<Geometry> {};

TEST_P(TurnTest, RotateRightTurnsClockwiseAsSeen) {
    const auto [w, h, bpp] = GetParam();
    const Image source = Sample(w, h, bpp);
    Image turned = source;
    ASSERT_TRUE(turned.RotateRight());
    ASSERT_EQ(turned.GetWidth(), h);
    ASSERT_EQ(turned.GetHeight(), w);
    ExpectWellFormed(turned);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A clockwise turn sends (x, y) to (h - 1 - y, x). In a 3 x 2 picture the top-left (0,
            // 0) goes to (1, 0) and the bottom-right (2, 1) to (0, 2).
            ASSERT_EQ(At(turned, h - 1 - y, x), At(source, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(At(turned, h - 1, 0), At(source, 0, 0)) << "top-left ends at top-right";
}

TEST_P(TurnTest, RotateLeftTurnsCounterClockwiseAsSeen) {
    const auto [w, h, bpp] = GetParam();
    const Image source = Sample(w, h, bpp);
    Image turned = source;
    ASSERT_TRUE(turned.RotateLeft());
    ASSERT_EQ(turned.GetWidth(), h);
    ASSERT_EQ(turned.GetHeight(), w);
    ExpectWellFormed(turned);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The opposite turn sends (x, y) to (y, w - 1 - x), so in a 3 x 2 picture (0, 0) goes
            // to (0, 2) and (2, 1) to (1, 0).
            ASSERT_EQ(At(turned, y, w - 1 - x), At(source, x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(At(turned, 0, w - 1), At(source, 0, 0)) << "top-left ends at bottom-left";
}

TEST_P(TurnTest, Rotate180AndFlip) {
    const auto [w, h, bpp] = GetParam();
    const Image source = Sample(w, h, bpp);
    Image half = source;
    Image flipped = source;
    ASSERT_TRUE(half.Rotate180());
    ASSERT_TRUE(flipped.Flip());
    ExpectWellFormed(half);
    ExpectWellFormed(flipped);
    ASSERT_EQ(half.GetWidth(), w);
    ASSERT_EQ(flipped.GetHeight(), h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A half turn reverses both coordinates, while Flip reverses only the rows and keeps
            // each pixel in its column.
            ASSERT_EQ(At(half, w - 1 - x, h - 1 - y), At(source, x, y)) << x << "," << y;
            ASSERT_EQ(At(flipped, x, h - 1 - y), At(source, x, y)) << x << "," << y;
        }
    }
}

TEST_P(TurnTest, FourQuarterTurnsAndTwoFlipsRestoreTheImage) {
    const auto [w, h, bpp] = GetParam();
    const Image source = Sample(w, h, bpp);
    Image image = source;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(image.RotateRight());
    }
    // Comparing the whole packed bitmap also covers the header, the colour table and the padding,
    // which must all return to their first state.
    ASSERT_EQ(std::memcmp(image.GetDIB(), source.GetDIB(), source.GetDIBSize()), 0);
    ASSERT_TRUE(image.RotateLeft());
    ASSERT_TRUE(image.RotateRight());
    ASSERT_TRUE(image.Flip());
    ASSERT_TRUE(image.Flip());
    EXPECT_EQ(std::memcmp(image.GetDIB(), source.GetDIB(), source.GetDIBSize()), 0);
}

// Width and height differ in all but the 1 x 1 case, so a mix-up of the two shows. Padding changes
// with the turn as well: 33 one-bit pixels use 5 bytes of 8, while the turned rows of 17 use 3 of
// 4.
INSTANTIATE_TEST_SUITE_P(Geometries, TurnTest,
                         ::testing::Values(Geometry{3, 2, 24}, Geometry{67, 45, 24},
                                           Geometry{1, 70, 24}, Geometry{70, 1, 24},
                                           Geometry{5, 3, 8}, Geometry{130, 67, 8},
                                           Geometry{5, 3, 4}, Geometry{13, 9, 4},
                                           Geometry{11, 3, 1}, Geometry{33, 17, 1},
                                           Geometry{1, 1, 24}));

TEST(Image, OperationsOnAnEmptyImageFail) {
    Image image;
    EXPECT_FALSE(image.Flip());
    EXPECT_FALSE(image.RotateRight());
    EXPECT_FALSE(image.RotateLeft());
    EXPECT_FALSE(image.Rotate180());
    EXPECT_FALSE(image.IncreaseBpp(24));
    EXPECT_FALSE(image.DecreaseBpp(8, true, nullptr, 256));
    EXPECT_FALSE(image.Encode(stdout, imagekit::kTypeBmp));
}

TEST(Image, IncreaseBppLooksTheIndexesUp) {
    for (int bpp : {1, 4, 8}) {
        const Image source = testimages::Indexed(9, 4, bpp);
        Image raised = source;
        // A 24-bit bitmap has no table, so the colours must be in the pixels themselves and the
        // palette size drops to 0.
        ASSERT_TRUE(raised.IncreaseBpp(24)) << bpp;
        EXPECT_EQ(raised.GetBpp(), 24);
        EXPECT_EQ(raised.GetPaletteSize(), 0);
        ExpectWellFormed(raised);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 9; ++x) {
                ASSERT_EQ(At(raised, x, y), At(source, x, y));
            }
        }
    }
    Image image = testimages::Distinct24(4, 4);
    const Image before = image;
    // Asking for the depth the image already has succeeds and changes nothing, but asking this
    // method for a lower depth fails.
    EXPECT_TRUE(image.IncreaseBpp(24));
    EXPECT_EQ(std::memcmp(image.GetDIB(), before.GetDIB(), before.GetDIBSize()), 0);
    EXPECT_FALSE(image.IncreaseBpp(8));
}

TEST(Image, DecreaseBppKeepsColoursTheTableHoldsExactly) {
    const Image source = testimages::Indexed(16, 16, 8);
    Image image = source;
    ASSERT_TRUE(image.IncreaseBpp(24));
    // Error diffusion is on, but an exact match leaves no error to pass along, so the original
    // indexes must come back.
    ASSERT_TRUE(image.DecreaseBpp(8, true, source.GetPalette(), 256));
    EXPECT_EQ(image.GetBpp(), 8);
    ASSERT_EQ(image.GetDIBSize(), source.GetDIBSize());
    EXPECT_EQ(std::memcmp(image.GetDIB(), source.GetDIB(), source.GetDIBSize()), 0);
}

TEST(Image, DecreaseBppTakesTheNearestEntryAndTheLowerIndexOnATie) {
    RgbQuad table[256] = {};
    for (auto& entry : table) {
        // The filler is far from the dark reds, so only the four entries set below compete for
        // them. The last pixel is nearest to the filler and must get its lowest index, 0.
        entry = RgbQuad{200, 200, 200, 0};
    }
    table[3] = RgbQuad{0, 0, 100, 0};  // red 100
    table[5] = RgbQuad{0, 0, 120, 0};  // red 120
    table[7] = RgbQuad{0, 0, 100, 0};  // red 100 again
    table[9] = RgbQuad{0, 0, 121, 0};  // red 121
    Image image;
    image.Create(4, 1, 24);
    // Red 110 is 10 away from both 100 and 120, so the lower index wins.
    image.SetPixelColour(0, 0, RgbQuad{0, 0, 110, 0});  // 3 and 5 tie
    image.SetPixelColour(1, 0, RgbQuad{0, 0, 100, 0});  // 3 and 7 match
    image.SetPixelColour(2, 0, RgbQuad{0, 0, 121, 0});  // exact 9
    image.SetPixelColour(3, 0, RgbQuad{190, 190, 190, 0});
    ASSERT_TRUE(image.DecreaseBpp(8, false, table, 256));
    EXPECT_EQ(image.GetPixelIndex(0, 0), 3);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 3);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 9);
    EXPECT_EQ(image.GetPixelIndex(3, 0), 0);
    // Only the important colours are considered.
    Image few;
    few.Create(1, 1, 24);
    few.SetPixelColour(0, 0, RgbQuad{0, 0, 121, 0});
    // With a count of 6 only entries 0 to 5 are searched, so red 121 gets entry 5 (120) although
    // entry 9 would match exactly.
    ASSERT_TRUE(few.DecreaseBpp(8, false, table, 6));
    EXPECT_EQ(few.GetPixelIndex(0, 0), 5);
}

// Grey values of a 4 x 3 picture, bottom stored row first, reduced onto
// black and white with error diffusion. The expected indexes were worked out
// by hand with 7/16 to the right and 2/16, 4/16, 1/16 to the next stored row
// (shares cut toward zero), each value held within 0..255: the first pixel
// (200) maps to white and passes -24 to its right and -13 and -3 upwards; the
// second (104) maps to black and lifts the values above it and above-right
// past 255, where they are held. The weights 3/16 and 5/16 give another top row.
TEST(Image, DecreaseBppDiffusesTheErrorOntoTheNextPixelAndTheNextStoredRow) {
    const int grey[3][4] = {{200, 128, 200, 20}, {128, 250, 250, 128}, {170, 128, 128, 250}};
    RgbQuad table[256] = {};
    // Entry 0 is black from the zero initialiser, and the count of 2 passed below keeps the other
    // black entries out of the search.
    table[1] = RgbQuad{255, 255, 255, 0};
    Image image;
    image.Create(4, 3, 24);
    for (int s = 0; s < 3; ++s) {
        for (int x = 0; x < 4; ++x) {
            const auto v = static_cast<std::uint8_t>(grey[s][x]);
            image.SetPixelColour(x, s, RgbQuad{v, v, v, 0});
        }
    }
    ASSERT_TRUE(image.DecreaseBpp(8, true, table, 2));
    // The rest of the first row: 104 passes 45 on, so 200 becomes 245 and maps to white; its error
    // of -10 passes -4, so 20 becomes 16 and maps to black. The first pixel of the next row
    // receives -13 and +13, stays at 128, and maps to white because 255 is 127 away and 0 is 128
    // away.
    const int expected[3][4] = {{1, 0, 1, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}};
    for (int s = 0; s < 3; ++s) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(image.GetPixelIndex(x, s), expected[s][x])
                << "stored row " << s << " x " << x;
        }
    }
}

TEST(Image, DecreaseBppWithoutATableUsesTheStandardTable) {
    for (int bpp : {1, 4, 8}) {
        Image image = testimages::PhotoLike(20, 10, 1);
        // A null table with a count of 0 selects the built-in table for the depth, which has 2, 16
        // or 256 entries.
        ASSERT_TRUE(image.DecreaseBpp(bpp, true, nullptr, 0)) << bpp;
        EXPECT_EQ(image.GetBpp(), bpp);
        EXPECT_EQ(image.GetPaletteSize(), 1 << bpp);
        ExpectWellFormed(image);
    }
    Image image = testimages::Distinct24(2, 2);
    // 24 bits is no reduction, so the call fails and the image keeps its depth.
    EXPECT_FALSE(image.DecreaseBpp(24, true, nullptr, 0));
    EXPECT_EQ(image.GetBpp(), 24);
}

TEST(Image, DpiGoesIntoTheHeader) {
    Image image;
    image.Create(2, 2, 24);
    image.SetXDpi(300);
    image.SetYDpi(72);
    // The header holds pixels per metre, rounded to the nearest: 300 / 0.0254 = 11811.02 gives
    // 11811, and 72 / 0.0254 = 2834.6 gives 2835.
    EXPECT_EQ(Le32(image.GetDIB() + 24), 11811u);
    EXPECT_EQ(Le32(image.GetDIB() + 28), 2835u);
}

}  // namespace
