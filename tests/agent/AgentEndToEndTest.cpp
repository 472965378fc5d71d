// The real agent on a real device screen: cevistrel started with
// "/LAUNCHBYPC" on a private Xvfb (240 x 320 x 16) streams to a test viewer
// on the viewer's port; the viewer's reconstruction must equal the display,
// pixel for pixel, after random drawing, and a forwarded click must move and
// press the device's pointer.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AgentTestSupport.h"
#include "TestViewer.h"
#include "agent/SessionParams.h"
#include "core/EnvironmentNames.h"
#include "session/InputEvent.h"

using namespace agent_test;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

// A test client of the device display: one override-redirect window over the
// whole screen to draw on, and read-back of the root window.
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

    bool Valid() const { return m_screen != nullptr; }

    // Maps the drawing window above everything on the screen.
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

    // One filled rectangle of a 5-6-5 pixel value.
    void FillRect(std::uint16_t pixel, int x, int y, int w, int h) {
        const std::uint32_t foreground = pixel;
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, &foreground);
        const xcb_rectangle_t rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                   static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(m_connection, m_window, m_gc, 1, &rect);
        xcb_flush(m_connection);
    }

    void Sync() {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // The root window as the codec carries it: 5-5-5 pixels, little-endian,
    // bottom row first (from the display's 5-6-5 pixels: green loses its
    // lowest bit).
    std::vector<std::uint8_t> Screen555() {
        std::vector<std::uint8_t> frame;
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                              m_screen->root, 0, 0, kWidth, kHeight, ~0u),
                                nullptr);
        if (reply == nullptr) {
            return frame;
        }
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        const int stride = length / kHeight;
        frame.resize(static_cast<std::size_t>(kWidth) * kHeight * 2);
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            std::uint8_t* out =
                frame.data() + static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 2;
            for (int x = 0; x < kWidth; ++x) {
                const std::uint16_t v =
                    static_cast<std::uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
                const std::uint16_t r = (v >> 11) & 0x1F;
                const std::uint16_t g = ((v >> 5) & 0x3F) >> 1;
                const std::uint16_t b = v & 0x1F;
                const std::uint16_t p = static_cast<std::uint16_t>((r << 10) | (g << 5) | b);
                out[2 * x] = static_cast<std::uint8_t>(p & 0xFF);
                out[2 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            }
        }
        free(reply);
        return frame;
    }

    struct PointerState {
        int x = -1, y = -1;
        bool leftDown = false;
        bool shift = false;
    };

    PointerState Pointer() {
        PointerState state;
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            m_connection, xcb_query_pointer(m_connection, m_screen->root), nullptr);
        if (reply != nullptr) {
            state.x = reply->root_x;
            state.y = reply->root_y;
            state.leftDown = (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
            state.shift = (reply->mask & XCB_KEY_BUT_MASK_SHIFT) != 0;
            free(reply);
        }
        return state;
    }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (reply != nullptr) {
            atom = reply->atom;
            free(reply);
        }
        return atom;
    }

    // Whether a window manager has announced itself on the root window.
    bool HasWindowManager() {
        return !Property(m_screen->root, Atom("_NET_SUPPORTING_WM_CHECK")).empty();
    }

    // A window below the root whose _NET_WM_NAME is title (0: none), also one
    // the window manager has framed.
    xcb_window_t FindWindow(const std::string& title) { return Find(m_screen->root, title, 0); }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    // Asks the window manager to close window, as its close button does
    // (_NET_CLOSE_WINDOW to the root; the manager sends WM_DELETE_WINDOW).
    void CloseThroughWindowManager(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("_NET_CLOSE_WINDOW");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2;  // source: a pager, the user's own action
        xcb_send_event(m_connection, 0, m_screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        Sync();
    }

private:
    std::string Property(xcb_window_t window, xcb_atom_t property) {
        std::string value;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (reply != nullptr) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            free(reply);
        }
        return value;
    }

    xcb_window_t Find(xcb_window_t window, const std::string& title, int depth) {
        if (depth > 0 && Property(window, Atom("_NET_WM_NAME")) == title) {
            return window;
        }
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (tree == nullptr) {
            return 0;
        }
        xcb_window_t found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count && found == 0 && depth < 4; ++i) {
            found = Find(children[i], title, depth + 1);
        }
        free(tree);
        return found;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
};

