// The whole road in both directions with the real programs' parts: the real
// agent (cevistrel "/LAUNCHBYPC --no-reconnect", so it ends with its
// connection) on a private Xvfb device (240 x 320 x 16)
// streams to the real main frame on 15532. After random drawing on the
// device, the viewer's picture equals the device screen as the codec carries
// it (5-5-5 from the 5-6-5 screen, bottom row first), pixel for pixel; a
// click on the viewer's picture moves the device's pointer and presses its
// button.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "LiveTestSupport.h"
#include "core/EnvironmentNames.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbServer.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"

namespace livetest {
namespace {

using test_support::ChildProcess;
using test_support::XvfbServer;

constexpr int kWidth = 240;
constexpr int kHeight = 320;

// A client of the device display: a window over the whole screen to draw on,
// read-back of the root window and the pointer.
class DeviceDisplay {
public:
    explicit DeviceDisplay(const std::string& name) {
        m_connection = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection) != 0) {
            return;
        }
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~DeviceDisplay() {
        if (m_connection != nullptr) {
            xcb_disconnect(m_connection);
        }
    }
    DeviceDisplay(const DeviceDisplay&) = delete;
    DeviceDisplay& operator=(const DeviceDisplay&) = delete;

    bool Valid() const { return m_screen != nullptr && m_screen->root_depth == 16; }

    // Maps the drawing window above everything (override-redirect).
    void MapCanvas() {
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {m_screen->black_pixel, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_screen->root, 0, 0,
                          kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, m_window);
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_window, 0, nullptr);
        Sync();
    }

    // One rectangle filled with a 5-6-5 pixel value.
    void FillRect(std::uint16_t pixel, int x, int y, int w, int h) {
        const std::uint32_t foreground = pixel;
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &foreground);
        const xcb_rectangle_t rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                   static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(m_connection, m_window, m_gc, 1, &rect);
        xcb_flush(m_connection);
    }

    void Sync() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // The root window as the codec carries it: 5-5-5 values, bottom row
    // first (green of the 5-6-5 screen loses its lowest bit).
    std::vector<std::uint16_t> Screen555() {
        std::vector<std::uint16_t> frame;
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                              m_screen->root, 0, 0, kWidth, kHeight, ~0u),
                                nullptr);
        if (reply == nullptr) {
            return frame;
        }
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int stride = xcb_get_image_data_length(reply) / kHeight;
        frame.resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < kWidth; ++x) {
                const std::uint16_t v =
                    static_cast<std::uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
                const std::uint16_t r = (v >> 11) & 0x1F;
                const std::uint16_t g = ((v >> 5) & 0x3F) >> 1;
                const std::uint16_t b = v & 0x1F;
                frame[static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x] =
                    static_cast<std::uint16_t>((r << 10) | (g << 5) | b);
            }
        }
        std::free(reply);
        return frame;
    }

    struct PointerState {
        int x = -1;
        int y = -1;
        bool leftDown = false;
    };

    PointerState Pointer() {
        PointerState state;
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            m_connection, xcb_query_pointer(m_connection, m_screen->root), nullptr);
        if (reply != nullptr) {
            state.x = reply->root_x;
            state.y = reply->root_y;
            state.leftDown = (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
            std::free(reply);
        }
        return state;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
};

// Pixels of image (rows bottom first) that are not the 5-5-5 screen.
int Mismatches(const imagekit::Image& image, const std::vector<std::uint16_t>& screen) {
    if (!image.IsValid() || image.GetWidth() != kWidth || image.GetHeight() != kHeight ||
        screen.size() != static_cast<std::size_t>(kWidth) * kHeight) {
        return kWidth * kHeight;
    }
    int mismatches = 0;
    for (int row = 0; row < kHeight; ++row) {
        const std::uint8_t* bits =
            image.GetBits() + static_cast<std::size_t>(row) * image.GetEffWidth();
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t expected[3];
            ExpectedBgr(screen[static_cast<std::size_t>(row) * kWidth + x], false, expected);
            mismatches += std::memcmp(bits + x * 3, expected, 3) != 0 ? 1 : 0;
        }
    }
    return mismatches;
}

TEST(LiveAgentEndToEndTest, TheRealAgentsScreenArrivesPixelForPixelAndAClickPressesItsPointer) {
    XvfbServer device("240x320x16", {"-noreset"});
    ASSERT_FALSE(device.Display().empty()) << "Xvfb did not start";
    DeviceDisplay display(device.Display());
    ASSERT_TRUE(display.Valid());

    CTestFrame frame{MainFrameOptions{}};
    if (!frame.IsListening()) {
        // Every test that listens there shares a CTest lock; this is another program.
        GTEST_SKIP() << "port 15532 is in use";
    }
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string rootPath = root.path().toStdString();
    ChildProcess agent;
    ASSERT_TRUE(agent.Start(CEVISTREL_PATH, {"/LAUNCHBYPC", "--no-reconnect"},
                            {{"DISPLAY", device.Display()},
                             {"QT_QPA_PLATFORM", "xcb"},
                             {"XDG_RUNTIME_DIR", rootPath},
                             {kDeviceRootVariable, rootPath},
                             {"HOME", rootPath}}));
    ASSERT_TRUE(ProcessUntil([&] { return frame.IsConnected(); }, 30000ms));
    ASSERT_TRUE(ProcessUntil([&] { return frame.IsImageValid(); }, 30000ms));
    EXPECT_EQ(frame.GetReceivedSize(), QSize(kWidth, kHeight));

    display.MapCanvas();
    std::mt19937 random(20240612);
    for (int change = 0; change < 220; ++change) {
        const int x = static_cast<int>(random() % kWidth);
        const int y = static_cast<int>(random() % kHeight);
        const int w = 1 + static_cast<int>(random() % (kWidth - x));
        const int h = 1 + static_cast<int>(random() % (kHeight - y));
        display.FillRect(static_cast<std::uint16_t>(random()), x, y, w, h);
        // Let the viewer take pictures meanwhile.
        ProcessFor(3ms);
    }
    display.Sync();
    const std::vector<std::uint16_t> expected = display.Screen555();
    int mismatches = -1;
    const bool equal = ProcessUntil(
        [&] {
            mismatches = Mismatches(frame.GetDisplayImage(), expected);
            return mismatches == 0;
        },
        20000ms);
    EXPECT_TRUE(equal) << mismatches << " pixels differ";
    // Snapshots take the same picture.
    imagekit::Image copy;
    ASSERT_TRUE(frame.CopyDisplayImage(&copy));
    EXPECT_EQ(Mismatches(copy, expected), 0);

    // A click on the picture, through the viewer's view, presses the device's
    // pointer at that pixel.
    CMainViewWnd* view = frame.MainView();
    const QPoint at = view->ClientOrigin() + view->LayoutOffsets() + QPoint(100, 200);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(ProcessUntil(
        [&] {
            const DeviceDisplay::PointerState state = display.Pointer();
            return state.x == 100 && state.y == 200 && state.leftDown;
        },
        10000ms));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(ProcessUntil([&] { return !display.Pointer().leftDown; }, 10000ms));

    // Disconnect: the agent the viewer started ends with its connection.
    ASSERT_TRUE(frame.ExecuteCommand(ID_DISCONNECT_DEVICE));
    EXPECT_TRUE(agent.Wait(15000ms));
    EXPECT_TRUE(frame.IsListening());
}

}  // namespace
}  // namespace livetest
