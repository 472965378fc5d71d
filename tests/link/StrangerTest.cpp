// Agents from other computers: held until the owner admits them, closed when
// refused or unanswered, remembered devices and loopback let in at once. The
// test runs in a network namespace of its own where the loopback interface
// also carries 10.9.0.1, the "other computer".
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "IntakeHarness.h"
#include "stream/link/LiveLink.h"

namespace {

// Drives a viewer's link through real sockets and checks what becomes of peers that connect from
// another address. A typical test builds the options with Holding(), starts a CViewerHarness,
// connects CRawPeer sockets, waits until the viewer lists a stranger, and then answers through
// Ui().Run or lets the hold limit pass. The outcome is read from the link's status, the displayed
// picture and whether the peer's socket was closed. Because the viewer works concurrently with the
// test, expected changes are polled with WaitUntil, while checks that nothing happened need a
// bounded wait or a settled viewer first.
constexpr char kStranger[] = "10.9.0.1";

// SetUp gives each test a fresh network namespace, so addresses one test adds to the loopback
// interface cannot collide with those of the next. The viewer and peers have to be created in the
// test body, after SetUp, because a socket belongs to the namespace in which it was opened.
class StrangerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root check comes first, so unshare is not even tried without root. GTEST_SKIP
        // returns from SetUp, and the test body then does not run.
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "needs a network namespace of its own (root)";
        }
        if (std::system("ip link set lo up && ip addr add 10.9.0.1/8 dev lo") != 0) {
            GTEST_SKIP() << "cannot add 10.9.0.1 to the loopback interface (ip)";
        }
    }

    // The default limit of 30 seconds leaves a test time to answer before the hold runs out. Tests
    // about expiry pass a short limit instead, 300 or 400 ms.
    static HarnessOptions Holding(std::uint32_t holdLimitMs = 30000) {
        HarnessOptions options;
        options.strBindAddress.clear();
        options.bHoldStrangers = true;
        options.dwHoldLimitMs = holdLimitMs;
        return options;
    }

    // Paints before taking the message, so that the message carries the picture of this seed. The
    // callers start the capture first, and later compare the display with the same screen object,
    // so it must not be repainted in between.
    static std::vector<std::uint8_t> Frame(CTestScreen& screen, std::uint32_t seed) {
        screen.Paint(seed);
        std::vector<std::uint8_t> message;
        screen.Next(&message);
        return message;
    }
};

TEST_F(StrangerTest, AStrangerIsHeldWithoutInputUntilAdmittedThenShown) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CRawPeer local;
    ASSERT_TRUE(local.Connect(viewer.Port()));
    // Connection id 0 means that none is current. The local agent becomes current on connecting,
    // before it has sent any frame, which gives the stranger a session it could wrongly displace.
    ASSERT_TRUE(WaitUntil([&] { return viewer.Link().GetCurrentConnection() != 0; }));
    const std::uint32_t localId = viewer.Link().GetCurrentConnection();

    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    const auto [id, address] = viewer.Strangers().front();
    EXPECT_EQ(address, kStranger);
    EXPECT_TRUE(viewer.Link().IsHeld(id));

    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    ASSERT_TRUE(stranger.SendMessage(Frame(screen, 1)));
    // The lambda has run by the time Run returns true; the tests rely on this when they read
    // captured results such as admitted straight afterwards.
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0100, 0x41, 0x001E0001); }));
    std::vector<std::uint8_t> body;
    // Nothing signals that input was withheld, so this waits the full 300 ms for a message that
    // must not come. That time also gives the frame sent above a chance to be shown wrongly before
    // the next two checks.
    EXPECT_FALSE(stranger.ReadMessage(&body, std::chrono::milliseconds(300)))
        << "the held stranger received input";
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), localId);
    EXPECT_FALSE(ShowsScreen(viewer.DisplayImage(), screen, 0));

    bool admitted = false;
    ASSERT_TRUE(viewer.Ui().Run([&] { admitted = viewer.Link().Admit(id); }));
    EXPECT_TRUE(admitted);
    // Its waiting first frame now makes it current.
    EXPECT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }));
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), id);
    EXPECT_TRUE(local.WaitClosedByViewer());
    // The same input as before now has to arrive, which proves that the earlier silence came from
    // the hold and not from input that never reaches a peer.
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0100, 0x41, 0x001E0001); }));
    EXPECT_TRUE(stranger.ReadMessage(&body));
}

