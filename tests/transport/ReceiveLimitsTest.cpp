// What peers may hold while a body is on its way: the budget across
// connections, the stall limit, and TCP keep-alive on every socket.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TransportTestSupport.h"
#include "transport/Socket.h"

namespace transport_test {
namespace {

// The process's resident memory (VmRSS) or its peak (VmHWM), in bytes.
std::size_t ProcStatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(std::string(field).size())) * 1024;
        }
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class ReceiveLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RCStartup(), RC_OK);
        m_port = OpenPortOnFreePort(&m_pPort, &m_log);
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override {
        RCSetReceiveLimits(kDefaultReceiveBudget, kDefaultBodyStallMs);
        if (m_pPort != nullptr) {
            RCClosePort(m_pPort);
        }
        for (std::uint32_t id : Connections()) {
            RCCloseConnection(id);
        }
        CleanupWithin();
    }

    std::vector<std::uint32_t> Connections() const {
        std::vector<std::uint32_t> ids;
        for (const Event& e : m_log.Events()) {
            if (e.dwCode == RCE_CONNECTED) {
                ids.push_back(e.dwId);
            }
        }
        return ids;
    }
    // Waits until a body of length bytes has been received.
    bool ReceivedLength(std::int32_t length) {
        return m_log.WaitFor([length](const std::vector<Event>& events) {
            return std::any_of(events.begin(), events.end(), [length](const Event& e) {
                return e.dwCode == RCE_RECEIVED && e.nLength == length;
            });
        });
    }
    std::size_t Closed() const {
        std::size_t count = 0;
        for (const Event& e : m_log.Events()) {
            count += e.dwCode == RCE_CLOSED ? 1 : 0;
        }
        return count;
    }

    EventLog m_log;
    CRCPort* m_pPort = nullptr;
    int m_port = 0;
};

TEST_F(ReceiveLimitsTest, ABodyThatStopsArrivingEndsItsConnectionAndOneThatMovesDoesNot) {
    RCSetReceiveLimits(0, 300);
    RawSocket stalled;
    RawSocket slow;
    ASSERT_TRUE(stalled.Connect(m_port));
    ASSERT_TRUE(slow.Connect(m_port));
    ASSERT_TRUE(m_log.WaitForCount(0, RCE_CONNECTED, 2));
    ASSERT_TRUE(stalled.WriteAll(Prefix(1000)));
    ASSERT_TRUE(stalled.WriteAll(Pattern(10, 1)));
    ASSERT_TRUE(slow.WriteAll(Prefix(20)));
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(slow.WriteAll(Pattern(1, static_cast<std::uint8_t>(i))));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(stalled.WaitPeerClosed());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(Closed(), 1u);
    // The slow one is still there and its message arrives whole.
    ASSERT_TRUE(slow.WriteAll(Pattern(10, 7)));
    EXPECT_TRUE(ReceivedLength(20));
}

// Sixteen peers each announce a 64 MiB body and send 24 MiB of it: without a
// bound across connections that is 384 MiB held; with it, only the bodies
// that fit the budget are kept and the others' connections end.
TEST_F(ReceiveLimitsTest, SixteenPartialBodiesStayWithinTheBudgetAndTheProcessUnder200MB) {
    const std::size_t before = ProcStatusBytes("VmRSS:");
    constexpr int kPeers = 16;
    constexpr std::size_t kChunk = 1024 * 1024;
    constexpr int kChunks = 24;
    const Bytes chunk = Pattern(kChunk, 3);
    std::vector<std::unique_ptr<RawSocket>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawSocket>());
        ASSERT_TRUE(peers.back()->Connect(m_port));
    }
    ASSERT_TRUE(m_log.WaitForCount(0, RCE_CONNECTED, kPeers));
    int kept = 0;
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->WriteAll(Prefix(kMaxMessageSize)));
        bool whole = true;
        for (int c = 0; c < kChunks && whole; ++c) {
            whole = peer->WriteAll(chunk);
        }
        kept += whole && !peer->WaitPeerClosed(std::chrono::milliseconds(50)) ? 1 : 0;
    }
    ASSERT_TRUE(Eventually([&] { return Closed() >= kPeers - 1u; }));
    EXPECT_LE(kept, 1);
    const std::size_t peak = ProcStatusBytes("VmHWM:");
    RecordProperty("peak_vmhwm_bytes", std::to_string(peak));
    std::printf("peak VmHWM %zu KiB (at start %zu KiB)\n", peak / 1024, before / 1024);
    if (!kSanitized) {
        EXPECT_LT(peak, 200u * 1024 * 1024) << "peak " << peak;
    }
    EXPECT_LT(peak - before, 150u * 1024 * 1024) << "grew from " << before << " to " << peak;

    // What the ended connections held is free again: a new peer's message
    // is received.
    peers.clear();
    RawSocket next;
    ASSERT_TRUE(next.Connect(m_port));
    ASSERT_TRUE(next.WriteAll(Frame(Pattern(3000, 9))));
    EXPECT_TRUE(ReceivedLength(3000));
}

TEST(KeepAlive, ASocketProbesAfterTenSecondsEveryFiveAndGivesUpAfterThree) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EnableKeepAlive(fd);
    const struct {
        int level;
        int name;
        int expected;
    } rows[] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                {IPPROTO_TCP, TCP_KEEPIDLE, 10},
                {IPPROTO_TCP, TCP_KEEPINTVL, 5},
                {IPPROTO_TCP, TCP_KEEPCNT, 3}};
    for (const auto& row : rows) {
        int value = -1;
        socklen_t size = sizeof value;
        ASSERT_EQ(getsockopt(fd, row.level, row.name, &value, &size), 0);
        EXPECT_EQ(value, row.expected) << row.name;
    }
    close(fd);
}

}  // namespace
}  // namespace transport_test
