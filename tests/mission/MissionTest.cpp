// The whole mission, done the way a person does it: an emulated handheld
// with nothing installed, the real viewer window on a desktop X server of the
// test's own, and real pointer and key input (xdotool) on the viewer's toolbar
// and picture. Connect To Device installs the agent (the message box is
// answered with Enter), Connect To Device again starts it and the handheld's
// screen appears in the viewer. While connected: Tools > Preferences... opens
// its dialog, a capture folder typed there applies and the picture keeps
// coming; a click on the picture presses a button of a program on the
// handheld, the wheel turns and "Ü" typed on the desktop's keyboard reach that
// program; Ctrl+Q writes a quick capture into the typed folder; zoom 3 keeps
// the frame inside the work area (the view scrolls) and Ctrl+0 takes it back;
// F11 shows the picture full screen and F11 again leaves it. Disconnect
// brings the empty view back and the agent ends.
//
// The mission runs twice: with the programs of the build tree, and with the
// programs installed (cmake --install) into a temporary prefix, started with
// a PATH and library path that leave the build tree out; there no process of
// the mission may run or map a file of the build tree. A third run starts the
// viewer on a desktop scaled by QT_SCALE_FACTOR=2: the agent it starts on the
// handheld draws its window at the device's own size.
//
// Screenshots of the viewer: <build>/screenshots/mission-*.png.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mission/MissionFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

