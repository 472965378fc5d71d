// The connecting side: RCConnect and the dotted-address test.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TransportTestSupport.h"
#include "transport/Connection.h"
#include "transport/SocketError.h"
#include "transport/Transport.h"

namespace transport_test {
namespace {

using namespace std::chrono_literals;

// Only four groups of decimal digits, each at most 255 and parted by single full stops, count as
// dotted. Leading zeros do not matter, however many there are, while a blank, a sign or a letter
// makes the text a name.
TEST(DottedAddress, DecidesBetweenConversionAndNameLookup) {
    struct Case {
        const char* szText;
        bool bDotted;
    };
    const Case cases[] = {
        {"192.168.0.5", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"010.001.000.255", true},  // leading zeros, read as decimal
        {"0000000001.2.3.4", true},
        {"192.168.0", false},  // two full stops
        {"1.2.3.4.5", false},
        {"1.2.3.256", false},
        {"999.1.1.1", false},
        {"localhost", false},
        {"a.b.c.d", false},
        {"1.2.3.4a", false},
        {" 1.2.3.4", false},
        {"1.2.3.-4", false},
        {".1.2.3", false},
        {"1.2.3.", false},
        {"1..2.3", false},
        {"...", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RCIsDottedAddress(c.szText), c.bDotted) << (c.szText ? c.szText : "null");
    }
}

// Starts the library before each test and cleans up after it. The log is a member, so it still
// exists while TearDown runs and late callbacks can write into it.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), RC_OK); }
    void TearDown() override { CleanupWithin(); }

    EventLog m_log;
};

TEST_F(ClientTest, RefusesBadArgumentsWithoutAConnection) {
    struct Case {
        const char* szHost;
        int nPort;
    };
    // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. The long name has 16
    // characters, one more than a 16-byte host field can hold with its terminating null.
    const Case cases[] = {
        {"127.0.0.1", 0}, {"127.0.0.1", 65536}, {"127.0.0.1", -1},
        {nullptr, 15532}, {"", 15532},          {"a-very-long-name", 15532},  // 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPort);
        // Starts at a value other than 0, so that the 0 checked below proves the failing call
        // wrote it.
        std::uint32_t id = 77;
        EXPECT_EQ(RCConnect(&id, c.szHost, c.nPort, &EventLog::Callback, &m_log, 2000),
                  RC_ERR_BAD_ARGUMENT);
        EXPECT_EQ(id, 0u);
    }
    EXPECT_EQ(RCConnect(nullptr, "127.0.0.1", 15532, &EventLog::Callback, &m_log, 2000),
              RC_ERR_BAD_ARGUMENT);
    // The absence of an event cannot be waited for, so a stray one gets a short time to show up.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(m_log.Events().empty());
}

TEST_F(ClientTest, RefusedConnectionGivesTheSocketLayersCodeAndNoEvents) {
    const int number = FreeTcpPort();  // nobody listens there
    std::uint32_t id = 77;
    // Errors of the socket layer come back as errno plus a base, which lets a caller tell them
    // from the library's own codes.
    EXPECT_EQ(RCConnect(&id, "127.0.0.1", number, &EventLog::Callback, &m_log, 2000),
              kSocketErrorBase + ECONNREFUSED);
    EXPECT_EQ(id, 0u);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_log.Events().empty());
    const std::uint8_t byte = 1;
    // The failed attempt left id at 0, which names no connection, so a send on it is refused.
    EXPECT_EQ(RCSend(id, &byte, 1), RC_ERR_NO_SUCH_CONNECTION);
}

TEST_F(ClientTest, NameThatDoesNotResolveIsABadAddress) {
    std::uint32_t id = 77;
    // Not a valid host name, so the resolver refuses it without asking a server.
    EXPECT_EQ(RCConnect(&id, "bad host", 15532, &EventLog::Callback, &m_log, 2000),
              RC_ERR_BAD_ADDRESS);
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(m_log.Events().empty());
}

TEST_F(ClientTest, ConnectedComesBeforeAnyReceived) {
    RawSocket listener;
    const int number = listener.Listen();
    ASSERT_NE(number, 0);
    std::uint32_t id = 0;
    ASSERT_EQ(RCConnect(&id, "127.0.0.1", number, &EventLog::Callback, &m_log, 2000), RC_OK);
    // The kernel completes the handshake from the listen backlog, so RCConnect can return before
    // this thread calls Accept.
    RawSocket peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    const Bytes body = Pattern(8, 1);
    ASSERT_TRUE(peer.WriteAll(Frame(body)));  // possibly before the service thread runs
    ASSERT_TRUE(m_log.WaitForCount(id, RCE_RECEIVED, 1));
    const std::vector<Event> events = m_log.EventsOf(id);
    // The wait above ends at the first RCE_RECEIVED; exactly two events by then means that nothing
    // else was reported and the order can be checked by index.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dwCode, RCE_CONNECTED);
    EXPECT_EQ(events[1].dwCode, RCE_RECEIVED);
    EXPECT_EQ(events[1].body, body);
    EXPECT_EQ(RCCloseConnection(id), RC_OK);
}

