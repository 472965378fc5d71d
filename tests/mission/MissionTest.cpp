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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/mission/DesktopKeymap.h"
#include "tests/mission/MissionProcess.h"
#include "tests/mission/ScreenImage.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

namespace mission {
namespace {

// Every process the test starts carries this variable (naming the test's
// temporary folder) in its environment, and so does everything they start.
constexpr char kMarker[] = "VISTREL_MISSION_RUN";
// For the sanitizer builds: leaks of system libraries are not the programs'.
const std::string kLeakSuppressions = test_support::LeakSuppressionOptions();
constexpr int kToolbarButtons = 10;
constexpr int kConnectButton = 0;
constexpr int kDisconnectButton = 1;
constexpr int kZoomInButton = 2;
// The viewer's picture of the handheld agrees with the handheld's own screen
// on at least this share of the pixels (the two captures are taken one after
// the other while the screen may change a little).
constexpr double kSamePicture = 0.97;
// The empty view after the disconnect against the one before the connect:
// everything but the status text and the pointer's hover state.
constexpr double kSameWindow = 0.95;
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
// The keysyms of "ü" and "Ü", the two levels of a key the desktop's keyboard
// gets.
constexpr std::uint32_t kLowerUdiaeresis = 0xFC;
constexpr std::uint32_t kUdiaeresis = 0xDC;
// Window names (xdotool search patterns).
constexpr char kViewerName[] = "^Vistrel( - .*)?$";
constexpr char kConnectedViewerName[] = "^Vistrel - .+$";
constexpr char kPreferencesName[] = "^Preferences$";
constexpr char kFullScreenName[] = "^Vistrel FullScreen Window$";

// The dark teal of the agent's banner (its window's picture at the top): the
// title bars of the handheld are lighter in red.
bool IsBannerColour(Rgb c) {
    return c.r <= 48 && c.b >= c.r + 40;
}

std::string ReadText(const std::string& path) {
    return test_support::ReadWholeFile(path);
}

bool Exists(const std::string& path) {
    return test_support::PathExists(path);
}

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The "button" lines of mission-press-me's output: the last one.
bool LastButton(const std::string& output, int* x, int* y, int* width, int* height) {
    std::istringstream lines(output);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "button %d %d %d %d", x, y, width, height) == 4) {
            found = true;
        }
    }
    return found;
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

// The programs the mission runs.
struct Programs {
    std::string viewer = QUILLMOOR_PATH;
    std::string agent = AGENT_PATH;
    std::string handheld = HANDHELD_PATH;
    std::string pressMe = PRESS_ME_PATH;
};

class MissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty()) << "no temporary folder";
        ASSERT_TRUE(BecomeSubreaper());
        m_marker = std::string(kMarker) + "=" + m_temp.Path();
        ASSERT_NO_FATAL_FAILURE(StartDesktop());
        ASSERT_NO_FATAL_FAILURE(StartHandheld());
        ASSERT_NO_FATAL_FAILURE(StartViewer());
    }

    // Install, connect, work, capture, disconnect (the test body).
    void RunMission();

    void TearDown() override {
        m_pressMe.Stop();
        const bool viewerEnded = m_viewer.Stop(std::chrono::milliseconds(5000));
        EXPECT_TRUE(viewerEnded) << "the viewer did not end on SIGTERM";
        if (m_deviceStarted) {
            const ToolResult stop =
                RunTool({m_programs.handheld, "--stop"}, HandheldEnvironment(), 20000);
            EXPECT_TRUE(stop.finished && stop.exitCode == 0)
                << "vistrel-handheld --stop: " << stop.output << stop.errors;
        }
        m_desktopServer.Stop();
        // Everything this test started carries its marker in the environment;
        // none of it may outlive the test.
        std::vector<pid_t> left;
        const bool allEnded = WaitUntil(
            [&] {
                left = ProcessesWithEnvironmentEntry(m_marker);
                return left.empty();
            },
            5000);
        if (!allEnded) {
            std::string names;
            for (pid_t pid : left) {
                const std::vector<std::string> line = CommandLineOf(pid);
                names += "\n  " + std::to_string(pid) + " " + (line.empty() ? "?" : line[0]);
            }
            SignalAll(left, SIGKILL);
            ADD_FAILURE() << "processes left behind:" << names;
        }
        ReapEndedChildren();
        // The viewer's log also holds what the device programs it started
        // (installer, agent) wrote.
        for (const std::string& log :
             {m_temp.Path() + "/viewer.log", m_deviceRun + "/handheld.log"}) {
            const std::string text = ReadText(log);
            for (const char* report :
                 {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
                EXPECT_EQ(text.find(report), std::string::npos) << report << " in " << log;
            }
        }
        if (HasFailure()) {
            std::printf("--- viewer log\n%s\n--- handheld log\n%s\n--- press-me\n%s\n",
                        Tail(ReadText(m_temp.Path() + "/viewer.log")).c_str(),
                        ReadText(m_deviceRun + "/handheld.log").c_str(),
                        ReadText(m_temp.Path() + "/press-me.log").c_str());
        }
    }

    // --- the desktop -------------------------------------------------------

    void StartDesktop() {
        ASSERT_TRUE(m_desktopServer.Start(m_desktopScreen, {}, {{kMarker, m_temp.Path()}},
                                          m_temp.Path() + "/desktop-xvfb.log"))
            << "Xvfb did not start";
        m_desktop = m_desktopServer.Display();
        // The user's keyboard has a key for "ü" and, shifted, "Ü".
        ASSERT_TRUE(AddKey(m_desktop, kLowerUdiaeresis, kUdiaeresis))
            << "no key for \"Ü\" on the desktop";
    }

    Environment DesktopTool() const { return {{"DISPLAY", m_desktop}}; }

    // The visible top-level windows named "Vistrel" (the viewer's), or
    // matching name.
    std::vector<std::string> ViewerWindows(const char* name = kViewerName) const {
        const ToolResult found =
            RunTool({"xdotool", "search", "--onlyvisible", "--name", name}, DesktopTool(), 10000);
        std::vector<std::string> ids;
        std::istringstream lines(found.output);
        std::string id;
        while (lines >> id) {
            ids.push_back(id);
        }
        return ids;
    }

    // The first visible window matching name in *id; false when none is.
    bool FirstWindow(const char* name, std::string* id) const {
        const std::vector<std::string> found = ViewerWindows(name);
        if (found.empty()) {
            return false;
        }
        *id = found.front();
        return true;
    }

    bool Geometry(const std::string& window, WindowGeometry* geometry) const {
        const ToolResult shell =
            RunTool({"xdotool", "getwindowgeometry", "--shell", window}, DesktopTool(), 10000);
        if (!shell.finished || shell.exitCode != 0) {
            return false;
        }
        std::istringstream lines(shell.output);
        std::string line;
        int found = 0;
        while (std::getline(lines, line)) {
            found += std::sscanf(line.c_str(), "X=%d", &geometry->x) == 1 ? 1 : 0;
            found += std::sscanf(line.c_str(), "Y=%d", &geometry->y) == 1 ? 1 : 0;
            found += std::sscanf(line.c_str(), "WIDTH=%d", &geometry->width) == 1 ? 1 : 0;
            found += std::sscanf(line.c_str(), "HEIGHT=%d", &geometry->height) == 1 ? 1 : 0;
        }
        return found == 4;
    }

    // The whole screen of display, empty when the capture failed.
    static RgbImage CaptureScreen(const std::string& display) {
        const ToolResult shot =
            RunTool({"import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"},
                    {{"DISPLAY", display}}, 15000);
        RgbImage image;
        if (shot.finished && shot.exitCode == 0) {
            ParsePpm(shot.output, &image);
        }
        return image;
    }

    // The viewer's main window as it is on the screen now.
    RgbImage CaptureViewer(WindowGeometry* where) const {
        WindowGeometry geometry;
        if (!Geometry(m_mainWindow, &geometry)) {
            return {};
        }
        if (where != nullptr) {
            *where = geometry;
        }
        return CaptureScreen(m_desktop).Crop(geometry.x, geometry.y, geometry.width,
                                             geometry.height);
    }

    void SaveScreenshot(const std::string& window, const std::string& name) const {
        const std::string folder = std::string(VISTREL_BINARY_DIR) + "/screenshots";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const ToolResult saved =
            RunTool({"import", "-display", m_desktop, "-window", window, folder + "/" + name},
                    DesktopTool(), 15000);
        EXPECT_TRUE(saved.finished && saved.exitCode == 0) << name << ": " << saved.errors;
    }

    // Moves the pointer to the screen point and clicks the left button there.
    void Click(Point screen) const {
        // No --sync: it waits for a movement that never comes when the
        // pointer is already there. The server handles the fake motion before
        // the fake button events anyway.
        const ToolResult click = RunTool({"xdotool", "mousemove", std::to_string(screen.x),
                                          std::to_string(screen.y), "click", "1"},
                                         DesktopTool(), 10000);
        ASSERT_TRUE(click.finished && click.exitCode == 0) << click.errors;
    }

    // Gives the window the keyboard focus and types keys (xdotool key
    // syntax, one argument each), with how "type" text, with how "" a chain
    // of xdotool commands ("keydown Shift_L sleep 0.1 ...").
    void Type(const std::string& window, const std::string& keys,
              const std::string& how = "key") const {
        const ToolResult focus = RunTool({"xdotool", "windowfocus", window}, DesktopTool(), 10000);
        ASSERT_TRUE(focus.finished && focus.exitCode == 0) << focus.errors;
        std::vector<std::string> argv = {"xdotool"};
        if (how == "type") {
            argv.insert(argv.end(), {"type", keys});
        } else {
            if (!how.empty()) {
                argv.push_back(how);
            }
            std::istringstream words(keys);
            for (std::string word; words >> word;) {
                argv.push_back(word);
            }
        }
        const ToolResult key = RunTool(argv, DesktopTool(), 10000);
        ASSERT_TRUE(key.finished && key.exitCode == 0) << key.errors;
    }

    // Turns the wheel at the screen point: clicks of X buttons 4 (away from
    // the user) and 5.
    void Wheel(Point screen, int button) const {
        const ToolResult turn = RunTool({"xdotool", "mousemove", std::to_string(screen.x),
                                         std::to_string(screen.y), "click", std::to_string(button)},
                                        DesktopTool(), 10000);
        ASSERT_TRUE(turn.finished && turn.exitCode == 0) << turn.errors;
    }

    // Moves the window's top-left corner to the screen point (and, with a
    // width, gives it that size, as a user dragging its edge) and waits until
    // it is so.
    void PlaceWindow(const std::string& window, Point to, int width = 0, int height = 0) const {
        const ToolResult moved =
            RunTool({"xdotool", "windowmove", window, std::to_string(to.x), std::to_string(to.y)},
                    DesktopTool(), 10000);
        ASSERT_TRUE(moved.finished && moved.exitCode == 0) << moved.errors;
        if (width > 0) {
            const ToolResult sized = RunTool(
                {"xdotool", "windowsize", window, std::to_string(width), std::to_string(height)},
                DesktopTool(), 10000);
            ASSERT_TRUE(sized.finished && sized.exitCode == 0) << sized.errors;
        }
        WindowGeometry g;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Geometry(window, &g) && g.x == to.x && g.y == to.y &&
                       (width <= 0 || (g.width == width && g.height == height));
            },
            5000))
            << "window " << window << " is at " << g.x << "," << g.y << " " << g.width << "x"
            << g.height << ", not at " << to.x << "," << to.y;
    }

    // Clicks toolbar button index (0 = the first) of the viewer.
    void ClickToolbar(int index) const {
        WindowGeometry geometry;
        ASSERT_TRUE(Geometry(m_mainWindow, &geometry));
        ASSERT_LT(static_cast<std::size_t>(index), m_toolbar.size());
        Click({geometry.x + m_toolbar[index].x, geometry.y + m_toolbar[index].y});
    }

    // --- the handheld ------------------------------------------------------

    Environment HandheldEnvironment() const {
        const std::string home = m_temp.Path() + "/device-home";
        Environment environment = {{kRuntimeDirVariable, m_deviceRun},
                                   {"HOME", home},
                                   {"XDG_DATA_HOME", home + "/data"},
                                   {"XDG_CONFIG_HOME", home + "/config"},
                                   {"XDG_CACHE_HOME", home + "/cache"},
                                   {"LSAN_OPTIONS", kLeakSuppressions},
                                   {kMarker, m_temp.Path()}};
        environment.insert(m_programEnvironment.begin(), m_programEnvironment.end());
        return environment;
    }

    void StartHandheld() {
        m_deviceRun = m_temp.Folder("device-run");
        m_temp.Folder("device-home");
        // Not made beforehand: the handheld makes its root, fresh and empty
        // but for its own installer.
        const std::string root = m_temp.Path() + "/device-root";
        const ToolResult start = RunTool({m_programs.handheld, "--background", "--root", root},
                                         HandheldEnvironment(), 30000);
        m_deviceStarted = start.finished;
        ASSERT_TRUE(start.finished && start.exitCode == 0)
            << "vistrel-handheld: " << start.output << start.errors;
        std::istringstream lines(start.output);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("display=", 0) == 0) {
                m_deviceDisplay = line.substr(8);
            } else if (line.rfind("root=", 0) == 0) {
                m_deviceRoot = line.substr(5);
            }
        }
        ASSERT_FALSE(m_deviceDisplay.empty()) << start.output;
        ASSERT_EQ(m_deviceRoot, root) << start.output;
        ASSERT_TRUE(Exists(m_deviceRoot + "/windows/wceload.exe"));
        ASSERT_FALSE(Exists(AgentOnDevice()));
    }

    std::string AgentOnDevice() const { return m_deviceRoot + "/windows/cevistrel.exe"; }

    // --- the viewer --------------------------------------------------------

    void StartViewer() {
        const std::string home = m_temp.Folder("desktop-home");
        const std::string config = m_temp.Folder("desktop-home/config");
        const std::string documents = m_temp.Folder("documents");
        m_captureFolder = documents + "/Vistrel";
        // A user who has run the viewer before has its capture folder: the
        // viewer makes it only from a stored setting, and a first run stores
        // none until it exits.
        m_temp.Folder("documents/Vistrel");
        std::ofstream(config + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents << "\"\n";
        // The fixed viewer port: another viewer of this machine may still be
        // letting it go.
        ASSERT_TRUE(WaitUntil([] { return PortIsFree(kViewerPort); }, 20000))
            << "something else listens on port " << kViewerPort;
        Environment environment = {{"DISPLAY", m_desktop},
                                   {"QT_QPA_PLATFORM", "xcb"},
                                   {"HOME", home},
                                   {"XDG_CONFIG_HOME", config},
                                   {"XDG_DATA_HOME", m_temp.Folder("desktop-home/data")},
                                   {"XDG_CACHE_HOME", m_temp.Folder("desktop-home/cache")},
                                   {"XDG_RUNTIME_DIR", m_temp.Folder("desktop-runtime")},
                                   {kLockFolderVariable, m_temp.Folder("lock")},
                                   {kRuntimeDirVariable, m_deviceRun},
                                   {"DBUS_SESSION_BUS_ADDRESS", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"QT_LOGGING_RULES", "vistrel.trace.debug=true"},
                                   {"LSAN_OPTIONS", kLeakSuppressions},
                                   {kMarker, m_temp.Path()}};
        environment.insert(m_programEnvironment.begin(), m_programEnvironment.end());
        environment.insert(m_desktopEnvironment.begin(), m_desktopEnvironment.end());
        ASSERT_TRUE(
            m_viewer.Start(m_programs.viewer, {}, environment, m_temp.Path() + "/viewer.log"));

        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const std::string& id : ViewerWindows()) {
                    WindowGeometry g;
                    if (Geometry(id, &g) && g.width > 100 && g.height > 100) {
                        m_mainWindow = id;
                        return true;
                    }
                }
                return false;
            },
            20000))
            << "the viewer's window did not appear";
        ASSERT_TRUE(WaitUntil([&] { return ListensOnPort(m_viewer.Pid(), kViewerPort); }, 10000))
            << "the viewer does not listen on port " << kViewerPort;
        // The empty view, once it is drawn and still.
        RgbImage previous;
        ASSERT_TRUE(WaitUntil(
            [&] {
                RgbImage now = CaptureViewer(nullptr);
                const bool still = !now.Empty() && MatchFraction(now, previous) > 0.999 &&
                                   FindToolbarIcons(now).size() >= 2;
                previous = std::move(now);
                return still;
            },
            15000, 200))
            << "the viewer's window was not drawn";
        m_emptyView = previous;
        m_toolbar = FindToolbarIcons(m_emptyView);
        EXPECT_EQ(m_toolbar.size(), static_cast<std::size_t>(kToolbarButtons))
            << "the toolbar's icons were not all found";
    }

    // The viewer's picture of the handheld is the handheld's screen now:
    // *spot is where it is inside the viewer's window (the window's own
    // geometry in *where), *device the handheld's screen compared.
    bool ViewerShowsHandheld(PictureSpot* spot, WindowGeometry* where, RgbImage* device,
                             RgbImage* view) const {
        *device = CaptureScreen(m_deviceDisplay);
        *view = CaptureViewer(where);
        if (device->Empty() || view->Empty()) {
            return false;
        }
        *spot = FindPicture(*view, *device, kSamePicture);
        return spot->found;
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
        const bool shown = WaitUntil(
            [&] {
                device = CaptureScreen(m_deviceDisplay);
                // Above the handheld's panel, whose tray shows the agent's icon.
                constexpr int kPanel = 32;
                banner = BoundingBox(device.Crop(0, 0, device.Width(), device.Height() - kPanel),
                                     IsBannerColour);
                return banner.found && banner.width > 40 && banner.height > 10;
            },
            10000, 200);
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

    // No process of the mission runs or maps a file under m_outOfReach.
    void ExpectNothingFromOutOfReach() const {
        if (m_outOfReach.empty()) {
            return;
        }
        const std::vector<pid_t> pids = ProcessesWithEnvironmentEntry(m_marker);
        EXPECT_FALSE(pids.empty());
        for (pid_t pid : pids) {
            const std::vector<std::string> line = CommandLineOf(pid);
            for (const std::string& file : FilesMappedBy(pid)) {
                EXPECT_NE(file.rfind(m_outOfReach + "/", 0), 0u)
                    << (line.empty() ? "?" : line[0]) << " (pid " << pid << ") maps " << file;
            }
        }
    }

    static std::string Tail(const std::string& text) {
        constexpr std::size_t kShown = 6000;
        return text.size() <= kShown ? text : "..." + text.substr(text.size() - kShown);
    }

    test_support::TempFolder m_temp{"vistrel-mission"};
    Programs m_programs;
    // Added to the environment of the programs started.
    Environment m_programEnvironment;
    // The desktop: its screen (Xvfb's WIDTHxHEIGHTxDEPTH) and what its
    // session adds to the viewer's environment.
    std::string m_desktopScreen = "1024x768x24";
    Environment m_desktopEnvironment;
    // A folder none of the programs may use (empty: no such folder).
    std::string m_outOfReach;
    std::string m_marker;
    test_support::XvfbServer m_desktopServer;
    std::string m_desktop;
    bool m_deviceStarted = false;
    std::string m_deviceRun;
    std::string m_deviceDisplay;
    std::string m_deviceRoot;
    ChildProcess m_viewer;
    std::string m_mainWindow;
    std::string m_captureFolder;
    RgbImage m_emptyView;
    std::vector<Point> m_toolbar;  // icon centres inside the window
    ChildProcess m_pressMe;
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
        ASSERT_NO_FATAL_FAILURE(MissionTest::SetUp());
    }
};