namespace mission {
namespace {

// Window names (xdotool search patterns).
constexpr char kConnectedViewerName[] = "^Vistrel - .+$";
// The viewer says the agent is installed only after its own wait for the
// installation (up to 10 s of polling the device) and the agent's start: the
// test waits for that message longer than the viewer may wait, so a loaded
// machine decides only how long it takes, never the outcome.
constexpr int kInstalledMessageWaitMs = 40000;
constexpr char kPreferencesName[] = "^Preferences$";
constexpr char kFullScreenName[] = "^Vistrel FullScreen Window$";

// The dark teal of the agent's banner (its window's picture at the top): the
// title bars of the handheld are lighter in red.
bool IsBannerColour(Rgb c) {
    return c.r <= 48 && c.b >= c.r + 40;
}

// "2005-03-07-14-05-09-42.BMP": a time stamp to the hundredth of a second and
// the bitmap extension.
bool IsQuickCaptureName(const std::string& name) {
    const std::string pattern = "dddd-dd-dd-dd-dd-dd-dd.BMP";
    if (name.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool ok = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                          : name[i] == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

class MissionTest : public MissionFixture {
protected:
    // Install, connect, work, capture, disconnect (the test body).
    void RunMission();

    bool ViewerShowsHandheld(PictureSpot* spot, WindowGeometry* where, RgbImage* device,
                             RgbImage* view) const {
        return ViewerShowsDevice(m_deviceDisplay, {}, spot, where, device, view);
    }

    std::vector<pid_t> RunningAgents() const { return ProcessesRunningProgram(AgentOnDevice()); }

    // Connect To Device with no agent on the handheld: the agent is installed
    // (the viewer says so in a message box owned by its main window, answered
    // with Enter) and starts by itself with /LAUNCHBYPC. *agent: its pid.
    void InstallAgent(pid_t* agent);

    // The agent's window on the handheld is drawn at the device's size: its
    // banner lies inside the screen with room on the right, at most 4/5 of
    // the screen's width (twice that size it runs off the window).
    void ExpectAgentWindowFitsDevice() const {
        Box banner;
        RgbImage device;
        // Judged once the window has settled: the same banner in two captures
        // in a row (a window still being mapped, placed or painted on a loaded
        // machine shows a part of it, or none).
        Box previous;
        const bool shown = WaitUntil(
            [&] {
                device = CaptureScreen(m_deviceDisplay);
                // Above the handheld's panel, whose tray shows the agent's icon.
                constexpr int kPanel = 32;
                banner = BoundingBox(device.Crop(0, 0, device.Width(), device.Height() - kPanel),
                                     IsBannerColour);
                const bool settled = banner.found && previous.found && banner.x == previous.x &&
                                     banner.y == previous.y && banner.width == previous.width &&
                                     banner.height == previous.height;
                previous = banner;
                return settled && banner.width > 40 && banner.height > 10;
            },
            30000, 200);
        ASSERT_TRUE(shown) << "the agent's window does not show its banner on the handheld";
        EXPECT_LE(banner.width * 5, device.Width() * 4)
            << "the agent's banner is " << banner.width << " pixels wide on a screen of "
            << device.Width();
        EXPECT_GE(device.Width() - (banner.x + banner.width), 16)
            << "the agent's banner runs to the right edge (" << banner.x << "+" << banner.width
            << " of " << device.Width() << ")";
    }

    std::string PressMeOutput() const { return ReadText(m_temp.Path() + "/press-me.log"); }

    std::vector<std::string> QuickCaptures() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_captureFolder, error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

// The programs installed into a temporary prefix; the build tree out of reach.
class InstalledMissionTest : public MissionTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty()) << "no temporary folder";
        const std::string prefix = m_temp.Path() + "/prefix";
        const ToolResult installed = RunTool(
            {CMAKE_COMMAND_PATH, "--install", VISTREL_BINARY_DIR, "--prefix", prefix}, {}, 60000);
        ASSERT_TRUE(installed.finished && installed.exitCode == 0)
            << "cmake --install: " << installed.output << installed.errors;
        m_programs.viewer = prefix + "/bin/quillmoor";
        m_programs.agent = prefix + "/bin/cevistrel";
        m_programs.handheld = prefix + "/bin/vistrel-handheld";
        // The test's own device program, out of the build tree too.
        m_programs.pressMe = m_temp.Path() + "/press-me";
        std::error_code error;
        std::filesystem::copy_file(PRESS_ME_PATH, m_programs.pressMe, error);
        ASSERT_FALSE(error) << error.message();
        m_programEnvironment = {{"PATH", prefix + "/bin:/usr/local/bin:/usr/bin:/bin"},
                                {"LD_LIBRARY_PATH", ""},
                                {"LD_PRELOAD", ""}};
        m_outOfReach = VISTREL_BINARY_DIR;
        ASSERT_NO_FATAL_FAILURE(MissionFixture::SetUp());
    }
};

// The viewer on a desktop whose session scales Qt programs by two (on a
// screen twice the size, so the viewer's window fits as on the others).
class ScaledDesktopMissionTest : public MissionTest {
protected:
    void SetUp() override {
        m_desktopScreen = "2048x1536x24";
        m_desktopEnvironment = {{"QT_SCALE_FACTOR", "2"}};
        ASSERT_NO_FATAL_FAILURE(MissionFixture::SetUp());
    }
};

TEST_F(MissionTest, InstallConnectWorkCaptureDisconnect) {
    RunMission();
}

TEST_F(InstalledMissionTest, InstallConnectWorkCaptureDisconnect) {
    RunMission();
}

TEST_F(ScaledDesktopMissionTest, AgentWindowKeepsTheDeviceSize) {
    pid_t agent = 0;
    ASSERT_NO_FATAL_FAILURE(InstallAgent(&agent));
    ASSERT_TRUE(WaitUntil([&] { return !ViewerWindows(kConnectedViewerName).empty(); }, 20000, 200))
        << "the viewer's title does not name the connected device";
    const std::vector<pid_t> scaled = ProcessesWithEnvironmentEntry("QT_SCALE_FACTOR=2");
    EXPECT_NE(std::find(scaled.begin(), scaled.end(), m_viewer.Pid()), scaled.end());
    EXPECT_EQ(std::find(scaled.begin(), scaled.end(), agent), scaled.end())
        << "the agent got the desktop's QT_SCALE_FACTOR";
    ExpectAgentWindowFitsDevice();
}

void MissionTest::InstallAgent(pid_t* agent) {
    // The click is repeated until the command has visibly begun: on a loaded
    // machine the first one can come before the window takes input. A click
    // while the command runs changes nothing (the button is greyed).
    const std::string installer = m_deviceRoot + "/windows/wceload.exe";
    std::string box;
    const auto begun = [&] {
        return Exists(m_deviceRoot + "/Vistrel.cab") || Exists(AgentOnDevice()) ||
               !ProcessesRunningProgram(installer).empty() || WaitForMessageBox(&box, 0);
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (begun()) {
                return true;
            }
            ClickToolbar(kConnectButton);
            return WaitUntil(begun, 3000, 100);
        },
        30000, 1))
        << "Connect To Device did not begin";
    ASSERT_TRUE(WaitForMessageBox(&box, kInstalledMessageWaitMs))
        << "no message box after the first Connect To Device";
    const ToolResult owner =
        RunTool({"xprop", "-display", m_desktop, "-id", box, "WM_TRANSIENT_FOR"}, {}, 10000);
    char mainHex[32];
    std::snprintf(mainHex, sizeof mainHex, "0x%lx", std::stoul(m_mainWindow));
    EXPECT_NE(owner.output.find(mainHex), std::string::npos)
        << "the message box is not owned by the main window: " << owner.output;
    SaveScreenshot(box, "mission-installed-message.png");
    ASSERT_NO_FATAL_FAILURE(Type(box, "Return"));
    ASSERT_TRUE(WaitUntil([&] { return ViewerWindows().size() == 1; }, 15000))
        << "the message box did not close on Enter";

