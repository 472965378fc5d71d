// "Connect To Device" in the real main frame (offscreen) against the scripted
// provider whose device takes a while to install the agent: the frame's
// thread stays free during the wait, the command is greyed and the status bar
// says what happens; Exit or Disconnect during the wait ends it without
// starting anything.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>

#include "LiveTestSupport.h"
#include "tests/deploy/FakeProviderControl.h"
#include "viewer/IconStatusBar.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/deploy/DeviceDeployment.h"

namespace livetest {
namespace {

// The agent's start, then its link token's 32 digits and the line's end.
const char kStartAgent[] = "CeCreateProcess \\windows\\cevistrel.exe /LAUNCHBYPC /LINKTOKEN:";
const char kStartInstaller[] = "CeCreateProcess wceload.exe \\Vistrel.cab\n";

// The scripted device installs the agent some 20 polls (2 s) after its
// installer started.
class LiveDeployTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control.Valid());
        ASSERT_TRUE(ExpectedAgentSize().has_value());
        FakeDevice device;
        device.nInstalledAgentSize = *ExpectedAgentSize();
        device.nInstallPolls = 20;
        control.Reset(device);
        ClearMessages();
        MainFrameOptions options = TestOptions();
        options.strRemoteApiLibrary = FAKE_PROVIDER_PATH;
        frame = std::make_unique<CTestFrame>(options);
        ASSERT_TRUE(frame->IsRemoteApiLoaded());
    }

    FakeProviderControl control{FAKE_PROVIDER_PATH};
    std::unique_ptr<CTestFrame> frame;
};

TEST_F(LiveDeployTest, TheFrameStaysResponsiveWhileTheDeviceInstallsTheAgent) {
    ASSERT_TRUE(frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    // Back before the agent is there: the wait runs on.
    ASSERT_TRUE(frame->IsDeploying());
    EXPECT_FALSE(frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled());
    EXPECT_FALSE(frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    EXPECT_EQ(frame->IconStatusBar()->currentMessage(), QString::fromUtf8(texts::kInstallingAgent));
    EXPECT_TRUE(Messages().empty());
    // The frame's thread goes on handling its events meanwhile.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProcessUntil([&] { return !frame->IsDeploying(); }));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    timer.stop();
    EXPECT_GE(waited.count(), 1000);
    EXPECT_GE(ticks, 20) << "in " << waited.count() << " ms";
    // Then, as before: the installed agent started, message 64000.
    ProcessFor(std::chrono::milliseconds(50));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, LoadString(IDS_AGENT_INSTALLED));
    const std::string log = control.Log();
    const std::size_t started = log.rfind(kStartAgent);
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_EQ(log.size() - started, std::string(kStartAgent).size() + 32 + 1) << log;
    EXPECT_TRUE(frame->IconStatusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled());
}

TEST_F(LiveDeployTest, ExitDuringTheWaitStartsNothing) {
    ASSERT_TRUE(frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    ASSERT_TRUE(frame->IsDeploying());
    ProcessFor(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    frame.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count(),
              kInstallPollMs * 5);
    ProcessFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(Messages().empty());
    const std::string log = control.Log();
    const std::size_t installer = log.find(kStartInstaller);
    ASSERT_NE(installer, std::string::npos) << log;
    EXPECT_EQ(log.find(kStartAgent, installer), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 13), "CeRapiUninit\n") << log;
}

TEST_F(LiveDeployTest, DisconnectDuringTheWaitEndsItAndThenClosesTheLink) {
    ASSERT_TRUE(frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    ASSERT_TRUE(frame->IsDeploying());
    // An agent connects meanwhile (from another device), and the user
    // disconnects it: Disconnect closes the device link, so the wait ends.
    CTestAgent agent;
    ASSERT_TRUE(agent.Connect(frame->GetListenPort()));
    ASSERT_TRUE(ProcessUntil([&] { return frame->IsConnected(); }));
    ASSERT_TRUE(frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
    EXPECT_TRUE(agent.WaitClosed());
    ASSERT_TRUE(ProcessUntil([&] { return !frame->IsDeploying(); }));
    ProcessFor(std::chrono::milliseconds(50));
    // The installed agent was not started, the link was closed once the
    // worker had handed it back, and 64000 follows the installation as ever.
    const std::string log = control.Log();
    const std::size_t installer = log.find(kStartInstaller);
    ASSERT_NE(installer, std::string::npos) << log;
    EXPECT_EQ(log.find(kStartAgent, installer), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 13), "CeRapiUninit\n") << log;
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, LoadString(IDS_AGENT_INSTALLED));
    EXPECT_TRUE(frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled());
}

}  // namespace
}  // namespace livetest
