// The listening side: ports, the listener table and the accept thread.
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TransportTestSupport.h"
#include "transport/SocketError.h"
#include "transport/Transport.h"

namespace transport_test {
namespace {

using namespace std::chrono_literals;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), RC_OK); }
    void TearDown() override {
        // Each port in the list must still be open, because closing one twice is an error. A test
        // that closes a port itself therefore takes it out of m_ports.
        for (CRCPort* port : m_ports) {
            EXPECT_EQ(RCClosePort(port), RC_OK);
        }
        CleanupWithin();
    }

    // Opens a port on a free port and keeps it for TearDown.
    int Open(RCAcceptProc acceptProc = nullptr, void* acceptUser = nullptr,
             const char* bindAddress = "127.0.0.1") {
        CRCPort* port = nullptr;
        int result = RC_OK;
        const int number =
            OpenPortOnFreePort(&port, &m_log, acceptProc, acceptUser, bindAddress, &result);
        EXPECT_NE(number, 0) << "RCOpenPort: " << result;
        // After a failure nothing is stored and 0 is returned. The failure is already recorded
        // above, but the caller still has to stop, as 0 is no usable port.
        if (number != 0) {
            m_ports.push_back(port);
        }
        return number;
    }

    // Ports and connections report to this log through a raw pointer. As a member it outlives
    // TearDown(), where they are shut down.
    EventLog m_log;
    std::vector<CRCPort*> m_ports;
};

// Records the accept callback's calls; answers with m_nAnswer for id 0.
struct AcceptRecord {
    static int Callback(CRCPort* port, std::uint32_t id, void* user) {
        auto* self = static_cast<AcceptRecord*>(user);
        // The library calls this from a thread of its own while the test reads the calls, so both
        // sides take the lock.
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_calls.emplace_back(port, id);
        // The call with id 0 asks whether to accept the peer, and a nonzero answer refuses it. The
        // later call with the real id only reports, so it gets 0.
        return id == 0 ? self->m_nAnswer : 0;
    }
    // Returns a copy made under the lock, so the caller can look through it while further calls
    // come in.
    std::vector<std::pair<CRCPort*, std::uint32_t>> Calls() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    int m_nAnswer = 0;
    std::mutex m_lock;
    std::vector<std::pair<CRCPort*, std::uint32_t>> m_calls;
};

TEST_F(ServerTest, HundredPortsListenAndTheNextIsRefused) {
    std::vector<int> numbers;
    for (int i = 0; i < 100; ++i) {
        const int number = Open();
        ASSERT_NE(number, 0) << "port " << i;
        numbers.push_back(number);
    }
    // Counted with all 100 ports open, so the comparison below shows whether the refused attempt
    // left a descriptor behind.
    const std::size_t descriptors = CountOpenDescriptors();
    // Starts with a value that is not null, so the check below proves that RCOpenPort cleared it
    // on failure.
    CRCPort* extra = reinterpret_cast<CRCPort*>(1);
    EXPECT_EQ(RCOpenPort(&extra, "127.0.0.1", FreeLoopbackPort(), nullptr, nullptr,
                         &EventLog::Callback, &m_log),
              RC_ERR_TABLE_FULL);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(CountOpenDescriptors(), descriptors) << "the 101st socket is closed again";

    // Every listening port is served, the last one in the table as well.
    for (int number : {numbers.front(), numbers.back()}) {
        // The log keeps the events of earlier peers, so the test waits for one more connection
        // than there was before.
        const std::size_t before = m_log.Count(0, RCE_CONNECTED);
        RawSocket peer;
        ASSERT_TRUE(peer.Connect(number));
        EXPECT_TRUE(m_log.WaitForCount(0, RCE_CONNECTED, before + 1)) << number;
    }
}

TEST_F(ServerTest, BindAddressMustBeDottedAndNotBroadcast) {
    const char* const addresses[] = {
        "abc",       "1.2.3",      "1.2.3.256",  "255.255.255.255",
        "1.2.3.4.5", " 127.0.0.1", "127.0.0.1x", "0127.0000.000.01",  // 16 characters
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        CRCPort* port = nullptr;
        // The port number is a free one, so only the address can be the reason for the refusal.
        EXPECT_EQ(RCOpenPort(&port, address, FreeLoopbackPort(), nullptr, nullptr,
                             &EventLog::Callback, &m_log),
                  RC_ERR_BAD_ADDRESS);
        EXPECT_EQ(port, nullptr);
    }
}

TEST_F(ServerTest, NullOrEmptyBindAddressListensOnAllInterfaces) {
    // The cast gives both list elements the type const char*; a bare nullptr next to a string
    // literal would not let the compiler deduce the list's type.
    for (const char* address : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(address == nullptr ? "null" : "empty");
        const int number = Open(nullptr, nullptr, address);
        ASSERT_NE(number, 0);
        const std::size_t before = m_log.Count(0, RCE_CONNECTED);
        RawSocket peer;
        ASSERT_TRUE(peer.Connect(number));
        EXPECT_TRUE(m_log.WaitForCount(0, RCE_CONNECTED, before + 1));
    }
}

TEST_F(ServerTest, RefusesBadArguments) {
    CRCPort* port = nullptr;
    // 0 and 65536 lie just outside the valid range of 1 to 65535.
    for (int number : {0, 65536, -1}) {
        EXPECT_EQ(RCOpenPort(&port, nullptr, number, nullptr, nullptr, nullptr, nullptr),
                  RC_ERR_BAD_ARGUMENT)
            << number;
    }
    // The number is valid here; what is missing is the place to store the new port.
    EXPECT_EQ(RCOpenPort(nullptr, nullptr, 15532, nullptr, nullptr, nullptr, nullptr),
              RC_ERR_BAD_ARGUMENT);
}

