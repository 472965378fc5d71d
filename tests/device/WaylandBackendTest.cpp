// The Wayland back end under a private headless sway: the capture against
// the compositor's own screenshot (grim) under each of the eight output
// transforms, a static screen, and the virtual pointer (under each
// transform) and keyboard as a client (wev) sees them. The output is turned
// while the back end runs (swaymsg), as a device's screen is turned.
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

#include "StoredRows.h"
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

// The output transforms with the logical size of the 240 x 320 panel under
// each, in an order where the size changes from each to the next (the
// sign that the back end has taken in the new transform).
struct TransformCase {
    const char* transform;
    int width, height;  // logical
};
const TransformCase kTransforms[] = {
    {"normal", 240, 320},      {"90", 320, 240},          {"180", 240, 320},
    {"270", 320, 240},         {"flipped", 240, 320},     {"flipped-90", 320, 240},
    {"flipped-180", 240, 320}, {"flipped-270", 320, 240},
};
constexpr int kTransformCount = sizeof kTransforms / sizeof kTransforms[0];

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

    // The capture of the whole screen once it has the size expected and has
    // settled (two captures a quiet while apart that agree).
    std::vector<std::uint16_t> Capture(WaylandScreen& screen, int expectWidth, int expectHeight,
                                       int* width, int* height) {
        ScreenMetrics metrics;
        for (int i = 0; i < 200 && !(screen.GetMetrics(&metrics) && metrics.width == expectWidth &&
                                     metrics.height == expectHeight);
             ++i) {
            std::this_thread::sleep_for(25ms);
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

    // The i-th step of the tour of all transforms that begins with first.
    static const TransformCase& Tour(int first, int i) {
        return kTransforms[(first + i) % kTransformCount];
    }

    // Turns the output to c's transform while everything runs.
    bool TurnTo(const TransformCase& c) {
        return m_sway.Command(std::string("output HEADLESS-1 transform ") + c.transform);
    }

    SwayCompositor m_sway;
};

constexpr std::uint16_t Rgb555(unsigned rgb) {
    return static_cast<std::uint16_t>((((rgb >> 16) & 0xFF) >> 3) << 10 |
                                      (((rgb >> 8) & 0xFF) >> 3) << 5 | ((rgb & 0xFF) >> 3));
}

TEST_F(WaylandBackendTest, FramesEqualTheCompositorsScreenshotUnderEveryTransform) {
    // Started turned (as a panel mounted sideways), then turned to each of
    // the others while the capture runs.
    constexpr int kFirst = 1;
    StartSway(240, 320, kTransforms[kFirst].transform, kBarConfig);
    if (IsSkipped()) {
        return;
    }
    std::this_thread::sleep_for(500ms);  // the bar draws itself
    WaylandScreen screen(m_sway.Socket());
    ASSERT_TRUE(screen.IsOpen());
    for (int i = 0; i < kTransformCount; ++i) {
        const TransformCase& c = Tour(kFirst, i);
        SCOPED_TRACE(c.transform);
        ASSERT_TRUE(i == 0 || TurnTo(c));
        int w = 0;
        int h = 0;
        const std::vector<std::uint16_t> frame = Capture(screen, c.width, c.height, &w, &h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        int gw = 0;
        int gh = 0;
        const std::vector<std::uint16_t> shot = Screenshot555(&gw, &gh);
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        std::size_t differ = 0;
        for (std::size_t n = 0; n < frame.size(); ++n) {
            differ += frame[n] != shot[n] ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u);
        // The logical picture on its own: the bar along the top (the last
        // rows), the workspace button at its left end, the background below.
        const auto at = [&](int x, int y) {
            return frame[static_cast<std::size_t>(h - 1 - y) * w + x];
        };
        EXPECT_EQ(at(w - 1, 0), Rgb555(0xC04000));
        EXPECT_EQ(at(1, 1), Rgb555(0x00FF00));
        EXPECT_EQ(at(0, h - 1), Rgb555(0x336699));
        EXPECT_EQ(at(w - 1, h - 1), Rgb555(0x336699));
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
    Capture(screen, 240, 320, &w, &h);
    const std::uint64_t frames = screen.FramesReceived();
    EXPECT_FALSE(screen.WaitForChange(1000));
    EXPECT_EQ(screen.FramesReceived(), frames);
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(w) * h * 2);
    ASSERT_TRUE(screen.Capture555(dest.data(), dest.size(), w, h, nullptr));
    DamageList changed;
    changed.Add(Rect{{0, 1}, {0, 1}});
    ASSERT_TRUE(screen.Capture555(dest.data(), dest.size(), w, h, &changed));
    EXPECT_TRUE(changed.Empty());
}

// The compositor is asked for a frame only when the loop waits for one: not
// while the loop does not ask, and once however often it asks for a frame
// still to come.
TEST_F(WaylandBackendTest, AFrameIsAskedForOnlyWhenTheLoopWaitsForOne) {
    StartSway(240, 320, "normal", kStaticConfig);
    if (IsSkipped()) {
        return;
    }
    WaylandScreen screen(m_sway.Socket());
    ASSERT_TRUE(screen.IsOpen());
    int w = 0;
    int h = 0;
    Capture(screen, 240, 320, &w, &h);
    std::vector<std::uint8_t> dest(static_cast<std::size_t>(w) * h * 2);
    ASSERT_TRUE(screen.Capture555(dest.data(), dest.size(), w, h, nullptr));
    const std::uint64_t asked = screen.FrameRequests();
    const std::uint64_t frames = screen.FramesReceived();
    // The loop captures without waiting: nothing is asked.
    DamageList changed;
    ASSERT_TRUE(screen.Capture555(dest.data(), dest.size(), w, h, &changed));
    EXPECT_EQ(screen.FrameRequests(), asked);
    // The loop waits: a frame is asked for unless one is asked already (the
    // helper's last wait may have asked); a static screen answers none, and
    // waiting again asks no second one.
    EXPECT_FALSE(screen.WaitForChange(300));
    const std::uint64_t waited = screen.FrameRequests();
    EXPECT_LE(waited, asked + 1);
    EXPECT_GE(waited, 1u);
    EXPECT_FALSE(screen.WaitForChange(300));
    EXPECT_FALSE(screen.WaitForChange(300));
    EXPECT_EQ(screen.FrameRequests(), waited);
    EXPECT_EQ(screen.FramesReceived(), frames);
}

// What the client has printed so far from offset on.
std::string ReadFrom(const std::string& path, std::size_t offset) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    return offset < all.size() ? all.substr(offset) : std::string();
}

// The last pointer position in wev's output (-1, -1 when there is none).
void LastPointerPosition(const std::string& out, double* x, double* y) {
    *x = -1;
    *y = -1;
    for (std::size_t at = out.find("x, y: "); at != std::string::npos;
         at = out.find("x, y: ", at + 1)) {
        std::sscanf(out.c_str() + at, "x, y: %lf, %lf", x, y);
    }
}

TEST_F(WaylandBackendTest, PointerLandsAtTheLogicalPointUnderEveryTransformAndKeysReachAClient) {
    // Started at 270, then turned to each of the others with the pointer
    // and the keyboard made once, as the agent makes them.
    constexpr int kFirst = 3;
    StartSway(240, 320, kTransforms[kFirst].transform, kStaticConfig);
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
    std::uint32_t nx = 0;
    std::uint32_t ny = 0;
    for (int i = 0; i < kTransformCount; ++i) {
        const TransformCase& c = Tour(kFirst, i);
        SCOPED_TRACE(c.transform);
        ASSERT_TRUE(i == 0 || TurnTo(c));
        for (int n = 0; n < 100 && !(input.GetScreenSize(&w, &h) && w == c.width); ++n) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        std::this_thread::sleep_for(300ms);  // wev's window takes the new size
        // A point near the top right, off the diagonals, a different one each time.
        const int px = w - 20 - 7 * i;
        const int py = 30 + 9 * i;
        nx = static_cast<std::uint32_t>(px * 65536 / w);
        ny = static_cast<std::uint32_t>(py * 65536 / h);
        const std::size_t offset = ReadFrom(log, 0).size();
        input.SynthesizePointer(kPointerAbsolute | kPointerMove, nx, ny);
        ASSERT_TRUE(input.Sync());
        double x = -1;
        double y = -1;
        for (int n = 0; n < 100 && (x < 0 || y < 0); ++n) {
            std::this_thread::sleep_for(20ms);
            LastPointerPosition(ReadFrom(log, offset), &x, &y);
        }
        EXPECT_NEAR(x, px + 0.5, 1.0) << ReadFrom(log, offset);
        EXPECT_NEAR(y, py + 0.5, 1.0);
    }
    input.SynthesizePointer(kPointerAbsolute | kPointerLeftDown, nx, ny);
    input.SynthesizePointer(kPointerAbsolute | kPointerLeftUp, nx, ny);
    input.SynthesizePointer(kPointerAbsolute | kPointerRightDown, nx, ny);
    input.SynthesizePointer(kPointerAbsolute | kPointerRightUp, nx, ny);
    input.SynthesizePointer(kPointerAbsolute | kPointerMiddleDown, nx, ny);
    input.SynthesizePointer(kPointerAbsolute | kPointerMiddleUp, nx, ny);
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

    const std::string out = ReadFrom(log, 0);
    std::remove(log.c_str());
    EXPECT_NE(out.find("button: 272"), std::string::npos);  // BTN_LEFT
    EXPECT_NE(out.find("button: 273"), std::string::npos);  // BTN_RIGHT
    EXPECT_NE(out.find("button: 274"), std::string::npos);  // BTN_MIDDLE
    EXPECT_NE(out.find("sym: q"), std::string::npos);
    EXPECT_NE(out.find("sym: Z"), std::string::npos);
    EXPECT_NE(out.find("sym: Udiaeresis"), std::string::npos) << out;
    EXPECT_NE(out.find("sym: EuroSign"), std::string::npos);
    EXPECT_NE(out.rfind("sym: q"), out.find("sym: q"));  // typed twice
    EXPECT_NE(out.find("axis: 0 (vertical), value: -15"), std::string::npos);
}

}  // namespace
