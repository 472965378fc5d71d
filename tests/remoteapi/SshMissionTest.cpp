// "Connect To Device" over SSH end to end, done the way a person does it: a
// real sshd (key-only) stands for the device in a network namespace of its
// own, with a home folder of its own and its own X display (Xvfb 240x320x16
// with the matchbox window manager), reached from the desktop only through a
// TCP relay into that namespace, so device and desktop are different hosts.
// The real viewer (MissionFixture), pointed at the device by its own settings
// in a temporary settings folder, is driven with pointer and key input:
// Connect To Device asks about the device's host key (accepted), installs the
// agent through the link and starts it; the agent connects back through the
// link's reverse forward and the viewer shows the device's screen pixel for
// pixel (after the cut to 5 bits a channel); a click on the viewer's picture
// presses a button on the device; Disconnect ends the agent on the device,
// the ssh control master and the device's forwarded port.
//
// And the link dropping while the agent streams (the device's sshd session
// or the control master killed): the viewer ends the connection by itself and
// says that the link was lost, nothing of the link is left on either side,
// and a new Connect To Device starts the installed agent again.
//
// Screenshots of the viewer: <build>/screenshots/sshmission-*.png.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ViewerPort.h"
#include "tests/mission/MissionFixture.h"
#include "tests/remoteapi/SshDeviceServer.h"
#include "tests/support/LoopbackPort.h"

