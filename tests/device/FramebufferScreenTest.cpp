// The framebuffer back end against file-backed framebuffers: a file holding
// the framebuffer memory and the layout the kernel would report for it.
#include "StoredRows.h"
#include "platform/device/fb/FramebufferScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device/DeviceBackend.h"
#include "platform/device/fb/DeviceAccessText.h"

namespace {

// A framebuffer memory in a temporary file, removed at the end.
class FramebufferFile {
public:
    // Fills the file to the layout's full memory size before anything opens it. If the file cannot
    // be created or is written short, m_bOk stays false and the test stops at its Ok() check.
    explicit FramebufferFile(const FramebufferLayout& layout) : m_layout(layout) {
        char name[] = "/tmp/vistrel-fb-XXXXXX";
        const int fd = ::mkstemp(name);
        m_path = name;
        m_memory.assign(layout.memorySize, 0xA5);  // bytes outside the screen are noise
        if (fd >= 0) {
            m_bOk = ::write(fd, m_memory.data(), m_memory.size()) ==
                    static_cast<ssize_t>(m_memory.size());
            ::close(fd);
        }
    }
    ~FramebufferFile() { std::remove(m_path.c_str()); }

    bool Ok() const { return m_bOk; }
    const std::string& Path() const { return m_path; }

    // Writes the visible pixel (x, y) of colour (r, g, b) in 8 bits each.
    void SetPixel(const FramebufferLayout& layout, int x, int y, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b) {
        // Keeps the top f.length bits of the 8-bit value and moves them to the field's place: 0xFF
        // in a 5-bit field at offset 11 gives 31 << 11 = 0xF800. The length must not exceed 8, or
        // the shift count would go negative.
        auto field = [](std::uint8_t v, const FramebufferBitfield& f) {
            return static_cast<std::uint32_t>(v >> (8 - f.length)) << f.offset;
        };
        const std::uint32_t pixel =
            field(r, layout.red) | field(g, layout.green) | field(b, layout.blue);
        const std::size_t bytes = layout.bitsPerPixel / 8;
        // VisibleStart accounts for the panning, so x and y count from the visible corner. Rows
        // are lineLength bytes apart, not width times pixel size: with 512-byte lines at 16 bits,
        // pixel (3, 2) lies 2 * 512 + 3 * 2 = 1030 bytes further on.
        const std::size_t at = VisibleStart(layout) +
                               static_cast<std::size_t>(y) * layout.lineLength +
                               static_cast<std::size_t>(x) * bytes;
        for (std::size_t i = 0; i < bytes; ++i) {
            // Lowest byte first, so the pixel 0xF800 is stored as 00 F8.
            m_memory[at + i] = static_cast<std::uint8_t>(pixel >> (8 * i));
        }
    }

    // Writes the memory back to the file (the mapping sees it).
    bool Flush() {
        // "r+b" overwrites the file in place. Opening it with "wb" would cut it to zero length
        // first, and reading a mapping beyond the end of its file raises SIGBUS.
        FILE* f = std::fopen(m_path.c_str(), "r+b");
        if (f == nullptr) {
            return false;
        }
        const bool ok = std::fwrite(m_memory.data(), 1, m_memory.size(), f) == m_memory.size();
        std::fclose(f);
        return ok;
    }

