// The live link without a window: its states and transitions over real
// sockets on 127.0.0.1, with the owner's UI thread played by a loop of the
// test's own.
#include <climits>
#include <cstring>
#include <future>
#include <memory>

#include "IntakeHarness.h"
#include "stream/link/LiveLink.h"

namespace {

constexpr int kS = 240 * 320 * 2;

std::vector<LinkState> StatesOf(const std::vector<LinkStatus>& statuses) {
    std::vector<LinkState> states;
    for (const LinkStatus& status : statuses) {
        states.push_back(status.state);
    }
    return states;
}

int CountState(const std::vector<LinkStatus>& statuses, LinkState state) {
    return static_cast<int>(
        std::count_if(statuses.begin(), statuses.end(),
                      [state](const LinkStatus& s) { return s.state == state; }));
}

bool HasEnd(const CViewerHarness& viewer, std::uint32_t id, EndCause cause) {
    for (const auto& [ended, why] : const_cast<CViewerHarness&>(viewer).Ends()) {
        if (ended == id && why == cause) {
            return true;
        }
    }
    return false;
}

// Connects peer and waits until the link names it current; returns its id.
std::uint32_t ConnectCurrent(CViewerHarness& viewer, CRawPeer& peer) {
    const std::uint32_t before = viewer.LastAccepted();
    if (!peer.Connect(viewer.Port())) {
        return 0;
    }
    std::uint32_t id = 0;
    WaitUntil([&] {
        id = viewer.LastAccepted();
        const LinkStatus status = viewer.Link().GetStatus();
        return id != 0 && id != before && status.state == LinkState::kConnected &&
               status.dwConnection == id;
    });
    return id;
}

// Blocks the UI loop until the returned promise is set.
std::shared_ptr<std::promise<void>> BlockUi(CViewerHarness& viewer) {
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    std::shared_future<void> wait = release->get_future().share();
    viewer.Ui().Post([wait, started] {
        started->set_value();
        wait.wait_for(std::chrono::seconds(20));
    });
    started->get_future().wait();
    return release;
}

// A valid first frame of a fresh 240 x 320 stream.
std::vector<std::uint8_t> FirstFrame(std::uint32_t seed) {
    CTestScreen screen(240, 320);
    screen.StartCapture();
    screen.Paint(seed);
    std::vector<std::uint8_t> message;
    screen.Next(&message);
    return message;
}

// Paints screen with seed, sends its next frame from peer and waits until the
// viewer shows it.
::testing::AssertionResult SendAndShow(CViewerHarness& viewer, CRawPeer& peer, CTestScreen& screen,
                                       std::uint32_t seed) {
    screen.Paint(seed);
    std::vector<std::uint8_t> message;
    if (!screen.Next(&message) || !peer.SendMessage(message)) {
        return ::testing::AssertionFailure() << "not sent";
    }
    ::testing::AssertionResult shown = ::testing::AssertionFailure();
    WaitUntil([&] {
        shown = ShowsScreen(viewer.DisplayImage(), screen, 0);
        return static_cast<bool>(shown);
    });
    return shown;
}

// ---------------------------------------------------------------------------
// Transitions

TEST(LiveLink, AnAgentThatLeavesGoesConnectedClosingTheirsThenListening) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
    CRawPeer peer;
    const std::uint32_t id = ConnectCurrent(viewer, peer);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(viewer.Link().GetConnectionIndicator(), 2u);
    peer.Close();
    ASSERT_TRUE(viewer.Quiesce());
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kListening; }));

    const std::vector<LinkStatus> statuses = viewer.Statuses();
    EXPECT_EQ(
        StatesOf(statuses),
        (std::vector<LinkState>{LinkState::kListening, LinkState::kConnected, LinkState::kClosing,
                                LinkState::kClosing, LinkState::kListening}));
    EXPECT_EQ(statuses[1].dwConnection, id);
    EXPECT_EQ(statuses[2].dwConnection, id);
    EXPECT_EQ(statuses[2].cause, EndCause::kTheirs);
    EXPECT_TRUE(HasEnd(viewer, id, EndCause::kTheirs));
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), 0u);
    EXPECT_TRUE(viewer.Link().IsListening());
}

