/*
 * Exercises JPEG writing and reading by encoding generated images to memory and decoding them
 * again. Some tests inspect the written bytes directly at their marker offsets, others compare
 * pixels within a tolerance because the format is lossy. The failure tests damage a good file by
 * cutting it, overwriting bytes or forging its dimensions, and expect decoding to refuse it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TestImages.h"
#include "platform/imagekit/Image.h"
#include "tests/support/AllocationProbe.h"

using test_support::LargestAllocation;
using test_support::ResetLargestAllocation;
namespace {

using imagekit::Image;
using imagekit::kTypeJpeg;
using imagekit::RgbQuad;
using testimages::Bytes;
using testimages::DecodeFromBytes;
using testimages::EncodeToBytes;

// Offset of the first marker with this code after SOI, or 0.
std::size_t FindMarker(const Bytes& file, std::uint8_t code) {
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        if (file[at + 1] == code) {
            return at;
        }
        // The big-endian length counts its own two bytes but not the marker, hence the extra 2. An
        // APP0 segment at 2 with length 16 leads to 2 + 2 + 16 = 20. The walk ends at the first
        // position that doesn't hold 0xFF, and since it starts at 2, a result of 0 can't be a real
        // offset.
        at += 2 + (file[at + 2] << 8 | file[at + 3]);
    }
    return 0;
}

// Builds an 8-bit image whose table maps each index to the same grey level, with a ramp from left
// to right. At width 33 the last column gets 32 * 255 / 33 = 247.
Image Grey(int width, int height) {
    Image image;
    image.Create(width, height, 8);
    RgbQuad table[256];
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        table[i] = RgbQuad{v, v, v, 0};
    }
    image.SetPalette(table, 256);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 255) / width));
        }
    }
    return image;
}

TEST(Jpeg, WritesJfifAtNinetySixDpiAndQualityNinety) {
    Image image = testimages::PhotoLike(40, 24, 2);
    const Bytes file = EncodeToBytes(image, kTypeJpeg);
    // Must stop the test on failure, because the fixed offsets below would otherwise read past the
    // end of an empty result.
    ASSERT_GT(file.size(), 100u) << image.GetLastError();
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 11), app0);
    EXPECT_EQ(file[13], 1) << "density in dots per inch";
    EXPECT_EQ(file[14] << 8 | file[15], 96);
    EXPECT_EQ(file[16] << 8 | file[17], 96);
    // Quality 90 scales the standard luminance table by 20 %: its first
    // entries 16, 11, 12 become 3, 2, 2.
    const std::size_t dqt = FindMarker(file, 0xDB);
    ASSERT_NE(dqt, 0u);
    // The table data starts after two marker bytes and two length bytes. This first byte holds the
    // precision in its high half and the table number in its low half.
    EXPECT_EQ(file[dqt + 4], 0) << "table 0, 8-bit entries";
    EXPECT_EQ(file[dqt + 5], 3);
    EXPECT_EQ(file[dqt + 6], 2);
    EXPECT_EQ(file[dqt + 7], 2);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);
}

TEST(Jpeg, ColourRoundTripStaysClose) {
    Image image = testimages::PhotoLike(64, 48, 3);
    const Bytes file = EncodeToBytes(image, kTypeJpeg);
    Image back;
    ASSERT_TRUE(DecodeFromBytes(file, kTypeJpeg, back)) << back.GetLastError();
    ASSERT_EQ(back.GetBpp(), 24);
    ASSERT_EQ(back.GetWidth(), 64);
    ASSERT_EQ(back.GetHeight(), 48);
    EXPECT_EQ(back.GetXDpi(), 96);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const RgbQuad a = image.GetPixelColour(x, y);
            const RgbQuad b = back.GetPixelColour(x, y);
            // The channels are promoted to int before subtraction, so a negative difference
            // survives until abs.
            for (int d : {a.red - b.red, a.green - b.green, a.blue - b.blue}) {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
        }
    }
    // The mean runs over 64 * 48 * 3 = 9216 channel values; the separate limit on the worst one
    // catches a local error that the mean would hide.
    EXPECT_LT(total / (64 * 48 * 3), 4.0);
    EXPECT_LT(worst, 48);
    // The bottom row stays at the bottom.
    Image stripes;
    stripes.Create(16, 16, 24);
    // Only rows 0 to 7 are painted white; the rest keep what Create left, which the check on row
    // 13 expects to be dark. An image flipped on the way would swap the two results. Passing
    // kTypeNone also requires decoding to work without being told the type.
    for (int x = 0; x < 16; ++x) {
        for (int s = 0; s < 8; ++s) {
            stripes.SetPixelColour(x, s, RgbQuad{255, 255, 255, 0});
        }
    }
    ASSERT_TRUE(DecodeFromBytes(EncodeToBytes(stripes, kTypeJpeg), imagekit::kTypeNone, back));
    EXPECT_GT(back.GetPixelColour(8, 2).red, 200);
    EXPECT_LT(back.GetPixelColour(8, 13).red, 50);
}

TEST(Jpeg, GreyRoundTripGivesAGreyTableImage) {
    // Neither 33 nor 17 is a multiple of 8, so the right and top or bottom edges need partly
    // filled blocks.
    Image image = Grey(33, 17);
    const Bytes file = EncodeToBytes(image, kTypeJpeg);
    ASSERT_FALSE(file.empty()) << image.GetLastError();
    Image back;
    ASSERT_TRUE(DecodeFromBytes(file, kTypeJpeg, back)) << back.GetLastError();
    EXPECT_EQ(back.GetBpp(), 8);
    // 1024 bytes are 256 entries of four bytes, so the fourth byte of each entry must match too.
    EXPECT_EQ(std::memcmp(back.GetPalette(), image.GetPalette(), 1024), 0);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 33; ++x) {
            ASSERT_NEAR(back.GetPixelIndex(x, y), image.GetPixelIndex(x, y), 6);
        }
    }
}

TEST(Jpeg, OnlyColourOrGreyIsWritten) {
    // This image has 8 bits like the grey one above, but its table is coloured, so the depth alone
    // can't decide whether writing is allowed.
    Image indexed = testimages::Indexed(8, 8, 8);
    EXPECT_TRUE(EncodeToBytes(indexed, kTypeJpeg).empty());
    Image bits = testimages::Indexed(8, 8, 1);
    EXPECT_TRUE(EncodeToBytes(bits, kTypeJpeg).empty());
}

TEST(Jpeg, TruncatedAndMalformedFilesFail) {
    Image image = testimages::PhotoLike(48, 32, 4);
    const Bytes file = EncodeToBytes(image, kTypeJpeg);
    // Tries every length up to 64, where the first headers lie, then every seventh to save time.
    // The bound leaves out the complete file, which would decode.
    for (std::size_t n = 0; n < file.size(); n += (n < 64 ? 1 : 7)) {
        Image back;
        ASSERT_FALSE(DecodeFromBytes(Bytes(file.begin(), file.begin() + n), kTypeJpeg, back))
            << n << " of " << file.size();
        ASSERT_FALSE(back.IsValid());
    }
    Image back;
    Bytes noSoi = file;
    noSoi[1] = 0x00;
    EXPECT_FALSE(DecodeFromBytes(noSoi, kTypeJpeg, back));
    // The first 20 bytes are the start marker and the whole APP0 segment (2 + 18), so the filler
    // begins exactly where the next marker is due.
    Bytes garbage(20 + 500, 0xA5);
    std::copy_n(file.begin(), 20, garbage.begin());
    EXPECT_FALSE(DecodeFromBytes(garbage, kTypeJpeg, back));
}

TEST(Jpeg, HugeClaimsFailWithoutAllocating) {
    Image image = testimages::PhotoLike(16, 16, 5);
    const Bytes file = EncodeToBytes(image, kTypeJpeg);
    const std::size_t sof = FindMarker(file, 0xC0);
    ASSERT_NE(sof, 0u);
    // 16385 by 8 is only 131080 pixels, so its width has to be the reason for refusal. 16384 by
    // 4097 is 67125248 pixels, one row more than 2^26.
    const std::pair<int, int> claims[] = {
        {65535, 65535}, {65500, 65500}, {16385, 8}, {16384, 4097}};
    for (const auto& [w, h] : claims) {
        Bytes huge = file;
        // After marker, length and a precision byte come height and then width, high byte first:
        // 4097 is stored as 0x10, 0x01.
        huge[sof + 5] = static_cast<std::uint8_t>(h >> 8);
        huge[sof + 6] = static_cast<std::uint8_t>(h);
        huge[sof + 7] = static_cast<std::uint8_t>(w >> 8);
        huge[sof + 8] = static_cast<std::uint8_t>(w);
        Image back;
        // Reset after the file copy is made, so that only decoding counts towards the 1 MiB limit.
        ResetLargestAllocation();
        EXPECT_FALSE(DecodeFromBytes(huge, kTypeJpeg, back)) << w << "x" << h;
        EXPECT_EQ(back.GetLastError(), "too large");
        EXPECT_LT(LargestAllocation(), 1u << 20);
    }
}

TEST(Jpeg, WriteFailureIsReported) {
    Image image = testimages::PhotoLike(64, 64, 6);
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Writes to this device fail for lack of space, but a small file may sit in the stdio buffer
    // until it is flushed. Encode therefore has to notice errors that appear only at that point.
    EXPECT_FALSE(image.Encode(full, kTypeJpeg));
    EXPECT_EQ(image.GetLastError(), "write failed");
    std::fclose(full);
}

}  // namespace
