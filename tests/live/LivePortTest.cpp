// The frame as the program makes it: on the viewer's port 15532.
#include <gtest/gtest.h>

#include "LiveTestSupport.h"
#include "stream/intake/FrameIntake.h"

namespace livetest {
namespace {

TEST(LivePortTest, TheDefaultFrameListensOn15532AndListensAgainAfterAnAgentLeft) {
    CTestFrame frame{MainFrameOptions{}};
    EXPECT_EQ(frame.GetListenPort(), 15532);
    if (!frame.IsListening()) {
        // Every test that listens there shares a CTest lock; this is another program.
        GTEST_SKIP() << "port 15532 is in use";
    }
    EXPECT_EQ(frame.GetConnectionState(), kStateListening);

    CTestAgent agent;
    ASSERT_TRUE(agent.Connect(15532));
    ASSERT_TRUE(ProcessUntil([&] { return frame.IsConnected(); }));
    CTestScreen screen(240, 320);
    screen.Paint(3);
    ASSERT_TRUE(agent.SendFrame(screen));
    ASSERT_TRUE(ProcessUntil([&] { return ShowsScreen(frame.GetDisplayImage(), screen, 0); }));

    agent.Close();
    ASSERT_TRUE(ProcessUntil([&] { return frame.Disconnects() >= 1; }));
    const std::vector<std::uint32_t> states = frame.StatesAroundDisconnects();
    EXPECT_EQ(states[0], kStateNoListener);
    EXPECT_EQ(states[1], kStateListening);
    EXPECT_TRUE(frame.IsListening());

    // The device is waited for: the next agent is let in at its first frame.
    CTestAgent next;
    ASSERT_TRUE(next.Connect(15532));
    screen.Paint(4);
    ASSERT_TRUE(next.SendFrame(screen));
    EXPECT_TRUE(ProcessUntil([&] { return frame.IsConnected(); }));
}

}  // namespace
}  // namespace livetest