    FramebufferLayout m_layout;

private:
    std::string m_path;
    std::vector<std::uint8_t> m_memory;
    bool m_bOk = false;
};

// Builds a layout as the kernel would report it. Line length is in bytes and the offsets are in
// pixels and rows. Any depth other than 16 gets 8-bit channels with blue lowest, so a test of
// another format has to change the fields afterwards.
FramebufferLayout Layout(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                         std::uint32_t lineLength, std::uint32_t xoffset, std::uint32_t yoffset,
                         std::uint32_t pages) {
    FramebufferLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bits;
    layout.lineLength = lineLength;
    layout.xoffset = xoffset;
    layout.yoffset = yoffset;
    if (bits == 16) {
        layout.red = {11, 5};
        layout.green = {5, 6};
        layout.blue = {0, 5};
    } else {
        layout.red = {16, 8};
        layout.green = {8, 8};
        layout.blue = {0, 8};
    }
    // Whole lines are counted, padding included, for every page: 512 * 320 * 2 = 327680 bytes for
    // two pages of 320 padded lines.
    layout.memorySize = static_cast<std::size_t>(lineLength) * height * pages;
    return layout;
}

// The colour of pixel (x, y) in the test pattern.
void PatternColour(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
    *r = static_cast<std::uint8_t>(x * 7 + y);
    *g = static_cast<std::uint8_t>(y * 5 + 3);
    *b = static_cast<std::uint8_t>((x ^ y) * 3);
}

// Drops the low three bits of each channel, so white becomes 0x7FFF and the top bit stays clear.
// The same value holds for a 565 source, because cutting green to six bits and then to five equals
// one shift by three.
std::uint16_t Expected555(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

struct LayoutCase {
    const char* name;
    FramebufferLayout layout;
};

class FramebufferScreenTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FramebufferScreenTest, CapturesTheVisibleScreenAs555BottomRowFirst) {
    const FramebufferLayout layout = GetParam().layout;
    FramebufferFile file(layout);
    ASSERT_TRUE(file.Ok());
    const int w = static_cast<int>(layout.width);
    const int h = static_cast<int>(layout.height);
    std::vector<std::uint16_t> expected(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t r, g, b;
            PatternColour(x, y, &r, &g, &b);
            file.SetPixel(layout, x, y, r, g, b);
            // The capture stores the bottom row first: of 320 rows, screen row 0 goes to stored
            // row 319.
            expected[static_cast<std::size_t>(h - 1 - y) * w + x] = Expected555(r, g, b);
        }
    }
    ASSERT_TRUE(file.Flush());

    // A regular file cannot answer the kernel's layout requests, so this function supplies the
    // layout in their place.
    FramebufferScreen screen(file.Path(), [layout](int, FramebufferLayout* out) {
        *out = layout;
        return true;
    });
    ASSERT_TRUE(screen.IsOpen());
    ScreenMetrics metrics;
    ASSERT_TRUE(screen.GetMetrics(&metrics));
    EXPECT_EQ(metrics.width, w);
    EXPECT_EQ(metrics.height, h);
    EXPECT_EQ(metrics.depth, static_cast<int>(layout.bitsPerPixel));

    // No 555 pixel has its top bit set, so any pixel the capture leaves unwritten keeps 0xFFFF and
    // fails the comparison.
    std::vector<std::uint16_t> frame(expected.size(), 0xFFFF);
    ASSERT_TRUE(screen.Capture555(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * 2,
                                  w, h, nullptr));
    EXPECT_EQ(frame, expected);

    // Over the previous capture: unchanged, then one pixel of the top row.
    DamageList changed;
    // The list goes in with a stale entry, so the Empty() check shows that the capture clears it
    // as well as finding no change.
    changed.Add(Rect{{0, 1}, {0, 1}});
    ASSERT_TRUE(screen.Capture555(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * 2,
                                  w, h, &changed));
    EXPECT_TRUE(changed.Empty());
    // The pattern's green is 3 everywhere in the top row, so white is sure to be a change. Screen
    // row 0 is the last stored row, hence the expected range from h - 1 up to but not including h.
    file.SetPixel(layout, w - 1, 0, 0xFF, 0xFF, 0xFF);
    ASSERT_TRUE(file.Flush());
    ASSERT_TRUE(screen.Capture555(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * 2,
                                  w, h, &changed));
    EXPECT_EQ(StoredRows(changed, h).first, h - 1);
    EXPECT_EQ(StoredRows(changed, h).end, h);
    EXPECT_EQ(frame[static_cast<std::size_t>(h - 1) * w + w - 1], 0x7FFF);
}

