/*
 * Runs the viewer and the emulated handheld as separate processes for each test and works them
 * from outside, through xdotool, ImageMagick's import and their logs. SetUp starts Xvfb, then the
 * handheld, then the viewer, because the viewer's environment needs the display of the first and
 * the runtime folder of the second. StartViewer also records the main window's id, the toolbar's
 * icon positions and a picture of the empty view, which the click, capture and compare helpers
 * rely on later. TearDown ends the programs, looks for processes that still carry the test's
 * marker and searches the logs for sanitizer reports.
 */
#include "tests/mission/MissionFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/EnvironmentNames.h"
#include "core/ViewerPort.h"
#include "tests/mission/DesktopKeymap.h"

namespace mission {

std::string ReadText(const std::string& path) {
    return test_support::ReadWholeFile(path);
}

bool Exists(const std::string& path) {
    return test_support::PathExists(path);
}

// Each line that matches overwrites the four outputs, so the last one wins: "button 10 20 80 30"
// followed by "button 12 20 80 30" leaves x at 12. Lines of other kinds between them are passed
// over. Use the outputs only when this returns true.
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

// A fatal assertion inside a helper only returns from that helper, so each start is wrapped in
// ASSERT_NO_FATAL_FAILURE. Without it the viewer would be started even though the desktop or the
// handheld had failed.
void MissionFixture::SetUp() {
    ASSERT_FALSE(m_temp.Path().empty()) << "no temporary folder";
    // This comes before anything is started, so that descendants orphaned by their own parent,
    // such as a program that goes to the background, become children of this process and can be
    // reaped in TearDown.
    ASSERT_TRUE(BecomeSubreaper());
    // The whole "name=value" entry as it stands in a child's environment. The temporary folder's
    // path is the value, which tells this test's processes from those of another test running with
    // its own folder.
    m_marker = std::string(kMarker) + "=" + m_temp.Path();
    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    ASSERT_NO_FATAL_FAILURE(StartHandheld());
    ASSERT_NO_FATAL_FAILURE(StartViewer());
}

// GoogleTest calls this after a failed SetUp too, so some of the programs may not have been
// started. The checks here do not return early, so one failed step does not keep the later ones
// from cleaning up.
void MissionFixture::TearDown() {
    m_pressMe.Stop();
    const bool viewerEnded = m_viewer.Stop(std::chrono::milliseconds(5000));
    EXPECT_TRUE(viewerEnded) << "the viewer did not end on SIGTERM";
    if (m_deviceStarted) {
        const ToolResult stop =
            RunTool({m_programs.handheld, "--stop"}, HandheldEnvironment(), 20000);
        EXPECT_TRUE(stop.finished && stop.exitCode == 0)
            << "vistrel-handheld --stop: " << stop.output << stop.errors;
    }
    // The X server goes after the viewer, which is its client and would otherwise lose its display
    // while it is still shutting down.
    m_desktopServer.Stop();
    // Everything this test started carries its marker in the environment;
    // none of it may outlive the test.
    std::vector<pid_t> left;
    const bool allEnded = WaitUntil(
        [&] {
            // Read afresh on each poll, so after a timeout the list holds the processes seen by
            // the last look and not those that have ended meanwhile.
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
        // Killed even though the test has already failed, because a leftover process could hold
        // the fixed viewer port and disturb the next test.
        SignalAll(left, SIGKILL);
        ADD_FAILURE() << "processes left behind:" << names;
    }
    ReapEndedChildren();
    // The viewer's log also holds what the device programs it started
    // (installer, agent) wrote.
    for (const std::string& log : {m_temp.Path() + "/viewer.log", m_deviceRun + "/handheld.log"}) {
        const std::string text = ReadText(log);
        // Searched only now that the programs have been ended, since LeakSanitizer writes its
        // report when a process exits.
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

void MissionFixture::StartDesktop() {
    ASSERT_TRUE(m_desktopServer.Start(m_desktopScreen, {}, {{kMarker, m_temp.Path()}},
                                      m_temp.Path() + "/desktop-xvfb.log"))
        << "Xvfb did not start";
    m_desktop = m_desktopServer.Display();
    // The keysyms udiaeresis and Udiaeresis (the server's own map is a US one).
    ASSERT_TRUE(AddKey(m_desktop, 0xFC, 0xDC)) << "no key for \"Ü\" on the desktop";
}

// The exit code is not looked at: when nothing matches, xdotool prints no ids and the list is
// simply empty. Callers that expect a window therefore poll or test for an empty list.
std::vector<std::string> MissionFixture::ViewerWindows(const char* name) const {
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

// Leaves *id as it was when no window matches.
bool MissionFixture::FirstWindow(const char* name, std::string* id) const {
    const std::vector<std::string> found = ViewerWindows(name);
    if (found.empty()) {
        return false;
    }
    *id = found.front();
    return true;
}

// Takes any visible viewer window other than the main one for the box, so m_mainWindow must
// already be set. With several such windows, the first that xdotool lists is returned.
bool MissionFixture::WaitForMessageBox(std::string* box, int timeoutMs) const {
    return WaitUntil(
        [&] {
            for (const std::string& id : ViewerWindows()) {
                if (id != m_mainWindow) {
                    *box = id;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// Succeeds only when all four values were read. On false the fields may be partly filled, so
// callers must not use them.
bool MissionFixture::Geometry(const std::string& window, WindowGeometry* geometry) const {
    const ToolResult shell =
        RunTool({"xdotool", "getwindowgeometry", "--shell", window}, DesktopTool(), 10000);
    if (!shell.finished || shell.exitCode != 0) {
        return false;
    }
    std::istringstream lines(shell.output);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        // A line can match at most one of the four patterns, so the sum counts distinct values.
        // The other lines of the output, such as WINDOW= and SCREEN=, match none and add nothing.
        found += std::sscanf(line.c_str(), "X=%d", &geometry->x) == 1 ? 1 : 0;
        found += std::sscanf(line.c_str(), "Y=%d", &geometry->y) == 1 ? 1 : 0;
        found += std::sscanf(line.c_str(), "WIDTH=%d", &geometry->width) == 1 ? 1 : 0;
        found += std::sscanf(line.c_str(), "HEIGHT=%d", &geometry->height) == 1 ? 1 : 0;
    }
    return found == 4;
}

// The words of inside go in front of import's own command line, so a caller can have another
// command run import; an empty list runs it directly. The picture comes back on standard output as
// a PPM. An empty image stands for a failed capture.
RgbImage MissionFixture::CaptureScreen(const std::string& display,
                                       const std::vector<std::string>& inside) {
    std::vector<std::string> argv = inside;
    argv.insert(argv.end(),
                {"import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"});
    const ToolResult shot = RunTool(argv, {{"DISPLAY", display}}, 15000);
    RgbImage image;
    if (shot.finished && shot.exitCode == 0) {
        ParsePpm(shot.output, &image);
    }
    return image;
}

// Cuts the window out of a picture of the whole screen, so a box lying over the window is in the
// result as well. Screen position and picture match only while the window stays put between the
// two calls. The parameter where may be null, and it is not written when the geometry cannot be
// read.
RgbImage MissionFixture::CaptureViewer(WindowGeometry* where) const {
    WindowGeometry geometry;
    if (!Geometry(m_mainWindow, &geometry)) {
        return {};
    }
    if (where != nullptr) {
        *where = geometry;
    }
    return CaptureScreen(m_desktop).Crop(geometry.x, geometry.y, geometry.width, geometry.height);
}

void MissionFixture::SaveScreenshot(const std::string& window, const std::string& name) const {
    const std::string folder = std::string(VISTREL_BINARY_DIR) + "/screenshots";
    // An error in making the folder is not reported here; import then cannot write its file and
    // the check below fails with import's message.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const ToolResult saved =
        RunTool({"import", "-display", m_desktop, "-window", window, folder + "/" + name},
                DesktopTool(), 15000);
    EXPECT_TRUE(saved.finished && saved.exitCode == 0) << name << ": " << saved.errors;
}

void MissionFixture::Click(Point screen) const {
    // No --sync: it waits for a movement that never comes when the
    // pointer is already there. The server handles the fake motion before
    // the fake button events anyway.
    const ToolResult click = RunTool(
        {"xdotool", "mousemove", std::to_string(screen.x), std::to_string(screen.y), "click", "1"},
        DesktopTool(), 10000);
    ASSERT_TRUE(click.finished && click.exitCode == 0) << click.errors;
}

// X has no wheel events of its own: a notch is a click of button 4 (up) or 5 (down), so one call
// turns the wheel by one notch.
void MissionFixture::Wheel(Point screen, int button) const {
    const ToolResult turn = RunTool({"xdotool", "mousemove", std::to_string(screen.x),
                                     std::to_string(screen.y), "click", std::to_string(button)},
                                    DesktopTool(), 10000);
    ASSERT_TRUE(turn.finished && turn.exitCode == 0) << turn.errors;
}

// The window gets the focus first because the keys are sent without a window argument and go to
// whatever has it. With how "type", keys is passed as one argument, spaces included. Otherwise it
// is split at blanks: how "key" with keys "ctrl+a Return" runs "xdotool key ctrl+a Return". With
// an empty how, keys must itself begin with an xdotool command.
void MissionFixture::Type(const std::string& window, const std::string& keys,
                          const std::string& how) const {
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

// A width of 0 or less keeps the present size, and height is then ignored. xdotool returns before
// the change has necessarily taken effect, so the geometry is polled until it is exactly the one
// asked for; a capture or click made right afterwards can then rely on it.
void MissionFixture::PlaceWindow(const std::string& window, Point to, int width, int height) const {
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

void MissionFixture::ClickToolbar(int index) const {
    WindowGeometry geometry;
    ASSERT_TRUE(Geometry(m_mainWindow, &geometry));
    // The cast turns a negative index into a huge value, so this one comparison refuses both ends
    // of the range.
    ASSERT_LT(static_cast<std::size_t>(index), m_toolbar.size());
    // Icon positions are relative to the window's corner, as they were found in a picture cropped
    // to it. With the window at 100,50 and an icon at 20,15 the click goes to 120,65 on the
    // screen.
    Click({geometry.x + m_toolbar[index].x, geometry.y + m_toolbar[index].y});
}

// Serves both the start and the later --stop, so that the second call looks in the same runtime
// folder as the first. The home and XDG folders lie in the test's temporary folder, which keeps a
// user's own settings out of the run.
Environment MissionFixture::HandheldEnvironment() const {
    const std::string home = m_temp.Path() + "/device-home";
    Environment environment = {{kRuntimeDirVariable, m_deviceRun},
                               {"HOME", home},
                               {"XDG_DATA_HOME", home + "/data"},
                               {"XDG_CONFIG_HOME", home + "/config"},
                               {"XDG_CACHE_HOME", home + "/cache"},
                               {"LSAN_OPTIONS", m_leakSuppressions},
                               {kMarker, m_temp.Path()}};
    environment.insert(m_programEnvironment.begin(), m_programEnvironment.end());
    return environment;
}

void MissionFixture::StartHandheld() {
    m_deviceRun = m_temp.Folder("device-run");
    m_temp.Folder("device-home");
    // Not made beforehand: the handheld makes its root, fresh and empty
    // but for its own installer.
    const std::string root = m_temp.Path() + "/device-root";
    const ToolResult start = RunTool({m_programs.handheld, "--background", "--root", root},
                                     HandheldEnvironment(), 30000);
    // Set before the check below, so that TearDown also runs --stop after a start that ended with
    // an error code and may have left something running.
    m_deviceStarted = start.finished;
    ASSERT_TRUE(start.finished && start.exitCode == 0)
        << "vistrel-handheld: " << start.output << start.errors;
    std::istringstream lines(start.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The rfind from position 0 tests for a prefix, and 8 is the length of "display=": the
        // line "display=:5" gives ":5". Below, 5 is the length of "root=".
        if (line.rfind("display=", 0) == 0) {
            m_deviceDisplay = line.substr(8);
        } else if (line.rfind("root=", 0) == 0) {
            m_deviceRoot = line.substr(5);
        }
    }
    ASSERT_FALSE(m_deviceDisplay.empty()) << start.output;
    ASSERT_EQ(m_deviceRoot, root) << start.output;
    ASSERT_TRUE(Exists(m_deviceRoot + "/windows/wceload.exe"));
    // The device must begin without the agent; one found there later was put there during the
    // test.
    ASSERT_FALSE(Exists(AgentOnDevice()));
}

// Waits in three stages, for the window, the listening port and a settled picture, because a
// window can be visible before the viewer is ready to be used or compared.
void MissionFixture::StartViewer() {
    const std::string home = m_temp.Folder("desktop-home");
    const std::string config = m_temp.Folder("desktop-home/config");
    const std::string pictures = m_temp.Folder("pictures");
    m_captureFolder = pictures + "/Vistrel";
    // A user who has run the viewer before has its capture folder: the
    // viewer makes it only from a stored setting, and a first run stores
    // none until it exits.
    m_temp.Folder("pictures/Vistrel");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the viewer starts and reads it.
    std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures << "\"\n";
    // The fixed viewer port: another viewer of this machine may still be
    // letting it go.
    ASSERT_TRUE(WaitUntil([] { return PortIsFree(kViewerPort); }, 20000))
        << "something else listens on port " << kViewerPort;
    // The xcb platform and the empty WAYLAND_DISPLAY bring the viewer to the test's Xvfb even when
    // the tests are run from a Wayland session. The runtime folder is the handheld's own, so
    // StartHandheld must have set m_deviceRun by now.
    Environment environment = {{"DISPLAY", m_desktop},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"HOME", home},
                               {"XDG_CONFIG_HOME", config},
                               {"XDG_DATA_HOME", m_temp.Folder("desktop-home/data")},
                               {"XDG_CACHE_HOME", m_temp.Folder("desktop-home/cache")},
                               {"XDG_RUNTIME_DIR", m_temp.Folder("desktop-runtime")},
                               {kLockFolderVariable, m_temp.Folder("lock")},
                               {kRuntimeDirVariable, m_deviceRun},
                               {"DBUS_SESSION_BUS_ADDRESS", VISTREL_TEST_NO_SESSION_BUS},
                               {"WAYLAND_DISPLAY", ""},
                               {"QT_LOGGING_RULES", "vistrel.trace.debug=true"},
                               {"LSAN_OPTIONS", m_leakSuppressions},
                               {kMarker, m_temp.Path()}};
    environment.insert(m_programEnvironment.begin(), m_programEnvironment.end());
    environment.insert(m_desktopEnvironment.begin(), m_desktopEnvironment.end());
    ASSERT_TRUE(m_viewer.Start(m_programs.viewer, {}, environment, m_temp.Path() + "/viewer.log"));

    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& id : ViewerWindows()) {
                WindowGeometry g;
                // The size limit passes over tiny helper windows, which could otherwise be taken
                // for the main one.
                if (Geometry(id, &g) && g.width > 100 && g.height > 100) {
                    m_mainWindow = id;
                    return true;
                }
            }
            return false;
        },
        20000))
        << "the viewer's window did not appear";
    // Asks about the viewer's own pid, so another process that has taken the port in the meantime
    // does not count.
    ASSERT_TRUE(WaitUntil([&] { return ListensOnPort(m_viewer.Pid(), kViewerPort); }, 10000))
        << "the viewer does not listen on port " << kViewerPort;
    // The empty view, once it is drawn and still.
    RgbImage previous;
    // Two captures in a row must agree in more than 99.9% and show at least two toolbar icons. The
    // icons matter because a window that is still blank would also hold still.
    ASSERT_TRUE(WaitUntil(
        [&] {
            RgbImage now = CaptureViewer(nullptr);
            const bool still = !now.Empty() && MatchFraction(now, previous) > 0.999 &&
                               FindToolbarIcons(now).size() >= 2;
            // Replaced after failed tries too, so each capture is compared with the one just
            // before it and not with the first. After success it is the accepted picture, which
            // becomes m_emptyView.
            previous = std::move(now);
            return still;
        },
        15000, 200))
        << "the viewer's window was not drawn";
    m_emptyView = previous;
    m_toolbar = FindToolbarIcons(m_emptyView);
    // Not fatal: a test can go on with the icons that were found, and ClickToolbar checks its
    // index against the list.
    EXPECT_EQ(m_toolbar.size(), static_cast<std::size_t>(kToolbarButtons))
        << "the toolbar's icons were not all found";
}

// One try without waiting. The device is captured first and the viewer after it, so a device
// picture that changes in between may not be found. Both images are handed out even on false,
// while *spot is written only when neither is empty.
bool MissionFixture::ViewerShowsDevice(const std::string& display,
                                       const std::vector<std::string>& inside, PictureSpot* spot,
                                       WindowGeometry* where, RgbImage* device,
                                       RgbImage* view) const {
    *device = CaptureScreen(display, inside);
    *view = CaptureViewer(where);
    if (device->Empty() || view->Empty()) {
        return false;
    }
    *spot = FindPicture(*view, *device, kSamePicture);
    return spot->found;
}

void MissionFixture::ExpectEmptyViewBack() const {
    // Declared outside the wait so that the failure message can give the last share measured.
    double same = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            same = MatchFraction(CaptureViewer(nullptr), m_emptyView);
            return same >= kSameWindow;
        },
        10000, 200))
        << "the empty view did not come back (" << same << " of the window as before)";
}

void MissionFixture::ExpectNothingFromOutOfReach() const {
    if (m_outOfReach.empty()) {
        return;
    }
    const std::vector<pid_t> pids = ProcessesWithEnvironmentEntry(m_marker);
    // Without this check an empty process list would let the loop below pass without having looked
    // at anything.
    EXPECT_FALSE(pids.empty());
    for (pid_t pid : pids) {
        const std::vector<std::string> line = CommandLineOf(pid);
        for (const std::string& file : FilesMappedBy(pid)) {
            // The added slash keeps the match to files inside the folder: with "/a/build" out of
            // reach, "/a/build/lib.so" is reported and "/a/build-2/lib.so" is not.
            EXPECT_NE(file.rfind(m_outOfReach + "/", 0), 0u)
                << (line.empty() ? "?" : line[0]) << " (pid " << pid << ") maps " << file;
        }
    }
}

// Keeps the end of a long log, where the latest messages are. A text of 6100 bytes loses its first
// 100 and gets "..." in front; one of exactly 6000 is returned whole.
std::string MissionFixture::Tail(const std::string& text) {
    constexpr std::size_t kShown = 6000;
    return text.size() <= kShown ? text : "..." + text.substr(text.size() - kShown);
}

}  // namespace mission
