// The deployment tests' shared pieces: the message recorder standing in for
// the frame's boxes, the embedded cabinet and agent bytes, and the fixture
// with a real emulated handheld reached through the real provider.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/EnvironmentNames.h"
#include "tests/deploy/DeployTestSupport.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/RapiLink.h"
#include "viewer/deploy/SetupCab.h"

// Records the messages the command shows, in place of the frame's boxes.
struct MessageRecorder {
    std::vector<int> ids;
    static void Show(void* pUser, int nMessageId) {
        static_cast<MessageRecorder*>(pUser)->ids.push_back(nMessageId);
    }
    DeployMessageSink Sink() { return DeployMessageSink{&MessageRecorder::Show, this}; }
};

inline std::string EmbeddedCabinet() {
    CSetupCab cabinet;
    std::uint32_t size = 0;
    const std::uint8_t* data = cabinet.Load(IDR_SETUP_CAB, &size);
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

inline std::string AgentProgram() {
    std::string bytes;
    ReadWholeFile(AGENT_PROGRAM, &bytes);
    return bytes;
}

// A real emulated handheld, reached through the real provider found beside
// the program, loaded as the viewer loads it. TearDown stops the device and
// checks that nothing it ran is left.
class HandheldDeploymentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_handheld.Start()) << m_handheld.Log();
        // The provider finds the device through the runtime folder.
        ::setenv(kRuntimeDirVariable, m_handheld.RuntimeDir().c_str(), 1);
        ASSERT_TRUE(LoadRemoteApi(m_link, m_messages.Sink()));
        ASSERT_TRUE(m_messages.ids.empty());
        ASSERT_TRUE(ExpectedAgentSize().has_value());
    }
    void TearDown() override {
        m_link.Disconnect();
        m_link.Unload();
        EXPECT_TRUE(m_handheld.Stop()) << m_handheld.Log();
        EXPECT_TRUE(ProcessesInside(m_handheld.Root()).empty());
    }

    std::string DeviceFile(const std::string& relative) const {
        std::string bytes;
        return ReadWholeFile(m_handheld.HostPath(relative), &bytes) ? bytes : "(missing)";
    }
    // Waits (20 s) until the device holds the embedded agent, installed by
    // the device's installer, which removes the cabinet when it is done.
    bool WaitForInstalledAgent() const {
        const std::string agent = AgentProgram();
        return WaitUntil(
            [&] {
                return !PathExists(m_handheld.HostPath("Vistrel.cab")) &&
                       DeviceFile("windows/cevistrel.exe") == agent;
            },
            20000);
    }
    void Press() { OnConnectToDevice(true, m_link, m_messages.Sink()); }

    TestHandheld m_handheld;
    CRapiLink m_link;
    MessageRecorder m_messages;
};
