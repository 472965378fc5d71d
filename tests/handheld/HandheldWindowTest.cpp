// The handheld you can see: with --window and a desktop, the device's screen
// is a window titled "Vistrel handheld" on that desktop (a nested X server);
// without a desktop the device runs unseen. The desktop is an Xvfb of the
// test's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/handheld/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr char kXephyr[] = "/usr/bin/Xephyr";
constexpr char kXdotool[] = "/usr/bin/xdotool";
constexpr char kImport[] = "/usr/bin/import";
constexpr char kXdpyinfo[] = "/usr/bin/xdpyinfo";

// The display of the test's desktop lies in DISPLAY while the test runs, as
// it would in a desktop session; the device's supervisor takes it from there.
class HandheldWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {kXvfb, kXephyr, kXdotool, kImport, kXdpyinfo}) {
            if (!FileExists(tool)) {
                GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
            }
        }
        ASSERT_TRUE(m_desktopServer.Start("1280x800x24", {}, {}, m_folder.Path() + "/desktop.log",
                                          std::chrono::milliseconds(10000)))
            << "the desktop's Xvfb did not start";
        m_desktop = m_desktopServer.Display();
        const char* display = std::getenv("DISPLAY");
        m_savedDisplay = display != nullptr ? display : "";
        m_hadDisplay = display != nullptr;
        ::setenv("DISPLAY", m_desktop.c_str(), 1);
    }

    void TearDown() override {
        if (m_hadDisplay) {
            ::setenv("DISPLAY", m_savedDisplay.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        m_desktopServer.Stop();
    }

    std::vector<std::string> OnDesktop() const { return EnvironmentWith({"DISPLAY=" + m_desktop}); }

    // The desktop's windows titled exactly "Vistrel handheld".
    std::vector<std::string> HandheldWindows() const {
        const ProgramResult found =
            RunProgram({kXdotool, "search", "--onlyvisible", "--name", "^Vistrel handheld$"},
                       OnDesktop(), "", 10000);
        std::vector<std::string> ids;
        std::istringstream words(found.output);
        std::string id;
        while (words >> id) {
            if (id.find_first_not_of("0123456789") == std::string::npos) {
                ids.push_back(id);
            }
        }
        return ids;
    }

    // The pixels (8-bit RGB) of a window, or of the root window of display.
    static std::string Pixels(const std::string& display, const std::string& window) {
        const ProgramResult shot =
            RunProgram({kImport, "-display", display, "-window", window, "-depth", "8", "rgb:-"},
                       EnvironmentWith({"DISPLAY=" + display}), "", 15000);
        return shot.exitCode == 0 ? shot.output : std::string();
    }

    TempFolder m_folder;
    test_support::XvfbServer m_desktopServer;
    std::string m_desktop;
    std::string m_savedDisplay;
    bool m_hadDisplay = false;
};

// The share of the pixels two RGB pictures of the same size agree on. The
// device's 16-bit colours reach the desktop's 24 bits by another rounding
// than the capture's, so a channel may differ by one 5-bit step.
double SamePixels(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    std::size_t same = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        bool close = true;
        for (std::size_t k = i; k < i + 3; ++k) {
            close = close && std::abs(static_cast<unsigned char>(a[k]) -
                                      static_cast<unsigned char>(b[k])) <= 8;
        }
        same += close ? 1 : 0;
    }
    return static_cast<double>(same) / static_cast<double>(a.size() / 3);
}

TEST_F(HandheldWindowTest, WindowOnTheDesktopShowsTheDeviceScreen) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start({"--window"})) << device.Log();
    bool nested = false;
    for (const DeviceProcess& child : device.Registration().children) {
        nested = nested || child.name == "xephyr";
    }
    EXPECT_TRUE(nested) << device.Log();

    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows = HandheldWindows();
            return windows.size() == 1;
        },
        10000))
        << "no window titled \"Vistrel handheld\" on the desktop";
    const ProgramResult geometry =
        RunProgram({kXdotool, "getwindowgeometry", windows[0]}, OnDesktop(), "", 10000);
    EXPECT_NE(geometry.output.find("Geometry: 240x320"), std::string::npos) << geometry.output;

    // The device's own display: the screen it always has.
    const std::string display = device.Registration().display;
    ASSERT_NE(display, m_desktop);
    const ProgramResult info =
        RunProgram({kXdpyinfo, "-display", display}, EnvironmentWith({}), "", 10000);
    EXPECT_NE(info.output.find("dimensions:    240x320 pixels"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("depth of root window:    16 planes"), std::string::npos);

    // What the window shows on the desktop is the device's screen.
    double same = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            same = SamePixels(Pixels(display, "root"), Pixels(m_desktop, windows[0]));
            return same > 0.97;
        },
        10000))
        << "the window shows " << same << " of the device's screen";
    EXPECT_TRUE(device.Stop());
    EXPECT_TRUE(WaitUntil([&] { return HandheldWindows().empty(); }, 5000))
        << "the window stayed after the device stopped";
}

