// The exclusive-or passes of the encoder and the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "session/FrameDifference.h"

namespace {

// Checks the byte-level passes against plain loops that compute the same result one byte at a
// time. On the encoding side, one pass leaves the exclusive-or in the reference itself, while
// another pair first finds the changed span and then writes the difference and brings the
// reference up to date inside it. On the decoding side, a difference is XORed into the
// reconstruction and the changed bytes are reported, either as one span or as a block of rows and
// row bytes. Several passes work in place, so the tests compute the expected bytes before the
// call. Fixed seeds repeat the same data on each run.
std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Sizes around the block lengths, including frames that are not a multiple
// of 4 bytes (odd width times odd height at 16 bits).
const std::size_t kSizes[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 31, 63, 64, 65, 127, 129, 1000, 4098};

TEST(DiffFrameTest, LeavesTheExclusiveOrInTheReferenceOverEveryByte) {
    std::mt19937 random(1);
    for (std::size_t size : kSizes) {
        std::vector<std::uint8_t> current = RandomBytes(random, size);
        std::vector<std::uint8_t> reference = RandomBytes(random, size);
        // Computed before the call, because DiffFrame overwrites the reference with the result.
        std::vector<std::uint8_t> want(size);
        for (std::size_t i = 0; i < size; ++i) {
            want[i] = current[i] ^ reference[i];
        }
        bool changed = DiffFrame(current.data(), reference.data(), size);
        EXPECT_EQ(reference, want) << size;
        // The expected answer is derived and not assumed to be true: two random frames of one byte
        // may be equal, and the empty frame has no change at all.
        EXPECT_EQ(changed, want != std::vector<std::uint8_t>(size, 0)) << size;
    }
}

TEST(DiffFrameTest, ReportsAChangeInAnySingleByteAndNoneForEqualFrames) {
    std::mt19937 random(2);
    for (std::size_t size : kSizes) {
        std::vector<std::uint8_t> frame = RandomBytes(random, size);
        std::vector<std::uint8_t> reference = frame;
        EXPECT_FALSE(DiffFrame(frame.data(), reference.data(), size));
        EXPECT_EQ(reference, std::vector<std::uint8_t>(size, 0));
        for (std::size_t at = 0; at < size; ++at) {
            // The previous call left a difference in the reference, so it has to be restored
            // before the next byte is flipped.
            reference = frame;
            reference[at] ^= 0x10;
            ASSERT_TRUE(DiffFrame(frame.data(), reference.data(), size)) << size << " " << at;
        }
    }
}

// The changed span by brute force.
ByteSpan SpanOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t first = 0;
    while (first < a.size() && a[first] == b[first]) {
        ++first;
    }
    // Equal or empty input ends here. Without this return the loop below would find no differing
    // byte to stop at and would run past the start.
    if (first == a.size()) {
        return ByteSpan{};
    }
    std::size_t end = a.size();
    // Stops at the latest at first, which is known to differ. Differences at bytes 3 and 7 give
    // the span from 3 to 8, with the end exclusive.
    while (a[end - 1] == b[end - 1]) {
        --end;
    }
    return ByteSpan{first, end};
}

// Where the bytes that differ lie, for a frame of a given size; offsets from
// the end count back from size.
struct SpanCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> changed;  // byte offsets that differ
    // Resolved as size - value: in a frame of 4096 bytes, 4 means byte 4092, the first byte of the
    // last word.
    std::vector<std::size_t> fromEnd;  // 1 = the last byte
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class FindChangedSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(FindChangedSpanTest, FindsTheSmallestSpanHoldingEveryDifference) {
    const SpanCase& c = GetParam();
    std::mt19937 random(7);
    const std::vector<std::uint8_t> reference = RandomBytes(random, c.size);
    std::vector<std::uint8_t> current = reference;
    for (std::size_t at : c.changed) {
        current[at] ^= 0x01;
    }
    for (std::size_t back : c.fromEnd) {
        // Flips a different bit from the loop above, so a byte named by both lists would still end
        // up changed.
        current[c.size - back] ^= 0x80;
    }
    const ByteSpan want = SpanOf(current, reference);
    const std::vector<std::uint8_t> currentBefore = current;
    EXPECT_EQ(FindChangedSpan(current.data(), reference.data(), c.size), want);
    // The search only reads; both frames are needed unchanged by the extraction that follows it.
    EXPECT_EQ(current, currentBefore);
}

