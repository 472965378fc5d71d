#include "platform/device/PointerMapping.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// What the agent's injection sends for pixel p on an axis of size pixels.
std::uint32_t Normalise(std::uint32_t p, std::uint32_t size) {
    return (p * 65536u) / size;
}

TEST(PointerMapping, EveryPixelRoundTripsThroughTruncatingNormalisation) {
    for (int size : {1, 2, 3, 7, 240, 320, 480, 600, 640, 768, 800, 1024, 1080, 1366, 1920, 2160,
                     4096, 7680, 32767}) {
        for (int p = 0; p < size; ++p) {
            ASSERT_EQ(PixelFromNormalised(Normalise(p, size), size), p) << "size " << size;
        }
    }
}

TEST(PointerMapping, ClampsToTheScreen) {
    struct Case {
        std::uint32_t n;
        int size;
        int expected;
    };
    const Case cases[] = {
        {65536, 240, 239},       // one pixel beyond the far edge (a turned picture's edge)
        {0xFFFFFFFF, 320, 319},  // garbage stays on the screen
        {65535, 240, 239},      {0, 240, 0},
        {27306, 240, 100},                      // the click at (100, 200) on 240 x 320
        {40960, 320, 200},      {12345, 0, 0},  // no screen
        {12345, -5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelFromNormalised(c.n, c.size), c.expected) << c.n << " on " << c.size;
    }
}

}  // namespace