// The viewer's frame opens 548 x 438 centred on the desktop (here without a
// window manager: the whole 1280 x 800 screen); the device's window opens
// beside it, to its right with its top level with the frame's, not under it.
TEST_F(HandheldWindowTest, WindowOpensBesideTheViewersFrame) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start({"--window"})) << device.Log();
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows = HandheldWindows();
            return windows.size() == 1;
        },
        10000));
    const ProgramResult geometry =
        RunProgram({kXdotool, "getwindowgeometry", "--shell", windows[0]}, OnDesktop(), "", 10000);
    auto value = [&](const std::string& name) {
        const std::size_t at = geometry.output.find(name + "=");
        return at == std::string::npos ? -1
                                       : std::atoi(geometry.output.c_str() + at + name.size() + 1);
    };
    const int frameLeft = (1280 - 548) / 2;
    const int frameTop = (800 - 438) / 2;
    EXPECT_GE(value("X"), frameLeft + 548) << geometry.output;
    EXPECT_LE(value("X") + 240, 1280) << geometry.output;
    EXPECT_EQ(value("Y"), frameTop) << geometry.output;
    EXPECT_TRUE(device.Stop());
}

TEST_F(HandheldWindowTest, ClosingTheWindowStopsTheDevice) {
    HandheldRunner device;
    ASSERT_TRUE(device.Start({"--window"})) << device.Log();
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitUntil(
        [&] {
            windows = HandheldWindows();
            return windows.size() == 1;
        },
        10000));
    // What a window manager's close button does: the window is asked to go.
    const ProgramResult close =
        RunProgram({kXdotool, "windowclose", windows[0]}, OnDesktop(), "", 10000);
    ASSERT_EQ(close.exitCode, 0) << close.output;
    int status = -1;
    ASSERT_TRUE(device.WaitForSupervisor(15000, &status)) << device.Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << device.Log();
    EXPECT_TRUE(device.WaitAllRecordedGone(10000));
    EXPECT_FALSE(FileExists(device.RegistrationFile()));
}

// Without a desktop, or with one the window cannot reach, the device runs
// unseen and says so.
struct UnseenCase {
    const char* name;
    const char* display;  // null: DISPLAY unset
    const char* note;     // what the handheld's log says
};

class HandheldUnseenTest : public HandheldWindowTest,
                           public ::testing::WithParamInterface<UnseenCase> {};

TEST_P(HandheldUnseenTest, DeviceRunsInXvfb) {
    if (GetParam().display == nullptr) {
        ::unsetenv("DISPLAY");
    } else {
        ::setenv("DISPLAY", GetParam().display, 1);
    }
    HandheldRunner device;
    ASSERT_TRUE(device.Start({"--window"})) << device.Log();
    bool unseen = false;
    for (const DeviceProcess& child : device.Registration().children) {
        unseen = unseen || child.name == "xvfb";
    }
    EXPECT_TRUE(unseen) << device.Log();
    EXPECT_NE(device.Log().find(GetParam().note), std::string::npos) << device.Log();
    EXPECT_TRUE(HandheldWindows().empty());
    EXPECT_TRUE(device.Stop());
}

INSTANTIATE_TEST_SUITE_P(Desktops, HandheldUnseenTest,
                         ::testing::Values(UnseenCase{"NoDisplay", nullptr, "no desktop display"},
                                           UnseenCase{"UnreachableDisplay", ":4093",
                                                      "no window on the desktop :4093"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
