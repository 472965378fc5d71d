// The LZO1X encoder: its streams decode (with liblzo2's safe decompressor and
// with DecodeLzo1x) to exactly the input whatever span it is told, fit the
// worst case, are the same bytes for every span that covers the nonzero
// bytes, and are about as short as liblzo2's LZO1X-1 gives for the same input.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "session/FrameCompressor.h"
#include "session/LzoEncoder.h"
#include "tests/session/LzoEncoderCheck.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<std::uint8_t>(random());
    }
    return b;
}

// size zeros with bytes put at offset.
Bytes ZerosWith(std::size_t size, std::size_t offset, const Bytes& bytes) {
    Bytes b(size, 0);
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
}

// block, gap zeros, block again: a match at distance block.size() + gap.
Bytes Repeated(std::size_t blockSize, std::size_t gap, std::uint32_t seed) {
    const Bytes block = Noise(blockSize, seed);
    Bytes b = block;
    b.resize(blockSize + gap, 0);
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// A screen difference of width x height 16-bit pixels: the edges of a moved
// rectangle and a line of glyph-like marks, zero elsewhere.
Bytes ScreenDifference(std::size_t width, std::size_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(width * height * 2, 0);
    const auto pixel = [&](std::size_t x, std::size_t y, std::uint16_t v) {
        b[(y * width + x) * 2] = static_cast<std::uint8_t>(v);
        b[(y * width + x) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    for (std::size_t y = height / 8; y < height / 8 + 40 && y < height; ++y) {
        for (std::size_t x : {width / 3, width / 3 + 1, width / 3 + 40, width / 3 + 41}) {
            pixel(std::min(x, width - 1), y, 0x7C1F);
        }
    }
    for (std::size_t y = height / 2; y < height / 2 + 12 && y < height; ++y) {
        for (std::size_t x = 8; x + 8 < width; ++x) {
            if (random() % 5 == 0) {
                pixel(x, y, 0x7FFF);
            }
        }
    }
    return b;
}

// Literal runs of every length from 1 to 300, each followed by a repeat of
// the 8 bytes before it.
Bytes LiteralRuns() {
    std::mt19937 random(5);
    Bytes b = Noise(8, 6);
    for (std::size_t run = 1; run <= 300; ++run) {
        for (std::size_t i = 0; i < run; ++i) {
            b.push_back(static_cast<std::uint8_t>(random() | 1));
        }
        const std::size_t from = b.size() - 8;
        for (std::size_t i = 0; i < 8; ++i) {
            b.push_back(b[from + i]);
        }
    }
    return b;
}

struct EncoderCase {
    const char* name;
    std::function<Bytes()> make;
    // Our stream may be at most this many bytes longer than LZO1X-1's.
    std::size_t slack;
};

std::ostream& operator<<(std::ostream& os, const EncoderCase& c) {
    return os << c.name;
}

const EncoderCase kCases[] = {
    {"empty", [] { return Bytes{}; }, 0},
    {"one_zero", [] { return Bytes{0}; }, 0},
    {"one_byte", [] { return Bytes{0x42}; }, 0},
    {"three_zeros", [] { return Bytes(3, 0); }, 0},
    {"four_zeros", [] { return Bytes(4, 0); }, 0},
    {"five_zeros", [] { return Bytes(5, 0); }, 0},
    {"zeros_1920x1080", [] { return Bytes(1920 * 1080 * 2, 0); }, 16},
    {"noise_64k", [] { return Noise(65536, 1); }, 16},
    {"byte_in_the_middle", [] { return ZerosWith(100000, 50000, {0x01}); }, 16},
    {"bytes_at_both_ends",
     [] {
         return ZerosWith(70000, 0, {1, 2, 3, 4, 5});
     },
     16},
    {"last_byte", [] { return ZerosWith(70001, 70000, {9}); }, 16},
    {"three_zeros_between", [] { return Bytes{1, 0, 0, 0, 2, 3}; }, 0},
    {"band_at_start", [] { return ZerosWith(200000, 0, Noise(3000, 2)); }, 32},
    {"band_at_end", [] { return ZerosWith(200000, 197000, Noise(3000, 3)); }, 32},
    {"m2_farthest", [] { return Repeated(64, 2048 - 64, 4); }, 16},
    {"m3_nearest", [] { return Repeated(64, 2049 - 64, 4); }, 16},
    {"m3_farthest", [] { return Repeated(64, 16384 - 64, 4); }, 16},
    {"m4_nearest", [] { return Repeated(64, 16385 - 64, 4); }, 16},
    {"m4_farthest", [] { return Repeated(64, 49151 - 64, 4); }, 16},
    {"m4_out_of_reach", [] { return Repeated(64, 49152 - 64, 4); }, 16},
    {"m3_long", [] { return Repeated(5000, 4000, 7); }, 16},
    {"m4_long", [] { return Repeated(20000, 0, 8); }, 16},
    {"literal_runs", LiteralRuns, 64},
    {"screen_240x320", [] { return ScreenDifference(240, 320, 9); }, 64},
    {"screen_1920x1080", [] { return ScreenDifference(1920, 1080, 10); }, 256},
};

class LzoEncoderTest : public ::testing::TestWithParam<EncoderCase> {};

// Spans that cover every nonzero byte: the whole, the exact one, and the
// exact one widened on either side.
std::vector<ByteSpan> SpansCovering(const Bytes& data) {
    std::size_t first = 0;
    while (first < data.size() && data[first] == 0) {
        ++first;
    }
    std::size_t end = data.size();
    while (end > first && data[end - 1] == 0) {
        --end;
    }
    const std::size_t size = data.size();
    const std::size_t before = std::min<std::size_t>(first, 3);
    return {ByteSpan{0, size},
            ByteSpan{first, end},
            ByteSpan{first - before, end + 7 - before},
            ByteSpan{first / 2, end + (size - end) / 2},
            ByteSpan{0, end},
            ByteSpan{first, first + size + 100}};
}

TEST_P(LzoEncoderTest, StreamsDecodeToTheInputForEverySpan) {
    const Bytes data = GetParam().make();
    for (const ByteSpan span : SpansCovering(data)) {
        EXPECT_EQ(LzoEncoderFault(data, span), "")
            << "span " << span.first << ".." << span.end << " of " << data.size();
    }
}

TEST_P(LzoEncoderTest, IsAboutAsShortAsLzo1x1) {
    const Bytes data = GetParam().make();
    Bytes ours;
    ASSERT_EQ(LzoEncoderFault(data, ByteSpan{0, data.size()}, &ours), "");
    std::unique_ptr<unsigned char[]> work(new unsigned char[LZO1X_1_MEM_COMPRESS]);
    Bytes theirs(MaxLzo1xStreamSize(data.size()));
    lzo_uint n = 0;
    ASSERT_EQ(lzo1x_1_compress(data.data(), data.size(), theirs.data(), &n, work.get()), LZO_E_OK);
    EXPECT_LE(ours.size(), n + GetParam().slack) << "LZO1X-1: " << n << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Inputs, LzoEncoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) {
                             return std::string(info.param.name);
                         });

// The instruction forms, byte for byte.
TEST(LzoEncoderStream, WritesTheExpectedInstructions) {
    struct Golden {
        const char* name;
        Bytes data;
        Bytes stream;
    };
    const Bytes abcd = {'a', 'b', 'c', 'd'};
    Bytes abcdThen16Zeros = abcd;
    abcdThen16Zeros.resize(20, 0);
    const Golden golden[] = {
        {"empty", {}, {0x11, 0x00, 0x00}},
        {"first_run_of_1", {0x00}, {0x12, 0x00, 0x11, 0x00, 0x00}},
        {"first_run_of_4", abcd, {0x15, 'a', 'b', 'c', 'd', 0x11, 0x00, 0x00}},
        // A zero and an M2 of 4 at distance 1.
        {"five_zeros", Bytes(5, 0), {0x12, 0x00, 0x60, 0x00, 0x11, 0x00, 0x00}},
        // A zero and an M3 of 15 at distance 1.
        {"sixteen_zeros", Bytes(16, 0), {0x12, 0x00, 0x2D, 0x00, 0x00, 0x11, 0x00, 0x00}},
        // A zero and an M3 of 33 + 256 (long count 0, 1).
        {"290_zeros", Bytes(290, 0), {0x12, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x11, 0x00, 0x00}},
        // 5 literals, then an M3 of 15 at distance 1.
        {"abcd_then_zeros",
         abcdThen16Zeros,
         {0x16, 'a', 'b', 'c', 'd', 0x00, 0x2D, 0x00, 0x00, 0x11, 0x00, 0x00}},
        // The zero before the band: the band's literals then count 2 in the
        // M2's state bits.
        {"zeros_then_2_bytes",
         {0, 0, 0, 0, 0, 7, 8},
         {0x12, 0x00, 0x62, 0x00, 0x07, 0x08, 0x11, 0x00, 0x00}},
    };
    for (const Golden& g : golden) {
        SCOPED_TRACE(g.name);
        Bytes stream;
        ASSERT_EQ(LzoEncoderFault(g.data, ByteSpan{0, g.data.size()}, &stream), "");
        EXPECT_EQ(stream, g.stream);
    }
}

// Random inputs: noise, runs and repeats in a random band, random spans
// around it.
TEST(LzoEncoderStream, RandomBandsDecodeToTheInput) {
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = random() % 40000;
        Bytes data(size, 0);
        const std::size_t first = size == 0 ? 0 : random() % size;
        const std::size_t count = size == 0 ? 0 : random() % (size - first + 1);
        for (std::size_t i = first; i < first + count; ++i) {
            switch (random() % 4) {
                case 0:
                    data[i] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    data[i] = i >= first + 4 ? data[i - 4] : 1;
                    break;
                case 2:
                    data[i] = i >= first + 300 ? data[i - 300] : 2;
                    break;
                default:
                    break;  // stays 0
            }
        }
        const std::size_t before = random() % (first + 1);
        const ByteSpan span{first - before, first + count + random() % 64};
        ASSERT_EQ(LzoEncoderFault(data, span), "") << "round " << round;
    }
}

// The compressor the frame source uses gives the same bytes told the span
// as for the whole input.
TEST(LzoEncoderStream, FrameCompressorWithASpanGivesTheSameBytes) {
    const Bytes data = ScreenDifference(800, 480, 11);
    CFrameCompressor compressor;
    compressor.Init();
    Bytes whole(CFrameCompressor::MaxCompressedSize(data.size()));
    whole.resize(compressor.Compress(data.data(), data.size(), whole.data()));
    Bytes told(CFrameCompressor::MaxCompressedSize(data.size()));
    const std::size_t rowBytes = 800 * 2;
    told.resize(compressor.Compress(data.data(), data.size(),
                                    ByteSpan{60 * rowBytes, 260 * rowBytes}, told.data()));
    EXPECT_EQ(told, whole);
}

}  // namespace