// The offset cases still fit their lines: (5 + 240) * 2 = 490 of 512 bytes, and (16 + 800) * 4 =
// 3264 of 3328. The second-page case ends exactly at the end of its memory, with 320 + 320 = 640
// rows in two pages.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FramebufferScreenTest,
    ::testing::Values(LayoutCase{"rgb565_240x320", Layout(240, 320, 16, 480, 0, 0, 1)},
                      LayoutCase{"rgb565_padded_lines_and_offset",
                                 Layout(240, 320, 16, 512, 5, 7, 2)},
                      LayoutCase{"rgb565_odd_width", Layout(17, 9, 16, 64, 0, 0, 1)},
                      LayoutCase{"xrgb8888_240x320", Layout(240, 320, 32, 960, 0, 0, 1)},
                      LayoutCase{"xrgb8888_second_page", Layout(240, 320, 32, 1024, 0, 320, 2)},
                      LayoutCase{"xrgb8888_800x480_padded", Layout(800, 480, 32, 3328, 16, 0, 1)}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A program that pans to its other page: the capture follows the offset.
TEST(FramebufferScreenPan, ACaptureFollowsThePanOffset) {
    FramebufferLayout layout = Layout(16, 8, 16, 32, 0, 0, 2);
    FramebufferFile file(layout);
    ASSERT_TRUE(file.Ok());
    FramebufferLayout second = layout;
    // Page 2 starts where the 8 visible rows of page 1 end, so the two layouts share no pixel.
    second.yoffset = 8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            file.SetPixel(layout, x, y, 0xF8, 0, 0);  // page 1 red
            file.SetPixel(second, x, y, 0, 0, 0xF8);  // page 2 blue
        }
    }
    ASSERT_TRUE(file.Flush());
    FramebufferLayout current = layout;
    // current is captured by reference, so assigning to it below acts as the program's pan while
    // the screen stays open.
    FramebufferScreen screen(file.Path(), [&current](int, FramebufferLayout* out) {
        *out = current;
        return true;
    });
    std::vector<std::uint16_t> frame(16 * 8);
    ScreenMetrics metrics;
    ASSERT_TRUE(screen.GetMetrics(&metrics));
    ASSERT_TRUE(screen.Capture555(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * 2,
                                  16, 8, nullptr));
    // Red 0xF8 gives 31 << 10 = 0x7C00. After the pan, blue 0xF8 gives 31 = 0x001F, and all 8 rows
    // count as changed.
    EXPECT_EQ(frame, std::vector<std::uint16_t>(16 * 8, 0x7C00));
    current = second;
    // The metrics are read again after the pan and before the capture, so the test covers this
    // order of calls only.
    ASSERT_TRUE(screen.GetMetrics(&metrics));
    DamageList changed;
    ASSERT_TRUE(screen.Capture555(reinterpret_cast<std::uint8_t*>(frame.data()), frame.size() * 2,
                                  16, 8, &changed));
    EXPECT_EQ(StoredRows(changed, 8).Count(), 8);
    EXPECT_EQ(frame, std::vector<std::uint16_t>(16 * 8, 0x001F));
}

// Layouts whose visible screen does not fit the memory, or whose format does
// not convert, are refused: nothing is read outside the mapping.
TEST(FramebufferScreenLayout, UnusableLayoutsAreRefused) {
    // Each layout breaks one rule. A row needs 240 * 2 = 480 bytes but has 400; row offset 1 asks
    // for 321 rows of 320; column offset 1 needs 482 bytes of 480. The others have an unsupported
    // depth, a channel without bits, and no width.
    FramebufferLayout tooShortLine = Layout(240, 320, 16, 400, 0, 0, 1);
    FramebufferLayout pannedPastTheEnd = Layout(240, 320, 16, 480, 0, 1, 1);
    FramebufferLayout xoffsetPastTheLine = Layout(240, 320, 16, 480, 1, 0, 2);
    FramebufferLayout eightBits = Layout(240, 320, 16, 480, 0, 0, 1);
    eightBits.bitsPerPixel = 8;
    FramebufferLayout noBlue = Layout(240, 320, 16, 480, 0, 0, 1);
    noBlue.blue = {0, 0};
    FramebufferLayout empty = Layout(0, 320, 16, 480, 0, 0, 1);
    for (const FramebufferLayout& layout :
         {tooShortLine, pannedPastTheEnd, xoffsetPastTheLine, eightBits, noBlue, empty}) {
        EXPECT_FALSE(IsUsableLayout(layout));
        // The file has the full size of a good layout, so a refusal comes from the reported layout
        // and not from a file that is too small.
        FramebufferFile file(Layout(240, 320, 16, 480, 0, 0, 1));
        ASSERT_TRUE(file.Ok());
        FramebufferScreen screen(file.Path(), [layout](int, FramebufferLayout* out) {
            *out = layout;
            return true;
        });
        EXPECT_FALSE(screen.GetMetrics(nullptr));
        std::vector<std::uint8_t> frame(240 * 320 * 2);
        EXPECT_FALSE(screen.Capture555(frame.data(), frame.size(), 240, 320, nullptr));
    }
    // The layout most of the cases start from is accepted, so what fails above is the altered
    // value and not the shared base.
    EXPECT_TRUE(IsUsableLayout(Layout(240, 320, 16, 480, 0, 0, 1)));
}

