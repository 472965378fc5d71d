// Waiting for the same device: the current agent's connection ends without
// the viewer asking, the link keeps the picture and waits; the same device
// (its token, or its address and screen size) is shown again unasked, any
// other is handled as with no live session. The test's network namespace
// carries 10.9.0.1 and 10.9.0.2, the "other computers", on its loopback.
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "IntakeHarness.h"
#include "PeerFrame.h"
#include "session/WindowMessages.h"
#include "stream/link/LiveLink.h"

namespace {

using link_test::PeerFrame;

constexpr char kThisComputer[] = "127.0.0.1";
constexpr char kDevice[] = "10.9.0.1";
constexpr char kOtherDevice[] = "10.9.0.2";
constexpr char kLinkedName[] = "ssh root@device";
// The first agent's screen.
constexpr std::uint16_t kWidth = 16;
constexpr std::uint16_t kHeight = 4;

class WaitForDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "needs a network namespace of its own (root)";
        }
        if (std::system("ip link set lo up && ip addr add 10.9.0.1/8 dev lo") != 0) {
            GTEST_SKIP() << "cannot add 10.9.0.1 to the loopback interface (ip)";
        }
    }

    static HarnessOptions Waiting() {
        HarnessOptions options;
        options.strBindAddress.clear();
        options.bHoldStrangers = true;
        options.bWaitForDevice = true;
        return options;
    }

    static bool Connect(CRawPeer& peer, const char* from, int port) {
        return IsLoopbackAddress(from) ? peer.Connect(port) : peer.ConnectFrom(from, from, port);
    }

    // The first agent: connects from address (admitted when it is held),
    // shows a kWidth x kHeight screen presenting token (or none), then
    // ends by itself; the link then waits for it.
    static ::testing::AssertionResult ShowThenEnd(CViewerHarness& viewer, const char* address,
                                                  const LinkToken* token) {
        CRawPeer agent;
        if (!Connect(agent, address, viewer.Port()) ||
            !agent.SendMessage(PeerFrame(kWidth, kHeight, 0x1234, token))) {
            return ::testing::AssertionFailure() << "the first agent cannot connect";
        }
        if (!IsLoopbackAddress(address)) {
            if (!WaitUntil([&] { return viewer.Strangers().size() == 1; })) {
                return ::testing::AssertionFailure() << "the first agent was not held";
            }
            const std::uint32_t held = viewer.Strangers().front().first;
            bool admitted = false;
            viewer.Ui().Run([&] { admitted = viewer.Link().Admit(held); });
            if (!admitted) {
                return ::testing::AssertionFailure() << "the first agent cannot be admitted";
            }
        }
        if (!WaitUntil(
                [&] { return Shown(viewer) == kWidth && !viewer.Link().GetDevice().empty(); })) {
            return ::testing::AssertionFailure() << "the first agent is not shown";
        }
        agent.Close();
        if (!WaitUntil(
                [&] { return viewer.Link().GetStatus().state == LinkState::kWaitingForDevice; })) {
            return ::testing::AssertionFailure() << "the link does not wait for the device";
        }
        return ::testing::AssertionSuccess();
    }

    static std::int32_t Shown(CViewerHarness& viewer) {
        const ReceivedImageInfo info = viewer.Intake().GetReceivedImageInfo();
        return info.bValid ? info.nWidth : 0;
    }
};

enum class Outcome {
    kResumed,  // shown unasked, the device's name kept
    kShown,    // shown as a new device, as with no live session
    kHeld,     // asked about, the kept picture stays
};

struct ReturnRow {
    const char* name;
    const char* first;  // the first agent's address
    bool firstToken;    // it presents a token issued for kLinkedName
    const char* next;   // the agent that connects during the wait
    bool nextToken;     // it presents the first one's token again
    std::uint16_t nextWidth;
    Outcome outcome;
};

class WaitForDeviceReturn : public WaitForDeviceTest,
                            public ::testing::WithParamInterface<ReturnRow> {};

void PrintTo(const ReturnRow& row, std::ostream* out) {
    *out << row.name;
}