TEST(LiveLink, DisconnectEndsTheCurrentConnectionAsOursAndListensAgainOnce) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    const std::uint32_t id = ConnectCurrent(viewer, peer);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().Disconnect(); }));
    EXPECT_TRUE(peer.WaitClosedByViewer());
    ASSERT_TRUE(viewer.Quiesce());
    EXPECT_TRUE(HasEnd(viewer, id, EndCause::kOurs));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
    // Its own end is not handled as another disconnect.
    EXPECT_EQ(CountState(viewer.Statuses(), LinkState::kListening), 2);
    EXPECT_EQ(viewer.Intake().GetFrameSize(), 0);
}

TEST(LiveLink, APortHeldByAnotherListenerLeavesItNotListening) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    LiveLinkOptions options;
    options.nListenPort = viewer.Port();
    options.strBindAddress = "127.0.0.1";
    std::vector<LinkStatus> statuses;
    LiveLinkCallbacks callbacks;
    callbacks.pUser = &statuses;
    callbacks.pfnStateChanged = [](void* user, const LinkStatus& status) {
        static_cast<std::vector<LinkStatus>*>(user)->push_back(status);
    };
    CLiveLink second(options, callbacks, TraceSink{});
    EXPECT_FALSE(second.Listen());
    EXPECT_FALSE(second.IsListening());
    EXPECT_EQ(second.GetStatus().state, LinkState::kNotListening);
    EXPECT_TRUE(statuses.empty());
    second.Disconnect();
    EXPECT_EQ(second.GetStatus().state, LinkState::kNotListening);
    EXPECT_EQ(second.GetConnectionIndicator(), 0u);
}

TEST(LiveLink, AViewerCloseWhileThePeerAlsoClosesIsHandledOnce) {
    for (int round = 0; round < 5; ++round) {
        CViewerHarness viewer;
        ASSERT_TRUE(viewer.Listening());
        CRawPeer peer;
        const std::uint32_t id = ConnectCurrent(viewer, peer);
        ASSERT_NE(id, 0u);
        peer.Close();
        ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().Disconnect(); }));
        ASSERT_TRUE(viewer.Quiesce());
        // However the two ends met, the next agent stays connected and current.
        CRawPeer next;
        const std::uint32_t nextId = ConnectCurrent(viewer, next);
        ASSERT_NE(nextId, 0u);
        EXPECT_FALSE(next.WaitClosedByViewer(std::chrono::milliseconds(200))) << round;
        EXPECT_EQ(viewer.Link().GetCurrentConnection(), nextId);
        EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);
    }
}

// Agents that leave as the viewer closes: their service threads are still
// reporting their ends (the current one's and a waiting one's) when CloseAll
// runs. It returns only once both reports are done, so nothing of the link
// is reached after it (the link is destroyed then).
TEST(LiveLink, CloseAllReturnsAfterTheEndsStillBeingReported) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer current;
    const std::uint32_t currentId = ConnectCurrent(viewer, current);
    ASSERT_NE(currentId, 0u);
    CRawPeer waiting;
    ASSERT_TRUE(waiting.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 2; }));

    viewer.HoldEnds(true);
    current.Close();
    waiting.Close();
    ASSERT_TRUE(WaitUntil([&] { return viewer.EndsBeingReported() == 2; }));
    auto closed = std::make_shared<std::atomic<bool>>(false);
    auto endsListed = std::make_shared<std::atomic<std::size_t>>(0);
    viewer.Ui().Post([&viewer, closed, endsListed] {
        viewer.Link().CloseAll();
        endsListed->store(viewer.Ends().size());
        closed->store(true);
    });
    EXPECT_FALSE(WaitUntil([&] { return closed->load(); }, std::chrono::milliseconds(300)))
        << "CloseAll returned while ends were still being reported";
    viewer.HoldEnds(false);
    ASSERT_TRUE(WaitUntil([&] { return closed->load(); }));
    EXPECT_EQ(endsListed->load(), 2u);
    EXPECT_EQ(viewer.EndsBeingReported(), 0);
    EXPECT_TRUE(viewer.Quiesce());
}

