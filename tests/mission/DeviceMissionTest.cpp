// "Connect To Device" over SSH to an emulated ARM device (EmulatedDevice:
// arm64 and armhf under QEMU without KVM), done the way a person does it:
// the real viewer (MissionFixture), pointed by its own settings at the
// device's SSH server through QEMU's port forward (user "vistrel", the
// test's key, no display: the device has a framebuffer and no X), asks
// about the device's host key (accepted), installs the device agent of the
// device's architecture and starts it; the agent connects back through the
// link's reverse forward and the viewer shows the device's framebuffer (a
// random picture) pixel for pixel after the cut to 5 bits a channel; a
// click on the viewer's picture and a key typed into the viewer come out of
// the agent's input device at the device's evdev node exactly; Disconnect
// ends the agent on the device, the device's forwarded port and the ssh
// control master.
//
// Screenshots of the viewer: <build>/screenshots/devicemission-<arch>-*.png.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ViewerPort.h"
#include "tests/mission/EmulatedDevice.h"
#include "tests/mission/MissionFixture.h"

namespace mission {
namespace {

constexpr char kUser[] = "vistrel";
constexpr char kAgentName[] = "Vistrel virtual input";
constexpr char kInstalledAgent[] =
    "/home/vistrel/.local/share/vistrel/device-root/windows/cevistrel.exe";

class DeviceMissionTest : public MissionFixture,
                          public ::testing::WithParamInterface<DeviceArchitecture> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty()) << "no temporary folder";
        if (const std::string why = m_device.Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (::access(DeviceAgentPath(GetParam()).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "this build has no device agent for " << GetParam().name << " ("
                         << DeviceAgentPath(GetParam()) << ")";
        }
        ASSERT_TRUE(BecomeSubreaper());
        m_marker = std::string(kMarker) + "=" + m_temp.Path();
        std::string why;
        ASSERT_TRUE(m_device.Start(&why)) << why;
        std::printf("%s: the device's SSH server listened %lld ms after QEMU started\n",
                    GetParam().name, static_cast<long long>(m_device.BootTime().count()));
        ASSERT_NO_FATAL_FAILURE(DrawPicture());
        // The viewer's provider keeps its control socket in this runtime
        // folder.
        m_deviceRun = m_temp.Folder("device-run");
        ASSERT_NO_FATAL_FAILURE(WriteViewerSettings());
        ASSERT_NO_FATAL_FAILURE(StartDesktop());
        ASSERT_NO_FATAL_FAILURE(StartViewer());
    }

    void TearDown() override {
        if (m_viewer.Running()) {
            EXPECT_TRUE(m_viewer.Stop(std::chrono::milliseconds(5000)))
                << "the viewer did not end on SIGTERM";
        }
        m_reader.Stop();
        if (HasFailure()) {
            std::printf("--- device console\n%s\n", Tail(m_device.Console()).c_str());
        }
        m_device.Stop();
        if (!m_marker.empty()) {
            MissionFixture::TearDown();
        }
    }

    // A random picture on the device's framebuffer: every bit of every
    // pixel counts.
    void DrawPicture() {
        const FramebufferLayout fb = m_device.Framebuffer();
        ASSERT_EQ(fb.bits, 32);
        std::mt19937 random(20261220);
        std::string picture(static_cast<std::size_t>(fb.lineLength) * fb.height, '\0');
        for (char& c : picture) {
            c = static_cast<char>(random());
        }
        const std::string file = m_temp.File("picture");
        ASSERT_TRUE(test_support::WriteWholeFile(file, picture));
        const ToolResult drawn = m_device.RunWithInput(kUser, "cat > /dev/fb0", file);
        ASSERT_TRUE(drawn.finished && drawn.exitCode == 0) << drawn.output << drawn.errors;
    }

    // The Device Link dialog's choice, as the viewer stores it.
    void WriteViewerSettings() {
        const std::string folder = m_temp.Folder("desktop-home/config/Norvale");
        m_knownHosts = folder + "/known_hosts";
        ASSERT_TRUE(test_support::WriteWholeFile(
            folder + "/Vistrel.conf",
            "[DeviceLink]\nKind=1\nHost=127.0.0.1\nPort=" + std::to_string(m_device.SshPort()) +
                "\nUser=" + kUser + "\nIdentityFile=" + m_device.UserKey() + "\nDisplay=\n"));
    }

    // The agents running on the device (pids).
    std::vector<std::string> Agents() const {
        const ToolResult found = m_device.Run(
            "root", std::string("for p in /proc/[0-9]*; do [ \"$(readlink $p/exe)\" = ") +
                        kInstalledAgent + " ] && echo ${p#/proc/}; done; true");
        std::vector<std::string> pids;
        std::istringstream in(found.output);
        for (std::string pid; in >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }

    // The viewer's ssh control masters (on the desktop).
    std::vector<pid_t> ControlMasters() const {
        std::vector<pid_t> found;
        for (pid_t pid : ProcessesWithEnvironmentEntry(m_marker)) {
            for (const std::string& word : CommandLineOf(pid)) {
                if (word == "ControlMaster=yes") {
                    found.push_back(pid);
                }
            }
        }
        return found;
    }

    bool DeviceForwardListens() const {
        return m_device.Run("root", "grep -q ':3CAC 0*:0000 0A' /proc/net/tcp", 10000).exitCode ==
               0;
    }

    // The viewer's picture is the device's framebuffer now.
    bool ViewerShowsTheDevice(PictureSpot* spot, WindowGeometry* where, long* differing) const {
        const RgbImage device = m_device.FramebufferPicture();
        const RgbImage view = CaptureViewer(where);
        if (device.Empty() || view.Empty()) {
            return false;
        }
        *spot = FindPicture(view, device, kSamePicture);
        *differing = spot->found ? DevicePixelsDiffering(view, *spot, device) : -1;
        return *differing == 0;
    }

    std::string Screenshot(const std::string& what) const {
        return std::string("devicemission-") + GetParam().name + "-" + what + ".png";
    }

    EmulatedDevice m_device{GetParam()};
    ChildProcess m_reader;
    std::string m_knownHosts;
};

TEST_P(DeviceMissionTest, ConnectInstallsTheAgentShowsTheFramebufferTakesInputAndDisconnectEnds) {
    // Connect To Device: the host key question (accepted), then the
    // message that the agent was installed.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kConnectButton));
    std::string question;
    ASSERT_TRUE(WaitForMessageBox(&question, 30000)) << "no question about the host key";
    SaveScreenshot(question, Screenshot("host-key"));
    ASSERT_NO_FATAL_FAILURE(Type(question, "alt+y"));
    std::string installed;
    ASSERT_TRUE(WaitUntil(
        [&] { return WaitForMessageBox(&installed, 500) && installed != question; }, 60000))
        << "no message after the host key was accepted";
    SaveScreenshot(installed, Screenshot("installed-message"));
    ASSERT_NO_FATAL_FAILURE(Type(installed, "Return"));
    ASSERT_TRUE(WaitUntil([&] { return ViewerWindows().size() == 1; }, 5000))
        << "the message box did not close on Enter";
    // The device's own key is the one the viewer now trusts.
    std::istringstream deviceKey(ReadText(m_device.KnownHosts()));
    std::string host, type, key;
    deviceKey >> host >> type >> key;
    const std::string trusted = ReadText(m_knownHosts);
    EXPECT_NE(trusted.find(host), std::string::npos) << trusted;
    EXPECT_NE(trusted.find(key), std::string::npos) << trusted;

    // The agent of the device's architecture is installed and runs.
    const ToolResult local = RunTool({"md5sum", DeviceAgentPath(GetParam())}, {}, 10000);
    const ToolResult remote = m_device.Run(kUser, std::string("md5sum ") + kInstalledAgent);
    ASSERT_EQ(remote.output.substr(0, 32), local.output.substr(0, 32))
        << "the device's agent is not the " << GetParam().name
        << " agent (the viewer's message: " << Screenshot("installed-message")
        << "): " << remote.output << remote.errors;
    std::vector<std::string> agents;
    ASSERT_TRUE(WaitUntil(
        [&] {
            agents = Agents();
            return agents.size() == 1;
        },
        30000, 200))
        << "not one agent runs on the device";
    // It runs as the device's user, not as root.
    const ToolResult owner = m_device.Run("root", "stat -c %u /proc/" + agents[0]);
    EXPECT_EQ(owner.output, "1000\n") << owner.errors;
    EXPECT_TRUE(DeviceForwardListens());
    EXPECT_EQ(ControlMasters().size(), 1u);

    // The viewer's picture is the device's framebuffer, every pixel of it.
    PictureSpot spot;
    WindowGeometry where;
    long differing = -1;
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        WaitUntil([&] { return ViewerShowsTheDevice(&spot, &where, &differing); }, 60000, 250))
        << "the viewer's picture is not the device's framebuffer (" << differing
        << " pixels differ)";
    const auto firstPicture = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - connected);
    SaveScreenshot(m_mainWindow, Screenshot("connected"));

