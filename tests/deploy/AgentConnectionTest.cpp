// The whole mission against a real emulated handheld: one "Connect To Device"
// installs the agent and starts it with "/LAUNCHBYPC" once it is in place, and
// its connection arrives on the viewer's port 15532; a second use starts the
// installed agent again. Only a port this test holds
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

    // Started by the viewer, the agent ends with its connection.
    viewer.Close();
    EXPECT_TRUE(WaitUntil([&] { return ProcessesInside(m_handheld.Root()).empty(); }, 10000));
}

}  // namespace
