// Input forwarding: the records BuildInputEvent fills, and the events a device
// end of the test's own receives from ForwardInput over a real connection.
#include <chrono>
#include <optional>

#include "IntakeHarness.h"
#include "session/InputEvent.h"

namespace {

struct BuildCase {
    const char* name;
    std::uint32_t m, w, l;
    InputEvent expected;
};

void PrintTo(const BuildCase& c, std::ostream* out) {
    *out << c.name;
}

InputEvent Pointer(std::uint32_t msg, std::uint32_t x, std::uint32_t y) {
    InputEvent e;
    e.dwSize = 52;
    e.wType = 1;
    e.uMsg = msg;
    e.dwX = x;
    e.dwY = y;
    return e;
}

InputEvent Key(std::uint32_t msg, std::uint8_t vk, std::uint8_t scan, std::uint32_t flags) {
    InputEvent e;
    e.dwSize = 52;
    e.wType = 2;
    e.uMsg = msg;
    e.bVirtualKey = vk;
    e.bScanCode = scan;
    e.dwKeyFlags = flags;
    return e;
}

InputEvent Extended(InputEvent event, std::uint32_t extended) {
    event.dwExtended = extended;
    return event;
}

std::vector<std::uint8_t> Bytes(const InputEvent& event) {
    std::vector<std::uint8_t> out(52);
    WriteInputEvent(event, out.data());
    return out;
}

class BuildInputEventTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildInputEventTest, FillsTheRecord) {
    const BuildCase& c = GetParam();
    InputEvent record = Key(0x0101, 1, 2, 3);  // stale content must go
    EXPECT_TRUE(BuildInputEvent(c.m, c.w, c.l, &record));
    EXPECT_EQ(Bytes(record), Bytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BuildInputEventTest,
    ::testing::Values(
        BuildCase{"LeftDown", 0x0201, 0, (200u << 16) | 100u, Pointer(0x0201, 100, 200)},
        BuildCase{"Move", 0x0200, 1, (0xFFFFu << 16) | 0xFFFFu, Pointer(0x0200, 0xFFFF, 0xFFFF)},
        BuildCase{"LeftUp", 0x0202, 0, 0, Pointer(0x0202, 0, 0)},
        BuildCase{"RightDown", 0x0204, 0x0002, 7, Pointer(0x0204, 7, 0)},
        BuildCase{"RightUp", 0x0205, 0, (9u << 16) | 8u, Pointer(0x0205, 8, 9)},
        BuildCase{"MiddleDown", 0x0207, 0x0010, (319u << 16) | 239u, Pointer(0x0207, 239, 319)},
        BuildCase{"MiddleUp", 0x0208, 0, 0, Pointer(0x0208, 0, 0)},
        BuildCase{"KeyDown", 0x0100, 0x26, 0x01480001, Key(0x0100, 0x26, 0x48, 0)},
        BuildCase{"KeyUp", 0x0101, 0x26, 0xC1480001, Key(0x0101, 0x26, 0x48, 2)},
        BuildCase{"KeyRepeat", 0x0100, 0x126, 0x41480001, Key(0x0100, 0x26, 0x48, 2)},
        // The wheel: the signed delta of wParam's high word, sign-extended.
        BuildCase{"WheelAway", 0x020A, (120u << 16) | 0x0008u, (20u << 16) | 10u,
                  Extended(Pointer(0x020A, 10, 20), 120)},
        BuildCase{"WheelToward", 0x020A, 0xFF880000u, 5u,
                  Extended(Pointer(0x020A, 5, 0), static_cast<std::uint32_t>(-120))},
        // A character with no virtual key: its code point rides above the packet key.
        BuildCase{"PacketDown", 0x0100, 0xE7u | (0xDCu << 8), 0x00000001,
                  Extended(Key(0x0100, 0xE7, 0, 0), 0xDC)},
        BuildCase{"PacketUp", 0x0101, 0xE7u | (0x20ACu << 8), 0xC0000001,
                  Extended(Key(0x0101, 0xE7, 0, 2), 0x20AC)},
        BuildCase{"Other", 0x0300, 5, 6, InputEvent{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildInputEventGolden, LeftPressAt100By200) {
    InputEvent record;
    BuildInputEvent(0x0201, 0, (200u << 16) | 100u, &record);
    std::vector<std::uint8_t> expected = {0x34, 0, 0, 0, 0x01, 0, 0,    0,    0, 0,
                                          0,    0, 0, 0, 0,    0, 0x01, 0x02, 0, 0,
                                          0x64, 0, 0, 0, 0xC8, 0, 0,    0};
    expected.resize(52, 0);
    EXPECT_EQ(Bytes(record), expected);
}

class ForwardInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(viewer.Listening());
        ASSERT_TRUE(peer.Connect(viewer.Port()));
        ASSERT_TRUE(WaitUntil([&] { return viewer.Link().Input().GetConnection() != 0; }));
    }

    // A 240 x 320 picture shown at the user rotation.
    void ShowPicture(std::int32_t rotation) {
        viewer.Rotate(rotation);
        CTestScreen screen(240, 320);
        ASSERT_TRUE(screen.StartCapture());
        screen.Paint(1);
        std::vector<std::uint8_t> message;
        ASSERT_TRUE(screen.Next(&message));
        ASSERT_TRUE(peer.SendMessage(message));
        ASSERT_TRUE(
            WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, rotation); }));
    }

    // ForwardInput on the UI thread; returns how long it blocked.
    std::chrono::milliseconds Forward(std::uint32_t m, std::uint32_t w, std::uint32_t l) {
        std::chrono::milliseconds took{0};
        EXPECT_TRUE(viewer.Ui().Run(
            [&] {
                const auto start = std::chrono::steady_clock::now();
                EXPECT_TRUE(viewer.Link().Input().ForwardInput(m, w, l));
                took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            },
            std::chrono::milliseconds(10000)));
        return took;
    }

    void ExpectReceived(const InputEvent& expected) {
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(peer.ReadMessage(&body));
        EXPECT_EQ(body, Bytes(expected));
    }

    CViewerHarness viewer;
    CRawPeer peer;
};