TEST_P(WaitForDeviceReturn, TheSameDeviceResumesUnaskedAnyOtherIsHandledAsEver) {
    const ReturnRow& row = GetParam();
    CViewerHarness viewer(Waiting());
    ASSERT_TRUE(viewer.Listening());
    LinkToken token;
    ASSERT_TRUE(viewer.Link().IssueLinkToken(&token, kLinkedName));
    ASSERT_TRUE(ShowThenEnd(viewer, row.first, row.firstToken ? &token : nullptr));
    const std::string waited = viewer.Link().GetDevice();
    EXPECT_EQ(waited,
              row.firstToken ? std::string(kLinkedName) : std::string(row.first) + " (16x4)");
    // The picture stays while the device is waited for; input goes nowhere.
    EXPECT_EQ(Shown(viewer), kWidth);
    EXPECT_EQ(viewer.Link().GetCurrentConnection(), 0u);
    EXPECT_EQ(viewer.Link().GetConnectionIndicator(), 1u);
    const std::size_t heldBefore = viewer.Strangers().size();

    CRawPeer next;
    ASSERT_TRUE(Connect(next, row.next, viewer.Port()));
    ASSERT_TRUE(next.SendMessage(
        PeerFrame(row.nextWidth, kHeight, 0x0421, row.nextToken ? &token : nullptr)));
    switch (row.outcome) {
        case Outcome::kResumed:
        case Outcome::kShown:
            ASSERT_TRUE(WaitUntil([&] {
                return viewer.Link().GetStatus().state == LinkState::kConnected &&
                       Shown(viewer) == row.nextWidth;
            }));
            EXPECT_EQ(viewer.Strangers().size(), heldBefore) << "a question was asked";
            if (row.outcome == Outcome::kResumed) {
                EXPECT_EQ(viewer.Link().GetDevice(), waited);
            } else {
                // Named just after its frame shows.
                const std::string named = std::string(row.next) + " (8x4)";
                EXPECT_TRUE(WaitUntil([&] { return viewer.Link().GetDevice() == named; }))
                    << viewer.Link().GetDevice();
            }
            break;
        case Outcome::kHeld:
            ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == heldBefore + 1; }));
            EXPECT_TRUE(viewer.Link().IsHeld(viewer.Strangers().back().first));
            EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kWaitingForDevice);
            EXPECT_EQ(Shown(viewer), kWidth) << "the kept picture went";
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WaitForDeviceReturn,
                         ::testing::Values(
                             // Our agent comes back through the link and presents its token again.
                             ReturnRow{"OurAgentPresentsItsTokenAgain", kThisComputer, true,
                                       kThisComputer, true, 16, Outcome::kResumed},
                             // Our agent started again (no token), same screen: the same device.
                             ReturnRow{"OurAgentStartedAgain", kThisComputer, true, kThisComputer,
                                       false, 16, Outcome::kResumed},
                             // The token names the device even on a screen of another size.
                             ReturnRow{"TheTokenOnAnotherScreen", kThisComputer, true,
                                       kThisComputer, true, 8, Outcome::kResumed},
                             // Another agent of this computer: shown, as with no live session.
                             ReturnRow{"AnotherAgentOfThisComputer", kThisComputer, false,
                                       kThisComputer, false, 8, Outcome::kShown},
                             // A device that connects by itself comes back from its address.
                             ReturnRow{"AnAdmittedDeviceComesBack", kDevice, false, kDevice, false,
                                       16, Outcome::kResumed},
                             // Its address, another screen: another device there, asked about.
                             ReturnRow{"ItsAddressAnotherScreen", kDevice, false, kDevice, false, 8,
                                       Outcome::kHeld},
                             // A stranger elsewhere is held at accept, as ever.
                             ReturnRow{"AStrangerElsewhere", kThisComputer, true, kOtherDevice,
                                       false, 16, Outcome::kHeld}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts the input events (52-byte bodies) that reach peer within wait.
int InputEventsReaching(CRawPeer& peer, std::chrono::milliseconds wait) {
    int count = 0;
    std::vector<std::uint8_t> body;
    while (peer.ReadMessage(&body, wait)) {
        count += body.size() == 52 ? 1 : 0;
        wait = std::chrono::milliseconds(50);
    }
    return count;
}

// While waiting no input event goes to anyone: not to an agent that has
// connected and not shown itself yet; once the device is back it gets input.
TEST_F(WaitForDeviceTest, NoInputIsSentWhileWaiting) {
    CViewerHarness viewer(Waiting());
    ASSERT_TRUE(viewer.Listening());
    ASSERT_TRUE(ShowThenEnd(viewer, kThisComputer, nullptr));
    CRawPeer pending;
    ASSERT_TRUE(pending.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 1; }));
    const auto click = [&] {
        viewer.Ui().Run([&] {
            viewer.Link().ForwardInput(WM_LBUTTONDOWN_MSG, 1, 0x00020002);
            viewer.Link().ForwardInput(WM_LBUTTONUP_MSG, 0, 0x00020002);
        });
    };
    click();
    EXPECT_EQ(InputEventsReaching(pending, std::chrono::milliseconds(300)), 0);

    ASSERT_TRUE(pending.SendMessage(PeerFrame(kWidth, kHeight, 0x0421)));
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kConnected; }));
    click();
    EXPECT_EQ(InputEventsReaching(pending, std::chrono::milliseconds(2000)), 2);
}

// The user's Disconnect during the wait ends it: the picture goes, the device
// is forgotten, and an agent that comes later is a new one.
TEST_F(WaitForDeviceTest, DisconnectEndsTheWait) {
    CViewerHarness viewer(Waiting());
    ASSERT_TRUE(viewer.Listening());
    ASSERT_TRUE(ShowThenEnd(viewer, kDevice, nullptr));
    viewer.Ui().Run([&] { viewer.Link().Disconnect(); });
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
    EXPECT_EQ(Shown(viewer), 0);
    EXPECT_TRUE(viewer.Link().GetDevice().empty());
    // The same device again: a stranger once more, asked about.
    CRawPeer again;
    ASSERT_TRUE(again.ConnectFrom(kDevice, kDevice, viewer.Port()));
    ASSERT_TRUE(again.SendMessage(PeerFrame(kWidth, kHeight, 0x0421)));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 2; }));
    EXPECT_TRUE(viewer.Link().IsHeld(viewer.Strangers().back().first));
}

// Without the option an agent's end disconnects at once, as ever.
TEST_F(WaitForDeviceTest, WithoutTheOptionTheEndDisconnects) {
    HarnessOptions options = Waiting();
    options.bWaitForDevice = false;
    CViewerHarness viewer(options);
    ASSERT_TRUE(viewer.Listening());
    CRawPeer agent;
    ASSERT_TRUE(agent.Connect(viewer.Port()));
    ASSERT_TRUE(agent.SendMessage(PeerFrame(kWidth, kHeight, 0x1234)));
    ASSERT_TRUE(WaitUntil([&] { return Shown(viewer) == kWidth; }));
    agent.Close();
    ASSERT_TRUE(WaitUntil([&] { return viewer.Disconnects() == 1 && Shown(viewer) == 0; }));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
}

}  // namespace
