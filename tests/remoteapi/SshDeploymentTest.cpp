// "Connect To Device" over SSH: the viewer's deployment (viewer/deploy) with
// the real provider against a real sshd standing for the device: the host key
// asked about, the agent installed through the link and started, and the
// failures that leave nothing half-done on the device.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/SshDeviceServer.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/DeviceLinkMessages.h"
#include "viewer/deploy/DeviceLinkTest.h"
#include "viewer/deploy/RapiLink.h"

namespace {

// Stands in for the frame's message boxes and its yes/no question.
struct Recorder {
    std::vector<int> ids;
    std::vector<std::string> texts;
    std::vector<std::string> questions;
    bool answer = false;

    DeployMessageSink Sink() {
        DeployMessageSink sink;
        sink.pUser = this;
        sink.pfnShow = [](void* user, int id) { static_cast<Recorder*>(user)->ids.push_back(id); };
        sink.pfnShowText = [](void* user, const char* text) {
            static_cast<Recorder*>(user)->texts.emplace_back(text);
        };
        sink.pfnAsk = [](void* user, const char* question) {
            auto* self = static_cast<Recorder*>(user);
            self->questions.emplace_back(question);
            return self->answer;
        };
        return sink;
    }
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        names.push_back(entry.path().string().substr(folder.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SshDeployment : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::setenv("VISTREL_RUNTIME_DIR", runtime.Path().c_str(), 1), 0);
        device.architecture = DeviceArchitecture();
        std::string why;
        if (!device.Start(&why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(LoadRemoteApi(link, recorder.Sink()));
        ASSERT_TRUE(ExpectedAgentSize().has_value());
        const VistrelDeviceLink choice = device.Link();
        settings.kind = VISTREL_LINK_SSH;
        settings.host = choice.pszHost;
        settings.user = choice.pszUser;
        settings.identityFile = choice.pszIdentityFile;
        settings.knownHostsFile = choice.pszKnownHostsFile;
        settings.deviceRoot = choice.pszDeviceRoot;
        settings.display = choice.pszDisplay;
        settings.sshConfig = choice.pszSshConfig;
        link.SetDeviceLink(settings);
    }
    void TearDown() override {
        link.Disconnect();
        link.Unload();
        device.Stop();
    }
    void Press() { OnConnectToDevice(true, link, recorder.Sink()); }
    // The architecture the test's device says it is; empty: this computer's.
    virtual std::string DeviceArchitecture() const { return {}; }

    TempFolder runtime;
    SshDeviceServer device;
    CRapiLink link{BinPath("librapi.so")};
    Recorder recorder;
    DeviceLinkSettings settings;
};

TEST_F(SshDeployment, AnUnknownDeviceDeclinedGetsNothing) {
    recorder.answer = false;
    Press();
    ASSERT_EQ(recorder.questions.size(), 1u);
    EXPECT_NE(recorder.questions[0].find(device.HostKeyFingerprint()), std::string::npos)
        << recorder.questions[0];
    EXPECT_EQ(recorder.texts, std::vector<std::string>{HostKeyDeclinedText(settings)});
    EXPECT_TRUE(recorder.ids.empty());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(FilesIn(device.DeviceRoot()).empty());
    EXPECT_FALSE(FileExists(device.KnownHosts()));
}

TEST_F(SshDeployment, OneConnectTrustsInstallsAndStartsTheAgent) {
    recorder.answer = true;
    Press();
    EXPECT_EQ(recorder.questions.size(), 1u);
    EXPECT_TRUE(recorder.texts.empty()) << recorder.texts.front();
    EXPECT_EQ(recorder.ids, std::vector<int>{kMsgAgentInstalled});
    EXPECT_TRUE(link.IsConnected());
    const std::string root = device.DeviceRoot();
    std::string agent;
    ASSERT_TRUE(ReadFile(root + "/windows/cevistrel.exe", &agent));
    EXPECT_EQ(agent.size(), *ExpectedAgentSize());
    EXPECT_FALSE(FileExists(root + "/Vistrel.cab"));
    EXPECT_TRUE(FileExists(root + "/Programs/Vistrel.desktop"));
    // Pressed again, the device is known and the current agent is started
    // without any question or message.
    recorder = Recorder{};
    Press();
    EXPECT_TRUE(recorder.questions.empty());
    EXPECT_TRUE(recorder.texts.empty());
    EXPECT_TRUE(recorder.ids.empty());
}

TEST_F(SshDeployment, ALeftoverCabinetInstallsNothing) {
    recorder.answer = true;
    ASSERT_EQ(::mkdir((device.DeviceRoot() + "/windows").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(device.DeviceRoot() + "/Vistrel.cab", "left by an earlier installation"));
    Press();
    EXPECT_EQ(recorder.ids, std::vector<int>{kMsgAgentInstallFailed});
    EXPECT_FALSE(FileExists(device.DeviceRoot() + "/windows/cevistrel.exe"));
    std::string cabinet;
    ASSERT_TRUE(ReadFile(device.DeviceRoot() + "/Vistrel.cab", &cabinet));
    EXPECT_EQ(cabinet, "left by an earlier installation");
}

TEST_F(SshDeployment, AChangedHostKeyIsRefusedWithItsOwnMessage) {
    // Trusted once; then the trusted line names another key.
    ASSERT_FALSE(link.ScanHostKey().empty());
    ASSERT_TRUE(link.TrustHostKey());
    std::string known;
    ASSERT_TRUE(ReadFile(device.KnownHosts(), &known));
    std::string other;
    ASSERT_TRUE(ReadFile(device.OtherKey() + ".pub", &other));
    ASSERT_TRUE(
        WriteFile(device.KnownHosts(), known.substr(0, known.find(' ')) + " " + other, 0600));
    Press();
    EXPECT_TRUE(recorder.questions.empty());
    ASSERT_EQ(recorder.texts.size(), 1u);
    EXPECT_NE(recorder.texts[0].find("has changed"), std::string::npos) << recorder.texts[0];
    EXPECT_TRUE(recorder.ids.empty());
    EXPECT_TRUE(FilesIn(device.DeviceRoot()).empty());
}

TEST_F(SshDeployment, ARefusedKeyIsReportedAndNothingIsDone) {
    recorder.answer = true;
    settings.identityFile = device.OtherKey();
    link.SetDeviceLink(settings);
    Press();
    ASSERT_EQ(recorder.texts.size(), 1u);
    EXPECT_NE(recorder.texts[0].find("refused the key"), std::string::npos) << recorder.texts[0];
    EXPECT_TRUE(recorder.ids.empty());
    EXPECT_TRUE(FilesIn(device.DeviceRoot()).empty());
}

// The Device Link dialog's Test: what it reports before and after the key is
// trusted, and that it leaves the link closed and nothing on the device.
TEST_F(SshDeployment, TheLinkTestReportsWhatItFound) {
    std::string report = TestDeviceLink(link, settings);
    EXPECT_NE(report.find("Host key: not trusted yet (" + device.HostKeyFingerprint() + ")"),
              std::string::npos)
        << report;
    EXPECT_FALSE(link.IsConnected());
    ASSERT_FALSE(link.ScanHostKey().empty());
    ASSERT_TRUE(link.TrustHostKey());
    report = TestDeviceLink(link, settings);
    EXPECT_NE(report.find("Reachable: yes\nHost key: trusted\nKey accepted: yes"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Display: :77"), std::string::npos) << report;
    EXPECT_NE(report.find("Architecture: "), std::string::npos) << report;
    EXPECT_EQ(report.find("Architecture: ?"), std::string::npos) << report;
    EXPECT_FALSE(link.IsConnected());
    DeviceLinkSettings wrongKey = settings;
    wrongKey.identityFile = device.OtherKey();
    report = TestDeviceLink(link, wrongKey);
    EXPECT_NE(report.find("Key accepted: no"), std::string::npos) << report;
    // The link's own choice is back.
    EXPECT_EQ(link.DeviceLink().identityFile, settings.identityFile);
}

// A device of another architecture gets nothing, and is told why.
class SshDeploymentOtherArchitecture : public SshDeployment {
protected:
    std::string DeviceArchitecture() const override { return "vistrelarch"; }
};

TEST_F(SshDeploymentOtherArchitecture, GetsNoAgentAndAMessageSayingWhy) {
    recorder.answer = true;
    Press();
    EXPECT_EQ(recorder.texts, std::vector<std::string>{WrongArchitectureText(
                                  settings, "vistrelarch", AgentArchitecture())});
    EXPECT_TRUE(recorder.ids.empty());
    EXPECT_FALSE(FileExists(device.DeviceRoot() + "/Vistrel.cab"));
    EXPECT_FALSE(FileExists(device.DeviceRoot() + "/windows/cevistrel.exe"));
}

}  // namespace