TEST_F(ServerTest, PortInUseGivesTheSocketLayersCode) {
    const int number = Open();
    ASSERT_NE(number, 0);
    CRCPort* second = nullptr;
    EXPECT_EQ(
        RCOpenPort(&second, "127.0.0.1", number, nullptr, nullptr, &EventLog::Callback, &m_log),
        kSocketErrorBase + EADDRINUSE);
    EXPECT_EQ(second, nullptr);
}

TEST_F(ServerTest, ClosingAPortTwiceReportsNoSuchPort) {
    const int number = Open();
    ASSERT_NE(number, 0);
    CRCPort* port = m_ports.back();
    // Taken out of the list first, since TearDown() expects RC_OK from each port it closes.
    m_ports.pop_back();
    EXPECT_EQ(RCClosePort(port), RC_OK);
    // The handle is no longer valid at this point; the call must report that instead of closing
    // anything.
    EXPECT_EQ(RCClosePort(port), RC_ERR_NO_SUCH_PORT);
    EXPECT_EQ(RCClosePort(nullptr), RC_ERR_NO_SUCH_PORT);
    RawSocket peer;
    EXPECT_FALSE(peer.Connect(number)) << "nobody listens any more";
}

TEST_F(ServerTest, AcceptCallbackIsCalledWithZeroThenTheNewId) {
    AcceptRecord record;
    const int number = Open(&AcceptRecord::Callback, &record);
    ASSERT_NE(number, 0);
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(number));
    const std::uint32_t id = m_log.WaitForConnected();
    ASSERT_NE(id, 0u);
    // The connected event and the second accept call are recorded separately, so having seen the
    // event does not mean that both calls are in the record yet.
    ASSERT_TRUE(WaitUntil([&] { return record.Calls().size() == 2; }));
    const auto calls = record.Calls();
    // The first call comes before the connection has an id, the second carries the same id as the
    // event; both name the port that accepted.
    EXPECT_EQ(calls[0], std::make_pair(m_ports.back(), 0u));
    EXPECT_EQ(calls[1], std::make_pair(m_ports.back(), id));
}

TEST_F(ServerTest, RefusingAcceptCallbackLeavesNoConnection) {
    AcceptRecord record;
    record.m_nAnswer = 1;
    const int number = Open(&AcceptRecord::Callback, &record);
    ASSERT_NE(number, 0);
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(number));
    EXPECT_TRUE(peer.WaitPeerClosed());
    // Shows that nothing happens, so there is no event to wait for; the pause gives a connection
    // made by mistake time to appear in the log.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_log.Events().empty());
    const auto calls = record.Calls();
    // One call only: after a refusal there is no id to report.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, 0u);
}

TEST_F(ServerTest, ClosingThePortLeavesItsConnectionsRunning) {
    const int number = Open();
    ASSERT_NE(number, 0);
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(number));
    const std::uint32_t id = m_log.WaitForConnected();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(RCClosePort(m_ports.back()), RC_OK);
    m_ports.pop_back();

    // Traffic in both directions after the port is closed shows that the connection does not
    // depend on its listener.
    const Bytes incoming = Pattern(100, 1);
    ASSERT_TRUE(peer.WriteAll(Frame(incoming)));
    ASSERT_TRUE(m_log.WaitForCount(id, RCE_RECEIVED, 1));
    EXPECT_EQ(m_log.Received(id).front(), incoming);
    const Bytes outgoing = Pattern(200, 2);
    ASSERT_EQ(RCSend(id, outgoing.data(), static_cast<std::int32_t>(outgoing.size())), RC_OK);
    Bytes wire;
    ASSERT_TRUE(peer.ReadExactly(&wire, 4 + outgoing.size()));
    EXPECT_EQ(wire, Frame(outgoing));
    // The library may use outgoing until RCE_SENT, so the test waits for it before going on.
    EXPECT_TRUE(m_log.WaitForCount(id, RCE_SENT, 1));
    // Closing the port did not end this connection, so it has to be closed on its own.
    EXPECT_EQ(RCCloseConnection(id), RC_OK);
}

TEST_F(ServerTest, PortOpensAgainWhileItsLastConnectionLingers) {
    // The library ended the connection, so its end of it waits in TIME_WAIT
    // on the listening port; reopening the listener must still work.
    const int number = Open();
    ASSERT_NE(number, 0);
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(number));
    const std::uint32_t id = m_log.WaitForConnected();
    ASSERT_NE(id, 0u);
    // The library's side must close first, because TIME_WAIT stays with the end that closes first.
    // Only then is the listening port's number still taken up.
    EXPECT_EQ(RCCloseConnection(id), RC_OK);
    EXPECT_TRUE(peer.WaitPeerClosed());
    EXPECT_EQ(RCClosePort(m_ports.back()), RC_OK);
    m_ports.pop_back();

    CRCPort* again = nullptr;
    // Without address reuse on the listening socket, bind would fail here with EADDRINUSE.
    ASSERT_EQ(
        RCOpenPort(&again, "127.0.0.1", number, nullptr, nullptr, &EventLog::Callback, &m_log),
        RC_OK);
    m_ports.push_back(again);
}

}  // namespace
}  // namespace transport_test