namespace mission {
namespace {

constexpr char kDeviceDisplay[] = ":77";
constexpr char kDeviceScreen[] = "240x320x16";

bool Runnable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

class SshMissionTest : public MissionFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty()) << "no temporary folder";
        ASSERT_TRUE(BecomeSubreaper());
        m_marker = std::string(kMarker) + "=" + m_temp.Path();
        for (const char* tool :
             {"/usr/bin/nsenter", "/usr/bin/matchbox-window-manager", "/usr/bin/xdpyinfo"}) {
            if (!Runnable(tool)) {
                GTEST_SKIP() << tool << " is not installed (util-linux, "
                             << "matchbox-window-manager, x11-utils)";
            }
        }
        if (test_support::XvfbProgram().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        m_device.home = m_temp.Folder("device-home");
        // A process table of its own: the link finds the device's session
        // there and nothing of the desktop's.
        m_device.sessionDisplay = kDeviceDisplay;
        std::string why;
        if (!m_device.Start(&why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_NO_FATAL_FAILURE(StartDeviceScreen());
        ASSERT_NO_FATAL_FAILURE(StartRelay());
        // The viewer's provider keeps its control socket in this runtime
        // folder; the device's own files are under its home.
        m_deviceRun = m_temp.Folder("device-run");
        m_deviceDisplay = kDeviceDisplay;
        m_deviceRoot = m_device.home + "/.local/share/vistrel/device-root";
        ASSERT_NO_FATAL_FAILURE(WriteViewerSettings());
        ASSERT_NO_FATAL_FAILURE(StartDesktop());
        ASSERT_NO_FATAL_FAILURE(StartViewer());
    }

    void TearDown() override {
        // The viewer first, while the link can still be closed in order.
        EXPECT_TRUE(m_viewer.Stop(std::chrono::milliseconds(5000)))
            << "the viewer did not end on SIGTERM";
        m_pressMe.Stop();
        m_windowManager.Stop();
        m_screen.Stop();
        m_relay.Stop();
        EXPECT_TRUE(Agents().empty()) << "an agent still runs on the device";
        if (HasFailure()) {
            std::printf("--- sshd log\n%s\n--- relay\n%s\n--- device screen\n%s\n",
                        Tail(m_device.Log()).c_str(), ReadText(m_temp.File("relay.log")).c_str(),
                        ReadText(m_temp.File("device-screen.log")).c_str());
        }
        m_device.Stop();
        MissionFixture::TearDown();
    }

    // Environment of the device's own programs started by the test.
    Environment DeviceEnvironment() const {
        return {{"DISPLAY", kDeviceDisplay}, {"HOME", m_device.home}, {kMarker, m_temp.Path()}};
    }

    // A program inside the device: its network and its files.
    std::vector<std::string> Inside(const std::vector<std::string>& argv) const {
        std::vector<std::string> line = m_device.Inside();
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }

    bool StartInside(ChildProcess* child, const std::vector<std::string>& argv,
                     const std::string& log) const {
        const std::vector<std::string> line = Inside(argv);
        return child->Start(line.front(), {line.begin() + 1, line.end()}, DeviceEnvironment(),
                            m_temp.File(log));
    }

    // The device's screen and window manager, on the device's own display.
    // Its root shows the classic weave (-retro): the agent sends what differs
    // from an empty (black) screen, and the device build has no window of
    // its own that would show up there.
    void StartDeviceScreen() {
        ASSERT_TRUE(
            StartInside(&m_screen,
                        {test_support::XvfbProgram(), kDeviceDisplay, "-screen", "0", kDeviceScreen,
                         "-nolisten", "tcp", "-nolock", "-nocursor", "-noreset", "-retro"},
                        "device-screen.log"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                const ToolResult info =
                    RunTool(Inside({"xdpyinfo", "-display", kDeviceDisplay}), {}, 5000);
                return info.finished && info.exitCode == 0;
            },
            15000, 100))
            << "the device's Xvfb did not start: " << ReadText(m_temp.File("device-screen.log"));
        // Its display is the device's alone: not reachable from the desktop
        // (unless the desktop happens to have a display of that number too).
        if (!Exists(std::string("/tmp/.X") + (kDeviceDisplay + 1) + "-lock")) {
            const ToolResult outside = RunTool({"xdpyinfo", "-display", kDeviceDisplay}, {}, 5000);
            EXPECT_NE(outside.exitCode, 0) << "the device's display is reachable from the desktop";
        }
        ASSERT_TRUE(StartInside(&m_windowManager, {"matchbox-window-manager"},
                                "device-window-manager.log"));
    }

    // The desktop's way to the device: a port here relayed to the device's sshd.
    void StartRelay() {
        m_relayPort = test_support::FreeLoopbackPort();
        ASSERT_GT(m_relayPort, 0);
        ASSERT_TRUE(
            m_relay.Start(BinPath("vistrel-test-netns"),
                          {"relay", std::to_string(m_device.Pid()),
                           std::to_string(SshDeviceServer::Port()), std::to_string(m_relayPort)},
                          {}, m_temp.File("relay.log")));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return ReadText(m_temp.File("relay.log")).find("listening") != std::string::npos;
            },
            5000))
            << ReadText(m_temp.File("relay.log"));
    }

    // The Device Link dialog's choice, as the viewer stores it.
    void WriteViewerSettings() {
        const std::string folder = m_temp.Folder("desktop-home/config/Norvale");
        m_knownHosts = folder + "/known_hosts";
        ASSERT_TRUE(test_support::WriteWholeFile(
            folder + "/Vistrel.conf",
            "[DeviceLink]\nKind=1\nHost=127.0.0.1\nPort=" + std::to_string(m_relayPort) +
                "\nUser=root\nIdentityFile=" + m_device.UserKey() + "\nDisplay=" + kDeviceDisplay +
                "\n"));
    }

    bool ViewerShowsTheDevice(PictureSpot* spot, WindowGeometry* where, RgbImage* device,
                              RgbImage* view) const {
        return ViewerShowsDevice(kDeviceDisplay, m_device.Inside(), spot, where, device, view);
    }

    // The agents running on the device (pids), with their command lines.
    std::vector<pid_t> Agents(std::vector<std::vector<std::string>>* lines = nullptr) const {
        std::vector<pid_t> found;
        for (pid_t pid : m_device.Processes()) {
            std::vector<std::string> line = CommandLineOf(pid);
            if (!line.empty() && line[0].ends_with("/windows/cevistrel.exe")) {
                found.push_back(pid);
                if (lines != nullptr) {
                    lines->push_back(std::move(line));
                }
            }
        }
        return found;
    }

    // The viewer's ssh control masters (on the desktop).
    std::vector<pid_t> ControlMasters() const {
        std::vector<pid_t> found;
        for (pid_t pid : ProcessesWithEnvironmentEntry(m_marker)) {
            const std::vector<std::string> line = CommandLineOf(pid);
            for (const std::string& word : line) {
                if (word == "ControlMaster=yes") {
                    found.push_back(pid);
                }
            }
        }
        return found;
    }

    // The device's sshd sessions (the listener left out).
    std::vector<pid_t> DeviceSessions() const {
        std::vector<pid_t> found;
        for (pid_t pid : m_device.Processes()) {
            const std::vector<std::string> line = CommandLineOf(pid);
            if (!line.empty() && line[0].rfind("sshd", 0) == 0) {
                found.push_back(pid);
            }
        }
        return found;
    }

    // The main window's title: "Vistrel - <device>" while connected.
    std::string ViewerTitle() const {
        const ToolResult name =
            RunTool({"xdotool", "getwindowname", m_mainWindow}, DesktopTool(), 5000);
        return name.output.substr(0, name.output.find('\n'));
    }

    bool DeviceForwardListens() const { return !PortIsFree(kViewerPort, m_device.Pid()); }

    // Connect To Device the first time: the host key question accepted, the
    // agent installed and started, its message closed.
    void ConnectFirstTime() {
        ASSERT_NO_FATAL_FAILURE(ClickToolbar(kConnectButton));
        std::string question;
        ASSERT_TRUE(WaitForMessageBox(&question, 15000)) << "no question about the host key";
        SaveScreenshot(question, "sshmission-host-key.png");
        EXPECT_FALSE(Exists(m_knownHosts));
        ASSERT_NO_FATAL_FAILURE(Type(question, "alt+y"));
        std::string installed;
        ASSERT_TRUE(WaitUntil(
            [&] { return WaitForMessageBox(&installed, 500) && installed != question; }, 30000))
            << "no message after the host key was accepted";
        EXPECT_NE(ReadText(m_knownHosts).find("[127.0.0.1]:" + std::to_string(m_relayPort)),
                  std::string::npos)
            << "the accepted key is not in the viewer's known hosts: " << ReadText(m_knownHosts);
        SaveScreenshot(installed, "sshmission-installed-message.png");
        ASSERT_NO_FATAL_FAILURE(Type(installed, "Return"));
        ASSERT_TRUE(WaitUntil([&] { return ViewerWindows().size() == 1; }, 5000))
            << "the message box did not close on Enter";
        // Over SSH the device gets the device build of its architecture.
        EXPECT_TRUE(ReadText(AgentOnDevice()) == ReadText(VISTREL_TEST_DEVICE_AGENT))
            << "the device build was not installed on the device";
        EXPECT_FALSE(Exists(m_deviceRoot + "/Vistrel.cab"));
    }

    // The agent started by itself with /LAUNCHBYPC and the viewer shows the
    // device's screen; *agent its pid.
    void ExpectStreaming(pid_t* agent) {
        std::vector<std::vector<std::string>> lines;
        ASSERT_TRUE(WaitUntil(
            [&] {
                lines.clear();
                return Agents(&lines).size() == 1;
            },
            15000))
            << "not one agent runs on the device";
        ASSERT_EQ(lines.front().size(), 2u);
        // Its link token, whose digits the agent overwrote in its command line
        // at once.
        EXPECT_EQ(lines.front()[1], "/LAUNCHBYPC /LINKTOKEN:" + std::string(32, 'x'));
        *agent = Agents().front();
        PictureSpot spot;
        WindowGeometry where;
        RgbImage device, view;
        std::string environment = ReadText("/proc/" + std::to_string(*agent) + "/environ");
        std::replace(environment.begin(), environment.end(), '\0', ' ');
        ASSERT_TRUE(WaitUntil([&] { return ViewerShowsTheDevice(&spot, &where, &device, &view); },
                              20000, 200))
            << "the viewer does not show the device's screen (the agent's environment: "
            << environment << ")";
        EXPECT_EQ(ControlMasters().size(), 1u);
        EXPECT_TRUE(DeviceForwardListens());
        EXPECT_EQ(ViewerTitle().rfind("Vistrel - ", 0), 0u) << ViewerTitle();
    }

    // After Disconnect or a dropped link: the master and the device's
    // forwarded port are gone, and the viewer shows its empty view. The agent
    // is gone after the user's Disconnect; after a dropped link it keeps
    // trying on the device (agentStays).
    void ExpectLinkGone(pid_t agent, bool agentStays = false) {
        if (agentStays) {
            EXPECT_FALSE(CommandLineOf(agent).empty())
                << "the agent (pid " << agent << ") stopped trying";
        } else {
            EXPECT_TRUE(WaitUntil([&] { return CommandLineOf(agent).empty(); }, 10000))
                << "the agent (pid " << agent << ") still runs on the device";
        }
        EXPECT_TRUE(WaitUntil([&] { return ControlMasters().empty(); }, 10000))
            << "the ssh control master still runs";
        EXPECT_TRUE(WaitUntil([&] { return !DeviceForwardListens(); }, 10000))
            << "something still listens on the device's 127.0.0.1:" << kViewerPort;
        ExpectEmptyViewBack();
        EXPECT_TRUE(WaitUntil([&] { return ViewerTitle() == "Vistrel"; }, 5000)) << ViewerTitle();
    }

    SshDeviceServer m_device;
    ChildProcess m_screen;
    ChildProcess m_windowManager;
    ChildProcess m_relay;
    int m_relayPort = 0;
    std::string m_knownHosts;
};