TEST_F(StrangerTest, ARefusedStrangerIsClosed) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    // The frame is already waiting when the refusal comes, so the last check of this test shows
    // that refusing discards it.
    ASSERT_TRUE(stranger.SendMessage(Frame(screen, 1)));
    bool refused = false;
    ASSERT_TRUE(
        viewer.Ui().Run([&] { refused = viewer.Link().Refuse(viewer.Strangers()[0].first); }));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(stranger.WaitClosedByViewer());
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
    EXPECT_FALSE(viewer.Intake().GetReceivedImageInfo().bValid);
}

// A frame the stranger sent just before the refusal may reach the link while
// the connection is being closed: it is dropped, never shown, and the
// refused connection never becomes current.
TEST_F(StrangerTest, AFrameInFlightAtTheRefusalIsNeverShown) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    // Encoded once and reused, so that in each round nothing but the send stands between the
    // question and the refusal.
    const std::vector<std::uint8_t> frame = Frame(screen, 3);
    // Whether the frame or the refusal gets there first varies from run to run, so the race is
    // repeated 25 times with a new connection each time.
    for (std::size_t round = 1; round <= 25; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        CRawPeer stranger;
        ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
        // Refused strangers stay in the list, so it holds one entry per round so far and the
        // newest is at the back. In round 3, for example, the size must be 3.
        ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == round; }));
        const std::uint32_t id = viewer.Strangers().back().first;
        ASSERT_TRUE(stranger.SendMessage(frame));
        bool refused = false;
        ASSERT_TRUE(viewer.Ui().Run([&] { refused = viewer.Link().Refuse(id); }));
        EXPECT_TRUE(refused);
        EXPECT_TRUE(stranger.WaitClosedByViewer());
        // The checks below are about something that must not happen. A WaitUntil would pass at
        // once, before a late frame had its chance, so the viewer is brought to rest first.
        ASSERT_TRUE(viewer.Quiesce());
        EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
        EXPECT_FALSE(viewer.Intake().GetReceivedImageInfo().bValid);
    }
}

TEST_F(StrangerTest, AnUnansweredStrangerIsClosedAfterTheHoldLimit) {
    CViewerHarness viewer(Holding(300));
    ASSERT_TRUE(viewer.Listening());
    CRawPeer stranger;
    // Taken before connecting, so the measured time includes the whole hold. A slow machine can
    // only lengthen it, and the lower bound of 300 ms stays valid.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
    EXPECT_TRUE(stranger.WaitClosedByViewer());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
}

// A stranger's first frame waits for the answer while more agents connect
// (each accepted one adds to the link's table of connections); the answer
// then reaches the waiting frame, which finds its connection as it was.
TEST_F(StrangerTest, AWaitingStrangerOutlastsLaterAccepts) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CRawPeer first;
    ASSERT_TRUE(first.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 1; }));

    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    const std::uint32_t id = viewer.Strangers().front().first;
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    ASSERT_TRUE(stranger.SendMessage(Frame(screen, 1)));

    // Silent local agents: they wait for their first frame and stay.
    std::vector<std::unique_ptr<CRawPeer>> locals;
    // Together with the held stranger these make kMaxPendingConnections connections besides the
    // first one.
    for (int n = 0; n < CLiveLink::kMaxPendingConnections - 1; ++n) {
        locals.push_back(std::make_unique<CRawPeer>());
        ASSERT_TRUE(locals.back()->Connect(viewer.Port()));
        // Already connected are the first agent and the stranger, and this round adds local number
        // n + 1, so for n = 0 the count must reach 3. Waiting here makes sure each one is accepted
        // before the next connects.
        ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == n + 3; }));
    }
    bool admitted = false;
    ASSERT_TRUE(viewer.Ui().Run([&] { admitted = viewer.Link().Admit(id); }));
    EXPECT_TRUE(admitted);
    EXPECT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }));
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), id);
}