// How the agent is started: with its window (as the viewer starts it), or
// without one, with the X11 back end named and a pacing of its own; and
// whether it connects again when the viewer ends the connection (the
// default) or ends then (--no-reconnect).
struct AgentStart {
    const char* name;
    std::vector<std::string> args;
    bool bReconnects;
};

// The real program with a test viewer; the program is always ended.
class AgentProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), RC_OK); }
    void TearDown() override {
        m_agent.Stop();
        m_viewer.Close();
        RCCleanup();
    }

    TempFolder m_root;
    TestViewer m_viewer;
    ChildProcess m_agent;
};

class AgentEndToEndTest : public AgentProgramTest,
                          public ::testing::WithParamInterface<AgentStart> {};

TEST_P(AgentEndToEndTest, StreamsTheDeviceScreenAndReplaysAClick) {
    XvfbServer device("240x320x16", {"-noreset"});
    ASSERT_FALSE(device.Display().empty()) << "Xvfb did not start";
    DeviceDisplay display(device.Display());
    ASSERT_TRUE(display.Valid());
    if (!m_viewer.OpenAt(kViewerPort)) {
        // Tests that listen there share a CTest lock; this is another program.
        GTEST_SKIP() << "port 15532 is in use";
    }

    ASSERT_TRUE(m_agent.Start(VISTREL_BINARY_DIR "/bin/cevistrel", GetParam().args,
                              {{"DISPLAY", device.Display()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"XDG_RUNTIME_DIR", m_root.Path()},
                               {kDeviceRootVariable, m_root.Path()},
                               {"HOME", m_root.Path()}}));
    ASSERT_TRUE(m_viewer.WaitForConnections(1, 20000ms));
    const std::uint32_t id = m_viewer.Connections()[0];
    // Something to see (a black screen equals the viewer's first picture, so
    // a headless agent on it would have nothing to send).
    display.MapCanvas();
    display.FillRect(0xFFFF, 0, 0, 10, 10);
    display.Sync();
    ASSERT_TRUE(m_viewer.WaitForMessages(1, 20000ms));

    std::mt19937 random(20240511);
    for (int change = 0; change < 240; ++change) {
        const int x = static_cast<int>(random() % kWidth);
        const int y = static_cast<int>(random() % kHeight);
        const int w = 1 + static_cast<int>(random() % (kWidth - x));
        const int h = 1 + static_cast<int>(random() % (kHeight - y));
        display.FillRect(static_cast<std::uint16_t>(random()), x, y, w, h);
        std::this_thread::sleep_for(4ms);
    }
    display.Sync();
    const std::vector<std::uint8_t> expected = display.Screen555();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth) * kHeight * 2);

    // The last change reaches the viewer within a few message cycles.
    std::vector<std::uint8_t> received;
    const bool equal = WaitUntil(
        [&] {
            received = m_viewer.Reconstruction();
            return received == expected;
        },
        10000ms);
    EXPECT_TRUE(equal) << Mismatches(received, expected) << " pixels differ";
    const std::vector<TestViewer::Message> messages = m_viewer.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_GE(messages.size(), 2u);
    for (const TestViewer::Message& message : messages) {
        EXPECT_EQ(message.result == FrameDecodeResult::kOk ||
                      message.result == FrameDecodeResult::kUnchanged,
                  true);
        EXPECT_EQ(message.header.nWidth, kWidth);
        EXPECT_EQ(message.header.nHeight, kHeight);
        EXPECT_EQ(message.header.wBitCount, 16);
        EXPECT_EQ(message.header.dwPixelFormat, 2u);
    }

    // A click forwarded by the viewer lands on the device's pixel.
    const std::vector<std::uint8_t> press = PointerEvent(WM_LBUTTONDOWN_MSG, 100, 200);
    ASSERT_EQ(m_viewer.SendAndWait(id, press.data(), kInputEventSize), RC_OK);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const DeviceDisplay::PointerState state = display.Pointer();
            return state.x == 100 && state.y == 200 && state.leftDown;
        },
        5000ms));
    const std::vector<std::uint8_t> release = PointerEvent(WM_LBUTTONUP_MSG, 100, 200);
    ASSERT_EQ(m_viewer.SendAndWait(id, release.data(), kInputEventSize), RC_OK);
    EXPECT_TRUE(WaitUntil([&] { return !display.Pointer().leftDown; }, 5000ms));

    // Shift and the left button held down when the connection ends.
    const std::vector<std::uint8_t> shift = KeyEvent(0x10, 0x2A, 0);
    ASSERT_EQ(m_viewer.SendAndWait(id, shift.data(), kInputEventSize), RC_OK);
    ASSERT_EQ(m_viewer.SendAndWait(id, press.data(), kInputEventSize), RC_OK);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const DeviceDisplay::PointerState state = display.Pointer();
            return state.shift && state.leftDown;
        },
        5000ms));

    // The viewer ends the connection: the agent leaves nothing pressed on the
    // device, and either ends (--no-reconnect) or comes back by itself within
    // its first pause and sends the whole screen again, from message 1.
    RCCloseConnection(id);
    if (!GetParam().bReconnects) {
        EXPECT_TRUE(m_agent.Wait(10000ms));
        EXPECT_EQ(m_agent.ExitCode(), 0);
    } else {
        const std::size_t before = m_viewer.Messages().size();
        ASSERT_TRUE(m_viewer.WaitForConnections(2, 10000ms));
        ASSERT_TRUE(m_viewer.WaitForMessages(before + 1, 10000ms));
        const TestViewer::Message again = m_viewer.Messages()[before];
        EXPECT_EQ(again.id, m_viewer.Connections()[1]);
        EXPECT_EQ(again.header.dwFrameNo, 1u);
        EXPECT_TRUE(WaitUntil([&] { return m_viewer.Reconstruction() == expected; }, 10000ms));
        // Only the user's stop ends it (SIGTERM), with status 0.
        EXPECT_TRUE(m_agent.Stop());
        EXPECT_EQ(m_agent.ExitCode(), 0);
    }
    const DeviceDisplay::PointerState after = display.Pointer();
    EXPECT_FALSE(after.leftDown);
    EXPECT_FALSE(after.shift);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, AgentEndToEndTest,
    ::testing::Values(
        AgentStart{"window", {"/LAUNCHBYPC", "--no-reconnect"}, false},
        AgentStart{"headless_x11_once",
                   {"--headless", "--backend", "x11", "--interval", "50", "--no-reconnect"},
                   false},
        AgentStart{"headless_x11", {"--headless", "--backend", "x11", "--interval", "50"}, true}),
    [](const ::testing::TestParamInfo<AgentStart>& info) { return std::string(info.param.name); });