    // A click on the viewer's picture at the device's (100, 200) and the key
    // A, read back from the agent's input device.
    std::string node;
    ASSERT_TRUE(WaitUntil(
        [&] {
            node = m_device.EventNode(kAgentName);
            return !node.empty();
        },
        30000, 200))
        << "the agent made no input device \"" << kAgentName << "\"";
    ASSERT_TRUE(m_device.StartEvdevReader(node, &m_reader, m_temp.File("events")));
    const Point inView{spot.origin.x + 100 * spot.zoom + spot.zoom / 2,
                       spot.origin.y + 200 * spot.zoom + spot.zoom / 2};
    ASSERT_NO_FATAL_FAILURE(Click({where.x + inView.x, where.y + inView.y}));
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "a"));
    const std::vector<EvdevEvent> expected = ClickThenKeyAEvents(100, 200);
    WaitUntil([&] { return m_device.Events(m_temp.File("events")).size() >= expected.size(); },
              30000);
    EXPECT_EQ(m_device.Events(m_temp.File("events")), expected);

    // Disconnect ends the agent on the device and the link.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
    EXPECT_TRUE(WaitUntil([&] { return Agents().empty(); }, 20000, 200))
        << "the agent still runs on the device";
    EXPECT_TRUE(WaitUntil([&] { return !DeviceForwardListens(); }, 20000, 200))
        << "something still listens on the device's 127.0.0.1:" << kViewerPort;
    EXPECT_TRUE(WaitUntil([&] { return ControlMasters().empty(); }, 10000))
        << "the ssh control master still runs";
    ExpectEmptyViewBack();
    std::string box;
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message after the user's Disconnect";
    SaveScreenshot(m_mainWindow, Screenshot("disconnected"));
    std::printf("%s: boot %lld ms, the first equal picture %lld ms after the connection\n",
                GetParam().name, static_cast<long long>(m_device.BootTime().count()),
                static_cast<long long>(firstPicture.count()));
}

INSTANTIATE_TEST_SUITE_P(Architectures, DeviceMissionTest,
                         ::testing::ValuesIn(DeviceArchitectures()),
                         [](const ::testing::TestParamInfo<DeviceArchitecture>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mission
