/*
 * Checks that a PictureBuffer copies a picture into padded rows and turns it clockwise, by
 * comparing single pixels with the source's colour pattern.
 */
#include <string>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "viewer/PictureBuffer.h"

namespace {

using viewertest::TestPicture;

// Rows lie bottom-up in memory and a pixel's bytes are blue, green, red. With height 3, top 0 is
// therefore the row at bits + 2 * stride.
QRgb PixelOf(const PictureRef& picture, int x, int top) {
    const std::uint8_t* p =
        picture.bits + static_cast<std::size_t>(picture.height - 1 - top) * picture.stride + x * 3;
    return qRgb(p[2], p[1], p[0]);
}

TEST(PictureBuffer, CopiesAndPadsRowsToFourBytes) {
    const TestPicture source(5, 3);
    PictureBuffer buffer;
    ASSERT_TRUE(buffer.CopyFrom(source.Ref()));
    const PictureRef copy = buffer.Ref();
    // Five pixels of three bytes take 15 bytes, padded to 16.
    EXPECT_EQ(copy.stride, 16u);
    for (int top = 0; top < 3; ++top) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(PixelOf(copy, x, top), TestPicture::ColourAt(x, top));
        }
    }
    // A refused copy also drops the picture held before.
    EXPECT_FALSE(buffer.CopyFrom(PictureRef{}));
    EXPECT_FALSE(buffer.IsValid());
}

struct TurnCase {
    int degrees;
    int width;
    int height;
    // Where the source's top-left pixel lands.
    int x;
    int top;
};

class PictureTurnTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(PictureTurnTest, TurnsClockwise) {
    const TestPicture source(240, 320);
    PictureBuffer received;
    PictureBuffer display;
    ASSERT_TRUE(received.CopyFrom(source.Ref()));
    ASSERT_TRUE(received.RotatedInto(GetParam().degrees, display));
    EXPECT_EQ(display.GetWidth(), GetParam().width);
    EXPECT_EQ(display.GetHeight(), GetParam().height);
    EXPECT_EQ(PixelOf(display.Ref(), GetParam().x, GetParam().top), TestPicture::ColourAt(0, 0));
}

// The source's top-left pixel moves to (319, 0) at 90 degrees and to (0, 239) at 270. 45 is no
// quarter turn and gives the same size and corner as 0.
INSTANTIATE_TEST_SUITE_P(Viewer, PictureTurnTest,
                         ::testing::Values(TurnCase{0, 240, 320, 0, 0},
                                           TurnCase{90, 320, 240, 319, 0},  // top-right
                                           TurnCase{180, 240, 320, 239, 319},
                                           TurnCase{270, 320, 240, 0, 239},
                                           TurnCase{45, 240, 320, 0, 0}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                             // gtest requires unique names, so a degree value may appear just once
                             // in the list.
                             return "Degrees" + std::to_string(info.param.degrees);
                         });

TEST(PictureBuffer, QuarterTurnMapsEveryPixel) {
    // Unequal odd sides need padding both ways: rows of 21 bytes become 24 and, once turned, 15
    // become 16.
    const TestPicture source(7, 5);
    PictureBuffer received;
    PictureBuffer display;
    ASSERT_TRUE(received.CopyFrom(source.Ref()));
    ASSERT_TRUE(received.RotatedInto(90, display));
    for (int top = 0; top < 5; ++top) {
        for (int x = 0; x < 7; ++x) {
            // Clockwise: (x, top) goes to (height - 1 - top, x).
            EXPECT_EQ(PixelOf(display.Ref(), 4 - top, x), TestPicture::ColourAt(x, top));
        }
    }
}

}  // namespace
