// The keeper of a device link: its back-off and its loop, with the link
// played by two functions of the test's own.
#include <atomic>

#include <gtest/gtest.h>

#include "tests/support/WaitUntil.h"
#include "viewer/deploy/LinkKeeper.h"

namespace {

TEST(LinkKeeper, TheBackOffDoublesFromHalfASecondToFiveSeconds) {
    const struct {
        std::uint32_t waited;
        std::uint32_t next;
    } rows[] = {{0, 500}, {500, 1000}, {1000, 2000}, {2000, 4000}, {4000, 5000}, {5000, 5000}};
    for (const auto& row : rows) {
        EXPECT_EQ(CLinkKeeper::NextRetryMs(row.waited), row.next) << "after " << row.waited;
    }
}

bool WaitFor(const std::function<bool()>& done) {
    return test_support::WaitUntil(done, std::chrono::milliseconds(5000),
                                   std::chrono::milliseconds(2));
}

// A lost link is reopened until it opens, then only watched.
TEST(LinkKeeper, ReopensALostLinkUntilItOpens) {
    std::atomic<bool> lost{true};
    std::atomic<int> reopens{0};
    CLinkKeeper keeper(5, 0.01);
    ASSERT_TRUE(keeper.Start({[&] { return lost.load(); },
                              [&] {
                                  if (reopens.fetch_add(1) + 1 < 3) {
                                      return false;
                                  }
                                  lost.store(false);
                                  return true;
                              },
                              {},
                              {}}));
    ASSERT_TRUE(WaitFor([&] { return reopens.load() == 3; }));
    // Watched, never reopened while it runs.
    ASSERT_TRUE(WaitFor([&] { return keeper.IsRunning(); }));
    EXPECT_EQ(reopens.load(), 3);
    // Lost again: reopened at once.
    lost.store(true);
    ASSERT_TRUE(WaitFor([&] { return reopens.load() == 4; }));
    keeper.Stop();
    EXPECT_FALSE(keeper.IsRunning());
}

// Stop ends the retrying, also a reopen in flight (through the end call).
TEST(LinkKeeper, StopEndsEveryRetry) {
    std::atomic<bool> inFlight{false};
    std::atomic<bool> ended{false};
    std::atomic<int> reopens{0};
    CLinkKeeper keeper(5, 1.0);
    ASSERT_TRUE(keeper.Start({[] { return true; },
                              [&] {
                                  reopens.fetch_add(1);
                                  inFlight.store(true);
                                  // A device call that lasts until it is ended.
                                  WaitFor([&] { return ended.load(); });
                                  return false;
                              },
                              [&] { ended.store(true); },
                              {}}));
    ASSERT_TRUE(WaitFor([&] { return inFlight.load(); }));
    keeper.Stop();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(reopens.load(), 1);
    EXPECT_FALSE(keeper.IsRunning());
}

}  // namespace