// Silent strangers from five other computers, three connections each, that
// renew themselves as the hold limit closes them: one question per address
// at a time, at most half the waiting places held, and an agent of this
// computer always finds a place.
TEST_F(StrangerTest, SilentStrangersNeitherCrowdOutALocalAgentNorPileUpQuestions) {
    const std::vector<std::string> others = {"10.9.0.1", "10.9.0.2", "10.9.0.3", "10.9.0.4",
                                             "10.9.0.5"};
    // Starts at 1 because SetUp has already added the first address, and adding it again would
    // make the command fail.
    for (std::size_t n = 1; n < others.size(); ++n) {
        ASSERT_EQ(std::system(("ip addr add " + others[n] + "/8 dev lo").c_str()), 0);
    }
    CViewerHarness viewer(Holding(400));
    ASSERT_TRUE(viewer.Listening());
    std::vector<std::pair<std::string, std::unique_ptr<CRawPeer>>> strangers;
    // Drops the peers the viewer has closed, then tops each address up to three connections, 15 in
    // all. Returns false at the first connection that fails.
    const auto renew = [&] {
        std::erase_if(strangers, [](const auto& s) { return s.second->ClosedByViewer(0); });
        for (const std::string& address : others) {
            while (std::count_if(strangers.begin(), strangers.end(),
                                 [&](const auto& s) { return s.first == address; }) < 3) {
                auto peer = std::make_unique<CRawPeer>();
                if (!peer->ConnectFrom(address.c_str(), address.c_str(), viewer.Port())) {
                    return false;
                }
                strangers.emplace_back(address, std::move(peer));
            }
        }
        return true;
    };
    // The viewer's list also keeps strangers whose hold is over. Those add 0, so an address may
    // appear with a count of 0, and just the current holds are summed.
    const auto heldPerAddress = [&] {
        std::map<std::string, int> held;
        for (const auto& [id, address] : viewer.Strangers()) {
            held[address] += viewer.Link().IsHeld(id) ? 1 : 0;
        }
        return held;
    };
    // Length of the stranger list when the previous round was counted; subtracting it leaves the
    // questions new to this round.
    std::size_t asked = 0;
    for (std::uint32_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_TRUE(renew());
        // Those beyond the places for strangers are closed unasked.
        ASSERT_TRUE(WaitUntil([&] {
            // The 15 is five addresses times three connections; all but kMaxHeldStrangers of them
            // have to be closed before the holds are counted.
            return std::count_if(strangers.begin(), strangers.end(), [](const auto& s) {
                       return s.second->ClosedByViewer(0);
                   }) >= 15 - CLiveLink::kMaxHeldStrangers;
        }));
        int held = 0;
        for (const auto& [address, count] : heldPerAddress()) {
            EXPECT_LE(count, 1) << address;
            held += count;
        }
        EXPECT_EQ(held, CLiveLink::kMaxHeldStrangers);
        EXPECT_LE(viewer.Strangers().size() - asked,
                  static_cast<std::size_t>(CLiveLink::kMaxHeldStrangers));
        asked = viewer.Strangers().size();

        CRawPeer local;
        ASSERT_TRUE(local.Connect(viewer.Port()));
        CTestScreen screen(240, 320);
        ASSERT_TRUE(screen.StartCapture());
        // The round number is the seed, so a picture left over from an earlier round does not pass
        // for this one.
        ASSERT_TRUE(local.SendMessage(Frame(screen, round)));
        EXPECT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }));
        local.Close();
        ASSERT_TRUE(
            WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kListening; }));
        // The hold limit closes the held ones; they come again.
        ASSERT_TRUE(WaitUntil([&] {
            // Waits until no listed stranger is held any more, so that old holds do not mix into
            // the next round's counts.
            for (const auto& [id, address] : viewer.Strangers()) {
                if (viewer.Link().IsHeld(id)) {
                    return false;
                }
            }
            return true;
        }));
    }
}