// The emulated handheld's screen: Xvfb and the handheld's window manager.
class HandheldScreen {
public:
    HandheldScreen() : m_server("240x320x16", {"-noreset"}) {
        if (m_server.Display().empty() ||
            !m_manager.Start(VISTREL_WINDOW_MANAGER, {}, {{"DISPLAY", m_server.Display()}})) {
            return;
        }
        DeviceDisplay display(m_server.Display());
        if (display.Valid() && WaitUntil([&] { return display.HasWindowManager(); }, 10000ms)) {
            m_bReady = true;
        }
    }
    ~HandheldScreen() { m_manager.Stop(); }

    bool Ready() const { return m_bReady; }
    const std::string& Name() const { return m_server.Display(); }

private:
    XvfbServer m_server;
    ChildProcess m_manager;
    bool m_bReady = false;
};

const char kMainTitle[] = "Norvale Vistrel";
const char kDialogTitle[] = "Select Connection Type";

class AgentWindowManagerTest : public AgentProgramTest {
protected:
    void SetUp() override {
        AgentProgramTest::SetUp();
        if (!m_screen.Ready()) {
            GTEST_SKIP() << "Xvfb with the handheld's window manager did not start";
        }
        if (!m_viewer.OpenAt(kViewerPort)) {
            GTEST_SKIP() << "port 15532 is in use";
        }
    }

