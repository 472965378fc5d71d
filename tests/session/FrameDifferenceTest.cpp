// The exclusive-or passes of the encoder and the decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "session/FrameDifference.h"

namespace {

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
        std::vector<std::uint8_t> want(size);
        for (std::size_t i = 0; i < size; ++i) {
            want[i] = current[i] ^ reference[i];
        }
        bool changed = DiffFrame(current.data(), reference.data(), size);
        EXPECT_EQ(reference, want) << size;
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
            reference = frame;
            reference[at] ^= 0x10;
            ASSERT_TRUE(DiffFrame(frame.data(), reference.data(), size)) << size << " " << at;
        }
    }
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
            difference[last] = 1 + random() % 255;
            for (std::size_t i = first + 1; i < last; ++i) {
                difference[i] = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0;
            }
            std::vector<std::uint8_t> want = reconstruction;
            for (std::size_t i = 0; i < size; ++i) {
                want[i] ^= difference[i];
            }
            ChangedSpan span;
            ASSERT_TRUE(ApplyDifference(reconstruction.data(), difference.data(), size, &span));
            EXPECT_EQ(reconstruction, want);
            EXPECT_EQ(span.first, first) << size;
            EXPECT_EQ(span.count, last - first + 1) << size;
        }
    }
}

TEST(ApplyDifferenceTest, AllZeroDifferenceChangesNothing) {
    std::vector<std::uint8_t> reconstruction(333, 0x5A);
    std::vector<std::uint8_t> difference(333, 0);
    ChangedSpan span{5, 5};
    EXPECT_FALSE(ApplyDifference(reconstruction.data(), difference.data(), 333, &span));
    EXPECT_EQ(reconstruction, std::vector<std::uint8_t>(333, 0x5A));
    EXPECT_EQ(span.first, 0u);
    EXPECT_EQ(span.count, 0u);
}

}  // namespace