    const std::string agentProgram = ReadText(m_programs.agent);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ProcessesRunningProgram(installer).empty() &&
                   ReadText(AgentOnDevice()) == agentProgram &&
                   Exists(m_deviceRoot + "/Programs/Vistrel.desktop");
        },
        15000))
        << "the agent and its shortcut were not installed";
    EXPECT_NE(ReadText(m_deviceRoot + "/Programs/Vistrel.desktop").find("cevistrel.exe"),
              std::string::npos);

    // Once installed, the agent starts by itself: one Connect To Device is
    // enough.
    std::vector<pid_t> agents;
    ASSERT_TRUE(WaitUntil(
        [&] {
            agents = RunningAgents();
            return !agents.empty();
        },
        10000))
        << "the agent did not start after its installation";
    const std::vector<std::string> agentLine = CommandLineOf(agents.front());
    ASSERT_EQ(agentLine.size(), 2u);
    // Its link token, whose digits the agent overwrote in its command line
    // at once.
    EXPECT_EQ(agentLine[1], "/LAUNCHBYPC /LINKTOKEN:" + std::string(32, 'x'));
    *agent = agents.front();
}

void MissionTest::RunMission() {
    ASSERT_GE(m_toolbar.size(), 3u);
    {
        PictureSpot spot;
        WindowGeometry where;
        RgbImage device, view;
        EXPECT_FALSE(ViewerShowsHandheld(&spot, &where, &device, &view))
            << "the empty view already shows the handheld's screen";
    }

    // 1. Connect To Device installs the agent, which starts and connects.
    pid_t agent = 0;
    ASSERT_NO_FATAL_FAILURE(InstallAgent(&agent));

    // 2. The viewer shows the handheld's screen, the agent's window on it at
    //    the device's size.
    PictureSpot spot;
    WindowGeometry where;
    RgbImage device, view;
    ASSERT_TRUE(
        WaitUntil([&] { return ViewerShowsHandheld(&spot, &where, &device, &view); }, 20000, 200))
        << "the viewer does not show the handheld's screen";
    EXPECT_EQ(spot.zoom, 1);
    EXPECT_EQ(ViewerWindows().size(), 1u) << "a message was left open after the connection";
    SaveScreenshot(m_mainWindow, "mission-connected.png");
    ExpectNothingFromOutOfReach();
    ExpectAgentWindowFitsDevice();
    const WindowGeometry connected = where;

    // 3. Tools > Preferences... while connected: the dialog opens (moved
    //    beside the viewer, as a user drags it off the picture) and the
    //    picture keeps coming: a program started on the handheld now shows
    //    in the viewer.
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "alt+t p"));
    std::string preferences;
    ASSERT_TRUE(WaitUntil([&] { return FirstWindow(kPreferencesName, &preferences); }, 10000))
        << "Tools > Preferences... did not open the Preferences dialog";
    ASSERT_NO_FATAL_FAILURE(PlaceWindow(m_mainWindow, {0, 0}));
    ASSERT_NO_FATAL_FAILURE(PlaceWindow(preferences, {where.width + 16, 0}));

    ASSERT_TRUE(m_pressMe.Start(m_programs.pressMe, {},
                                {{"DISPLAY", m_deviceDisplay}, {kMarker, m_temp.Path()}},
                                m_temp.Path() + "/press-me.log"));
    Point button;
    ASSERT_TRUE(WaitUntil(
        [&] {
            int x, y, width, height;
            if (!LastButton(PressMeOutput(), &x, &y, &width, &height)) {
                return false;
            }
            button = {x + width / 2, y + height / 2};
            return ShareNear(CaptureScreen(m_deviceDisplay), button, 8, kBlue) > 0.9;
        },
        10000, 100))
        << "the button program did not show its button on the handheld";
    auto viewerPoint = [&](const PictureSpot& at) {
        return Point{at.origin.x + button.x * at.zoom + at.zoom / 2,
                     at.origin.y + button.y * at.zoom + at.zoom / 2};
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ViewerShowsHandheld(&spot, &where, &device, &view) &&
                   ShareNear(view, viewerPoint(spot), 8, kBlue) > 0.9;
        },
        10000, 200))
        << "with Preferences open, the viewer does not show the button";
    SaveScreenshot(m_mainWindow, "mission-button.png");
    SaveScreenshot(preferences, "mission-preferences.png");

    //    A capture folder typed into the dialog (a new one inside the old,
    //    which the viewer makes) applies when the field is left; Esc closes
    //    the dialog.
    const std::string typedFolder = m_captureFolder + "/typed-captures";
    ASSERT_FALSE(Exists(typedFolder));
    ASSERT_NO_FATAL_FAILURE(Type(preferences, "alt+q End"));
    ASSERT_NO_FATAL_FAILURE(Type(preferences, "typed-captures", "type"));
    ASSERT_NO_FATAL_FAILURE(Type(preferences, "Tab Escape"));
    ASSERT_TRUE(WaitUntil([&] { return ViewerWindows(kPreferencesName).empty(); }, 5000))
        << "the Preferences dialog did not close on Esc";
    m_captureFolder = typedFolder;

    // 4. The button on the handheld, clicked through the viewer.
    ASSERT_TRUE(
        WaitUntil([&] { return ViewerShowsHandheld(&spot, &where, &device, &view); }, 10000, 200));
    const Point inView = viewerPoint(spot);
    const Point onScreen{where.x + inView.x, where.y + inView.y};
    ASSERT_NO_FATAL_FAILURE(Click(onScreen));
    ASSERT_TRUE(
        WaitUntil([&] { return PressMeOutput().find("pressed\n") != std::string::npos; }, 10000))
        << "the click on the viewer's picture did not press the button on the handheld";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ViewerShowsHandheld(&spot, &where, &device, &view) &&
                   ShareNear(device, button, 8, kGreen) > 0.9 &&
                   ShareNear(view, viewerPoint(spot), 8, kGreen) > 0.9;
        },
        10000, 200))
        << "the handheld's changed screen did not reach the viewer";
    SaveScreenshot(m_mainWindow, "mission-after-click.png");
    const RgbImage afterClick = device;

    // 5. The wheel over the picture turns in the program on the handheld,
    //    both ways, and "Ü" typed on the desktop's keyboard (Shift and the
    //    key of "ü") arrives there as "Ü".
    ASSERT_NO_FATAL_FAILURE(Wheel(onScreen, 4));
    ASSERT_NO_FATAL_FAILURE(Wheel(onScreen, 5));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string output = PressMeOutput();
            const std::size_t up = output.find("wheel up\n");
            return up != std::string::npos && output.find("wheel down\n", up) != std::string::npos;
        },
        10000))
        << "the wheel over the viewer's picture did not reach the program on the handheld";
    // A loaded machine can lose keys typed before the window takes them
    // (as the clicks above): typed again, at most three times.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(Type(
            m_mainWindow, "keydown Shift_L sleep 0.1 key udiaeresis sleep 0.1 keyup Shift_L", ""));
        typed = WaitUntil(
            [&] { return PressMeOutput().find("typed \xC3\x9C\n") != std::string::npos; }, 10000);
    }
    EXPECT_TRUE(typed) << "\"Ü\" typed into the viewer did not arrive as \"Ü\" on the handheld";

    // 5b. The right button opens the program's context menu on the
    //     handheld, the middle button pastes the handheld's selection. In
    //     keyboard capture (Right Ctrl) Ctrl+C is the handheld's: the
    //     program gets it as a terminal would (and it copies nothing);
    //     Right Ctrl again, and Ctrl+C is the viewer's copy once more.
    ASSERT_NO_FATAL_FAILURE(Wheel(onScreen, 3));
    EXPECT_TRUE(
        WaitUntil([&] { return PressMeOutput().find("menu\n") != std::string::npos; }, 10000))
        << "a right click on the viewer's picture did not open the program's menu";
    ASSERT_NO_FATAL_FAILURE(Wheel(onScreen, 2));
    EXPECT_TRUE(WaitUntil(
        [&] { return PressMeOutput().find("pasted press-me selection\n") != std::string::npos; },
        10000))
        << "a middle click on the viewer's picture did not paste the handheld's selection";
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "Control_R"));
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "ctrl+c"));
    EXPECT_TRUE(
        WaitUntil([&] { return PressMeOutput().find("interrupt\n") != std::string::npos; }, 10000))
        << "Ctrl+C in keyboard capture did not reach the program on the handheld";
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "Control_R"));
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "ctrl+c"));
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "x"));  // a key that does go
    EXPECT_TRUE(
        WaitUntil([&] { return PressMeOutput().find("typed x\n") != std::string::npos; }, 10000));
    {
        const std::string output = PressMeOutput();
        EXPECT_EQ(output.find("interrupt\n"), output.rfind("interrupt\n"))
            << "outside keyboard capture Ctrl+C reached the handheld";
    }
    // A left click takes the menu away (the button stays pressed); the
    // viewer shows the screen of before the menu again.
    ASSERT_NO_FATAL_FAILURE(Click(onScreen));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ViewerShowsHandheld(&spot, &where, &device, &view) &&
                   MatchFraction(device, afterClick) >= kSamePicture;
        },
        10000, 200))
        << "the program's menu did not go from the viewer's picture";

    // 6. Quick Capture (Ctrl+Q) writes the picture into the typed folder.
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "ctrl+q"));
    std::string captureName;
    RgbImage captured;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::string> names = QuickCaptures();
            if (names.size() != 1) {
                return false;
            }
            captureName = names.front();
            return ParseBitmap24(ReadText(m_captureFolder + "/" + captureName), &captured);
        },
        5000))
        << "no quick capture in the folder typed into Preferences, " << m_captureFolder;
    EXPECT_TRUE(IsQuickCaptureName(captureName)) << captureName;
    EXPECT_GE(MatchFraction(captured, afterClick), kSamePicture)
        << "the quick capture is not the handheld's screen";
    EXPECT_GT(ShareNear(captured, button, 8, kGreen), 0.9);

    // 7. Zoom In (the toolbar) and Ctrl++ make zoom 3, taller than the
    //    desktop: the frame stays inside the work area and the view scrolls,
    //    showing the top of the picture. Ctrl+0 brings zoom 1 back and the
    //    frame shrinks with it.
    const RgbImage screen = CaptureScreen(m_desktop);
    ASSERT_FALSE(screen.Empty());
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kZoomInButton));
    ASSERT_TRUE(WaitUntil(
        [&] { return ViewerShowsHandheld(&spot, &where, &device, &view) && spot.zoom == 2; }, 10000,
        200))
        << "Zoom In did not show the picture at zoom 2";
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "ctrl+plus"));
    const int topRows = std::min(device.Height(), (screen.Height() - 200) / 3);
    WindowGeometry zoomed;
    PictureSpot top;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RgbImage shown = CaptureViewer(&zoomed);
            const RgbImage now = CaptureScreen(m_deviceDisplay);
            top = FindPicture(shown, now.Crop(0, 0, now.Width(), topRows), kSamePicture);
            return top.found && top.zoom == 3;
        },
        10000, 200))
        << "Ctrl++ did not show the top of the picture at zoom 3";
    SaveScreenshot(m_mainWindow, "mission-zoom-3.png");
    EXPECT_GE(zoomed.x, 0);
    EXPECT_GE(zoomed.y, 0);
    EXPECT_LE(zoomed.x + zoomed.width, screen.Width()) << "the zoomed frame leaves the screen";
    EXPECT_LE(zoomed.y + zoomed.height, screen.Height()) << "the zoomed frame leaves the screen";
    EXPECT_GE(zoomed.width, device.Width() * 3) << "the picture's width is not all shown";
    EXPECT_LT(zoomed.height, device.Height() * 3) << "the view does not scroll";
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "ctrl+0"));
    ASSERT_TRUE(WaitUntil(
        [&] { return ViewerShowsHandheld(&spot, &where, &device, &view) && spot.zoom == 1; }, 10000,
        200))
        << "Ctrl+0 did not bring zoom 1 back";
    EXPECT_LT(where.height, zoomed.height) << "the frame did not shrink back";
    //    The user gives the frame its first size again.
    ASSERT_NO_FATAL_FAILURE(
        PlaceWindow(m_mainWindow, {where.x, where.y}, connected.width, connected.height));

    // 8. F11: the picture full screen, the frame hidden; F11 again: the
    //    frame back, the full-screen window gone.
    ASSERT_NO_FATAL_FAILURE(Type(m_mainWindow, "F11"));
    std::string fullScreen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            WindowGeometry g;
            if (!FirstWindow(kFullScreenName, &fullScreen) || !ViewerWindows().empty() ||
                !Geometry(fullScreen, &g) || g.width != screen.Width() ||
                g.height != screen.Height()) {
                return false;
            }
            const RgbImage now = CaptureScreen(m_deviceDisplay);
            return FindPicture(CaptureScreen(m_desktop), now, kSamePicture).found;
        },
        10000, 200))
        << "F11 did not show the picture full screen";
    SaveScreenshot("root", "mission-full-screen.png");
    ASSERT_NO_FATAL_FAILURE(Type(fullScreen, "F11"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ViewerWindows(kFullScreenName).empty() && ViewerWindows().size() == 1 &&
                   ViewerShowsHandheld(&spot, &where, &device, &view);
        },
        10000, 200))
        << "F11 in full screen did not bring the frame back";
    EXPECT_EQ(spot.zoom, 1);

    // 9. Disconnect: the agent ends, the viewer shows its empty view again,
    //    and the handheld runs on.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
    EXPECT_TRUE(WaitUntil([&] { return RunningAgents().empty(); }, 10000))
        << "the agent did not end after Disconnect";
    EXPECT_TRUE(CommandLineOf(agent).empty()) << "the agent started by the viewer still runs";
    ExpectEmptyViewBack();
    SaveScreenshot(m_mainWindow, "mission-disconnected.png");
    EXPECT_TRUE(m_pressMe.Alive()) << "the program on the handheld ended";
    EXPECT_EQ(ViewerWindows().size(), 1u);
}

}  // namespace
}  // namespace mission
