// The whole mission against a real emulated handheld: one "Connect To Device"
// installs the agent and starts it with "/LAUNCHBYPC" once it is in place, and
// its connection arrives on the viewer's port 15532; it comes back by itself
// after the viewer went away, and the user's Disconnect ends it. Only a port this test holds
// can tell it arrived (and no one else's viewer gets the agent), hence its own
// program with the port's test lock.
#include <gtest/gtest.h>

#include "core/ViewerPort.h"
#include "tests/deploy/DeployTestSupport.h"
#include "tests/deploy/HandheldDeploymentTest.h"

namespace {

TEST_F(HandheldDeploymentTest, InstalledAgentConnectsToTheViewersPort) {
    TestListener viewer;
    if (!viewer.Open(kViewerPort)) {
        GTEST_SKIP() << "port 15532 is in use";
    }
    Press();
    ASSERT_EQ(m_messages.ids, std::vector<int>{kMsgAgentInstalled});
    ASSERT_TRUE(WaitForInstalledAgent()) << m_handheld.Log();
    // The first message: a screen message, its 1110-byte header and more.
    std::string prefix;
    ASSERT_TRUE(viewer.AcceptAndRead(20000, 4, &prefix)) << m_handheld.Log();
    const auto byte = [&](int i) { return static_cast<std::uint32_t>(prefix[i] & 0xFF); };
    const std::uint32_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    EXPECT_GE(length, 1110u);

    // The viewer goes away and comes back: the agent, started by the viewer,
    // keeps trying and comes back by itself with a whole screen.
    viewer.Close();
    TestListener again;
    ASSERT_TRUE(again.Open(kViewerPort));
    std::string prefixAgain;
    ASSERT_TRUE(again.AcceptAndRead(20000, 4, &prefixAgain)) << m_handheld.Log();
    const auto byteAgain = [&](int i) { return static_cast<std::uint32_t>(prefixAgain[i] & 0xFF); };
    EXPECT_GE(byteAgain(0) | byteAgain(1) << 8 | byteAgain(2) << 16 | byteAgain(3) << 24, 1110u);
    EXPECT_FALSE(ProcessesInside(m_handheld.Root()).empty());

    // The user's Disconnect ends it (over the link, before the link closes):
    // nothing of it is left on the device.
    again.Close();
    EXPECT_EQ(m_link.EndAgent(), 1);
    m_link.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return ProcessesInside(m_handheld.Root()).empty(); }, 10000));
}

}  // namespace