TEST_F(ForwardInputTest, ClickAtRotation0ReachesTheDevice) {
    ShowPicture(0);
    const auto took = Forward(0x0201, 0, (200u << 16) | 100u);
    ExpectReceived(Pointer(0x0201, 100, 200));
    // It returned because RCE_SENT cleared the flag, not by the 5000 ms limit.
    EXPECT_LT(took.count(), 4000);
    EXPECT_FALSE(viewer.Link().Input().IsSendWaiting());
    EXPECT_EQ(viewer.Trace().CountPrefix("trans:"), 0);
}

TEST_F(ForwardInputTest, Rotation90TurnsThePointBack) {
    ShowPicture(90);
    Forward(0x0201, 0, (20u << 16) | 10u);
    ExpectReceived(Pointer(0x0201, 20, 310));
    EXPECT_EQ(viewer.Trace().Count("trans: rot:90 : 10 20 - 20 310\n"), 1);
}

TEST_F(ForwardInputTest, Rotation180MapsTheCornerOneBeyondTheOppositeEdge) {
    ShowPicture(180);
    Forward(0x0201, 0, 0);
    ExpectReceived(Pointer(0x0201, 240, 320));
    EXPECT_EQ(viewer.Trace().Count("trans: rot:180 : 0 0 - 240 320\n"), 1);
}

TEST_F(ForwardInputTest, Rotation270TurnsThePointBack) {
    ShowPicture(270);
    Forward(0x0202, 0, (20u << 16) | 10u);
    ExpectReceived(Pointer(0x0202, 240 - 20, 10));
}

TEST_F(ForwardInputTest, DoubleClickArrivesAsTwoDownsAndOneUp) {
    ShowPicture(0);
    const std::uint32_t l = (33u << 16) | 44u;
    Forward(0x0201, 0, l);
    Forward(0x0201, 0, l);
    Forward(0x0202, 0, l);
    ExpectReceived(Pointer(0x0201, 44, 33));
    ExpectReceived(Pointer(0x0201, 44, 33));
    ExpectReceived(Pointer(0x0202, 44, 33));
}

// An agent written from the session's byte tables alone, as they
// describe it: accepts a 52-byte body with dwSize 52 (bytes 0-3), dispatches
// on wType (bytes 4-5), and for a pointer event acts only on uMsg (bytes
// 16-19) 0x0200, 0x0201, 0x0202 at dwX, dwY (bytes 20-23, 24-27), normalised
// to 0..65535 across a 240 x 320 screen. What it synthesizes, or none.
struct TableAgentPointer {
    std::uint32_t flags, nx, ny;
    bool operator==(const TableAgentPointer&) const = default;
};

std::optional<TableAgentPointer> TableAgentInjects(const std::vector<std::uint8_t>& b) {
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
               std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
    };
    if (b.size() != 52 || le32(0) != 52) {
        return std::nullopt;
    }
    const auto type = static_cast<std::int16_t>(b[4] | b[5] << 8);
    if (type != 1) {
        return std::nullopt;
    }
    std::uint32_t flags = 0;
    switch (le32(16)) {
        case 0x0200:
            flags = 0x8001;
            break;
        case 0x0201:
            flags = 0x8002;
            break;
        case 0x0202:
            flags = 0x8004;
            break;
        default:
            return std::nullopt;
    }
    return TableAgentPointer{flags, (le32(20) * 65536u) / 240u, (le32(24) * 65536u) / 320u};
}

