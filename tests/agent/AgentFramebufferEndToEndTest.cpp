// The real agent on a real Linux framebuffer: cevistrel --headless --backend
// fb inside a small virtual machine (GuestMachine: Debian's kernel under QEMU
// without KVM), because this computer's kernel may offer neither /dev/fb0
// nor /dev/uinput. The guest fills its framebuffer with a random picture and
// the agent streams it to a test viewer on a free port of the host (through
// a relay from the guest's localhost:15532, as a device's link forwards it);
// the viewer's reconstruction must equal that picture, pixel for pixel,
// after the 5-bit cut. A click and a key sent
// through the connection must come out of the agent's evdev node in the
// guest as the events they stand for, and what is held down when the
// connection ends must be released. Once with a DRM driver's framebuffer
// of 32 bits (bochs) and once with a framebuffer driver of 16 bits (cirrus).
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "GuestMachine.h"
#include "TestViewer.h"
#include "platform/device/DeviceInput.h"
#include "session/InputEvent.h"

using namespace agent_test;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
// Bounds of the guest's steps under emulation (and a sanitizer build).
constexpr std::chrono::milliseconds kBoot{90000};
constexpr std::chrono::milliseconds kStep{30000};

struct FramebufferCase {
    const char* name;
    std::vector<std::string> display;          // QEMU's display device
    std::vector<std::string> kernelArguments;  // the driver for tests/agent/vm/init
    int bits;                                  // 16: RGB 5-6-5, 32: XRGB 8-8-8-8
};

void PrintTo(const FramebufferCase& c, std::ostream* os) {
    *os << c.name;
}

// The framebuffer's first height lines of lineLength bytes as the codec
// carries them: 5-5-5 pixels, little-endian, bottom row first.
std::vector<std::uint8_t> Expected555(const std::string& memory, int lineLength, int bits) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(memory.data()) +
                            static_cast<std::size_t>(y) * lineLength + x * (bits / 8);
            std::uint16_t value = 0;
            if (bits == 32) {  // blue, green, red, unused
                value = static_cast<std::uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) |
                                                   (p[0] >> 3));
            } else {
                const auto v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
                value = static_cast<std::uint16_t>((((v >> 11) & 0x1F) << 10) |
                                                   ((((v >> 5) & 0x3F) >> 1) << 5) | (v & 0x1F));
            }
            const std::size_t at = (static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 2;
            frame[at] = static_cast<std::uint8_t>(value);
            frame[at + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return frame;
}

// The sanitizer options of this test for the agent in the guest (a shell
// file tests/agent/vm/init reads); leak suppressions as for every program a
// test starts.
std::string SanitizerEnvironment() {
    std::string text = "export LSAN_OPTIONS='" + test_support::LeakSuppressionOptions() + "'\n";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr) {
            text += std::string("export ") + name + "='" + value + "'\n";
        }
    }
    return text;
}

class AgentFramebufferEndToEndTest : public ::testing::TestWithParam<FramebufferCase> {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), RC_OK); }
    void TearDown() override {
        m_guest.Stop();
        m_viewer.Close();
        RCCleanup();
    }

    TestViewer m_viewer;
    GuestMachine m_guest;
};

