// The Wayland back end under a private headless sway: the capture against
// the compositor's own screenshot (grim), a turned output, a static screen,
// and the virtual pointer and keyboard as a client (wev) sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SwayCompositor.h"
#include "platform/device/wayland/WaylandDeviceInput.h"
#include "platform/device/wayland/WaylandScreen.h"

namespace {

using namespace std::chrono_literals;

// A picture that tells its corners apart: a bar across the top (with the
// workspace button at its left), the background of one colour.
const std::vector<std::string> kBarConfig = {
    "default_border none",
    "output HEADLESS-1 bg #336699 solid_color",
    "bar {",
    "  position top",
    "  colors {",
    "    background #C04000",
    "    focused_workspace #00FF00 #00FF00 #000000",
    "  }",
    "}",
};

// No bar, no clock: nothing on the screen changes by itself.
const std::vector<std::string> kStaticConfig = {
    "default_border none",
    "output HEADLESS-1 bg #336699 solid_color",
};

class WaylandBackendTest : public ::testing::Test {
protected:
    void StartSway(int width, int height, const std::string& transform,
                   const std::vector<std::string>& config) {
        std::string why;
        if (!m_sway.Start(width, height, transform, config, &why)) {
            GTEST_SKIP() << "no headless compositor: " << why;
        }
    }

    // The compositor's screenshot, cut to 5-5-5 pixels bottom row first.
    std::vector<std::uint16_t> Screenshot555(int* width, int* height) {
        const std::string path = TempPath("shot.ppm");
        if (m_sway.Run({"grim", "-t", "ppm", path}, 10000) != 0) {
            return {};
        }
        std::vector<std::uint8_t> rgb;
        if (!ReadPpm(path, width, height, &rgb)) {
            return {};
        }
        std::vector<std::uint16_t> out(static_cast<std::size_t>(*width) * *height);
        for (int y = 0; y < *height; ++y) {
            for (int x = 0; x < *width; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * *width + x) * 3];
                out[static_cast<std::size_t>(*height - 1 - y) * *width + x] =
                    static_cast<std::uint16_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) |
                                               (p[2] >> 3));
            }
        }
        std::remove(path.c_str());
        return out;
    }

    static std::string TempPath(const std::string& name) {
        return "/tmp/vistrel-wl-" + std::to_string(getpid()) + "-" + name;
    }

    // The capture of the whole screen once the screen has settled (two
    // captures a quiet while apart that agree).
    std::vector<std::uint16_t> Capture(WaylandScreen& screen, int* width, int* height) {
        ScreenMetrics metrics;
        for (int i = 0; i < 200 && !screen.GetMetrics(&metrics); ++i) {
            screen.WaitForChange(50);
        }
        *width = metrics.width;
        *height = metrics.height;
        std::vector<std::uint16_t> frame(static_cast<std::size_t>(metrics.width) * metrics.height);
        for (int i = 0; i < 50; ++i) {
            screen.Capture555(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * 2,
                              metrics.width, metrics.height, nullptr);
            if (!screen.WaitForChange(300)) {
                break;
            }
        }
        return frame;
    }

    SwayCompositor m_sway;
};

struct TurnCase {
    const char* transform;
    int width, height;  // logical
};

TEST_F(WaylandBackendTest, FramesEqualTheCompositorsScreenshotAlsoOnATurnedOutput) {
    for (const TurnCase& c : {TurnCase{"normal", 240, 320}, TurnCase{"90", 320, 240}}) {
        SCOPED_TRACE(c.transform);
        // The mode is the panel's: 240 x 320, turned to a 320 x 240 screen.
        StartSway(240, 320, c.transform, kBarConfig);
        if (IsSkipped()) {
            return;
        }
        std::this_thread::sleep_for(500ms);  // the bar draws itself
        WaylandScreen screen(m_sway.Socket());
        ASSERT_TRUE(screen.IsOpen());
        int w = 0;
        int h = 0;
        const std::vector<std::uint16_t> frame = Capture(screen, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        int gw = 0;
        int gh = 0;
        const std::vector<std::uint16_t> shot = Screenshot555(&gw, &gh);
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            differ += frame[i] != shot[i] ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u);
        // The bar is at the top of the logical picture: the last rows.
        EXPECT_EQ(frame[static_cast<std::size_t>(h - 1) * w + w - 1],
                  ((0xC0 >> 3) << 10) | ((0x40 >> 3) << 5));
        m_sway.Stop();
    }
}