TEST(LiveLink, ASecondAgentArrivingWhileTheFirstIsClosingStaysAndIsShownOnceItSends) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer first;
    const std::uint32_t firstId = ConnectCurrent(viewer, first);
    ASSERT_NE(firstId, 0u);
    auto release = BlockUi(viewer);
    first.Close();
    ASSERT_TRUE(WaitUntil([&] { return HasEnd(viewer, firstId, EndCause::kTheirs); }));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kClosing);
    CRawPeer second;
    ASSERT_TRUE(second.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 2; }));
    // The current connection had ended: the new one is current at once.
    ASSERT_TRUE(WaitUntil([&] {
        const LinkStatus status = viewer.Link().GetStatus();
        return status.state == LinkState::kConnected && status.dwConnection != firstId;
    }));
    release->set_value();
    ASSERT_TRUE(viewer.Ui().Run([] {}));
    // The first one's end is its own: the second stays.
    EXPECT_FALSE(second.WaitClosedByViewer(std::chrono::milliseconds(200)));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    EXPECT_TRUE(SendAndShow(viewer, second, screen, 2));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);
    EXPECT_NE(viewer.Link().GetCurrentConnection(), firstId);
}

TEST(LiveLink, AnOutOfStepStreamEndsOnlyItsOwnConnection) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer current;
    const std::uint32_t currentId = ConnectCurrent(viewer, current);
    ASSERT_NE(currentId, 0u);
    CRawPeer waiting;
    ASSERT_TRUE(waiting.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 2; }));

    // A payload that decompresses to fewer than S bytes: its chain is lost.
    std::vector<std::uint8_t> half(kS / 2, 0x55);
    ASSERT_TRUE(current.SendMessage(BuildMessage(240, 320, 16, 1, Compress(half))));
    EXPECT_TRUE(current.WaitClosedByViewer());
    ASSERT_TRUE(WaitUntil([&] { return HasEnd(viewer, currentId, EndCause::kOutOfStep); }));
    EXPECT_EQ(viewer.OutOfStepRequests(), 1);
    // The waiting connection is untouched; alone now, it is current.
    ASSERT_TRUE(WaitUntil([&] {
        const LinkStatus status = viewer.Link().GetStatus();
        return status.state == LinkState::kConnected && status.dwConnection != currentId;
    }));
    EXPECT_FALSE(waiting.WaitClosedByViewer(std::chrono::milliseconds(200)));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    EXPECT_TRUE(SendAndShow(viewer, waiting, screen, 3));
}

// ---------------------------------------------------------------------------
// Hardening

// A connect-and-close (a port scan) while an agent streams: the agent stays
// current with its buffers, its picture and its input, and the listener is
// never closed, so no connection attempt is refused.
TEST(LiveLink, StrayConnectionsNeverTouchTheCurrentConnectionNorTheListener) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer agent;
    const std::uint32_t agentId = ConnectCurrent(viewer, agent);
    ASSERT_NE(agentId, 0u);
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    ASSERT_TRUE(SendAndShow(viewer, agent, screen, 1));
    const std::size_t statesBefore = viewer.Statuses().size();

    for (int i = 0; i < 200; ++i) {
        CRawPeer stray;
        ASSERT_TRUE(stray.Connect(viewer.Port())) << i;
        if (i % 3 == 0) {
            const char junk[] = "GET / HTTP/1.0\r\n\r\n";
            ASSERT_TRUE(stray.SendRaw(junk, sizeof junk - 1));
        }
        stray.Close();
    }
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 1; }));
    ASSERT_TRUE(viewer.Ui().Run([] {}));
    EXPECT_EQ(viewer.Statuses().size(), statesBefore);
    EXPECT_EQ(CountState(viewer.Statuses(), LinkState::kListening), 1);
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), agentId);
    EXPECT_EQ(viewer.Intake().GetFrameSize(), 153600);

    EXPECT_TRUE(SendAndShow(viewer, agent, screen, 2));
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0100, 0x41, 0x001E0001); }));
    std::vector<std::uint8_t> input;
    EXPECT_TRUE(agent.ReadMessage(&input));
}

// A device that vanished without closing and connects again: the new stream
// is decoded from zeros, not onto the old picture, and the dead connection is
// ended.
TEST(LiveLink, ANewConnectionFromTheSameDeviceStartsFromZeros) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer vanished;
    ASSERT_NE(ConnectCurrent(viewer, vanished), 0u);
    CTestScreen before(240, 320);
    ASSERT_TRUE(before.StartCapture());
    std::vector<std::uint8_t> message;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        before.Paint(seed);
        ASSERT_TRUE(before.Next(&message));
        ASSERT_TRUE(vanished.SendMessage(message));
    }
    ASSERT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), before, 0); }));

    CRawPeer again;
    ASSERT_TRUE(again.Connect(viewer.Port()));
    CTestScreen after(240, 320);
    ASSERT_TRUE(after.StartCapture());
    EXPECT_TRUE(SendAndShow(viewer, again, after, 9))
        << ShowsScreen(viewer.DisplayImage(), after, 0).message();
    EXPECT_TRUE(vanished.WaitClosedByViewer());
    EXPECT_TRUE(SendAndShow(viewer, again, after, 10));
}