TEST_F(SshMissionTest, ConnectShowsTheDeviceTakesAClickAndDisconnectEndsAll) {
    ASSERT_NO_FATAL_FAILURE(ConnectFirstTime());
    pid_t agent = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectStreaming(&agent));
    SaveScreenshot(m_mainWindow, "sshmission-connected.png");

    // A program with a button on the device; matchbox gives it the screen.
    ASSERT_TRUE(StartInside(&m_pressMe, {m_programs.pressMe}, "press-me.log"));
    Point button;
    ASSERT_TRUE(WaitUntil(
        [&] {
            int x, y, width, height;
            if (!LastButton(ReadText(m_temp.File("press-me.log")), &x, &y, &width, &height)) {
                return false;
            }
            button = {x + width / 2, y + height / 2};
            return ShareNear(CaptureScreen(kDeviceDisplay, m_device.Inside()), button, 8, kBlue) >
                   0.9;
        },
        10000, 100))
        << "the button program did not show its button on the device";

    // The viewer's picture is the device's screen, every pixel of it exactly
    // (at the place and zoom the viewer shows it, each colour cut to the 5
    // bits a channel the agent sends), once the screen is still.
    PictureSpot spot;
    WindowGeometry where;
    RgbImage device, view;
    long differing = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!ViewerShowsTheDevice(&spot, &where, &device, &view) ||
                ShareNear(device, button, 8, kBlue) <= 0.9) {
                return false;
            }
            differing = DevicePixelsDiffering(view, spot, device);
            return differing == 0;
        },
        15000, 200))
        << "the viewer's picture is not the device's screen pixel for pixel (" << differing
        << " of " << device.Width() << "x" << device.Height() << " differ)";
    EXPECT_EQ(device.Width(), 240);
    EXPECT_EQ(device.Height(), 320);
    SaveScreenshot(m_mainWindow, "sshmission-button.png");

    // A click on the viewer's picture presses the button on the device.
    const Point inView{spot.origin.x + button.x * spot.zoom + spot.zoom / 2,
                       spot.origin.y + button.y * spot.zoom + spot.zoom / 2};
    ASSERT_NO_FATAL_FAILURE(Click({where.x + inView.x, where.y + inView.y}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadText(m_temp.File("press-me.log")).find("pressed\n") != std::string::npos;
        },
        10000))
        << "the click on the viewer's picture did not press the button on the device";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ViewerShowsTheDevice(&spot, &where, &device, &view) &&
                   ShareNear(device, button, 8, kGreen) > 0.9 &&
                   DevicePixelsDiffering(view, spot, device) == 0;
        },
        10000, 200))
        << "the device's changed screen did not reach the viewer";
    SaveScreenshot(m_mainWindow, "sshmission-after-click.png");

    // Disconnect ends the agent on the device and the link.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
    ExpectLinkGone(agent);
    EXPECT_TRUE(m_pressMe.Alive()) << "the program on the device ended";
    std::string box;
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message after the user's Disconnect";
    SaveScreenshot(m_mainWindow, "sshmission-disconnected.png");
}