TEST_F(WaylandBackendTest, AStaticScreenSendsNothingAfterTheFirstFrame) {
    StartSway(240, 320, "normal", kStaticConfig);
    if (IsSkipped()) {
        return;
    }
    WaylandScreen screen(m_sway.Socket());
    ASSERT_TRUE(screen.IsOpen());
    int w = 0;
    int h = 0;
    Capture(screen, &w, &h);
    const std::uint64_t frames = screen.FramesReceived();
    EXPECT_FALSE(screen.WaitForChange(1000));
    EXPECT_EQ(screen.FramesReceived(), frames);
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(w) * h * 2);
    ASSERT_TRUE(screen.Capture555(dest.data(), dest.size(), w, h, nullptr));
    RowSpan changed{0, 1};
    ASSERT_TRUE(screen.Capture555(dest.data(), dest.size(), w, h, &changed));
    EXPECT_TRUE(changed.Empty());
}

TEST_F(WaylandBackendTest, PointerLandsAtTheLogicalPointAndKeysAndTheWheelReachAClient) {
    StartSway(240, 320, "90", kStaticConfig);
    if (IsSkipped()) {
        return;
    }
    const std::string log = TempPath("wev.log");
    const pid_t wev = m_sway.Spawn({"stdbuf", "-oL", "wev"}, log);
    // wev's window fills the screen once it is mapped.
    std::this_thread::sleep_for(1500ms);
    WaylandDeviceInput input(m_sway.Socket());
    ASSERT_TRUE(input.IsOpen());
    // Made once, before the events (a new virtual device's first events are lost).
    std::this_thread::sleep_for(500ms);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(input.GetScreenSize(&w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    input.SynthesizePointer(kPointerAbsolute | kPointerMove, 300 * 65536 / 320, 50 * 65536 / 240);
    input.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 300 * 65536 / 320,
                            50 * 65536 / 240);
    input.SynthesizePointer(kPointerAbsolute | kPointerLeftUp, 300 * 65536 / 320, 50 * 65536 / 240);
    input.SynthesizeKey('Q', 0, 0, 0);
    input.SynthesizeKey('Q', 0, kKeyRelease, 0);
    input.SynthesizeCharacter('Z');
    input.SynthesizeCharacter(0xDC);    // not on the US map
    input.SynthesizeCharacter(0x20AC);  // nor this
    input.SynthesizeKey('Q', 0, 0, 0);  // the US keyboard again
    input.SynthesizeKey('Q', 0, kKeyRelease, 0);
    input.SynthesizeWheel(120);  // one notch away from the user: scroll up
    ASSERT_TRUE(input.Sync());
    std::this_thread::sleep_for(1000ms);
    SwayCompositor::KillChild(wev);

    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    const std::string out = text.str();
    std::remove(log.c_str());
    // The last pointer position wev saw is the logical point sent.
    double x = -1;
    double y = -1;
    for (std::size_t at = out.find("x, y: "); at != std::string::npos;
         at = out.find("x, y: ", at + 1)) {
        std::sscanf(out.c_str() + at, "x, y: %lf, %lf", &x, &y);
    }
    EXPECT_NEAR(x, 300, 1.0) << out.substr(0, 2000);
    EXPECT_NEAR(y, 50, 1.0);
    EXPECT_NE(out.find("button: 272"), std::string::npos);  // BTN_LEFT
    EXPECT_NE(out.find("sym: q"), std::string::npos);
    EXPECT_NE(out.find("sym: Z"), std::string::npos);
    EXPECT_NE(out.find("sym: Udiaeresis"), std::string::npos) << out;
    EXPECT_NE(out.find("sym: EuroSign"), std::string::npos);
    EXPECT_NE(out.rfind("sym: q"), out.find("sym: q"));  // typed twice
    EXPECT_NE(out.find("axis: 0 (vertical), value: -15"), std::string::npos);
}

}  // namespace
