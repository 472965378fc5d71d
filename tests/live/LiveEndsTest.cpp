// Which end went away, how, and what the user sees: one table of cases
// against the real main frame (offscreen). The device is a sender of the
// test's own on 127.0.0.1 (a 240x320 screen, "127.0.0.1 (240x320)"), written
// from the screen message's byte table. The ends the frame cannot make here
// (the device rebooted, the agent killed and started again on the device,
// the viewer started again, the SSH link dropped) have their own tests on a
// virtual machine (LiveDeviceRestartTest) and over SSH (SshMissionTest).
#include <gtest/gtest.h>

#include "LiveTestSupport.h"
#include "session/WindowMessages.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "tests/link/PeerFrame.h"
#include "viewer/IconStatusBar.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/StrangerBar.h"

namespace livetest {
namespace {

constexpr char kWaiting[] = "Waiting for 127.0.0.1 (240x320)...";

enum class How {
    kClosed,             // the agent ends its connection (it ended, or was killed)
    kReset,              // the connection is reset (the network, a peer's stack)
    kOutOfStep,          // its stream can no longer be followed: the viewer ends it
    kUserDisconnect,     // the user's Disconnect
    kDisconnectInWait,   // the agent ends, then the user's Disconnect during the wait
    kSameDeviceAgain,    // the device's new agent while the former connection stays
    kOtherDeviceInWait,  // the agent ends, another device of this computer connects
};

enum class Sees {
    kWaitThenResume,  // the last picture under the text; the device back unasked
    kEmptyView,       // the empty view, no wait
    kResumedAtOnce,   // the device's new stream, unasked, no wait between
    kOtherDevice,     // the other device, as with no session live; the wait ends
};

struct EndCase {
    const char* name;
    const char* end;  // which end went away
    How how;
    Sees sees;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint8_t> Frame(std::uint16_t width, std::uint16_t height, std::uint16_t shade) {
    return link_test::PeerFrame(width, height, shade);
}

// Counts the input events (52-byte bodies) that reach peer within wait.
int InputEventsReaching(CRawPeer& peer, std::chrono::milliseconds wait) {
    int count = 0;
    std::vector<std::uint8_t> body;
    while (peer.ReadMessage(&body, wait)) {
        count += body.size() == 52 ? 1 : 0;
        wait = 50ms;
    }
    return count;
}

class LiveEnds : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override {
        ClearMessages();
        m_frame = std::make_unique<CTestFrame>(TestOptions());
        ASSERT_TRUE(m_frame->IsListening());
    }
    void TearDown() override { m_frame.reset(); }

    int Port() const { return m_frame->GetListenPort(); }

    // peer connects and shows a 240x320 screen of shade.
    void Show(CRawPeer& peer, std::uint16_t width, std::uint16_t shade) {
        const std::uint32_t before = m_frame->GetCurrentConnection();
        ASSERT_TRUE(peer.Connect(Port()));
        ASSERT_TRUE(peer.SendMessage(Frame(width, 320, shade)));
        ASSERT_TRUE(ProcessUntil([&] {
            const std::uint32_t current = m_frame->GetCurrentConnection();
            return m_frame->IsConnected() && current != 0 && current != before &&
                   m_frame->GetReceivedSize() == QSize(width, 320);
        }));
        ProcessFor(50ms);
    }

    void Click() {
        m_frame->ForwardInput(WM_LBUTTONDOWN_MSG, 1, 0x00100010);
        m_frame->ForwardInput(WM_LBUTTONUP_MSG, 0, 0x00100010);
    }

    bool NoQuestion() const {
        const auto* bar = m_frame->findChild<CStrangerBar*>();
        return bar == nullptr || bar->IsEmpty();
    }

