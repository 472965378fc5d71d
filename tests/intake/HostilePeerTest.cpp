// Hostile peers against the real listener: every row is followed by a valid
// stream that must still be shown. The viewer never crashes, never makes an
// allocation beyond the transport's largest message, and its UI thread keeps
// answering.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "IntakeHarness.h"
#include "core/LittleEndian.h"
#include "session/ScreenFrameHeader.h"
#include "tests/support/AllocationProbe.h"

using test_support::LargestAllocation;
using test_support::ResetLargestAllocation;

namespace {

constexpr std::int32_t kS = 240 * 320 * 2;

std::vector<std::uint8_t> Prefix(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

std::vector<std::uint8_t> Zeros(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0);
}

// A message from a 240 x 320 device whose header or payload is off.
std::vector<std::uint8_t> Frame(std::int16_t width, std::int16_t height, std::int16_t bits) {
    const std::int64_t size = std::max<std::int64_t>(std::int64_t{width} * height * bits / 8, 64);
    return BuildMessage(
        width, height, bits, 1,
        Compress(Zeros(static_cast<std::size_t>(std::min<std::int64_t>(size, kS)))));
}

struct Context {
    CViewerHarness& viewer;
    CRawPeer& peer;
    CTestScreen& screen;  // the valid stream's screen, started
};

struct HostileRow {
    const char* name;
    std::function<void(Context&)> act;
    // The viewer (or its transport) ends the connection: the valid stream
    // comes on a new one.
    bool bCloses;
    // The drop trace expected, if any, and how often.
    const char* dropTrace;
    int nDrops;
};

std::ostream& operator<<(std::ostream& out, const HostileRow& row) {
    return out << row.name;
}

void SendAll(Context& c, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(c.peer.SendRaw(bytes.data(), bytes.size()));
}

void SendBody(Context& c, const std::vector<std::uint8_t>& body) {
    ASSERT_TRUE(c.peer.SendMessage(body));
}

const HostileRow kRows[] = {
    {"LengthPrefixZero", [](Context& c) { SendAll(c, Prefix(0)); }, true, nullptr, 0},
    {"LengthPrefixMax", [](Context& c) { SendAll(c, Prefix(0xFFFFFFFFu)); }, true, nullptr, 0},
    {"BodiesOf1To1109Bytes",
     [](Context& c) {
         for (std::size_t n = 1; n <= 1109; ++n) {
             std::vector<std::uint8_t> body(n, static_cast<std::uint8_t>(n));
             SendBody(c, body);
         }
     },
     false, "DisplayFrame dropped: short-body\n", 1109},
    {"DataSizePastBody",
     [](Context& c) {
         std::vector<std::uint8_t> body = BuildMessage(240, 320, 16, 1, Zeros(100));
         body[8] = 0x88;  // dwDataSize 5000
         body[9] = 0x13;
         SendBody(c, body);
     },
     false, "DisplayFrame dropped: payload-past-body\n", 1},
    {"BitCount8", [](Context& c) { SendBody(c, Frame(240, 320, 8)); }, false,
     "DisplayFrame dropped: unsupported-depth\n", 1},
    {"BitCount24", [](Context& c) { SendBody(c, Frame(240, 320, 24)); }, false,
     "DisplayFrame dropped: unsupported-depth\n", 1},
    {"BitCount32", [](Context& c) { SendBody(c, Frame(240, 320, 32)); }, false,
     "DisplayFrame dropped: unsupported-depth\n", 1},
    {"WidthZero", [](Context& c) { SendBody(c, Frame(0, 320, 16)); }, false,
     "DisplayFrame dropped: bad-dimensions\n", 1},
    {"HeightZero", [](Context& c) { SendBody(c, Frame(240, 0, 16)); }, false,
     "DisplayFrame dropped: bad-dimensions\n", 1},
    {"WidthNegative", [](Context& c) { SendBody(c, Frame(-240, 320, 16)); }, false,
     "DisplayFrame dropped: bad-dimensions\n", 1},
    {"HeightNegative", [](Context& c) { SendBody(c, Frame(240, -320, 16)); }, false,
     "DisplayFrame dropped: bad-dimensions\n", 1},
    {"Huge32767x32767", [](Context& c) { SendBody(c, Frame(32767, 32767, 16)); }, false,
     "DisplayFrame dropped: frame-too-large\n", 1},
    {"WiderThanAnImage", [](Context& c) { SendBody(c, Frame(32000, 2, 16)); }, false,
     "DisplayFrame dropped: frame-too-large\n", 1},
    {"CompressedPayloadCutShort",
     [](Context& c) {
         std::vector<std::uint8_t> first;
         ASSERT_TRUE(c.screen.Next(&first));
         // Half the payload, with dwDataSize telling the truth about it.
         const std::uint32_t half = LoadLE32(first.data() + kHeaderDataSize) / 2;
         std::vector<std::uint8_t> cut(first.begin(), first.begin() + 1110 + half);
         StoreLE32(cut.data() + kHeaderDataSize, half);
         SendBody(c, cut);
     },
     true, "DisplayFrame dropped: decompress-failed\n", 1},
    {"DecompressesToFewerThanS",
     [](Context& c) {
         std::vector<std::uint8_t> half(kS / 2, 0x55);
         SendBody(c, BuildMessage(240, 320, 16, 1, Compress(half)));
     },
     true, "DisplayFrame dropped: decompress-failed\n", 1},
    {"StoredPayloadTooShort",
     [](Context& c) { SendBody(c, BuildMessage(240, 320, 16, 0, Zeros(kS - 4))); }, true,
     "DisplayFrame dropped: stored-too-short\n", 1},
    {"StoredPayloadLongerThanK",
     [](Context& c) { SendBody(c, BuildMessage(240, 320, 16, 0, Zeros(157025))); }, false,
     "DisplayFrame dropped: stored-too-large\n", 1},
    {"TrailingJunk",
     [](Context& c) {
         // A valid first frame of the stream with junk behind its payload.
         std::vector<std::uint8_t> first;
         ASSERT_TRUE(c.screen.Next(&first));
         for (int i = 0; i < 300; ++i) {
             first.push_back(static_cast<std::uint8_t>(i * 7));
         }
         SendBody(c, first);
         ASSERT_TRUE(WaitUntil([&] { return ShowsScreen(c.viewer.DisplayImage(), c.screen, 0); }));
     },
     false, nullptr, 0},
    {"PeerClosesMidBody",
     [](Context& c) {
         SendAll(c, Prefix(20000));
         SendAll(c, Zeros(5000));
         c.peer.Close();
     },
     true, nullptr, 0},
    {"HttpRequest",
     [](Context& c) {
         const char request[] = "GET / HTTP/1.0\r\n\r\n";
         ASSERT_TRUE(c.peer.SendRaw(request, sizeof request - 1));
     },
     true, nullptr, 0},
    {"HundredConnectionsAtOnce",
     [](Context& c) {
         std::vector<std::unique_ptr<CRawPeer>> peers;
         for (int i = 0; i < 100; ++i) {
             peers.push_back(std::make_unique<CRawPeer>());
             ASSERT_TRUE(peers.back()->Connect(c.viewer.Port()));
             // Half of them start a message and never finish it.
             if (i % 2 == 0) {
                 const auto p = Prefix(1000);
                 ASSERT_TRUE(peers.back()->SendRaw(p.data(), 3));
             }
         }
         // The current connection and the few the link lets wait; the rest
         // are refused.
         ASSERT_TRUE(WaitUntil(
             [&] { return c.viewer.LiveConnections() == 1 + CLiveLink::kMaxPendingConnections; },
             std::chrono::milliseconds(20000)));
         // Every other one has been refused (the viewer closed it), so none is
         // left in the listener's queue to arrive after the flood and take the
         // places of the connections that wait.
         ASSERT_TRUE(WaitUntil(
             [&] {
                 const auto refused = std::count_if(peers.begin(), peers.end(), [](const auto& p) {
                     return p->ClosedByViewer(0);
                 });
                 return refused >= 100 - CLiveLink::kMaxPendingConnections;
             },
             std::chrono::milliseconds(20000)));
         // The UI thread still answers at once.
         ASSERT_TRUE(c.viewer.Ui().Run([] {}, std::chrono::milliseconds(2000)));
         c.peer.Close();
         peers.clear();
     },
     true, nullptr, 0},
};

class HostilePeerTest : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostilePeerTest, ValidStreamIsStillShownAfterwards) {
    const HostileRow& row = GetParam();
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    ResetLargestAllocation();

    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(viewer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return viewer.LiveConnections() == 1; }));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    screen.Paint(1);
    Context context{viewer, peer, screen};
    row.act(context);
    if (HasFatalFailure()) {
        return;
    }

    if (row.bCloses) {
        if (std::strcmp(row.name, "PeerClosesMidBody") != 0 &&
            std::strcmp(row.name, "HundredConnectionsAtOnce") != 0) {
            EXPECT_TRUE(peer.WaitClosedByViewer());
        }
        peer.Close();
        ASSERT_TRUE(viewer.Quiesce());
        EXPECT_EQ(viewer.Intake().GetFrameSize(), 0);
        ASSERT_TRUE(peer.Connect(viewer.Port()));
        ASSERT_TRUE(screen.StartCapture());  // the new session starts from zeros
    }
    if (row.dropTrace != nullptr) {
        EXPECT_TRUE(WaitUntil([&] { return viewer.Trace().Count(row.dropTrace) == row.nDrops; }))
            << viewer.Trace().Count(row.dropTrace);
    }
    if (std::strstr(row.name, "Decompress") != nullptr ||
        std::strstr(row.name, "CutShort") != nullptr ||
        std::strstr(row.name, "TooShort") != nullptr) {
        EXPECT_EQ(viewer.OutOfStepRequests(), 1);
    } else {
        EXPECT_EQ(viewer.OutOfStepRequests(), 0);
    }

    // The valid stream.
    for (std::uint32_t seed = 2; seed <= 3; ++seed) {
        screen.Paint(seed);
        std::vector<std::uint8_t> message;
        ASSERT_TRUE(screen.Next(&message));
        ASSERT_TRUE(peer.SendMessage(message));
        EXPECT_TRUE(WaitUntil([&] { return ShowsScreen(viewer.DisplayImage(), screen, 0); }))
            << ShowsScreen(viewer.DisplayImage(), screen, 0).message();
    }
    EXPECT_LE(LargestAllocation(), static_cast<std::size_t>(kMaxMessageSize));
    peer.Close();
    EXPECT_TRUE(viewer.Quiesce());
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePeerTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
