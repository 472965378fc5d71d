// Taking over a live session: only the agent the viewer started (its link
// token in the screen header) or one the user admits; with no live session an
// agent of this computer connects at once, as ever. The peers write their
// screen messages from the byte table of the session's messages, with the
// link token in header bytes 1094..1109 when they present one.
#include <cstring>
#include <memory>

#include "IntakeHarness.h"
#include "PeerFrame.h"
#include "stream/link/LiveLink.h"

namespace {

using link_test::PeerFrame;

constexpr char kThisComputer[] = "127.0.0.1";

HarnessOptions Holding() {
    HarnessOptions options;
    options.bHoldStrangers = true;
    return options;
}

std::int32_t ShownWidth(CViewerHarness& viewer) {
    const ReceivedImageInfo info = viewer.Intake().GetReceivedImageInfo();
    return info.bValid ? info.nWidth : 0;
}

enum class Presents { kNothing, kIssuedToken, kForeignToken };

struct TakeOverRow {
    const char* name;
    bool liveSession;  // an agent is current and shown when the other comes
    Presents presents;
    bool takesOver;  // without asking
};

class TakeOverTest : public ::testing::TestWithParam<TakeOverRow> {};

TEST_P(TakeOverTest, OnlyABoundAgentTakesALiveSessionUnasked) {
    const TakeOverRow& row = GetParam();
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CRawPeer first;
    std::uint32_t firstId = 0;
    if (row.liveSession) {
        ASSERT_TRUE(first.Connect(viewer.Port()));
        ASSERT_TRUE(first.SendMessage(PeerFrame(16, 4, 0x1234)));
        ASSERT_TRUE(WaitUntil([&] { return ShownWidth(viewer) == 16; }));
        firstId = viewer.Link().GetCurrentConnection();
    }
    LinkToken token;
    if (row.presents == Presents::kIssuedToken) {
        ASSERT_TRUE(viewer.Link().IssueLinkToken(&token));
    } else if (row.presents == Presents::kForeignToken) {
        ASSERT_TRUE(viewer.Link().IssueLinkToken(&token));  // outstanding, not this one
        ASSERT_TRUE(MakeLinkToken(&token));
    }
    CRawPeer other;
    ASSERT_TRUE(other.Connect(viewer.Port()));
    ASSERT_TRUE(other.SendMessage(
        PeerFrame(8, 4, 0x0421, row.presents == Presents::kNothing ? nullptr : &token)));
    if (row.takesOver) {
        EXPECT_TRUE(WaitUntil([&] { return ShownWidth(viewer) == 8; }));
        EXPECT_NE(viewer.Link().GetCurrentConnection(), firstId);
        EXPECT_TRUE(viewer.Strangers().empty());
        if (row.liveSession) {
            EXPECT_TRUE(first.WaitClosedByViewer());
        }
        return;
    }
    // Held and asked; the session and its input stay with the first agent.
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    const auto [id, address] = viewer.Strangers().front();
    EXPECT_EQ(address, kThisComputer);
    EXPECT_EQ(viewer.HeldReasons(), std::vector<HeldReason>{HeldReason::kTakeOver});
    EXPECT_TRUE(viewer.Link().IsHeld(id));
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), firstId);
    EXPECT_EQ(ShownWidth(viewer), 16);
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0100, 0x41, 0x001E0001); }));
    std::vector<std::uint8_t> body;
    EXPECT_TRUE(first.ReadMessage(&body));
    EXPECT_FALSE(other.ReadMessage(&body, std::chrono::milliseconds(100)));
    // Admitted, its waiting message takes over; a device of this computer is
    // never remembered, even when asked to be.
    bool admitted = false;
    ASSERT_TRUE(viewer.Ui().Run([&] { admitted = viewer.Link().Admit(id, true); }));
    EXPECT_TRUE(admitted);
    EXPECT_TRUE(viewer.Remembered().empty());
    EXPECT_TRUE(viewer.Link().TrustedDevices().empty());
    EXPECT_TRUE(WaitUntil([&] { return ShownWidth(viewer) == 8; }));
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), id);
    EXPECT_TRUE(first.WaitClosedByViewer());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TakeOverTest,
    ::testing::Values(TakeOverRow{"NoSessionPartsOnlyAgent", false, Presents::kNothing, true},
                      TakeOverRow{"LiveSessionPartsOnlyAgent", true, Presents::kNothing, false},
                      TakeOverRow{"LiveSessionForeignToken", true, Presents::kForeignToken, false},
                      TakeOverRow{"LiveSessionIssuedToken", true, Presents::kIssuedToken, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With no live session, an agent whose first frame is on its way at once
// races the accept callback's second call, which makes it current: however
// they meet, it is shown unasked, never held as a take-over of its own
// session.
TEST(TakeOver, AnAgentWhoseFirstFrameRacesItsAcceptIsShownUnasked) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    const std::vector<std::uint8_t> frame = PeerFrame(8, 4, 0x0421);
    for (int round = 1; round <= 150; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        CRawPeer agent;
        ASSERT_TRUE(agent.Connect(viewer.Port()));
        ASSERT_TRUE(agent.SendMessage(frame));
        ASSERT_TRUE(
            WaitUntil([&] { return ShownWidth(viewer) == 8 || !viewer.Strangers().empty(); }));
        ASSERT_TRUE(viewer.Strangers().empty()) << "an agent was held as its own take-over";
        agent.Close();
        ASSERT_TRUE(viewer.Quiesce());
        ASSERT_TRUE(
            WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kListening; }));
        ASSERT_TRUE(WaitUntil([&] { return ShownWidth(viewer) == 0; }));
    }
}

// A token binds one connection: another that presents it later is asked for,
// as one without a token is.
TEST(TakeOver, ATokenBindsOnce) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    LinkToken token;
    ASSERT_TRUE(viewer.Link().IssueLinkToken(&token));
    CRawPeer bound;
    ASSERT_TRUE(bound.Connect(viewer.Port()));
    ASSERT_TRUE(bound.SendMessage(PeerFrame(16, 4, 0x1234, &token)));
    ASSERT_TRUE(WaitUntil([&] { return ShownWidth(viewer) == 16; }));
    CRawPeer copy;
    ASSERT_TRUE(copy.Connect(viewer.Port()));
    ASSERT_TRUE(copy.SendMessage(PeerFrame(8, 4, 0x0421, &token)));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    EXPECT_TRUE(viewer.Link().IsHeld(viewer.Strangers().front().first));
    EXPECT_EQ(ShownWidth(viewer), 16);
    EXPECT_FALSE(bound.ClosedByViewer(0));
}

}  // namespace