// Two agents never feed one decoder: a waiting connection's messages that are
// not screen messages are dropped, and the current picture stays exact.
TEST(LiveLink, OnlyTheCurrentConnectionsMessagesAreDecoded) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer current;
    ASSERT_NE(ConnectCurrent(viewer, current), 0u);
    CRawPeer other;
    ASSERT_TRUE(other.Connect(viewer.Port()));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    std::vector<std::uint8_t> message;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        screen.Paint(seed);
        ASSERT_TRUE(screen.Next(&message));
        ASSERT_TRUE(current.SendMessage(message));
        // A body the header checks refuse (cut below the header).
        ASSERT_TRUE(other.SendMessage(std::vector<std::uint8_t>(600, 0x41)));
        ASSERT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }))
            << seed;
    }
    EXPECT_TRUE(WaitUntil(
        [&] { return viewer.Trace().Count("DisplayFrame dropped: not-current\n") == 4; }));
    EXPECT_FALSE(other.WaitClosedByViewer(std::chrono::milliseconds(100)));
    // Ending the waiting one never touches the current one.
    other.Close();
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 1; }));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);
    EXPECT_EQ(viewer.Intake().GetFrameSize(), 153600);
}

TEST(LiveLink, AtMostEightConnectionsWaitAtATime) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    CRawPeer current;
    ASSERT_NE(ConnectCurrent(viewer, current), 0u);
    std::vector<std::unique_ptr<CRawPeer>> peers;
    for (int i = 0; i < 12; ++i) {
        peers.push_back(std::make_unique<CRawPeer>());
        ASSERT_TRUE(peers.back()->Connect(viewer.Port()));
    }
    ASSERT_TRUE(WaitUntil([&] {
        int refused = 0;
        for (auto& peer : peers) {
            refused += peer->WaitClosedByViewer(std::chrono::milliseconds(1)) ? 1 : 0;
        }
        return refused == 12 - CLiveLink::kMaxPendingConnections;
    }));
    EXPECT_EQ(viewer.LiveConnections(), 1 + CLiveLink::kMaxPendingConnections);
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);
}

// ---------------------------------------------------------------------------
// Rotation, owned by the intake

TEST(IntakeRotation, RotationsStayInRangeAndComeBackAfterFourTurns) {
    CFrameIntake intake(FrameIntakeCallbacks{}, TraceSink{});
    const int cw[] = {90, 180, 270, 0};
    for (int expected : cw) {
        intake.RotateCW();
        EXPECT_EQ(intake.GetUserRotation(), expected);
        EXPECT_EQ(intake.GetDisplayRotation(), expected);
    }
    intake.RotateCCW();
    EXPECT_EQ(intake.GetUserRotation(), 270);
    EXPECT_EQ(intake.GetDisplayRotation(), 270);
}

// A hostile nRotation: normalised before it is added to anything, so the
// rotate commands afterwards do no signed overflow (the sanitizer build
// stops at one).
TEST(IntakeRotation, AHostileFrameRotationThenRotateCwStaysDefined) {
    CFrameIntake intake(FrameIntakeCallbacks{}, TraceSink{});
    std::vector<std::uint8_t> message = FirstFrame(5);
    ScreenFrameHeader header;
    ASSERT_TRUE(ReadScreenFrameHeader(message.data(), message.size(), &header));
    header.nRotation = INT_MAX;
    WriteScreenFrameHeader(header, message.data());
    ASSERT_EQ(intake.DisplayFrame(message.data(), static_cast<std::int32_t>(message.size())),
              FrameDecodeResult::kOk);
    ASSERT_TRUE(intake.TakePicture());
    const std::int32_t shown = intake.GetDisplayRotation();
    EXPECT_EQ(shown, INT_MAX % 360);
    intake.RotateCW();
    EXPECT_EQ(intake.GetDisplayRotation(), (INT_MAX % 360 + 90) % 360);
    intake.RotateCCW();
    intake.RotateCCW();
    EXPECT_GE(intake.GetDisplayRotation(), 0);
    EXPECT_LT(intake.GetDisplayRotation(), 360);
}

}  // namespace
