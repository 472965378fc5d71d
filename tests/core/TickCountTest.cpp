/*
 * Checks the 32-bit tick count against a real sleep and against the steady clock read just before
 * and after it.
 */
#include "core/TickCount.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(TickCount, AdvancesInMillisecondsAcrossASleep) {
    const std::uint32_t before = TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint32_t elapsed = TickCount() - before;  // unsigned: right across a wrap
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(TickCount, FollowsTheMonotonicClockTruncatedTo32Bits) {
    using namespace std::chrono;
    const auto low = static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    const std::uint32_t tick = TickCount();
    const auto high = static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    // Compares distances from low, which holds across a wrap: low 0xFFFFFFFF, tick 0 and high 1
    // give 1 <= 2.
    EXPECT_LE(tick - low, high - low);
}

}  // namespace