TEST_P(AgentFramebufferEndToEndTest, StreamsTheFramebufferAndReplaysInputIntoEvdev) {
    const FramebufferCase& param = GetParam();
    if (const std::string why = GuestMachine::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(m_viewer.Open());

    // Random bytes: every bit of every pixel counts. Enough for 32 bits per
    // pixel without padding; a wider line length takes more (see below).
    std::mt19937 random(20261218);
    std::string pattern(static_cast<std::size_t>(kWidth) * kHeight * 4, '\0');
    for (char& c : pattern) {
        c = static_cast<char>(random());
    }
    const std::string suppressions = VISTREL_SOURCE_DIR "/tests/support/lsan.supp";
    GuestConfig config;
    config.display = param.display;
    config.kernelArguments = param.kernelArguments;
    config.kernelArguments.push_back("vistrel.viewer=" + std::to_string(m_viewer.Port()));
    config.files = {{"/pattern", pattern},
                    {"/etc/agent.env", SanitizerEnvironment()},
                    {suppressions, ReadWholeFile(suppressions)}};
    std::string why;
    if (!m_guest.Start(config, &why)) {
        GTEST_SKIP() << "the virtual machine did not start: " << why;
    }

    std::string layout;
    ASSERT_TRUE(m_guest.WaitForReport("fb", kBoot, &layout)) << m_guest.Console();
    int width = 0;
    int height = 0;
    int bits = 0;
    int lineLength = 0;
    ASSERT_EQ(std::sscanf(layout.c_str(), "%d,%d %d %d", &width, &height, &bits, &lineLength), 4)
        << layout;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    ASSERT_EQ(bits, param.bits);
    ASSERT_LE(static_cast<std::size_t>(lineLength) * kHeight, pattern.size()) << layout;

    std::string agentStart;
    ASSERT_TRUE(m_guest.WaitForReport("agent-start", kStep, &agentStart)) << m_guest.Console();
    ASSERT_TRUE(m_viewer.WaitForMessages(1, kStep)) << m_guest.Console();
    const std::chrono::milliseconds firstFrame = m_guest.SinceBoot();
    const std::vector<std::uint8_t> expected = Expected555(pattern, lineLength, bits);
    std::vector<std::uint8_t> received;
    const bool equal = WaitUntil(
        [&] {
            received = m_viewer.Reconstruction();
            return received == expected;
        },
        kStep);
    EXPECT_TRUE(equal) << Mismatches(received, expected) << " pixels differ";
    for (const TestViewer::Message& message : m_viewer.Messages()) {
        EXPECT_EQ(message.header.nWidth, kWidth);
        EXPECT_EQ(message.header.nHeight, kHeight);
    }

    // A click at (100, 200) and the key A, read back from the agent's device.
    std::string node;
    ASSERT_TRUE(m_guest.WaitForReport("evdev", kStep, &node)) << m_guest.Console();
    const std::uint32_t id = m_viewer.Connections().at(0);
    for (const std::vector<std::uint8_t>& input :
         {PointerEvent(WM_LBUTTONDOWN_MSG, 100, 200), PointerEvent(WM_LBUTTONUP_MSG, 100, 200),
          KeyEvent('A', 0x1E, 0), KeyEvent('A', 0x1E, kKeyRelease)}) {
        ASSERT_EQ(m_viewer.SendAndWait(id, input.data(), kInputEventSize), RC_OK);
    }
    const std::vector<EvdevEvent> events = ClickThenKeyAEvents(100, 200);
    WaitUntil([&] { return m_guest.Events().size() >= events.size(); }, kStep);
    EXPECT_EQ(m_guest.Events(), events);

    // Shift and the left button held when the connection ends: the agent
    // releases them itself, one report each, before it ends (the kernel, when
    // the device goes, would release both in one report).
    for (const std::vector<std::uint8_t>& input :
         {KeyEvent(0x10, 0x2A, 0), PointerEvent(WM_LBUTTONDOWN_MSG, 100, 200)}) {
        ASSERT_EQ(m_viewer.SendAndWait(id, input.data(), kInputEventSize), RC_OK);
    }
    const EvdevEvent syn{EV_SYN, SYN_REPORT, 0};
    const std::vector<EvdevEvent> held = {
        {EV_KEY, KEY_LEFTSHIFT, 1}, syn, {EV_KEY, BTN_LEFT, 1}, syn,
        {EV_KEY, KEY_LEFTSHIFT, 0}, syn, {EV_KEY, BTN_LEFT, 0}, syn};

    // The agent ends with the viewer's connection, and the guest powers off.
    RCCloseConnection(id);
    std::string exitCode;
    EXPECT_TRUE(m_guest.WaitForReport("agent-exit", kStep, &exitCode)) << m_guest.Console();
    EXPECT_EQ(exitCode, "0") << m_guest.Console();
    WaitUntil([&] { return m_guest.Events().size() >= events.size() + held.size(); }, kStep);
    const std::vector<EvdevEvent> all = m_guest.Events();
    ASSERT_GE(all.size(), events.size());
    EXPECT_EQ(std::vector<EvdevEvent>(all.begin() + static_cast<std::ptrdiff_t>(events.size()),
                                      all.end()),
              held);
    EXPECT_TRUE(m_guest.WaitForPowerOff(kStep));
    // Its log names the back end and nothing else: no device it could not open.
    const std::string console = m_guest.Console();
    std::vector<std::string> logLines;
    for (std::size_t at = console.find("cevistrel: "); at != std::string::npos;
         at = console.find("cevistrel: ", at + 1)) {
        logLines.push_back(console.substr(at, console.find_first_of("\r\n", at) - at));
    }
    ASSERT_EQ(logLines.size(), 1u) << console;
    EXPECT_EQ(logLines[0].rfind("cevistrel: Screen: fb,", 0), 0u) << logLines[0];

    RecordProperty("boot_to_first_frame_ms", static_cast<int>(firstFrame.count()));
    RecordProperty("initramfs_bytes", static_cast<int>(m_guest.InitramfsBytes()));
    std::printf(
        "%s: the agent started %s s after the kernel, the first frame came %lld ms after the "
        "machine started; initramfs %ju bytes\n",
        param.name, agentStart.c_str(), static_cast<long long>(firstFrame.count()),
        m_guest.InitramfsBytes());
}

INSTANTIATE_TEST_SUITE_P(Framebuffers, AgentFramebufferEndToEndTest,
                         ::testing::Values(FramebufferCase{"bochs_drm_32",
                                                           {"-device", "VGA,xres=240,yres=320"},
                                                           {"vistrel.fb=bochs"},
                                                           32},
                                           FramebufferCase{"cirrusfb_16",
                                                           {"-device", "cirrus-vga"},
                                                           {"vistrel.fb=cirrusfb",
                                                            "vistrel.fbmode=240x320M-16"},
                                                           16}),
                         [](const ::testing::TestParamInfo<FramebufferCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