    std::unique_ptr<CTestFrame> m_frame;
};

TEST_P(LiveEnds, WhatTheUserSees) {
    const EndCase& c = GetParam();
    CRawPeer device;
    ASSERT_NO_FATAL_FAILURE(Show(device, 240, 0x1234));
    const std::uint32_t first = m_frame->GetCurrentConnection();

    CRawPeer next;  // the device's new agent, or another device
    switch (c.how) {
        case How::kClosed:
        case How::kDisconnectInWait:
        case How::kOtherDeviceInWait:
            device.Close();
            break;
        case How::kReset:
            device.Reset();
            break;
        case How::kOutOfStep: {
            // A stored payload two bytes short of the screen.
            std::vector<std::uint8_t> broken = Frame(240, 320, 0x0421);
            link_test::Put32(broken, 0, 2);
            link_test::Put32(broken, 8, 240 * 320 * 2 - 2);
            broken.resize(broken.size() - 2);
            ASSERT_TRUE(device.SendMessage(broken));
            EXPECT_TRUE(device.WaitClosedByViewer()) << "the viewer kept the broken stream";
            break;
        }
        case How::kUserDisconnect:
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
            break;
        case How::kSameDeviceAgain:
            break;
    }

    if (c.how == How::kClosed || c.how == How::kReset || c.how == How::kOutOfStep ||
        c.how == How::kDisconnectInWait || c.how == How::kOtherDeviceInWait) {
        // The wait: the last picture dimmed under the text, the same text in
        // the status bar, Disconnect enabled, nothing current.
        ASSERT_TRUE(ProcessUntil([&] { return m_frame->MainView()->WaitingText() == kWaiting; }))
            << m_frame->MainView()->WaitingText().toStdString();
        EXPECT_TRUE(m_frame->IsImageValid());
        EXPECT_TRUE(m_frame->MainView()->HasPicture());
        EXPECT_EQ(m_frame->IconStatusBar()->currentMessage(), QString(kWaiting));
        EXPECT_EQ(m_frame->GetConnectionState(), kStateListening);
        EXPECT_EQ(m_frame->GetCurrentConnection(), 0u);
        EXPECT_TRUE(m_frame->FindCommand(ID_DISCONNECT_DEVICE)->isEnabled());
        EXPECT_TRUE(Messages().empty()) << "a message box for an end nobody asked for";
        // No input to anyone: not to an agent that has connected and not
        // shown itself yet.
        ASSERT_TRUE(next.Connect(Port()));
        ASSERT_TRUE(ProcessUntil([&] { return m_frame->Link().GetLiveConnectionCount() == 1; }));
        Click();
        EXPECT_EQ(InputEventsReaching(next, 300ms), 0);
    }

    switch (c.sees) {
        case Sees::kWaitThenResume: {
            if (c.how == How::kDisconnectInWait) {
                break;
            }
            // The same device's new stream: shown unasked under its name.
            ASSERT_TRUE(next.SendMessage(Frame(240, 320, 0x0421)));
            ASSERT_TRUE(ProcessUntil([&] { return m_frame->IsConnected(); }));
            EXPECT_TRUE(ProcessUntil([&] { return m_frame->MainView()->WaitingText().isEmpty(); }));
            EXPECT_EQ(m_frame->Link().GetDevice(), "127.0.0.1 (240x320)");
            EXPECT_TRUE(NoQuestion());
            Click();
            EXPECT_EQ(InputEventsReaching(next, 2000ms), 2);
            break;
        }
        case Sees::kEmptyView:
            if (c.how == How::kDisconnectInWait) {
                // (The agent that waited goes first: alone it would be shown.)
                next.Close();
                ASSERT_TRUE(
                    ProcessUntil([&] { return m_frame->Link().GetLiveConnectionCount() == 0; }));
                ASSERT_TRUE(m_frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
            }
            ASSERT_TRUE(ProcessUntil([&] { return !m_frame->IsImageValid(); }));
            EXPECT_FALSE(m_frame->MainView()->HasPicture());
            EXPECT_TRUE(m_frame->MainView()->WaitingText().isEmpty());
            EXPECT_FALSE(m_frame->IconStatusBar()->currentMessage().startsWith("Waiting for"));
            EXPECT_EQ(m_frame->Link().GetStatus().state, LinkState::kListening);
            EXPECT_TRUE(m_frame->Link().GetDevice().empty());
            EXPECT_TRUE(Messages().empty());
            break;
        case Sees::kResumedAtOnce: {
            // The device's new agent while its former connection is still
            // open (a device that rebooted, its old connection not ended yet):
            // it replaces that one unasked, and the former is closed.
            ASSERT_TRUE(next.Connect(Port()));
            ASSERT_TRUE(next.SendMessage(Frame(240, 320, 0x0421)));
            ASSERT_TRUE(ProcessUntil([&] {
                const std::uint32_t current = m_frame->GetCurrentConnection();
                return m_frame->IsConnected() && current != 0 && current != first;
            }));
            EXPECT_TRUE(device.WaitClosedByViewer()) << "the former connection stays";
            EXPECT_EQ(m_frame->Link().GetDevice(), "127.0.0.1 (240x320)");
            EXPECT_TRUE(NoQuestion());
            EXPECT_TRUE(m_frame->MainView()->WaitingText().isEmpty());
            break;
        }
        case Sees::kOtherDevice:
            // Another device of this computer: shown, as with no session live.
            ASSERT_TRUE(next.SendMessage(Frame(320, 320, 0x0421)));
            ASSERT_TRUE(ProcessUntil([&] {
                return m_frame->IsConnected() && m_frame->GetReceivedSize() == QSize(320, 320);
            }));
            EXPECT_EQ(m_frame->Link().GetDevice(), "127.0.0.1 (320x320)");
            EXPECT_TRUE(ProcessUntil([&] { return m_frame->MainView()->WaitingText().isEmpty(); }));
            EXPECT_TRUE(NoQuestion());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveEnds,
    ::testing::Values(
        EndCase{"AgentClosed", "the agent", How::kClosed, Sees::kWaitThenResume},
        EndCase{"ConnectionReset", "the network", How::kReset, Sees::kWaitThenResume},
        EndCase{"StreamOutOfStep", "the agent's stream", How::kOutOfStep, Sees::kWaitThenResume},
        EndCase{"UserDisconnect", "the viewer's user", How::kUserDisconnect, Sees::kEmptyView},
        EndCase{"UserDisconnectDuringTheWait", "the viewer's user", How::kDisconnectInWait,
                Sees::kEmptyView},
        EndCase{"TheSameDeviceWhileStillShown", "the device (its old connection stays)",
                How::kSameDeviceAgain, Sees::kResumedAtOnce},
        EndCase{"AnotherDeviceDuringTheWait", "the agent, then another device",
                How::kOtherDeviceInWait, Sees::kOtherDevice}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace livetest
