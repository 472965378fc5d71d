// Each device's view, remembered by the real main frame (offscreen) in a
// settings store of the test's own: zoom, rotation, full screen, always on
// top and the frame's place and size are stored when the device goes (and at
// exit) and restored when it connects or comes back; a device seen the first
// time keeps the view as it is. The devices are senders of the test's own
// on 127.0.0.1, told apart by their screen sizes ("127.0.0.1 (240x320)" and
// "127.0.0.1 (320x240)").
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "LiveTestSupport.h"
#include "session/LinkToken.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "tests/link/PeerFrame.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"

namespace livetest {
namespace {

// What the test compares of the frame's view.
struct View {
    int zoom = 1;
    int rotation = 0;
    bool fullScreen = false;
    bool onTop = false;
    bool autoSize = true;
    QRect geometry;  // the frame's place and size; empty: not compared
    bool operator==(const View&) const = default;
};

void PrintTo(const View& v, std::ostream* os) {
    *os << "zoom " << v.zoom << ", rotation " << v.rotation << (v.fullScreen ? ", full" : "")
        << (v.onTop ? ", on top" : "") << (v.autoSize ? ", auto size" : "") << ", at "
        << v.geometry.x() << "," << v.geometry.y() << " " << v.geometry.width() << "x"
        << v.geometry.height();
}

class LiveDeviceViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearMessages();
        ASSERT_TRUE(m_settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
        m_options = TestOptions();
        StartViewer();
    }
    void TearDown() override {
        m_frame.reset();
        m_settings.reset();
    }

    void StartViewer() {
        m_settings = std::make_unique<SettingsStore>();
        m_settings->Load();
        m_frame = std::make_unique<CTestFrame>(m_options, m_settings.get());
    }
    void EndViewer() {
        m_frame.reset();
        EXPECT_TRUE(m_settings->Save());
        m_settings.reset();
    }

    View Current(bool withGeometry) const {
        View v;
        v.zoom = m_frame->GetZoom();
        v.rotation = m_frame->GetUserRotation();
        v.fullScreen = m_frame->IsFullScreen();
        v.onTop = m_frame->IsAlwaysOnTop();
        v.autoSize = m_frame->IsAutoSize();
        if (withGeometry) {
            v.geometry = QRect(m_frame->pos(), m_frame->size());
        }
        return v;
    }

    // Sets the frame's view as the user does: the commands, and the frame
    // moved and sized by hand (which ends auto size's own sizing). The frame
    // is never narrower than its toolbar and status bar: a narrower geometry
    // asked for becomes that wide, and v says so afterwards.
    void SetView(View& v) {
        while (m_frame->GetZoom() < v.zoom) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_ZOOM_IN));
        }
        while (m_frame->GetZoom() > v.zoom) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_ZOOM_OUT));
        }
        while (m_frame->GetUserRotation() != v.rotation) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_ROTATE_CW));
        }
        if (m_frame->IsAlwaysOnTop() != v.onTop) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_ALWAYS_ON_TOP));
        }
        if (m_frame->IsAutoSize() != v.autoSize) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_AUTO_SIZE));
        }
        if (!v.geometry.isEmpty()) {
            m_frame->resize(v.geometry.size());
            m_frame->move(v.geometry.topLeft());
            ProcessFor(50ms);
            v.geometry.setWidth(std::max(v.geometry.width(), m_frame->minimumWidth()));
        }
        if (m_frame->IsFullScreen() != v.fullScreen) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_FULL_SCREEN));
        }
        ASSERT_TRUE(ProcessUntil([&] { return Current(!v.geometry.isEmpty()) == v; }))
            << ::testing::PrintToString(Current(true));
    }

    // A device of width x height connects and is shown.
    void Show(CTestAgent& agent, int width, int height) {
        ASSERT_TRUE(agent.Connect(m_options.nListenPort));
        CTestScreen screen(width, height);
        screen.Paint(static_cast<std::uint32_t>(width));
        ASSERT_TRUE(agent.SendFrame(screen));
        const std::string name =
            "127.0.0.1 (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        ASSERT_TRUE(ProcessUntil([&] {
            return m_frame->IsConnected() && m_frame->Link().GetDevice() == name &&
                   m_frame->GetReceivedSize() == QSize(width, height);
        }));
        ProcessFor(100ms);  // the frame's own reactions to the picture
    }

    // The device's agent goes; the frame waits for it.
    template <typename Agent>
    void Leave(Agent& agent) {
        agent.Close();
        ASSERT_TRUE(ProcessUntil(
            [&] { return m_frame->Link().GetStatus().state == LinkState::kWaitingForDevice; }));
    }

    QTemporaryDir m_settingsFolder;
    MainFrameOptions m_options;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CTestFrame> m_frame;
};