TEST_F(ClientTest, HostFieldHoldsTheAddressUsed) {
    RawSocket listener;
    const int number = listener.Listen();
    ASSERT_NE(number, 0);
    struct Case {
        const char* szHost;
        const char* szStored;
    };
    const Case cases[] = {
        {"localhost", "127.0.0.1"},              // looked up: replaced by the dotted address
        {"127.000.000.001", "127.000.000.001"},  // dotted: converted directly, kept as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szHost);
        std::uint32_t id = 0;
        ASSERT_EQ(RCConnect(&id, c.szHost, number, &EventLog::Callback, &m_log, 2000), RC_OK);
        RawSocket peer = listener.Accept();
        ASSERT_TRUE(peer.Valid());
        char host[16] = {};
        int port = 0;
        ASSERT_EQ(RCGetPeer(id, &host, &port), RC_OK);
        EXPECT_STREQ(host, c.szStored);
        EXPECT_EQ(port, number);
        EXPECT_EQ(RCCloseConnection(id), RC_OK);
    }
}

TEST_F(ClientTest, AcceptedConnectionHasNoPeerHost) {
    CRCPort* port = nullptr;
    const int number = OpenPortOnFreePort(&port, &m_log);
    ASSERT_NE(number, 0);
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(number));
    const std::uint32_t id = m_log.WaitForConnected();
    ASSERT_NE(id, 0u);
    // Both outputs start with values that differ from the expected ones, so a call that left them
    // untouched would fail the checks.
    char host[16] = {'x'};
    int peerPort = -1;
    ASSERT_EQ(RCGetPeer(id, &host, &peerPort), RC_OK);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(peerPort, 0);
    EXPECT_EQ(RCCloseConnection(id), RC_OK);
    // Closing ends the life of the id, so the same query that just succeeded now finds no
    // connection.
    EXPECT_EQ(RCGetPeer(id, &host, &peerPort), RC_ERR_NO_SUCH_CONNECTION);
    EXPECT_EQ(RCClosePort(port), RC_OK);
}

TEST_F(ClientTest, LibraryTalksToItself) {
    EventLog serverLog;
    CRCPort* port = nullptr;
    const int number = OpenPortOnFreePort(&port, &serverLog);
    ASSERT_NE(number, 0);
    std::uint32_t client = 0;
    ASSERT_EQ(RCConnect(&client, "127.0.0.1", number, &EventLog::Callback, &m_log, 2000), RC_OK);
    const std::uint32_t server = serverLog.WaitForConnected();
    ASSERT_NE(server, 0u);

    // 3145745 bytes, far more than one socket read usually returns, so the body has to be put
    // together from many pieces; it stays below the 64 MiB limit.
    const Bytes up = Pattern(3u * 1024u * 1024u + 17u, 1);
    const Bytes down = Pattern(1234, 2);
    // Both sends are issued before either side waits, so the two directions can be under way
    // together.
    ASSERT_EQ(RCSend(client, up.data(), static_cast<std::int32_t>(up.size())), RC_OK);
    ASSERT_EQ(RCSend(server, down.data(), static_cast<std::int32_t>(down.size())), RC_OK);
    ASSERT_TRUE(serverLog.WaitForCount(server, RCE_RECEIVED, 1));
    ASSERT_TRUE(m_log.WaitForCount(client, RCE_RECEIVED, 1));
    EXPECT_EQ(serverLog.Received(server).front(), up);
    EXPECT_EQ(m_log.Received(client).front(), down);
    EXPECT_TRUE(m_log.WaitForCount(client, RCE_SENT, 1));
    EXPECT_TRUE(serverLog.WaitForCount(server, RCE_SENT, 1));

    EXPECT_EQ(RCCloseConnection(client), RC_OK);
    EXPECT_TRUE(serverLog.WaitForCount(server, RCE_CLOSED, 1)) << "the peer's end is noticed";
    // RCE_CLOSED is logged from inside the callback; serverLog must outlive
    // the service thread, which RCCloseConnection waits for.
    EXPECT_EQ(RCCloseConnection(server), RC_OK);
    EXPECT_EQ(RCClosePort(port), RC_OK);
}

// A peer that does not answer: the attempt ends at its time-out, not at the
// platform's own (minutes), and leaves nothing behind.
TEST_F(ClientTest, UnansweredAttemptEndsAtItsTimeOut) {
    HangingListener peer;
    ASSERT_TRUE(peer.Valid()) << "no listener that leaves requests unanswered";
    constexpr std::uint32_t kTimeoutMs = 300;
    std::uint32_t id = 77;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(RCConnect(&id, "127.0.0.1", peer.Port(), &EventLog::Callback, &m_log, kTimeoutMs),
              RC_ERR_CONNECT_TIMEOUT);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(id, 0u);
    // The lower bound of 290 ms leaves 10 ms for timer rounding and shows that the attempt really
    // waited instead of failing at once.
    EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeoutMs - 10));
    EXPECT_LT(elapsed, kWait) << "bounded by the time-out, not by the platform";
    EXPECT_TRUE(m_log.Events().empty());
}