// The viewer ends (SIGTERM, as at Exit) while the device streams: the link
// closes with it and the agent keeps trying on the device. The viewer that
// starts again opens the link by itself (the device was the link's when it
// ended), and the device comes back without a question or a message; the
// user's Disconnect then ends the agent and the link.
TEST_F(SshMissionTest, AfterTheViewerStartsAgainTheLinkAndThePictureComeBack) {
    ASSERT_NO_FATAL_FAILURE(ConnectFirstTime());
    pid_t agent = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectStreaming(&agent));
    ASSERT_TRUE(m_viewer.Stop(std::chrono::milliseconds(5000))) << "the viewer did not end";
    EXPECT_TRUE(WaitUntil([&] { return ControlMasters().empty(); }, 10000))
        << "the ssh control master outlived the viewer";
    EXPECT_FALSE(CommandLineOf(agent).empty()) << "the agent ended with the viewer";

    ASSERT_NO_FATAL_FAILURE(StartViewer());
    PictureSpot spot;
    WindowGeometry where;
    RgbImage shown, view;
    EXPECT_TRUE(
        WaitUntil([&] { return ViewerShowsTheDevice(&spot, &where, &shown, &view); }, 30000, 200))
        << "the picture did not come back after the viewer's start";
    EXPECT_EQ(ControlMasters().size(), 1u);
    EXPECT_EQ(Agents(), std::vector<pid_t>{agent}) << "another agent was started";
    std::string box;
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a question or message at the new start";
    SaveScreenshot(m_mainWindow, "sshmission-restarted.png");

    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
    ExpectLinkGone(agent);
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message after the user's Disconnect";
}