// 1572864 = 1024 x 768 x 2; 152482 = 239 x 319 x 2 (a tail of 2 bytes past
// the last 4-byte word and of 34 past the last 64-byte block).
INSTANTIATE_TEST_SUITE_P(
    Cases, FindChangedSpanTest,
    ::testing::Values(
        SpanCase{"nothing", 1572864, {}, {}}, SpanCase{"empty_frame", 0, {}, {}},
        SpanCase{"first_byte", 1572864, {0}, {}},
        SpanCase{"last_byte_of_first_word", 4096, {3}, {}}, SpanCase{"second_word", 4096, {4}, {}},
        SpanCase{"last_byte", 1572864, {}, {1}}, SpanCase{"first_byte_of_last_word", 4096, {}, {4}},
        SpanCase{"first_and_last_byte", 1572864, {0}, {1}},
        SpanCase{"odd_tail_last_byte", 152482, {}, {1}},
        SpanCase{"odd_tail_first_byte", 152482, {}, {2}},
        SpanCase{"just_before_odd_tail", 152482, {}, {3}},
        SpanCase{"block_edges", 4096, {63, 64}, {64, 65}},
        SpanCase{"one_middle_byte", 1572864, {786433}, {}},
        SpanCase{"a_text_line", 1572864, {768 * 2048 / 2 + 205, 780 * 2048 / 2 + 1500}, {}},
        SpanCase{"tiny_frame", 3, {1}, {}}, SpanCase{"one_byte_frame", 1, {0}, {}},
        SpanCase{"frame_of_one_block_and_a_tail", 65, {}, {1}}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(FindChangedSpanTest, AgreesWithBruteForceForEverySingleChangedByte) {
    std::mt19937 random(8);
    for (std::size_t size : kSizes) {
        const std::vector<std::uint8_t> reference = RandomBytes(random, size);
        for (std::size_t at = 0; at < size; ++at) {
            std::vector<std::uint8_t> current = reference;
            // The value lies between 1 and 255 and is never 0, so the byte is sure to change.
            current[at] ^= 1 + random() % 255;
            ASSERT_EQ(FindChangedSpan(current.data(), reference.data(), size),
                      (ByteSpan{at, at + 1}))
                << size;
        }
    }
}

TEST(ExtractDifferenceTest, WritesTheDifferenceAndUpdatesTheReferenceInTheSpanOnly) {
    std::mt19937 random(9);
    for (std::size_t size : kSizes) {
        // Size 0 is skipped because the offsets below are taken modulo size.
        for (int round = 0; round < 10 && size > 0; ++round) {
            std::vector<std::uint8_t> current = RandomBytes(random, size);
            std::vector<std::uint8_t> reference = RandomBytes(random, size);
            std::size_t a = random() % size;
            std::size_t b = random() % size;
            // The larger offset plus 1 is the exclusive end, so the span holds at least one byte
            // even when a and b are equal.
            const ByteSpan span{std::min(a, b), std::max(a, b) + 1};
            // Bytes outside the span must keep this value, which shows that the pass writes
            // nothing beyond the span.
            std::vector<std::uint8_t> difference(size, 0xEE);
            const std::vector<std::uint8_t> currentBefore = current;
            std::vector<std::uint8_t> wantReference = reference;
            std::vector<std::uint8_t> wantDifference = difference;
            for (std::size_t i = span.first; i < span.end; ++i) {
                wantDifference[i] = current[i] ^ reference[i];
                wantReference[i] = current[i];
            }
            ExtractDifference(current.data(), reference.data(), difference.data(), span);
            ASSERT_EQ(difference, wantDifference) << size;
            ASSERT_EQ(reference, wantReference) << size;
            ASSERT_EQ(current, currentBefore) << size;
        }
    }
}

TEST(ExtractDifferenceTest, WithTheFoundSpanGivesTheWholeDifferenceOverZeros) {
    std::mt19937 random(10);
    const std::size_t size = 152482;
    const std::vector<std::uint8_t> current = RandomBytes(random, size);
    std::vector<std::uint8_t> reference = current;
    // Changes near the start, in the middle and in the very last byte, which lies in the 2-byte
    // tail of this size. The span found runs from 100 to 152482 and is mostly equal bytes.
    for (std::size_t at : {std::size_t{100}, std::size_t{5000}, size - 1}) {
        reference[at] ^= 0x42;
    }
    std::vector<std::uint8_t> want(size);
    for (std::size_t i = 0; i < size; ++i) {
        want[i] = current[i] ^ reference[i];
    }
    // Has to be zero beforehand, since bytes outside the span are not written and would otherwise
    // carry old values into the difference.
    std::vector<std::uint8_t> difference(size, 0);
    // The span is an argument, so it is found before the extraction starts to change the reference
    // it is computed from.
    ExtractDifference(current.data(), reference.data(), difference.data(),
                      FindChangedSpan(current.data(), reference.data(), size));
    EXPECT_EQ(difference, want);
    // Updating only the span is enough, because outside it the two frames were already equal.
    EXPECT_EQ(reference, current);
}

TEST(ApplyDifferenceTest, XorsAndReportsTheSmallestChangedSpan) {
    std::mt19937 random(3);
    for (std::size_t size : kSizes) {
        for (int round = 0; round < 20 && size > 0; ++round) {
            std::vector<std::uint8_t> reconstruction = RandomBytes(random, size);
            std::vector<std::uint8_t> difference(size, 0);
            std::size_t a = random() % size;
            std::size_t b = random() % size;
            std::size_t first = std::min(a, b);
            std::size_t last = std::max(a, b);
            difference[first] = 1 + random() % 255;
            // Both ends are nonzero, which fixes the expected span. If a and b are equal, this
            // rewrites the same byte and the span is one byte long.
            difference[last] = 1 + random() % 255;
            for (std::size_t i = first + 1; i < last; ++i) {
                // Leaves about three of four inner bytes zero, so the pass has to carry on across
                // gaps and not end the span at the first zero.
                difference[i] = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0;
            }
            std::vector<std::uint8_t> want = reconstruction;
            for (std::size_t i = 0; i < size; ++i) {
                want[i] ^= difference[i];
            }
            ByteSpan span;
            ASSERT_TRUE(ApplyDifference(reconstruction.data(), difference.data(), size, &span));
            EXPECT_EQ(reconstruction, want);
            EXPECT_EQ(span, (ByteSpan{first, last + 1})) << size;
        }
    }
}

TEST(ApplyDifferenceTest, AllZeroDifferenceChangesNothing) {
    std::vector<std::uint8_t> reconstruction(333, 0x5A);
    std::vector<std::uint8_t> difference(333, 0);
    // Starts non-empty to show that the span is reset when there is no change.
    ByteSpan span{5, 10};
    EXPECT_FALSE(ApplyDifference(reconstruction.data(), difference.data(), 333, &span));
    EXPECT_EQ(reconstruction, std::vector<std::uint8_t>(333, 0x5A));
    EXPECT_EQ(span, ByteSpan{});
}

// Blocks of nonzero difference bytes in a frame of rows x rowBytes: every
// byte of the block is XORed in, nothing outside is written, and the block
// found is the smallest holding them (rows and row bytes).
struct ByRowsCase {
    // In the cursor case the block covers rows 160 to 175 and bytes 240 to 271 of rows with 480
    // bytes, so its first byte is at 160 * 480 + 240 = 77040.
    const char* name;
    std::size_t rowBytes;
    std::size_t rows;
    // The nonzero bytes: rows [row, row + rowCount), bytes [byte, byte + byteCount).
    std::size_t row;
    std::size_t rowCount;
    std::size_t byte;
    std::size_t byteCount;
};

std::ostream& operator<<(std::ostream& out, const ByRowsCase& c) {
    return out << c.name;
}

class ApplyDifferenceByRowsTest : public ::testing::TestWithParam<ByRowsCase> {};

TEST_P(ApplyDifferenceByRowsTest, AppliesTheChangedBytesAndFindsTheirBlock) {
    const ByRowsCase& c = GetParam();
    std::mt19937 random(11);
    const std::size_t size = c.rowBytes * c.rows;
    std::vector<std::uint8_t> reconstruction = RandomBytes(random, size);
    std::vector<std::uint8_t> difference(size, 0);
    // The block's corners are nonzero, the rest of it now and then.
    for (std::size_t r = c.row; r < c.row + c.rowCount; ++r) {
        for (std::size_t b = c.byte; b < c.byte + c.byteCount; ++b) {
            // With all four corners nonzero, the smallest block holding the changes is exactly the
            // one in the case, whatever the random bytes inside it are.
            const bool corner = (r == c.row || r == c.row + c.rowCount - 1) &&
                                (b == c.byte || b == c.byte + c.byteCount - 1);
            if (corner || random() % 3 == 0) {
                difference[r * c.rowBytes + b] = static_cast<std::uint8_t>(1 + random() % 255);
            }
        }
    }
    std::vector<std::uint8_t> want = reconstruction;
    for (std::size_t i = 0; i < size; ++i) {
        want[i] ^= difference[i];
    }
    // The regions handed in: the whole frame; from the block's first row to
    // its last (as a decoder's dirty span would be); one a row of the block
    // (as a decoder's made spans would be).
    std::vector<ByteSpan> perRow;
    for (std::size_t r = c.row; r < c.row + c.rowCount; ++r) {
        perRow.push_back(ByteSpan{r * c.rowBytes + c.byte, r * c.rowBytes + c.byte + c.byteCount});
    }
    // For the cursor case the second set is a single span from 77040 to 175 * 480 + 272 = 84272.
    // It also runs over bytes beside the block, which are zero and must not widen the result.
    const std::vector<std::vector<ByteSpan>> regionSets = {
        {ByteSpan{0, size}},
        {ByteSpan{c.row * c.rowBytes + c.byte,
                  (c.row + c.rowCount - 1) * c.rowBytes + c.byte + c.byteCount}},
        perRow};
    // Row bytes come first and rows second, both with exclusive ends.
    const ByteRect wantBlock{{c.byte, c.byte + c.byteCount}, {c.row, c.row + c.rowCount}};
    for (const std::vector<ByteSpan>& regions : regionSets) {
        // A fresh copy for each set, because the pass changes the frame in place and a second XOR
        // with the same difference would undo the first.
        std::vector<std::uint8_t> frame = reconstruction;
        ByteRect block;
        ASSERT_TRUE(ApplyDifferenceByRows(frame.data(), difference.data(), c.rowBytes,
                                          regions.data(), regions.size(), &block));
        EXPECT_EQ(frame, want);
        EXPECT_EQ(block, wantBlock);
    }
    std::vector<std::uint8_t> untouched = reconstruction;
    std::vector<std::uint8_t> zeros(size, 0);
    // Starts as a non-empty block, so an all-zero difference is seen to reset it.
    ByteRect none{{1, 2}, {1, 2}};
    const ByteSpan all{0, size};
    EXPECT_FALSE(ApplyDifferenceByRows(untouched.data(), zeros.data(), c.rowBytes, &all, 1, &none));
    EXPECT_EQ(untouched, reconstruction);
    EXPECT_TRUE(none.Empty());
}

// The cases include both corners of the frame, full rows whose per-row regions touch end to start,
// a single byte column at the end of a 30-byte row, and rows of 8000 bytes.
const ByRowsCase kByRowsCases[] = {
    {"cursor", 480, 320, 160, 16, 240, 32},  {"one_byte", 480, 320, 0, 1, 0, 1},
    {"last_byte", 480, 320, 319, 1, 479, 1}, {"whole_rows", 96, 40, 5, 7, 0, 96},
    {"narrow_odd_rows", 30, 9, 2, 5, 29, 1}, {"wide_rows", 8000, 6, 1, 4, 1000, 5000},
};

INSTANTIATE_TEST_SUITE_P(Blocks, ApplyDifferenceByRowsTest, ::testing::ValuesIn(kByRowsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
