// The real agent on a Wayland screen: cevistrel --headless --backend wayland
// --no-reconnect (it ends with the viewer's connection)
// on a private headless sway (240 x 320) streams to a test viewer on the
// viewer's port; the viewer's reconstruction must equal the compositor's own
// screenshot (grim) after the 5-bit cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AgentTestSupport.h"
#include "SwayCompositor.h"
#include "TestViewer.h"
#include "agent/SessionParams.h"

using namespace agent_test;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

// The compositor's screenshot as 5-5-5 pixels, bottom row first, as bytes.
std::vector<std::uint8_t> Screenshot555(const SwayCompositor& sway) {
    const std::string path = "/tmp/vistrel-agent-wl-" + std::to_string(getpid()) + ".ppm";
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> rgb;
    if (sway.Run({"grim", "-t", "ppm", path}, 10000) != 0 || !ReadPpm(path, &w, &h, &rgb)) {
        return {};
    }
    std::remove(path.c_str());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const auto v =
                static_cast<std::uint16_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3));
            const std::size_t at = (static_cast<std::size_t>(h - 1 - y) * w + x) * 2;
            out[at] = static_cast<std::uint8_t>(v);
            out[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return out;
}

TEST(AgentWaylandEndToEndTest, StreamsTheCompositorsScreen) {
    SwayCompositor sway;
    std::string why;
    if (!sway.Start(kWidth, kHeight, "normal",
                    {"default_border none", "output HEADLESS-1 bg #2080C0 solid_color", "bar {",
                     "  position top", "}"},
                    &why)) {
        GTEST_SKIP() << "no headless compositor: " << why;
    }
    ASSERT_EQ(RCStartup(), RC_OK);
    {
        TestViewer viewer;
        if (!viewer.OpenAt(kViewerPort)) {
            RCCleanup();
            GTEST_SKIP() << "port 15532 is in use";
        }
        ChildProcess agent;
        ASSERT_TRUE(agent.Start(VISTREL_BINARY_DIR "/bin/cevistrel",
                                {"--headless", "--backend", "wayland", "--no-reconnect"},
                                {{"WAYLAND_DISPLAY", sway.Socket()}, {"DISPLAY", ""}}));
        ASSERT_TRUE(viewer.WaitForMessages(1, 20000ms));
        std::this_thread::sleep_for(500ms);  // the bar draws itself
        const std::vector<std::uint8_t> expected = Screenshot555(sway);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth) * kHeight * 2);
        EXPECT_TRUE(WaitUntil([&] { return viewer.Reconstruction() == expected; }, 10000ms));
        for (const TestViewer::Message& message : viewer.Messages()) {
            EXPECT_EQ(message.header.nWidth, kWidth);
            EXPECT_EQ(message.header.nHeight, kHeight);
        }
        // The agent ends with the viewer's connection.
        for (std::uint32_t id : viewer.Connections()) {
            RCCloseConnection(id);
        }
        EXPECT_TRUE(agent.Wait(10000ms));
        EXPECT_EQ(agent.ExitCode(), 0);
        viewer.Close();
    }
    RCCleanup();
}

}  // namespace
