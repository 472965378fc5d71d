// "Connect To Device" over SSH: the viewer's deployment (viewer/deploy) with
// the real provider against a real sshd standing for the device: the host key
// asked about, the agent installed through the link and started, and the
// failures that leave nothing half-done on the device.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestViewer.h"
#include "core/ViewerPort.h"
#include "tests/device/SwayCompositor.h"
#include "tests/device/TestDisplay.h"
#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/SshDeviceServer.h"
#include "tests/support/XvfbServer.h"
#include "transport/Transport.h"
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
        PrepareDevice(device);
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
        if (listener > 0) {
            int status = 0;
            ::kill(listener, SIGKILL);
            WaitForChild(listener, 5000, &status);
        }
        device.Stop();
    }
    void Press() { OnConnectToDevice(true, link, recorder.Sink()); }
    // What the test's device is like, before it starts.
    virtual void PrepareDevice(SshDeviceServer& /*device*/) {}

    void Trust() {
        ASSERT_FALSE(link.ScanHostKey().empty());
        ASSERT_TRUE(link.TrustHostKey());
    }
    // A program on the device that holds its port 15532.
    void TakeThePort() {
        listener = device.HoldPort(15532);
        ASSERT_GT(listener, 0);
    }

    TempFolder runtime;
    SshDeviceServer device;
    CRapiLink link{BinPath("librapi.so")};
    Recorder recorder;
    DeviceLinkSettings settings;
    pid_t listener = -1;
};

TEST_F(SshDeployment, OneConnectTrustsInstallsAndStartsTheAgent) {
    recorder.answer = true;
    Press();
    ASSERT_EQ(recorder.questions.size(), 1u);
    // The question shows the fingerprint and names the key's type, for any
    // SSH server the device runs: no path of one server's keys.
    const std::string& question = recorder.questions[0];
    EXPECT_NE(question.find(device.HostKeyFingerprint()), std::string::npos) << question;
    EXPECT_NE(question.find("the ED25519 host key of the device's own SSH server"),
              std::string::npos)
        << question;
    EXPECT_EQ(question.find("/etc/"), std::string::npos) << question;
    EXPECT_TRUE(recorder.texts.empty()) << recorder.texts.front();
    EXPECT_EQ(recorder.ids, std::vector<int>{kMsgAgentInstalled});
    EXPECT_TRUE(link.IsConnected());
    const std::string root = device.DeviceRoot();
    std::string agent;
    ASSERT_TRUE(ReadFile(root + "/windows/cevistrel.exe", &agent));
    // Over SSH always the device build, of the device's architecture.
    std::string deviceBuild;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_DEVICE_AGENT, &deviceBuild));
    EXPECT_TRUE(agent == deviceBuild) << "the installed agent is not the device build";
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
    EXPECT_NE(report.find("Agent: cevistrel for amd64 (device build)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Agent's libraries: all there"), std::string::npos) << report;
    EXPECT_FALSE(link.IsConnected());
    DeviceLinkSettings wrongKey = settings;
    wrongKey.identityFile = device.OtherKey();
    report = TestDeviceLink(link, wrongKey);
    EXPECT_NE(report.find("Key accepted: no"), std::string::npos) << report;
    // The link's own choice is back.
    EXPECT_EQ(link.DeviceLink().identityFile, settings.identityFile);
}