// How the link is made to drop while the agent streams.
struct LinkDrop {
    const char* name;
    bool killDeviceSession;  // else the viewer's control master
    // The user's Disconnect as soon as the viewer waits, whether or not
    // the link is back yet.
    bool disconnectInWait = false;
};

void PrintTo(const LinkDrop& drop, std::ostream* out) {
    *out << drop.name;
}

class SshMissionLinkDrop : public SshMissionTest, public ::testing::WithParamInterface<LinkDrop> {};

TEST_P(SshMissionLinkDrop, TheLinkComesBackWithoutAMessageAndDisconnectEndsIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectFirstTime());
    pid_t agent = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectStreaming(&agent));

    const std::vector<pid_t> victims =
        GetParam().killDeviceSession ? DeviceSessions() : ControlMasters();
    ASSERT_FALSE(victims.empty());
    SignalAll(victims, SIGKILL);
    if (GetParam().disconnectInWait) {
        // The wait: the title names no device. Disconnect then ends the
        // retrying on both sides: the link (opened once more if it is not
        // back) ends the agent, and nothing of it is left on the device.
        ASSERT_TRUE(WaitUntil([&] { return ViewerTitle() == "Vistrel"; }, 10000)) << ViewerTitle();
        ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
        ExpectLinkGone(agent);
        SaveScreenshot(m_mainWindow, "sshmission-disconnected-in-wait.png");
        std::string box;
        EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message after the user's Disconnect";
        EXPECT_TRUE(WaitUntil([&] { return Agents().empty(); }, 10000)) << "an agent still runs";
        EXPECT_TRUE(WaitUntil([&] { return ControlMasters().empty(); }, 5000))
            << "the link was opened again after the user's Disconnect";
        return;
    }
    // The viewer waits for the device and opens the link again by itself:
    // a new control master and the device's forwarded port, no message.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<pid_t> masters = ControlMasters();
            return masters.size() == 1 &&
                   std::find(victims.begin(), victims.end(), masters.front()) == victims.end() &&
                   DeviceForwardListens();
        },
        20000))
        << "the link did not come back";
    std::string box;
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message after the link dropped";
    SaveScreenshot(m_mainWindow, std::string("sshmission-waiting-") + GetParam().name + ".png");

    // The agent kept trying on the device: through the new forward it comes
    // back as the same device, and the picture with it, unasked.
    EXPECT_FALSE(CommandLineOf(agent).empty()) << "the agent (pid " << agent << ") stopped trying";
    PictureSpot spot;
    WindowGeometry where;
    RgbImage shown, view;
    EXPECT_TRUE(
        WaitUntil([&] { return ViewerShowsTheDevice(&spot, &where, &shown, &view); }, 20000, 200))
        << "the picture did not come back";
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message when the device came back";

    // Disconnect ends the agent, the link and the retrying, with no message.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
    ExpectLinkGone(agent);
    EXPECT_FALSE(WaitForMessageBox(&box, 1000)) << "a message after the user's Disconnect";
    EXPECT_TRUE(WaitUntil([&] { return Agents().empty(); }, 10000)) << "an agent still runs";
}

INSTANTIATE_TEST_SUITE_P(Drops, SshMissionLinkDrop,
                         ::testing::Values(LinkDrop{"DeviceSession", true},
                                           LinkDrop{"ControlMaster", false},
                                           LinkDrop{"DisconnectDuringTheWait", false, true}),
                         [](const ::testing::TestParamInfo<LinkDrop>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mission