// The viewer on a desktop whose session scales Qt programs by two (on a
// screen twice the size, so the viewer's window fits as on the others).
class ScaledDesktopMissionTest : public MissionTest {
protected:
    void SetUp() override {
        m_desktopScreen = "2048x1536x24";
        m_desktopEnvironment = {{"QT_SCALE_FACTOR", "2"}};
        ASSERT_NO_FATAL_FAILURE(MissionTest::SetUp());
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
    ASSERT_NO_FATAL_FAILURE(ClickToolbar(kConnectButton));
    std::string box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& id : ViewerWindows()) {
                if (id != m_mainWindow) {
                    box = id;
                    return true;
                }
            }
            return false;
        },
        10000))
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
    EXPECT_EQ(agentLine[1], "/LAUNCHBYPC");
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
    //    which the viewer makes) applies when the field is left; Close
    //    (Alt+C) closes the dialog.
    const std::string typedFolder = m_captureFolder + "/typed-captures";
    ASSERT_FALSE(Exists(typedFolder));
    ASSERT_NO_FATAL_FAILURE(Type(preferences, "alt+q End"));
    ASSERT_NO_FATAL_FAILURE(Type(preferences, "typed-captures", "type"));
    ASSERT_NO_FATAL_FAILURE(Type(preferences, "Tab alt+c"));
    ASSERT_TRUE(WaitUntil([&] { return ViewerWindows(kPreferencesName).empty(); }, 5000))
        << "the Preferences dialog did not close on Alt+C (Close)";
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
    ASSERT_NO_FATAL_FAILURE(
        Type(m_mainWindow, "keydown Shift_L sleep 0.1 key udiaeresis sleep 0.1 keyup Shift_L", ""));
    EXPECT_TRUE(WaitUntil(
        [&] { return PressMeOutput().find("typed \xC3\x9C\n") != std::string::npos; }, 10000))
        << "\"Ü\" typed into the viewer did not arrive as \"Ü\" on the handheld";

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
    double same = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            same = MatchFraction(CaptureViewer(nullptr), m_emptyView);
            return same >= kSameWindow;
        },
        10000, 200))
        << "the empty view did not come back (" << same << " of the window as before)";
    SaveScreenshot(m_mainWindow, "mission-disconnected.png");
    EXPECT_TRUE(m_pressMe.Alive()) << "the program on the handheld ended";
    EXPECT_EQ(ViewerWindows().size(), 1u);
}

}  // namespace
}  // namespace mission
