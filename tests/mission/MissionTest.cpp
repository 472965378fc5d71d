// The whole mission, done the way a person does it: an emulated handheld
// with nothing installed, the real viewer window on a desktop X server of the
// test's own, and real pointer and key input (xdotool) on the viewer's toolbar
// and picture. Connect To Device installs the agent (the message box is
// answered with Enter), Connect To Device again starts it and the handheld's
// screen appears in the viewer, a click on the picture presses a button of a
// program on the handheld, Ctrl+Q writes a quick capture, Disconnect brings
// the empty view back and the agent ends.
//
// The mission runs twice: with the programs of the build tree, and with the
// programs installed (cmake --install) into a temporary prefix, started with
// a PATH and library path that leave the build tree out; there no process of
// the mission may run or map a file of the build tree.
//
// Screenshots of the viewer: <build>/screenshots/mission-*.png.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/EnvironmentNames.h"
#include "session/ViewerPort.h"
#include "tests/mission/MissionFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

namespace mission {
namespace {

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

TEST_F(MissionTest, InstallConnectWorkCaptureDisconnect) {
    RunMission();
}

TEST_F(InstalledMissionTest, InstallConnectWorkCaptureDisconnect) {
    RunMission();
}

void MissionTest::RunMission() {
    ASSERT_GE(m_toolbar.size(), 2u);
    {
        PictureSpot spot;
        WindowGeometry where;
        RgbImage device, view;
        EXPECT_FALSE(ViewerShowsHandheld(&spot, &where, &device, &view))
            << "the empty view already shows the handheld's screen";
    }

    // 1. Connect To Device with no agent on the handheld: installed, and the
    //    viewer says so in a message box owned by its main window.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kConnectButton));
    std::string box;
    ASSERT_TRUE(WaitForMessageBox(&box, 10000))
        << "no message box after the first Connect To Device";
    const ToolResult owner =
        RunTool({"xprop", "-display", m_desktop, "-id", box, "WM_TRANSIENT_FOR"}, {}, 10000);
    char mainHex[32];
    std::snprintf(mainHex, sizeof mainHex, "0x%lx", std::stoul(m_mainWindow));
    EXPECT_NE(owner.output.find(mainHex), std::string::npos)
        << "the message box is not owned by the main window: " << owner.output;
    SaveScreenshot(box, "mission-installed-message.png");
    ASSERT_NO_FATAL_FAILURE(Type(box, "Return"));
    ASSERT_TRUE(WaitUntil([&] { return ViewerWindows().size() == 1; }, 5000))
        << "the message box did not close on Enter";

    const std::string agentProgram = ReadText(m_programs.agent);
    const std::string installer = m_deviceRoot + "/windows/wceload.exe";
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

    // 2. Once installed, the agent starts by itself with /LAUNCHBYPC, connects,
    //    and the viewer shows the handheld's screen: one Connect To Device is
    //    enough.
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
    EXPECT_EQ(agentLine[1], "/LAUNCHBYPC");

    PictureSpot spot;
    WindowGeometry where;
    RgbImage device, view;
    ASSERT_TRUE(
        WaitUntil([&] { return ViewerShowsHandheld(&spot, &where, &device, &view); }, 20000, 200))
        << "the viewer does not show the handheld's screen";
    EXPECT_EQ(ViewerWindows().size(), 1u) << "a message was left open after the connection";
    SaveScreenshot(m_mainWindow, "mission-connected.png");
    ExpectNothingFromOutOfReach();

    // 3. A program with a button on the handheld, clicked through the viewer.
    ASSERT_TRUE(m_pressMe.Start(m_programs.pressMe, {},
                                {{"DISPLAY", m_deviceDisplay}, {kMarker, m_temp.Path()}},
                                m_temp.Path() + "/press-me.log"));
    Point button;
    ASSERT_TRUE(WaitUntil(
        [&] {
            int x, y, width, height;
            if (!LastButton(ReadText(m_temp.Path() + "/press-me.log"), &x, &y, &width, &height)) {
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
        << "the viewer does not show the button";
    SaveScreenshot(m_mainWindow, "mission-button.png");
    const Point inView = viewerPoint(spot);
    ASSERT_NO_FATAL_FAILURE(Click({where.x + inView.x, where.y + inView.y}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadText(m_temp.Path() + "/press-me.log").find("pressed\n") != std::string::npos;
        },
        10000))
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

    // 4. Quick Capture (Ctrl+Q) writes the picture into the capture folder.
    ASSERT_TRUE(QuickCaptures().empty());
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
        << "no quick capture in " << m_captureFolder;
    EXPECT_TRUE(IsQuickCaptureName(captureName)) << captureName;
    EXPECT_GE(MatchFraction(captured, afterClick), kSamePicture)
        << "the quick capture is not the handheld's screen";
    EXPECT_GT(ShareNear(captured, button, 8, kGreen), 0.9);

    // 5. Disconnect: the agent ends, the viewer shows its empty view again,
    //    and the handheld runs on.
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kDisconnectButton));
    EXPECT_TRUE(WaitUntil([&] { return RunningAgents().empty(); }, 10000))
        << "the agent did not end after Disconnect";
    ExpectEmptyViewBack();
    SaveScreenshot(m_mainWindow, "mission-disconnected.png");
    EXPECT_TRUE(m_pressMe.Alive()) << "the program on the handheld ended";
    EXPECT_EQ(ViewerWindows().size(), 1u);
}

}  // namespace
}  // namespace mission
