#include "viewer/imaging/OctreeQuantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "TestImages.h"

namespace {

using imagekit::Image;
using imagekit::RgbQuad;

std::vector<RgbQuad> Palette(const COctreeQuantizer& tree) {
    std::vector<RgbQuad> table(256, RgbQuad{1, 2, 3, 4});
    tree.FillPalette(table.data());
    table.resize(tree.GetLeafCount());
    return table;
}

std::vector<RgbQuad> Quantize(const Image& image, std::uint32_t colours = 256,
                              std::uint32_t bits = 7) {
    COctreeQuantizer tree(colours, bits);
    EXPECT_TRUE(tree.BuildTree(image.GetDIB(), image.GetDIBSize()));
    return Palette(tree);
}

RgbQuad Rgb(int r, int g, int b) {
    return RgbQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                   static_cast<std::uint8_t>(r), 0};
}

// Position of a colour in tree order: the child indexes from the top level
// down (red bit, green bit, blue bit at each level) read as one number.
std::uint32_t TreeOrder(const RgbQuad& c, int levels = 7) {
    std::uint32_t key = 0;
    for (int level = 0; level < levels; ++level) {
        const int shift = 7 - level;
        key = key << 3 | ((c.red >> shift) & 1) << 2 | ((c.green >> shift) & 1) << 1 |
              ((c.blue >> shift) & 1);
    }
    return key;
}

TEST(OctreeQuantizer, OneColourGivesOneExactEntry) {
    Image image;
    image.Create(9, 7, 24);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            image.SetPixelColour(x, y, Rgb(201, 17, 99));
        }
    }
    const std::vector<RgbQuad> table = Quantize(image);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0], Rgb(201, 17, 99)) << "the lowest bit survives";
}

TEST(OctreeQuantizer, LowestBitNeighboursShareALeafWithTheWeightedAverageRoundedDown) {
    Image image;
    image.Create(4, 1, 24);
    image.SetPixelColour(0, 0, Rgb(10, 20, 31));
    image.SetPixelColour(1, 0, Rgb(10, 20, 31));
    image.SetPixelColour(2, 0, Rgb(10, 21, 31));
    image.SetPixelColour(3, 0, Rgb(11, 20, 30));
    const std::vector<RgbQuad> table = Quantize(image);
    ASSERT_EQ(table.size(), 1u);
    // red 41/4, green 81/4, blue 123/4.
    EXPECT_EQ(table[0], Rgb(10, 20, 30));
}

TEST(OctreeQuantizer, EntriesComeInTreeOrder) {
    const RgbQuad colours[] = {Rgb(250, 0, 0), Rgb(0, 0, 250),     Rgb(0, 250, 0),
                               Rgb(8, 8, 8),   Rgb(128, 128, 128), Rgb(0, 0, 2)};
    Image image;
    image.Create(6, 1, 24);
    for (int x = 0; x < 6; ++x) {
        image.SetPixelColour(x, 0, colours[x]);
    }
    std::vector<RgbQuad> expected(std::begin(colours), std::end(colours));
    std::sort(expected.begin(), expected.end(),
              [](const RgbQuad& a, const RgbQuad& b) { return TreeOrder(a) < TreeOrder(b); });
    EXPECT_EQ(Quantize(image), expected);
}