// The failure table of Connect To Device over SSH: each failure gives its own
// clear message (and no "Congratulations"), and leaves nothing half-done on
// the device: no cabinet, no agent, no shortcut, no scratch file; what was
// there before stays as it was.
struct FailureCase {
    const char* name;
    // What the device is like, before it starts.
    std::function<void(SshDeviceServer&)> device;
    // What the test arranges once it runs (the user's answer included).
    std::function<void(class SshDeploymentFailure&)> arrange;
    // A part of the one text shown; empty: no text.
    std::function<std::string(const DeviceLinkSettings&)> text;
    std::vector<int> ids;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SshDeploymentFailure : public SshDeployment,
                             public ::testing::WithParamInterface<FailureCase> {
public:
    using SshDeployment::device;
    using SshDeployment::link;
    using SshDeployment::recorder;
    using SshDeployment::settings;
    using SshDeployment::TakeThePort;
    using SshDeployment::Trust;

protected:
    void PrepareDevice(SshDeviceServer& server) override {
        if (GetParam().device) {
            GetParam().device(server);
        }
    }
};

// The device root's files, without what the link itself makes there at each
// link (its installer and the two folders).
std::vector<std::string> DeploymentFiles(const std::string& root) {
    std::vector<std::string> files = FilesIn(root);
    std::erase_if(files, [](const std::string& name) {
        return name == "/windows" || name == "/windows/wceload.exe" || name == "/Programs";
    });
    return files;
}

TEST_P(SshDeploymentFailure, SaysWhatFailedAndLeavesNothingHalfDone) {
    const FailureCase& c = GetParam();
    recorder.answer = true;
    if (c.arrange) {
        c.arrange(*this);
    }
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<std::string> before = DeploymentFiles(device.DeviceRoot());
    std::string cabinetBefore;
    ReadFile(device.DeviceRoot() + "/Vistrel.cab", &cabinetBefore);
    Press();
    if (c.text) {
        ASSERT_EQ(recorder.texts.size(), 1u);
        EXPECT_NE(recorder.texts[0].find(c.text(settings)), std::string::npos) << recorder.texts[0];
    } else {
        EXPECT_TRUE(recorder.texts.empty()) << recorder.texts.front();
    }
    EXPECT_EQ(recorder.ids, c.ids);
    if (!recorder.answer) {
        // Declined: the key was shown, and is not trusted.
        ASSERT_EQ(recorder.questions.size(), 1u);
        EXPECT_NE(recorder.questions[0].find(device.HostKeyFingerprint()), std::string::npos)
            << recorder.questions[0];
        EXPECT_FALSE(FileExists(device.KnownHosts()));
    }
    EXPECT_EQ(DeploymentFiles(device.DeviceRoot()), before);
    std::string cabinetAfter;
    ReadFile(device.DeviceRoot() + "/Vistrel.cab", &cabinetAfter);
    EXPECT_EQ(cabinetAfter, cabinetBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshDeploymentFailure,
    ::testing::Values(
        FailureCase{"HostUnreachable",
                    {},
                    [](SshDeploymentFailure& t) {
                        // No SSH server answers there.
                        t.settings.host = "127.0.0.1";
                        t.settings.port = 1;
                        t.settings.sshConfig = "/dev/null";
                        t.link.SetDeviceLink(t.settings);
                    },
                    [](const DeviceLinkSettings&) { return std::string("cannot be reached"); },
                    {}},
        FailureCase{"KeyRefused",
                    {},
                    [](SshDeploymentFailure& t) {
                        t.settings.identityFile = t.device.OtherKey();
                        t.link.SetDeviceLink(t.settings);
                    },
                    [](const DeviceLinkSettings&) { return std::string("refused the key"); },
                    {}},
        FailureCase{"UnknownHostKeyDeclined",
                    {},
                    [](SshDeploymentFailure& t) { t.recorder.answer = false; },
                    [](const DeviceLinkSettings& s) { return HostKeyDeclinedText(s); },
                    {}},
        FailureCase{"ChangedHostKey",
                    {},
                    [](SshDeploymentFailure& t) {
                        // Trusted once; then the trusted line names another key.
                        t.Trust();
                        std::string known;
                        std::string other;
                        ASSERT_TRUE(ReadFile(t.device.KnownHosts(), &known));
                        ASSERT_TRUE(ReadFile(t.device.OtherKey() + ".pub", &other));
                        ASSERT_TRUE(WriteFile(t.device.KnownHosts(),
                                              known.substr(0, known.find(' ')) + " " + other,
                                              0600));
                    },
                    [](const DeviceLinkSettings&) { return std::string("has changed"); },
                    {}},
        FailureCase{"PortTakenOnTheDevice",
                    {},
                    [](SshDeploymentFailure& t) {
                        t.Trust();
                        t.TakeThePort();
                    },
                    [](const DeviceLinkSettings&) {
                        return std::string("Port 15532 is already in use on the device");
                    },
                    {}},
        FailureCase{"WrongArchitecture",
                    [](SshDeviceServer& d) { d.architecture = "vistrelarch"; },
                    {},
                    [](const DeviceLinkSettings& s) {
                        return WrongArchitectureText(s, "vistrelarch", AgentArchitecture());
                    },
                    {}},
        // An armv7l device (its uname says so) gets the armhf agent, whose
        // dynamic loader this one (amd64) lacks.
        FailureCase{"MissingLoader",
                    [](SshDeviceServer& d) {
                        d.architecture = "armv7l";
                        d.missingFiles = {"/lib/ld-linux-armhf.so.3"};
                    },
                    {},
                    [](const DeviceLinkSettings& s) {
                        return MissingLibrariesText(
                            s, "/lib/ld-linux-armhf.so.3 (the dynamic loader)\n");
                    },
                    {}},
        FailureCase{"ArchitectureWithoutAgent",
                    [](SshDeviceServer& d) { d.architecture = "armv6l"; },
                    {},
                    [](const DeviceLinkSettings& s) {
                        return WrongArchitectureText(s, "armv6l", AgentArchitecture());
                    },
                    {}},
        FailureCase{"LeftoverCabinet",
                    {},
                    [](SshDeploymentFailure& t) {
                        ASSERT_EQ(::mkdir((t.device.DeviceRoot() + "/windows").c_str(), 0755), 0);
                        ASSERT_TRUE(WriteFile(t.device.DeviceRoot() + "/Vistrel.cab",
                                              "left by an earlier installation"));
                    },
                    {},
                    {kMsgAgentInstallFailed}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The Device Link dialog's Test on a device that lacks what the agent it
// would get needs (an armv7l device: the armhf agent, whose loader this
// computer lacks): it names the agent and what is missing.
class SshDeploymentMissingLibrary : public SshDeployment {
protected:
    void PrepareDevice(SshDeviceServer& server) override {
        server.architecture = "armv7l";
        server.missingFiles = {"/lib/ld-linux-armhf.so.3"};
    }
};

TEST_F(SshDeploymentMissingLibrary, TheLinkTestNamesTheMissingLibrary) {
    Trust();
    const std::string report = TestDeviceLink(link, settings);
    EXPECT_NE(report.find("Agent: cevistrel for armhf (device build)\n"), std::string::npos)
        << report;
    EXPECT_NE(
        report.find("Agent's libraries: MISSING /lib/ld-linux-armhf.so.3 (the dynamic loader)"),
        std::string::npos)
        << report;
    EXPECT_EQ(FilesIn(device.DeviceRoot()),
              (std::vector<std::string>{"/Programs", "/windows", "/windows/wceload.exe"}));
}

}  // namespace

namespace {

// Connect To Device onto devices without Qt (every Qt library hidden from
// the device's loader): an X11 device (Xvfb, depth 16) and a Wayland device
// (headless sway). The device build is installed and started there; it
// connects back through the link to the viewer's port here (a test viewer)
// and sends the device's screen, of the device's size. The window agent
// could not have run there: its library check names Qt.
enum class DeviceScreen { kX11, kWayland };

struct ScreenCase {
    const char* name;
    DeviceScreen screen;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;

class SshDeviceWithoutQt : public SshDeployment, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void SetUp() override {
        std::string why;
        if (GetParam().screen == DeviceScreen::kX11) {
            if (test_support::XvfbProgram().empty()) {
                GTEST_SKIP() << "Xvfb is not installed";
            }
            ASSERT_TRUE(xvfb.Start(kScreenWidth, kScreenHeight, 16)) << "Xvfb did not start";
        } else if (!sway.Start(kScreenWidth, kScreenHeight, "normal", {}, &why)) {
            GTEST_SKIP() << "sway: " << why;
        }
        SshDeployment::SetUp();
    }
    void TearDown() override {
        viewer.Close();
        if (transportStarted) {
            RCCleanup();
        }
        SshDeployment::TearDown();
        sway.Stop();
        xvfb.Stop();
    }
    void PrepareDevice(SshDeviceServer& server) override {
        server.missingLibraries = {"libQt6Core.so.6", "libQt6*"};
        if (GetParam().screen == DeviceScreen::kX11) {
            server.sessionDisplay = xvfb.Display();
            server.display = xvfb.Display();
        } else {
            // The session's display is the compositor's; no X display.
            server.sessionVariables = {"WAYLAND_DISPLAY=" + sway.Socket()};
            server.display.clear();
        }
    }

    test_support::XvfbServer xvfb;
    SwayCompositor sway;
    agent_test::TestViewer viewer;
    bool transportStarted = false;
};

TEST_P(SshDeviceWithoutQt, GetsTheDeviceBuildWhichStreamsTheScreen) {
    ASSERT_EQ(RCStartup(), 0);
    transportStarted = true;
    if (!viewer.OpenAt(kViewerPort)) {
        GTEST_SKIP() << "port 15532 is in use";
    }
    recorder.answer = true;
    Press();
    EXPECT_TRUE(recorder.texts.empty()) << recorder.texts.front();
    EXPECT_EQ(recorder.ids, std::vector<int>{kMsgAgentInstalled});
    // The agent sends what changes: the X11 screen changes until a screen
    // arrives (the compositor's first copy counts as a change by itself).
    std::unique_ptr<TestDisplay> painter;
    if (GetParam().screen == DeviceScreen::kX11) {
        painter = std::make_unique<TestDisplay>(xvfb.Display());
        ASSERT_TRUE(painter->IsOpen());
    }
    int round = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (painter != nullptr) {
                const std::uint8_t level = (++round % 2) != 0 ? 0xff : 0x00;
                painter->Fill({0, 0, kScreenWidth, kScreenHeight / 2, {level, 0x40, 0x80}});
            }
            return viewer.WaitForMessages(1, std::chrono::milliseconds(200));
        },
        20000))
        << "no screen from the device's agent";
    const ScreenFrameHeader header = viewer.Messages().front().header;
    EXPECT_EQ(header.nWidth, kScreenWidth);
    EXPECT_EQ(header.nHeight, kScreenHeight);
    EXPECT_EQ(header.wBitCount, 16);
    std::string agent;
    std::string deviceBuild;
    ASSERT_TRUE(ReadFile(device.DeviceRoot() + "/windows/cevistrel.exe", &agent));
    ASSERT_TRUE(ReadFile(VISTREL_TEST_DEVICE_AGENT, &deviceBuild));
    EXPECT_TRUE(agent == deviceBuild) << "the installed agent is not the device build";
    // The window agent would not run there.
    std::string missing;
    EXPECT_EQ(CheckAgentLibraries(link, &missing, kWindowAgentCabinetId),
              VISTREL_LIBRARIES_MISSING);
    EXPECT_NE(missing.find("libQt6Core.so.6"), std::string::npos) << missing;
}

INSTANTIATE_TEST_SUITE_P(Screens, SshDeviceWithoutQt,
                         ::testing::Values(ScreenCase{"X11", DeviceScreen::kX11},
                                           ScreenCase{"Wayland", DeviceScreen::kWayland}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