TEST_F(ForwardInputTest, ASpecExactAgentIgnoresTheRightAndMiddleButtonsAndStillGetsTheLeft) {
    ShowPicture(90);
    const std::uint32_t l = (20u << 16) | 10u;  // display (10, 20): device (20, 310)
    for (const std::uint32_t m : {0x0204u, 0x0205u, 0x0207u, 0x0208u, 0x0201u, 0x0202u}) {
        Forward(m, 0, l);
    }
    std::vector<std::optional<TableAgentPointer>> acted;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(peer.ReadMessage(&body));
        // A pointer event of the table: wType 1, the point at 20-27, and
        // every byte from 28 on 0.
        EXPECT_EQ(body[4], 1);
        EXPECT_EQ(body[20], 20);
        EXPECT_EQ(body[24], 310 & 0xFF);
        EXPECT_EQ(std::vector<std::uint8_t>(body.begin() + 28, body.end()),
                  std::vector<std::uint8_t>(24, 0));
        acted.push_back(TableAgentInjects(body));
    }
    const std::uint32_t nx = (20u * 65536u) / 240u;
    const std::uint32_t ny = (310u * 65536u) / 320u;
    const std::vector<std::optional<TableAgentPointer>> expected = {
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        TableAgentPointer{0x8002, nx, ny},
        TableAgentPointer{0x8004, nx, ny}};
    EXPECT_EQ(acted, expected);
}

TEST_F(ForwardInputTest, KeyPressRepeatAndReleaseReachTheDevice) {
    Forward(0x0100, 0x26, 0x01480001);
    Forward(0x0100, 0x26, 0x41480001);
    Forward(0x0101, 0x26, 0xC1480001);
    ExpectReceived(Key(0x0100, 0x26, 0x48, 0));
    ExpectReceived(Key(0x0100, 0x26, 0x48, 2));
    ExpectReceived(Key(0x0101, 0x26, 0x48, 2));
}

// The key fields of an input event as an agent that knows only the record's
// byte table reads them: wType at 4, bVirtualKey at 6, dwKeyFlags at 8, uMsg
// at 16 (16- and 32-bit fields least significant byte first).
struct KeyAsRead {
    std::uint16_t wType;
    std::uint8_t bVirtualKey;
    std::uint32_t dwKeyFlags;
    std::uint32_t uMsg;
    bool operator==(const KeyAsRead&) const = default;
};

KeyAsRead ReadKeyFields(const std::vector<std::uint8_t>& b) {
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                          static_cast<std::uint32_t>(b[at + 3]) << 24);
    };
    return {static_cast<std::uint16_t>(b[4] | b[5] << 8), b[6], u32(8), u32(16)};
}

// A character with no virtual key (U+00DC): its press goes out as the packet
// key's press and at once its release, whenever (or whether) the view
// forwards the key's own release, which sends nothing more.
TEST_F(ForwardInputTest, ACharactersPressIsFollowedByItsRelease) {
    Forward(0x0100, 0xE7u | (0xDCu << 8), 0x00000001);
    Forward(0x0100, 0x41, 0x001E0001);
    Forward(0x0101, 0xE7u | (0xDCu << 8), 0xC0000001);
    Forward(0x0101, 0x41, 0xC01E0001);

    // size 52 | wType 2, VK 0xE7, scan 0 | flags | extra 0 | uMsg | x, y 0 |
    // code point U+00DC | reserved
    std::vector<std::uint8_t> down = {0x34, 0, 0, 0, 0x02, 0, 0xE7, 0, 0, 0, 0, 0, 0,    0, 0, 0,
                                      0,    1, 0, 0, 0,    0, 0,    0, 0, 0, 0, 0, 0xDC, 0, 0, 0};
    down.resize(52, 0);
    std::vector<std::uint8_t> up = down;
    up[8] = 0x02;   // dwKeyFlags 2: release
    up[16] = 0x01;  // uMsg 0x0101
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    std::vector<std::uint8_t> third;
    std::vector<std::uint8_t> fourth;
    ASSERT_TRUE(peer.ReadMessage(&first));
    ASSERT_TRUE(peer.ReadMessage(&second));
    ASSERT_TRUE(peer.ReadMessage(&third));
    ASSERT_TRUE(peer.ReadMessage(&fourth));
    EXPECT_EQ(first, down);
    EXPECT_EQ(second, up);
    EXPECT_EQ(third, Bytes(Key(0x0100, 0x41, 0x1E, 0)));
    EXPECT_EQ(fourth, Bytes(Key(0x0101, 0x41, 0x1E, 2)));
    // Down, then up, of the same key.
    EXPECT_EQ(ReadKeyFields(first), (KeyAsRead{2, 0xE7, 0, 0x0100}));
    EXPECT_EQ(ReadKeyFields(second), (KeyAsRead{2, 0xE7, 2, 0x0101}));
}

