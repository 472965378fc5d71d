/*
 * Checks the kit's BMP writer and reader on byte buffers: an image is encoded, then the bytes are
 * compared with hand-written headers or decoded into a second Image. Most reading tests patch
 * header fields at fixed offsets in a valid encoded file, or cut it short, so they depend on a
 * 14-byte file header followed directly by the packed bitmap. The allocation probe keeps one
 * shared maximum, so tests that bound memory reset it just before the decode they measure. The
 * first test shows that the probe sees image buffers; without that the bounds would prove nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "TestImages.h"
#include "platform/imagekit/Image.h"
#include "tests/support/AllocationProbe.h"

using test_support::LargestAllocation;
using test_support::ResetLargestAllocation;
namespace {

using imagekit::Image;
using imagekit::kTypeBmp;
using testimages::Bytes;
using testimages::DecodeFromBytes;
using testimages::EncodeToBytes;

// Writes v low byte first, as BMP header fields are stored. The caller must leave four bytes from
// `at` on, since nothing checks the range.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

TEST(AllocationProbe, SeesTheKitsAllocations) {
    ResetLargestAllocation();
    Image image;
    ASSERT_NE(image.Create(1000, 1000, 24), nullptr);
    // A row of 1000 pixels takes 3000 bytes, already a multiple of 4, so the pixels alone need
    // 3,000,000 bytes.
    EXPECT_GE(LargestAllocation(), 3000000u);
}

TEST(Bmp, WritesTheFileHeaderAndThePackedBitmap24) {
    Image image = testimages::Distinct24(3, 2);
    const Bytes file = EncodeToBytes(image, kTypeBmp);
    const std::uint8_t expected[54] = {
        'B', 'M', 78, 0, 0,    0,    0, 0, 0,    0,    54, 0, 0, 0,  // file header
        40,  0,   0,  0, 3,    0,    0, 0, 2,    0,    0,  0,        // size, width, height
        1,   0,   24, 0, 0,    0,    0, 0,                           // planes, bpp, none
        24,  0,   0,  0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0,  0,        // 3780 px/m
        0,   0,   0,  0, 0,    0,    0, 0};
    // Three pixels take 9 bytes, padded to 12; two rows make 24, plus 54 bytes of headers gives
    // 78.
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(std::memcmp(file.data(), expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(file.data() + 14, image.GetDIB(), image.GetDIBSize()), 0);
    // The bottom row comes first: its left pixel is the picture's (0, 1).
    const imagekit::RgbQuad bottomLeft = testimages::At(image, 0, 1);
    EXPECT_EQ(file[54], bottomLeft.blue);
    EXPECT_EQ(file[55], bottomLeft.green);
    EXPECT_EQ(file[56], bottomLeft.red);
    // The first row starts at 54 and its 9 pixel bytes end at 62, so 63 is the first padding byte.
    EXPECT_EQ(file[63], 0) << "row padding";
}

TEST(Bmp, WritesTheColourTableOfAnEightBitImage) {
    Image image = testimages::Indexed(5, 3, 8);
    const Bytes file = EncodeToBytes(image, kTypeBmp);
    ASSERT_EQ(file.size(), 14u + 40 + 1024 + 8 * 3);
    // The size is 1102 (0x044E) and the pixels start at 14 + 40 + 1024 = 1078 (0x0436), both low
    // byte first.
    const std::uint8_t fileHeader[14] = {'B', 'M', 0x4E, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0};
    EXPECT_EQ(std::memcmp(file.data(), fileHeader, 14), 0);
    EXPECT_EQ(file[14 + 14], 8);
    EXPECT_EQ(file[14 + 32], 0x00);
    EXPECT_EQ(file[14 + 33], 0x01) << "256 table entries in use";
}

class BmpRoundTrip : public ::testing::TestWithParam<int> {};

// At width 13 each tested depth needs row padding: 2 of 4 bytes used at 1 bit, 7 of 8 at 4 bits,
// 13 of 16 at 8 bits and 39 of 40 at 24 bits. Only the horizontal resolution is changed, so
// swapped axes would show.
TEST_P(BmpRoundTrip, ReadsBackExactly) {
    const int bpp = GetParam();
    Image image = bpp == 24 ? testimages::Distinct24(13, 7) : testimages::Indexed(13, 7, bpp);
    image.SetXDpi(150);
    const Bytes file = EncodeToBytes(image, kTypeBmp);
    ASSERT_FALSE(file.empty());
    for (int type : {kTypeBmp, imagekit::kTypeNone}) {
        Image back;
        ASSERT_TRUE(DecodeFromBytes(file, type, back)) << back.GetLastError();
        EXPECT_EQ(back.GetBpp(), bpp);
        ASSERT_EQ(back.GetDIBSize(), image.GetDIBSize());
        EXPECT_EQ(std::memcmp(back.GetDIB(), image.GetDIB(), image.GetDIBSize()), 0);
        EXPECT_EQ(back.GetXDpi(), 150);
        EXPECT_EQ(back.GetYDpi(), 96);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpRoundTrip, ::testing::Values(1, 4, 8, 24));

TEST(Bmp, ReadsTopDownRows) {
    Image image = testimages::Distinct24(5, 4);
    const Bytes file = EncodeToBytes(image, kTypeBmp);
    Bytes topDown = file;
    // A negative height marks rows stored top first. The rows are reversed to match, so the
    // decoder has to turn them back to give the original bits.
    Put32(topDown, 22, static_cast<std::uint32_t>(-4));
    const std::size_t stride = image.GetEffWidth();
    for (int row = 0; row < 4; ++row) {
        std::memcpy(&topDown[54 + row * stride], &file[54 + (3 - row) * stride], stride);
    }
    Image back;
    ASSERT_TRUE(DecodeFromBytes(topDown, kTypeBmp, back)) << back.GetLastError();
    EXPECT_EQ(back.GetHeight(), 4);
    EXPECT_EQ(std::memcmp(back.GetBits(), image.GetBits(), stride * 4), 0);
}

TEST(Bmp, ReadsACoreHeaderAndAShortTable) {
    // 2 x 2 at 1 bit with the 12-byte header and 3-byte entries.
    const Bytes core = {'B',  'M', 40, 0,   0,    0,  0, 0, 0, 0, 32, 0, 0, 0,  // file header
                        12,   0,   0,  0,   2,    0,  2, 0, 1, 0, 1,  0,        // core header
                        10,   20,  30, 200, 100,  50,                           // table
                        0x40, 0,   0,  0,   0x80, 0,  0, 0};                    // rows
    // Bits run from the high end: 0x40 sets x = 1 in the bottom row and 0x80 sets x = 0 in the row
    // above. Table entries are blue, green, red, so entry 1 has red 50 and entry 0 has blue 10.
    Image back;
    ASSERT_TRUE(DecodeFromBytes(core, kTypeBmp, back)) << back.GetLastError();
    EXPECT_EQ(back.GetBpp(), 1);
    EXPECT_EQ(back.GetPixelIndex(1, 0), 1);
    EXPECT_EQ(back.GetPixelIndex(0, 1), 1);
    EXPECT_EQ(back.GetPixelColour(1, 0).red, 50);
    EXPECT_EQ(back.GetPixelColour(0, 0).blue, 10);
}

struct Corruption {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int width;  // bytes written at `at`: 1, 2 or 4
};

// Lets gtest print the case's name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Corruption& c) {
    return out << c.what;
}

class BmpMalformed : public ::testing::TestWithParam<Corruption> {};

TEST_P(BmpMalformed, Fails) {
    Image image = testimages::Indexed(6, 5, 8);
    Bytes file = EncodeToBytes(image, kTypeBmp);
    const Corruption& c = GetParam();
    for (int i = 0; i < c.width; ++i) {
        file[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    }
    Image back;
    // The target already holds a picture, so the test also shows that a failed decode leaves it
    // empty.
    back.Create(2, 2, 24);
    ResetLargestAllocation();
    EXPECT_FALSE(DecodeFromBytes(file, kTypeBmp, back)) << c.what;
    EXPECT_FALSE(back.IsValid());
    EXPECT_FALSE(back.GetLastError().empty());
    EXPECT_LT(LargestAllocation(), 1u << 20) << c.what;
}

// The valid file is 1118 bytes with its pixels at 1078. Offsets patched are 10 pixel start, 14
// header size, 18 width, 22 height, 28 bits per pixel, 30 compression and 46 table entries. The
// last case stays within the side limit, but five rows of 16384 bytes need 81920 bytes where the
// file has 40.
INSTANTIATE_TEST_SUITE_P(
    Headers, BmpMalformed,
    ::testing::Values(
        Corruption{"magic", 0, 'X', 1}, Corruption{"header size 0", 14, 0, 4},
        Corruption{"header size 13", 14, 13, 4}, Corruption{"header size huge", 14, 0x7FFFFFFF, 4},
        Corruption{"width 0", 18, 0, 4},
        Corruption{"width negative", 18, static_cast<std::uint32_t>(-6), 4},
        Corruption{"height 0", 22, 0, 4}, Corruption{"height most negative", 22, 0x80000000u, 4},
        Corruption{"16 bits", 28, 16, 2}, Corruption{"32 bits", 28, 32, 2},
        Corruption{"3 bits", 28, 3, 2}, Corruption{"compressed", 30, 1, 4},
        Corruption{"table too long", 46, 257, 4}, Corruption{"pixels inside the table", 10, 100, 4},
        Corruption{"pixels past the end", 10, 0x7FFFFFFF, 4},
        Corruption{"width over the side limit", 18, 16385, 4},
        Corruption{"height over the side limit", 22, 16385, 4},
        Corruption{"wide claim in a small file", 18, 16384, 4}));

TEST(Bmp, HugeClaimsFailWithoutAllocating) {
    Image image = testimages::Distinct24(4, 4);
    const Bytes small = EncodeToBytes(image, kTypeBmp);
    // The file has 102 bytes. 16384 x 4096 is exactly the pixel budget, so it has to fail for lack
    // of data: 24-bit rows would need 201,326,592 bytes. The last claim is the same number of
    // pixels with rows top first.
    const std::pair<std::uint32_t, std::uint32_t> claims[] = {
        {16384, 4096},
        {16384, 16384},
        {0x7FFFFFFF, 0x7FFFFFFF},
        {4096, static_cast<std::uint32_t>(-16384)}};
    for (const auto& [w, h] : claims) {
        Bytes file = small;
        Put32(file, 18, w);
        Put32(file, 22, h);
        Image back;
        ResetLargestAllocation();
        EXPECT_FALSE(DecodeFromBytes(file, kTypeBmp, back)) << w << "x" << static_cast<int>(h);
        EXPECT_LT(LargestAllocation(), 1u << 20);
    }
}

TEST(Bmp, EveryTruncationFails) {
    for (int bpp : {1, 8, 24}) {
        Image image = bpp == 24 ? testimages::Distinct24(7, 3) : testimages::Indexed(7, 3, bpp);
        const Bytes file = EncodeToBytes(image, kTypeBmp);
        // Each proper prefix is tried, from no bytes to one short. Rows 7 pixels wide end in
        // padding at all three depths, so even a missing padding byte must fail.
        for (std::size_t n = 0; n < file.size(); ++n) {
            Image back;
            ASSERT_FALSE(DecodeFromBytes(Bytes(file.begin(), file.begin() + n), kTypeBmp, back))
                << bpp << " bits, " << n << " of " << file.size() << " bytes";
        }
    }
}

TEST(Bmp, WriteFailureIsReported) {
    Image image = testimages::Distinct24(64, 64);
    // Opening this device succeeds but writing to it fails as if the disk were full, which reaches
    // the encoder's error path without a real full disk.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_FALSE(image.Encode(full, kTypeBmp));
    EXPECT_EQ(image.GetLastError(), "write failed");
    std::fclose(full);
}

}  // namespace