// "Always accept this device": the answer remembers the address (told to
// the owner, who keeps it for the next start), and the same device later
// comes straight in, unasked.
TEST_F(StrangerTest, ARememberedStrangerComesStraightInLater) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    EXPECT_EQ(viewer.HeldReasons(), std::vector<HeldReason>{HeldReason::kOtherComputer});
    const std::uint32_t id = viewer.Strangers().front().first;
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    ASSERT_TRUE(stranger.SendMessage(Frame(screen, 1)));
    // No other agent is connected, yet the waiting frame alone must not make the stranger current.
    EXPECT_NE(viewer.Link().GetStatus().state, LinkState::kConnected);

    bool admitted = false;
    // The second argument asks for the address to be remembered as well as admitted.
    ASSERT_TRUE(viewer.Ui().Run([&] { admitted = viewer.Link().Admit(id, true); }));
    EXPECT_TRUE(admitted);
    EXPECT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);
    // Remembered() is what the owner was told, TrustedDevices() what the link itself now holds;
    // both must name the address exactly once.
    EXPECT_EQ(viewer.Remembered(), std::vector<std::string>{kStranger});
    EXPECT_EQ(viewer.Link().TrustedDevices(), std::vector<std::string>{kStranger});

    // The same device again: no question.
    stranger.Close();
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kListening; }));
    CRawPeer again;
    ASSERT_TRUE(again.ConnectFrom(kStranger, kStranger, viewer.Port()));
    // The link was seen listening just before, so this state can only come from the new
    // connection. It is reached without a frame being sent.
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kConnected; }));
    EXPECT_EQ(viewer.Strangers().size(), 1u);
}

// An answer without "Always accept this device" remembers nothing: the
// device is asked about again next time.
TEST_F(StrangerTest, AStrangerAdmittedOnceIsAskedAgain) {
    CViewerHarness viewer(Holding());
    ASSERT_TRUE(viewer.Listening());
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
    bool admitted = false;
    ASSERT_TRUE(
        viewer.Ui().Run([&] { admitted = viewer.Link().Admit(viewer.Strangers()[0].first); }));
    EXPECT_TRUE(admitted);
    // No frame was sent here: with no other agent current, admitting is enough to connect the
    // stranger.
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kConnected; }));
    EXPECT_TRUE(viewer.Remembered().empty());
    stranger.Close();
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kListening; }));
    CRawPeer again;
    ASSERT_TRUE(again.ConnectFrom(kStranger, kStranger, viewer.Port()));
    EXPECT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 2; }));
}

// One way of coming in unasked: the address the peer connects from, and whether the viewer is told
// beforehand to trust it. The name becomes part of the test's name, so it must be unique and made
// of letters and digits.
struct StraightInRow {
    const char* name;
    const char* source;
    bool trusted;
};

// Takes SetUp and the helpers from StrangerTest. WithParamInterface adds just the parameter;
// TestWithParam would bring in ::testing::Test a second time.
class StraightInTest : public StrangerTest, public ::testing::WithParamInterface<StraightInRow> {};

TEST_P(StraightInTest, IsCurrentAtOnce) {
    HarnessOptions options = Holding();
    // Has to happen before the viewer is built from these options, as it would be when a device
    // remembered earlier is loaded at start.
    if (GetParam().trusted) {
        options.trusted.push_back(GetParam().source);
    }
    CViewerHarness viewer(options);
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    ASSERT_TRUE(peer.ConnectFrom(GetParam().source, GetParam().source, viewer.Port()));
    // Reached before the peer sends anything, so being let in does not depend on a first frame.
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kConnected; }));
    EXPECT_TRUE(viewer.Strangers().empty());
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    ASSERT_TRUE(peer.SendMessage(Frame(screen, 2)));
    EXPECT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }));
}

INSTANTIATE_TEST_SUITE_P(Rows, StraightInTest,
                         ::testing::Values(StraightInRow{"Loopback", "127.0.0.1", false},
                                           StraightInRow{"RememberedDevice", kStranger, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
