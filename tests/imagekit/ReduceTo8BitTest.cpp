/*
 * Checks the reduction of images to 8 bits, mostly by writing the result as GIF, reading it back
 * and looking at the colours. An image with few enough colours must come back pixel for pixel,
 * while a photo-like one may change but must stay within 256 colours.
 */
#include "viewer/imaging/ReduceTo8Bit.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "TestImages.h"
#include "platform/imagekit/Image.h"

namespace {

using imagekit::Image;
using imagekit::kTypeGif;
using imagekit::RgbQuad;

// Leaves out the fourth byte and gives the colour an ordering, which std::set needs.
std::tuple<int, int, int> Key(const RgbQuad& c) {
    return {c.red, c.green, c.blue};
}

TEST(ReduceTo8Bit, FewColoursAreWrittenAsGifWithoutChange) {
    // 256 colours, no two alike in the top 7 bits of all three channels
    // (lowest bits random), each used a few times in random places.
    std::mt19937 random(5);
    std::vector<RgbQuad> colours;
    std::set<std::tuple<int, int, int>> tops;
    while (colours.size() < 256) {
        const RgbQuad c{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                        static_cast<std::uint8_t>(random()), 0};
        // Dropping the lowest bit makes 200 and 201 both 100, so a colour that differs from an
        // earlier one only in lowest bits is rejected and another is drawn.
        if (tops.insert({c.red >> 1, c.green >> 1, c.blue >> 1}).second) {
            colours.push_back(c);
        }
    }
    Image snapshot;
    snapshot.Create(48, 40, 24);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) {
            snapshot.SetPixelColour(x, y, colours[random() % colours.size()]);
        }
    }
    // The reduction works in place, so it gets a copy and the snapshot stays as the reference for
    // the comparison below.
    Image reduced = snapshot;
    ReduceTo8Bit(reduced);
    ASSERT_EQ(reduced.GetBpp(), 8);
    ASSERT_EQ(reduced.GetPaletteSize(), 256);
    Image back;
    ASSERT_TRUE(
        testimages::DecodeFromBytes(testimages::EncodeToBytes(reduced, kTypeGif), kTypeGif, back));
    ASSERT_EQ(back.GetWidth(), 48);
    ASSERT_EQ(back.GetHeight(), 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) {
            ASSERT_EQ(back.GetPixelColour(x, y), snapshot.GetPixelColour(x, y)) << x << "," << y;
        }
    }
}

TEST(ReduceTo8Bit, ASnapshotWrittenAsGifHasAtMost256Colours) {
    Image snapshot = testimages::PhotoLike(240, 320, 9);
    ReduceTo8Bit(snapshot);
    EXPECT_EQ(snapshot.GetBpp(), 8);
    Image back;
    ASSERT_TRUE(
        testimages::DecodeFromBytes(testimages::EncodeToBytes(snapshot, kTypeGif), kTypeGif, back));
    EXPECT_EQ(back.GetBpp(), 8);
    EXPECT_EQ(back.GetWidth(), 240);
    EXPECT_EQ(back.GetHeight(), 320);
    std::set<std::tuple<int, int, int>> seen;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            seen.insert(Key(back.GetPixelColour(x, y)));
        }
    }
    EXPECT_LE(seen.size(), 256u);
    // The lower bound catches a reduction that meets the limit by throwing nearly everything away.
    EXPECT_GT(seen.size(), 64u) << "a photo keeps many of its colours";
}

TEST(ReduceTo8Bit, TableImagesAndEmptyImages) {
    Image indexed = testimages::Indexed(21, 9, 4);
    const Image before = indexed;
    ReduceTo8Bit(indexed);
    ASSERT_EQ(indexed.GetBpp(), 8);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 21; ++x) {
            // Compares colours rather than indexes, so the reduction is free to arrange its table
            // differently.
            ASSERT_EQ(indexed.GetPixelColour(x, y), before.GetPixelColour(x, y));
        }
    }
    // An image that was never created must pass through without becoming valid.
    Image empty;
    ReduceTo8Bit(empty);
    EXPECT_FALSE(empty.IsValid());
}

}  // namespace