    // The agent's environment; display and runtime folder as given.
    std::map<std::string, std::string> Environment(const std::string& display,
                                                   const TempFolder& home) const {
        return {{"DISPLAY", display},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_RUNTIME_DIR", home.Path()},
                {"VISTREL_DEVICE_ROOT", m_root.Path()},
                {"HOME", home.Path()}};
    }

    xcb_window_t WaitForWindow(DeviceDisplay& display, const char* title) {
        xcb_window_t window = 0;
        WaitUntil(
            [&] {
                window = display.FindWindow(title);
                return window != 0 && display.Viewable(window);
            },
            20000ms);
        return window;
    }

    HandheldScreen m_screen;
};

// The window manager's close button hides the agent's window and the agent
// streams on; a second start, with the display named ":N.0" and another
// environment, ends at once and shows the running agent's window again.
TEST_F(AgentWindowManagerTest, CloseButtonHidesAndASecondStartShowsTheWindow) {
    DeviceDisplay display(m_screen.Name());
    ASSERT_TRUE(display.Valid());
    TempFolder firstHome;
    ASSERT_TRUE(m_agent.Start(VISTREL_BINARY_DIR "/bin/cevistrel", {"/LAUNCHBYPC"},
                              Environment(m_screen.Name(), firstHome)));
    ASSERT_TRUE(m_viewer.WaitForConnections(1, 20000ms));
    const std::uint32_t id = m_viewer.Connections()[0];
    const xcb_window_t window = WaitForWindow(display, kMainTitle);
    ASSERT_NE(window, 0u) << "the agent's window did not show";

    display.CloseThroughWindowManager(window);
    EXPECT_TRUE(WaitUntil([&] { return !display.Viewable(window); }, 10000ms))
        << "the close button did not hide the window";
    EXPECT_FALSE(m_agent.Wait(500ms)) << "the close button ended the agent";
    EXPECT_FALSE(m_viewer.IsClosed(id));

    TempFolder secondHome;
    ChildProcess second;
    ASSERT_TRUE(second.Start(VISTREL_BINARY_DIR "/bin/cevistrel", {},
                             Environment(m_screen.Name() + ".0", secondHome)));
    ASSERT_TRUE(second.Wait(20000ms)) << "the second start did not end";
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return display.Viewable(window); }, 10000ms))
        << "the running agent did not show its window";
    EXPECT_FALSE(m_agent.Wait(100ms));
    EXPECT_EQ(m_viewer.Connections().size(), 1u) << "the second start connected";
}

// In the connection dialog the close button is the done button, "Connect":
// the preselected address of the history is connected to.
TEST_F(AgentWindowManagerTest, CloseButtonOfTheConnectionDialogConnects) {
    DeviceDisplay display(m_screen.Name());
    ASSERT_TRUE(display.Valid());
    ASSERT_TRUE(WriteWholeFile(m_root.File("VISTREL.DAT"), "127.0.0.1\n"));
    TempFolder home;
    ASSERT_TRUE(
        m_agent.Start(VISTREL_BINARY_DIR "/bin/cevistrel", {}, Environment(m_screen.Name(), home)));
    const xcb_window_t dialog = WaitForWindow(display, kDialogTitle);
    ASSERT_NE(dialog, 0u) << "the connection dialog did not show";
    EXPECT_TRUE(m_viewer.Connections().empty());

    display.CloseThroughWindowManager(dialog);
    EXPECT_TRUE(m_viewer.WaitForConnections(1, 10000ms)) << "the close button did not connect";
    EXPECT_FALSE(m_agent.Wait(200ms)) << "the agent ended";
}

}  // namespace
