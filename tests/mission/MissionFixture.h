// The mission tests' fixture: the real viewer window on a desktop X server of
// the test's own, driven the way a person drives it (xdotool pointer and key
// input, ImageMagick screenshots), and a device for it to reach. The base
// fixture's device is an emulated handheld with nothing installed; a fixture
// that reaches another device makes its own SetUp from the steps below.
//
// Every process the test starts carries the marker (kMarker naming the test's
// temporary folder) in its environment, and so does everything they start;
// TearDown stops what the fixture started by pid and fails the test when a
// process with the marker is left behind.
//
// Screenshots of the viewer: <build>/screenshots/<name>.png.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mission/MissionProcess.h"
#include "tests/mission/ScreenImage.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

namespace mission {

inline constexpr char kMarker[] = "VISTREL_MISSION_RUN";
inline constexpr int kToolbarButtons = 10;
inline constexpr int kConnectButton = 0;
inline constexpr int kDisconnectButton = 1;
inline constexpr int kZoomInButton = 2;
// The viewer's main window (xdotool search pattern).
inline constexpr char kViewerName[] = "^Vistrel( - .*)?$";
// The viewer's picture of the device agrees with the device's own screen on
// at least this share of the pixels (the two captures are taken one after
// the other while the screen may change a little).
inline constexpr double kSamePicture = 0.97;
// The empty view after the disconnect against the one before the connect:
// everything but the status text and the pointer's hover state.
inline constexpr double kSameWindow = 0.95;
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kGreen{0, 255, 0};

std::string ReadText(const std::string& path);
bool Exists(const std::string& path);

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The "button" lines of mission-press-me's output: the last one.
bool LastButton(const std::string& output, int* x, int* y, int* width, int* height);

// The programs the mission runs.
struct Programs {
    std::string viewer = QUILLMOOR_PATH;
    std::string agent = AGENT_PATH;
    std::string handheld = HANDHELD_PATH;
    std::string pressMe = PRESS_ME_PATH;
};

class MissionFixture : public ::testing::Test {
protected:
    // The desktop, the handheld, the viewer.
    void SetUp() override;
    void TearDown() override;

    // --- the desktop -------------------------------------------------------

    // The desktop's X server; its keyboard has a key of "ü" and, shifted,
    // "Ü", as a German one.
    void StartDesktop();
    Environment DesktopTool() const { return {{"DISPLAY", m_desktop}}; }
    // The visible top-level windows named "Vistrel" (the viewer's), or
    // matching name.
    std::vector<std::string> ViewerWindows(const char* name = kViewerName) const;
    // The first visible window matching name in *id; false when none is.
    bool FirstWindow(const char* name, std::string* id) const;
    // The first of them that is not the main window (a message box), when one
    // appears within timeoutMs.
    bool WaitForMessageBox(std::string* box, int timeoutMs) const;
    bool Geometry(const std::string& window, WindowGeometry* geometry) const;
    // The whole screen of display, empty when the capture failed; the tool
    // runs under inside (for instance a command that enters the device's
    // namespaces) when that is not empty.
    static RgbImage CaptureScreen(const std::string& display,
                                  const std::vector<std::string>& inside = {});
    // The viewer's main window as it is on the screen now.
    RgbImage CaptureViewer(WindowGeometry* where) const;
    void SaveScreenshot(const std::string& window, const std::string& name) const;
    // Moves the pointer to the screen point and clicks the left button there.
    void Click(Point screen) const;
    // Turns the wheel at the screen point: a click of X button 4 (away from
    // the user) or 5.
    void Wheel(Point screen, int button) const;
    // Gives the window the keyboard focus and types keys (xdotool key
    // syntax, one argument each), with how "type" text, with how "" a chain
    // of xdotool commands ("keydown Shift_L sleep 0.1 ...").
    void Type(const std::string& window, const std::string& keys,
              const std::string& how = "key") const;
    // Moves the window's top-left corner to the screen point (and, with a
    // width, gives it that size, as a user dragging its edge) and waits until
    // it is so.
    void PlaceWindow(const std::string& window, Point to, int width = 0, int height = 0) const;
    // Clicks toolbar button index (0 = the first) of the viewer.
    void ClickToolbar(int index) const;

    // --- the handheld ------------------------------------------------------

    Environment HandheldEnvironment() const;
    void StartHandheld();
    std::string AgentOnDevice() const { return m_deviceRoot + "/windows/cevistrel.exe"; }

    // --- the viewer --------------------------------------------------------

    // The viewer's XDG_CONFIG_HOME (its settings live in Norvale/Vistrel.conf
    // there); made when missing.
    std::string ViewerConfigFolder() const { return m_temp.Folder("desktop-home/config"); }
    void StartViewer();
    // The viewer's picture of the device is the device's screen (display,
    // captured under inside) now: *spot is where it is inside the viewer's
    // window (the window's own geometry in *where), *device the device's
    // screen compared.
    bool ViewerShowsDevice(const std::string& display, const std::vector<std::string>& inside,
                           PictureSpot* spot, WindowGeometry* where, RgbImage* device,
                           RgbImage* view) const;
    // The viewer shows its empty view again within 10 s (at least
    // kSameWindow of the window as it was before the first connection).
    void ExpectEmptyViewBack() const;
    // No process of the mission runs or maps a file under m_outOfReach.
    void ExpectNothingFromOutOfReach() const;

    static std::string Tail(const std::string& text);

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
    std::string m_leakSuppressions = test_support::LeakSuppressionOptions();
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

}  // namespace mission