TEST_F(LiveDeviceViewTest, EachDeviceComesBackInItsOwnViewAndANewOneKeepsTheViewAsItIs) {
    // The first in a frame of its own size (auto size off), the second fitted
    // to its picture, full screen.
    View first{3, 180, false, true, false, QRect(40, 30, 500, 420)};
    View second{2, 90, true, false, true, {}};

    // The first device, seen the first time: the view as the frame started.
    CTestAgent a;
    ASSERT_NO_FATAL_FAILURE(Show(a, 240, 320));
    EXPECT_EQ(Current(false), (View{1, 0, false, false, true, {}}));
    ASSERT_NO_FATAL_FAILURE(SetView(first));
    ASSERT_NO_FATAL_FAILURE(Leave(a));

    // The second, seen the first time while the first is waited for (another
    // agent of this computer: shown, the wait ends): the view as it is.
    CTestAgent b;
    ASSERT_NO_FATAL_FAILURE(Show(b, 320, 240));
    EXPECT_EQ(Current(true), first);
    // Fitted to its own picture from here.
    ASSERT_NO_FATAL_FAILURE(SetView(second));
    ASSERT_NO_FATAL_FAILURE(Leave(b));

    // The first comes again: its own view, out of full screen.
    CTestAgent a2;
    ASSERT_NO_FATAL_FAILURE(Show(a2, 240, 320));
    EXPECT_TRUE(ProcessUntil([&] { return Current(true) == first; }))
        << ::testing::PrintToString(Current(true));
    ASSERT_NO_FATAL_FAILURE(Leave(a2));

    // The second again: its own, full screen again.
    CTestAgent b2;
    ASSERT_NO_FATAL_FAILURE(Show(b2, 320, 240));
    EXPECT_TRUE(ProcessUntil([&] { return Current(false) == second; }))
        << ::testing::PrintToString(Current(true));

    // Exit and a new start: the view starts as ever, and each device brings
    // its own back from the settings.
    b2.Close();
    ASSERT_NO_FATAL_FAILURE(EndViewer());
    StartViewer();
    EXPECT_EQ(Current(false), (View{1, 0, false, false, true, {}}));
    CTestAgent a3;
    ASSERT_NO_FATAL_FAILURE(Show(a3, 240, 320));
    EXPECT_TRUE(ProcessUntil([&] { return Current(true) == first; }))
        << ::testing::PrintToString(Current(true));
    ASSERT_NO_FATAL_FAILURE(Leave(a3));
    CTestAgent b3;
    ASSERT_NO_FATAL_FAILURE(Show(b3, 320, 240));
    EXPECT_TRUE(ProcessUntil([&] { return Current(false) == second; }))
        << ::testing::PrintToString(Current(true));
}

// The user's Disconnect: the device is not expected back at the next start;
// an exit while it is shown (or waited for) names it for the next run.
TEST_F(LiveDeviceViewTest, TheDeviceOfTheLastExitIsRememberedUnlessTheUserDisconnectedIt) {
    CTestAgent a;
    ASSERT_NO_FATAL_FAILURE(Show(a, 240, 320));
    ASSERT_NO_FATAL_FAILURE(Leave(a));
    ASSERT_NO_FATAL_FAILURE(EndViewer());
    {
        SettingsStore stored;
        stored.Load();
        EXPECT_EQ(stored.GetLastDevice().name, "127.0.0.1 (240x320)");
        EXPECT_EQ(stored.GetLastDevice().address, "127.0.0.1");
        EXPECT_EQ(stored.GetLastDevice().nWidth, 240);
        EXPECT_EQ(stored.GetLastDevice().nHeight, 320);
    }
    StartViewer();
    CTestAgent again;
    ASSERT_NO_FATAL_FAILURE(Show(again, 240, 320));
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
    ASSERT_NO_FATAL_FAILURE(EndViewer());
    SettingsStore stored;
    stored.Load();
    EXPECT_TRUE(stored.GetLastDevice().name.empty());
}

// An agent that the viewer started (named by its link token) outlives the
// viewer: after the next start its token is unknown, yet it comes back from
// the same address with the same screen as the device of the last exit, so
// under that device's name and in its view.
TEST_F(LiveDeviceViewTest, AnAgentThatOutlivesTheViewerComesBackUnderItsNameAndView) {
    constexpr char kName[] = "Vistrel handheld";
    LinkToken token;
    ASSERT_TRUE(m_frame->Link().IssueLinkToken(&token, kName));
    CRawPeer agent;
    ASSERT_TRUE(agent.Connect(m_options.nListenPort));
    ASSERT_TRUE(agent.SendMessage(link_test::PeerFrame(240, 320, 0x1234, &token)));
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->Link().GetDevice() == kName; }));
    View turned{2, 90, false, false, true, {}};
    ASSERT_NO_FATAL_FAILURE(SetView(turned));
    ASSERT_NO_FATAL_FAILURE(EndViewer());
    agent.Close();

    StartViewer();
    CRawPeer again;
    ASSERT_TRUE(again.Connect(m_options.nListenPort));
    ASSERT_TRUE(again.SendMessage(link_test::PeerFrame(240, 320, 0x0421, &token)));
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->IsConnected() && m_frame->IsImageValid(); }));
    EXPECT_TRUE(ProcessUntil([&] { return m_frame->Link().GetDevice() == kName; }))
        << m_frame->Link().GetDevice();
    EXPECT_TRUE(ProcessUntil([&] { return Current(false) == View{2, 90, false, false, true, {}}; }))
        << ::testing::PrintToString(Current(true));

    // Another screen from that address is another device: named by itself
    // (and shown, as another agent of this computer is).
    ASSERT_NO_FATAL_FAILURE(Leave(again));
    CRawPeer other;
    ASSERT_TRUE(other.Connect(m_options.nListenPort));
    ASSERT_TRUE(other.SendMessage(link_test::PeerFrame(320, 240, 0x0421, &token)));
    EXPECT_TRUE(ProcessUntil([&] { return m_frame->Link().GetDevice() == "127.0.0.1 (320x240)"; }))
        << m_frame->Link().GetDevice();
}

}  // namespace
}  // namespace livetest