// 150 groups of two colours: the colours of a group share their top 6 bits
// and differ in the 7th bit of blue (blue 0 and 2), so each group is one
// level-6 node with two leaves; 300 leaves in all, inserted group by group.
// When group 128's first colour makes leaf 257, group 128 (just created, one
// child) is folded first without gain, then group 127; group 128's second
// colour then joins its folded leaf. Each later group repeats this with the
// next older unfolded group, so groups 106 to 149 end folded (22 + 22) and
// groups 0 to 105 keep both leaves: 212 + 44 = 256 entries. No level-5 node
// folds while level-6 nodes remain.
TEST(OctreeQuantizer, ThreeHundredColoursFoldTheNewestDeepestNodesFirst) {
    const int groups = 150;
    Image image;
    image.Create(2 * groups, 1, 24);
    auto colour = [](int group, int second) {
        return Rgb((group & 63) << 2, (group >> 6) << 2, second ? 2 : 0);
    };
    for (int g = 0; g < groups; ++g) {
        image.SetPixelColour(2 * g, 0, colour(g, 0));
        image.SetPixelColour(2 * g + 1, 0, colour(g, 1));
    }
    struct Entry {
        std::uint32_t order;
        RgbQuad colour;
    };
    std::vector<Entry> expected;
    for (int g = 0; g < groups; ++g) {
        if (g >= 106) {
            expected.push_back({TreeOrder(colour(g, 0)), colour(g, 0)});
            expected.back().colour.blue = 1;  // (0 + 2) / 2
        } else {
            expected.push_back({TreeOrder(colour(g, 0)), colour(g, 0)});
            expected.push_back({TreeOrder(colour(g, 1)), colour(g, 1)});
        }
    }
    std::sort(expected.begin(), expected.end(),
              [](const Entry& a, const Entry& b) { return a.order < b.order; });
    const std::vector<RgbQuad> table = Quantize(image);
    ASSERT_EQ(table.size(), 256u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i], expected[i].colour) << "entry " << i;
    }
}

TEST(OctreeQuantizer, ManyColoursNeverExceedTheMaximum) {
    const Image photo = testimages::PhotoLike(120, 90, 7);
    EXPECT_LE(Quantize(photo).size(), 256u);
    const Image distinct = testimages::Distinct24(200, 150);
    EXPECT_LE(Quantize(distinct).size(), 256u);
    EXPECT_LE(Quantize(distinct, 20).size(), 20u);
    EXPECT_LE(Quantize(distinct, 3).size(), 16u) << "at least 16 colours are allowed";
    EXPECT_GT(Quantize(distinct, 3).size(), 3u);
    const COctreeQuantizer small(3, 12);
    EXPECT_EQ(small.GetMaxColours(), 16u);
    EXPECT_EQ(small.GetOutputColours(), 3u);
}

TEST(OctreeQuantizer, TableImagesAreReadThroughTheirTable) {
    for (int bpp : {1, 4}) {
        const Image image = testimages::Indexed(37, 5, bpp);
        const std::vector<RgbQuad> table = Quantize(image, 256, 8);
        const int entries = 1 << bpp;
        ASSERT_EQ(table.size(), static_cast<std::size_t>(entries)) << bpp;
        std::vector<RgbQuad> expected(image.GetPalette(), image.GetPalette() + entries);
        std::sort(expected.begin(), expected.end(), [](const RgbQuad& a, const RgbQuad& b) {
            return TreeOrder(a, 8) < TreeOrder(b, 8);
        });
        EXPECT_EQ(table, expected) << bpp;
    }
    // The fourth byte of a table entry counts as alpha.
    Image image;
    image.Create(2, 1, 8);
    const RgbQuad entries[2] = {RgbQuad{1, 2, 3, 40}, RgbQuad{1, 2, 3, 40}};
    image.SetPalette(entries, 2);
    image.SetPixelIndex(1, 0, 1);
    const std::vector<RgbQuad> table = Quantize(image);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].reserved, 40);
}

TEST(OctreeQuantizer, UnsupportedDepthLeavesTheTreeEmpty) {
    Image image = testimages::Distinct24(4, 4);
    std::vector<std::uint8_t> dib(image.GetDIB(), image.GetDIB() + image.GetDIBSize());
    dib[14] = 16;
    COctreeQuantizer tree(256, 7);
    EXPECT_FALSE(tree.BuildTree(dib.data(), dib.size()));
    EXPECT_EQ(tree.GetLeafCount(), 0u);
    RgbQuad table[2] = {RgbQuad{9, 9, 9, 9}, RgbQuad{9, 9, 9, 9}};
    tree.FillPalette(table);
    EXPECT_EQ(table[0], (RgbQuad{9, 9, 9, 9}));
    // A bitmap shorter than its header says is refused too.
    COctreeQuantizer shortTree(256, 7);
    EXPECT_FALSE(shortTree.BuildTree(image.GetDIB(), image.GetDIBSize() - 1));
    EXPECT_EQ(shortTree.GetLeafCount(), 0u);
}

}  // namespace