// The give-up callback ends a waiting attempt long before its time-out.
TEST_F(ClientTest, GiveUpEndsAWaitingAttempt) {
    HangingListener peer;
    ASSERT_TRUE(peer.Valid()) << "no listener that leaves requests unanswered";
    // Written by the helper thread while RCConnect reads it through the callback, hence atomic.
    std::atomic<bool> giveUp{false};
    RCConnectOptions options;
    // A lambda without captures converts to a plain function pointer, so the flag has to travel
    // through pGiveUpUser.
    options.pfnGiveUp = [](void* user) { return static_cast<std::atomic<bool>*>(user)->load(); };
    options.pGiveUpUser = &giveUp;
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        giveUp = true;
    });
    std::uint32_t id = 77;
    const Clock::time_point start = Clock::now();
    // The time-out is ten minutes, so a return within kWait can only be due to the callback.
    const int result =
        RCConnect(&id, "127.0.0.1", peer.Port(), &EventLog::Callback, &m_log, 600000, &options);
    const auto elapsed = Clock::now() - start;
    // Joined before the checks: the thread uses giveUp on this stack, and destroying a joinable
    // std::thread would end the program.
    later.join();
    // Giving up yields the same code as a real time-out, so only the elapsed time tells the two
    // apart.
    EXPECT_EQ(result, RC_ERR_CONNECT_TIMEOUT);
    EXPECT_EQ(id, 0u);
    EXPECT_GE(elapsed, 100ms);
    EXPECT_LT(elapsed, kWait);
    EXPECT_TRUE(m_log.Events().empty());
}

// A connection's receive limit: a body up to it arrives, a longer length
// prefix ends the connection before any body byte is read; without options
// the limit stays the library's 64 MiB.
TEST_F(ClientTest, ReceiveLimitEndsTheConnectionOnALongerPrefix) {
    struct Case {
        const char* szName;
        std::uint32_t dwLimit;  // 0: no options
        std::uint32_t dwLength;
        bool bDelivered;
    };
    // 4096 passes and 4097 does not, so the limit is inclusive. The last case takes 65536 bytes
    // without options, which shows that the smaller limit belongs to a connection and not to the
    // library.
    const Case cases[] = {
        {"at the limit", 4096, 4096, true},
        {"one above", 4096, 4097, false},
        {"the largest prefix", 4096, kMaxMessageSize, false},
        {"default limit", 0, 65536, true},
    };
    RawSocket listener;
    const int number = listener.Listen();
    ASSERT_NE(number, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A log for each case keeps the events of earlier connections out of its counts.
        EventLog log;
        RCConnectOptions options;
        options.dwMaxReceive = c.dwLimit;
        std::uint32_t id = 0;
        // The default limit is chosen by passing no options at all; options with a limit of 0 are
        // refused as a bad argument.
        ASSERT_EQ(RCConnect(&id, "127.0.0.1", number, &EventLog::Callback, &log, 2000,
                            c.dwLimit != 0 ? &options : nullptr),
                  RC_OK);
        RawSocket peer = listener.Accept();
        ASSERT_TRUE(peer.Valid());
        // The prefix goes out alone. In the refused cases no body follows, so the close can only
        // come from the announced length.
        ASSERT_TRUE(peer.WriteAll(Prefix(c.dwLength)));
        if (c.bDelivered) {
            ASSERT_TRUE(peer.WriteAll(Pattern(c.dwLength, 3)));
            ASSERT_TRUE(log.WaitForCount(id, RCE_RECEIVED, 1));
            EXPECT_EQ(log.Received(id).front().size(), c.dwLength);
        } else {
            EXPECT_TRUE(log.WaitForCount(id, RCE_CLOSED, 1));
            // Checked before RCCloseConnection, so it is the library that closes the socket by
            // itself on a prefix that is too long.
            EXPECT_TRUE(peer.WaitPeerClosed());
            EXPECT_EQ(log.Count(id, RCE_RECEIVED), 0u);
        }
        // Waits for the service thread, which writes into log until its end.
        EXPECT_EQ(RCCloseConnection(id), RC_OK);
    }
}

TEST_F(ClientTest, ReceiveLimitOutsideTheLibrarysRangeIsRefused) {
    // Zero is not taken as a wish for the default, and one byte above the library's maximum is not
    // cut down to it; both are refused.
    for (const std::uint32_t limit : {0u, kMaxMessageSize + 1}) {
        SCOPED_TRACE(limit);
        RCConnectOptions options;
        options.dwMaxReceive = limit;
        std::uint32_t id = 77;
        EXPECT_EQ(RCConnect(&id, "127.0.0.1", 15532, &EventLog::Callback, &m_log, 2000, &options),
                  RC_ERR_BAD_ARGUMENT);
        EXPECT_EQ(id, 0u);
    }
    EXPECT_TRUE(m_log.Events().empty());
}

}  // namespace
}  // namespace transport_test