TEST_F(ForwardInputTest, NoConnectionReturnsAtOnceAndSendsNothing) {
    viewer.Link().Input().SetConnection(0);
    const auto took = Forward(0x0201, 0, (200u << 16) | 100u);
    EXPECT_LT(took.count(), 1000);
    EXPECT_FALSE(viewer.Link().Input().IsSendWaiting());
    std::vector<std::uint8_t> body;
    EXPECT_FALSE(peer.ReadMessage(&body, std::chrono::milliseconds(200)));
}

TEST_F(ForwardInputTest, SentWithNothingOutstandingLeavesTheFlagClear) {
    viewer.Link().Input().OnSent(viewer.Link().Input().GetConnection(), nullptr);
    EXPECT_FALSE(viewer.Link().Input().IsSendWaiting());
    Forward(0x0100, 0x41, 0x001E0001);
    ExpectReceived(Key(0x0100, 0x41, 0x1E, 0));
    EXPECT_FALSE(viewer.Link().Input().IsSendWaiting());
}

// A send that never completes while the connection's service thread is stuck:
// the wait ends by the limit, the flag stays set until the send drains, and
// meanwhile further events are dropped at once instead of waiting again.
TEST(ForwardInputLimit, AStalledSendWaitsOnceThenInputIsHeldBackUntilItDrains) {
    CViewerHarness viewer(300);
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Link().Input().GetConnection() != 0; }));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    screen.Paint(1);
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(screen.Next(&message));
    viewer.HoldServiceThreads(true);
    ASSERT_TRUE(peer.SendMessage(message));
    ASSERT_TRUE(WaitUntil([&] { return viewer.PictureNotifications() == 1; }));

    std::vector<std::chrono::milliseconds> took;
    ASSERT_TRUE(viewer.Ui().Run(
        [&] {
            for (int i = 0; i < 20; ++i) {
                const auto start = std::chrono::steady_clock::now();
                viewer.Link().ForwardInput(0x0100, 0x41, 0x001E0001);
                took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start));
            }
        },
        std::chrono::milliseconds(10000)));
    ASSERT_EQ(took.size(), 20u);
    EXPECT_GE(took[0].count(), 300);
    for (std::size_t i = 1; i < took.size(); ++i) {
        EXPECT_LT(took[i].count(), 100) << i;
    }
    EXPECT_TRUE(viewer.Link().Input().IsSendWaiting());
    EXPECT_EQ(viewer.Link().Input().GetFlow(), InputFlow::kHeldBack);
    EXPECT_EQ(viewer.Link().Input().GetDroppedCount(), 19u);

    viewer.HoldServiceThreads(false);
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Link().Input().IsSendWaiting(); }));
    EXPECT_EQ(viewer.Link().Input().GetFlow(), InputFlow::kFlowing);
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_EQ(body, Bytes(Key(0x0100, 0x41, 0x1E, 0)));
    // Flowing again: the next event is sent and waited for as usual.
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0101, 0x41, 0xC01E0001); }));
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_EQ(body, Bytes(Key(0x0101, 0x41, 0x1E, 2)));
    EXPECT_FALSE(viewer.Link().Input().IsSendWaiting());
}

// A character's press that outlives the wait: its release cannot follow at
// once; it goes out first once the press has drained, ahead of the next event.
TEST(ForwardInputLimit, AStalledCharacterPressSendsItsReleaseWithTheNextEvent) {
    CViewerHarness viewer(300);
    ASSERT_TRUE(viewer.Listening());
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Link().Input().GetConnection() != 0; }));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    screen.Paint(1);
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(screen.Next(&message));
    viewer.HoldServiceThreads(true);
    ASSERT_TRUE(peer.SendMessage(message));
    ASSERT_TRUE(WaitUntil([&] { return viewer.PictureNotifications() == 1; }));

    const std::uint32_t w = 0xE7u | (0x20ACu << 8);
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0100, w, 0x00000001); },
                                std::chrono::milliseconds(10000)));
    EXPECT_EQ(viewer.Link().Input().GetFlow(), InputFlow::kHeldBack);
    viewer.HoldServiceThreads(false);
    ASSERT_TRUE(WaitUntil([&] { return !viewer.Link().Input().IsSendWaiting(); }));
    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().ForwardInput(0x0100, 0x41, 0x001E0001); }));

    std::vector<std::uint8_t> body;
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_EQ(body, Bytes(Extended(Key(0x0100, 0xE7, 0, 0), 0x20AC)));
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_EQ(body, Bytes(Extended(Key(0x0101, 0xE7, 0, 2), 0x20AC)));
    ASSERT_TRUE(peer.ReadMessage(&body));
    EXPECT_EQ(body, Bytes(Key(0x0100, 0x41, 0x1E, 0)));
}

}  // namespace
