/*
 * Checks how the device side picks and builds its screen capture and input. Names are parsed to
 * kinds, ProbeDevice turns a DeviceEnvironment into two yes/no findings, ChooseDeviceBackend ranks
 * them, and MakeDeviceBackend builds the screen and input for the kind chosen or asked for. The
 * X11 cases run against a private Xvfb server, while unreachable displays and absent device paths
 * stand for what a device lacks. A back end that cannot be opened is still expected to hold usable
 * objects, with the reason in its problem text.
 */
#include "platform/device/DeviceBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestDisplay.h"
#include "tests/support/XvfbServer.h"

using test_support::XvfbServer;

namespace {

TEST(DeviceBackendNames, EveryKindRoundTripsAndUnknownNamesAreRefused) {
    const struct {
        const char* name;
        DeviceBackendKind kind;
    } cases[] = {
        {"auto", DeviceBackendKind::kAutomatic},
        {"x11", DeviceBackendKind::kX11},
        {"wayland", DeviceBackendKind::kWayland},
        {"fb", DeviceBackendKind::kFramebuffer},
    };
    for (const auto& c : cases) {
        // This starting value equals the first case's answer, so for "auto" it is the ASSERT_TRUE
        // that carries the check, not the comparison.
        DeviceBackendKind kind = DeviceBackendKind::kAutomatic;
        ASSERT_TRUE(ParseDeviceBackendName(c.name, &kind)) << c.name;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(std::string(DeviceBackendName(c.kind)), c.name);
    }
    // Matching is exact: no other case, no trimmed blanks, no long form of "fb". The null output
    // shows that a refused name is not written back.
    for (const char* bad : {"", "X11", "drm", "x11 ", "framebuffer"}) {
        EXPECT_FALSE(ParseDeviceBackendName(bad, nullptr)) << bad;
    }
}

TEST(DeviceBackendChoice, WaylandWithScreencopyThenARealX11ThenTheFramebuffer) {
    // All four combinations are listed, so the order is fully pinned: Wayland wins even when X11
    // can be captured too, and the framebuffer needs no finding of its own.
    const struct {
        bool wayland, x11;
        DeviceBackendKind expected;
    } cases[] = {
        {true, true, DeviceBackendKind::kWayland},
        {true, false, DeviceBackendKind::kWayland},
        {false, true, DeviceBackendKind::kX11},
        {false, false, DeviceBackendKind::kFramebuffer},
    };
    for (const auto& c : cases) {
        DeviceProbe probe;
        probe.waylandScreencopy = c.wayland;
        probe.x11Capturable = c.x11;
        EXPECT_EQ(ChooseDeviceBackend(probe), c.expected) << c.wayland << c.x11;
    }
}

TEST(DeviceBackendChoice, TheProbeSeesARealX11DisplayAndNoCompositor) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(64, 48, 16));
    DeviceEnvironment environment;
    environment.x11Display = server.Display();
    // A path that cannot exist keeps a compositor running on the test machine from being found.
    environment.waylandDisplay = "/nonexistent/wayland-0";
    const DeviceProbe probe = ProbeDevice(environment);
    EXPECT_TRUE(probe.x11Capturable);
    EXPECT_FALSE(probe.waylandScreencopy);
    EXPECT_EQ(MakeDeviceBackend(DeviceBackendKind::kAutomatic, environment).kind,
              DeviceBackendKind::kX11);
    // No server listens on this display, so the finding has to come from a real connection attempt
    // and not from the name being set.
    environment.x11Display = ":65000";
    EXPECT_FALSE(ProbeDevice(environment).x11Capturable);
}

// A framebuffer-only device (the agent started over SSH with neither
// DISPLAY nor WAYLAND_DISPLAY): the automatic choice is the framebuffer,
// without trying any display.
TEST(DeviceBackendChoice, WithoutAnyDisplayTheFramebufferIsChosen) {
    DeviceEnvironment environment;
    // Absent paths keep the test away from the machine's own framebuffer and uinput nodes, and
    // give the problem text a path to name.
    environment.framebufferPath = "/nonexistent/fb0";
    environment.uinputPath = "/nonexistent/uinput";
    const DeviceProbe probe = ProbeDevice(environment);
    EXPECT_FALSE(probe.x11Capturable);
    EXPECT_FALSE(probe.waylandScreencopy);
    const DeviceBackend backend = MakeDeviceBackend(DeviceBackendKind::kAutomatic, environment);
    EXPECT_EQ(backend.kind, DeviceBackendKind::kFramebuffer);
    EXPECT_NE(backend.problem.find("/nonexistent/fb0"), std::string::npos) << backend.problem;
}

TEST(DeviceBackendX11, TheFactoryGivesACaptureAndAnInputOfTheDisplay) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(240, 320, 16));
    TestDisplay draw(server.Display());
    ASSERT_TRUE(draw.IsOpen());
    SceneModel model(240, 320);
    // Paint also receives the model, from which the expected frame is later computed. The small
    // white square away from the centre makes a flipped or shifted capture differ.
    draw.Paint({{0, 0, 240, 320, {0x80, 0x40, 0x20}}, {10, 10, 5, 5, {0xFF, 0xFF, 0xFF}}}, &model);

    DeviceEnvironment environment;
    environment.x11Display = server.Display();
    DeviceBackend backend = MakeDeviceBackend(DeviceBackendKind::kX11, environment);
    EXPECT_EQ(backend.kind, DeviceBackendKind::kX11);
    EXPECT_TRUE(backend.problem.empty()) << backend.problem;
    ASSERT_NE(backend.screen, nullptr);
    ASSERT_NE(backend.input, nullptr);

    ScreenMetrics metrics;
    ASSERT_TRUE(backend.screen->GetMetrics(&metrics));
    EXPECT_EQ(metrics.width, 240);
    EXPECT_EQ(metrics.height, 320);
    std::vector<std::uint16_t> frame(240 * 320);
    // The buffer size is in bytes, two per pixel: 240 * 320 * 2 = 153600. The null last argument
    // asks for no list of changes.
    ASSERT_TRUE(backend.screen->Capture555(reinterpret_cast<std::uint8_t*>(frame.data()),
                                           frame.size() * 2, 240, 320, nullptr));
    EXPECT_EQ(frame, model.Expected555BottomUp());

    int width = 0;
    int height = 0;
    ASSERT_TRUE(backend.input->GetScreenSize(&width, &height));
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 320);
}

// Callers may use screen and input without a null check; on an unreachable display their methods
// return false. GetScreenSize must then leave its outputs alone, since both are null here.
TEST(DeviceBackendX11, AnUnreachableDisplayStillGivesObjectsAndSaysWhy) {
    DeviceEnvironment environment;
    environment.x11Display = ":65000";
    DeviceBackend backend = MakeDeviceBackend(DeviceBackendKind::kX11, environment);
    ASSERT_NE(backend.screen, nullptr);
    ASSERT_NE(backend.input, nullptr);
    EXPECT_NE(backend.problem.find(":65000"), std::string::npos) << backend.problem;
    ScreenMetrics metrics;
    EXPECT_FALSE(backend.screen->GetMetrics(&metrics));
    EXPECT_FALSE(backend.input->GetScreenSize(nullptr, nullptr));
}

}  // namespace