// A regular file is not a framebuffer: the device's own layout requests fail.
TEST(FramebufferScreenLayout, ARegularFileHasNoDeviceLayout) {
    FramebufferFile file(Layout(16, 8, 16, 32, 0, 0, 1));
    ASSERT_TRUE(file.Ok());
    // With no layout function given, the screen asks the node itself. Opening succeeds and only
    // the metrics fail, so IsOpen() alone does not mean that a capture can work.
    FramebufferScreen screen(file.Path());
    EXPECT_TRUE(screen.IsOpen());
    EXPECT_FALSE(screen.GetMetrics(nullptr));
}

TEST(FramebufferAccess, AMissingOrForbiddenNodeIsExplained) {
    FramebufferScreen missing("/nonexistent/fb0");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.OpenError(), ENOENT);
    EXPECT_NE(FramebufferAccessText("/nonexistent/fb0", ENOENT).find("/nonexistent/fb0"),
              std::string::npos);

    // The node's own group is named (this file's group is the test's).
    FramebufferFile file(Layout(16, 8, 16, 32, 0, 0, 1));
    ASSERT_TRUE(file.Ok());
    // The error code is passed in, so the text for a forbidden node can be tested on a file this
    // test may well open. The file must exist, because its group is looked up for the message.
    const std::string fbText = FramebufferAccessText(file.Path(), EACCES);
    EXPECT_NE(fbText.find("Permission denied"), std::string::npos) << fbText;
    EXPECT_NE(fbText.find("group \""), std::string::npos) << fbText;
    const std::string uinputText = UinputAccessText("/dev/uinput", EACCES);
    EXPECT_NE(uinputText.find(kUinputRuleFile), std::string::npos) << uinputText;
    EXPECT_NE(uinputText.find("\"input\""), std::string::npos) << uinputText;
}

TEST(FramebufferAccess, TheFactorySaysWhatCannotBeOpened) {
    DeviceEnvironment environment;
    environment.framebufferPath = "/nonexistent/fb0";
    environment.uinputPath = "/nonexistent/uinput";
    // Asking for the framebuffer by kind never falls back to another one: the kind stays, both
    // objects exist, and the problem text names the path.
    DeviceBackend backend = MakeDeviceBackend(DeviceBackendKind::kFramebuffer, environment);
    EXPECT_EQ(backend.kind, DeviceBackendKind::kFramebuffer);
    ASSERT_NE(backend.screen, nullptr);
    ASSERT_NE(backend.input, nullptr);
    EXPECT_NE(backend.problem.find("/nonexistent/fb0"), std::string::npos) << backend.problem;
    EXPECT_FALSE(backend.screen->GetMetrics(nullptr));
    EXPECT_FALSE(backend.input->GetScreenSize(nullptr, nullptr));
    // The call returns nothing to check; the test shows only that input without a device can be
    // used and comes back.
    backend.input->SynthesizePointer(kPointerAbsolute | kPointerLeftDown, 100, 100);  // nothing
}

}  // namespace
