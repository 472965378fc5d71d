// Framing, sending and closing on a real loopback connection, for both kinds
// of connection the library makes: accepted by a port (non-blocking socket)
// and made by RCConnect (blocking socket). The peer is a plain socket.
#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TransportTestSupport.h"
#include "transport/Transport.h"

namespace transport_test {
namespace {

using namespace std::chrono_literals;

// Says which end the library plays. Each LinkTest runs once for either value, so both ways of
// making a connection have to behave alike.
enum class Side { kAccepted, kConnected };

// GoogleTest finds this overload through the namespace of Side and uses it to print the parameter
// in messages.
void PrintTo(Side side, std::ostream* out) {
    *out << (side == Side::kAccepted ? "accepted" : "connected");
}

std::string SideName(const ::testing::TestParamInfo<Side>& info) {
    return info.param == Side::kAccepted ? "Accepted" : "Connected";
}

// Larger than any loopback socket buffer, so a send of it stays outstanding
// until the peer reads.
constexpr std::size_t kStallingSize = 32u * 1024u * 1024u;

class LinkTest : public ::testing::TestWithParam<Side> {
protected:
    void SetUp() override {
        // A SIGPIPE would end the test process.
        std::signal(SIGPIPE, SIG_DFL);
        // Pairs with CleanupWithin() in TearDown(), so each test starts and ends the library on
        // its own.
        ASSERT_EQ(RCStartup(), RC_OK);
    }

    // Establishes the connection; separate from SetUp so a test can install
    // an event hook first.
    void Connect() {
        if (GetParam() == Side::kAccepted) {
            const int port = OpenPortOnFreePort(&m_pPort, m_log.get());
            ASSERT_NE(port, 0);
            ASSERT_TRUE(m_peer.Connect(port));
            // On the accepting side no call returns the id; it is known only from the
            // RCE_CONNECTED event.
            m_id = m_log->WaitForConnected();
        } else {
            RawSocket listener;
            const int port = listener.Listen();
            ASSERT_NE(port, 0);
            // RCConnect can succeed before Accept() is called, because the kernel completes the
            // handshake for a listening socket by itself. That is why one thread can do both in
            // this order.
            ASSERT_EQ(RCConnect(&m_id, "127.0.0.1", port, &EventLog::Callback, m_log.get(), 2000),
                      RC_OK);
            m_peer = listener.Accept();
            ASSERT_TRUE(m_peer.Valid());
            // The id written by RCConnect and the one carried by the event must be the same, since
            // the tests look up events by m_id.
            ASSERT_EQ(m_log->WaitForConnected(), m_id);
        }
        ASSERT_NE(m_id, 0u);
    }

    void TearDown() override {
        m_peer.Close();
        // Zero means that Connect() did not get that far or that EndRound() has already closed the
        // connection. A test that closed it without clearing m_id is fine too, because closing an
        // ended id gives RC_OK.
        if (m_id != 0) {
            EXPECT_EQ(RCCloseConnection(m_id), RC_OK);
            ExpectConnectedFirstClosedLast();
        }
        if (m_pPort != nullptr) {
            EXPECT_EQ(RCClosePort(m_pPort), RC_OK);
        }
        CleanupWithin();
    }

    // Checks the frame around a connection's events: RCE_CONNECTED first, RCE_CLOSED last, each
    // exactly once. Call it only when RCE_CLOSED has been logged, that is after WaitClosed() or
    // after RCCloseConnection has returned outside a callback.
    void ExpectConnectedFirstClosedLast() {
        const std::vector<Event> events = m_log->EventsOf(m_id);
        // Stops here when events are missing, since front() and back() on an empty vector are
        // undefined.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().dwCode, RCE_CONNECTED);
        EXPECT_EQ(events.back().dwCode, RCE_CLOSED);
        EXPECT_EQ(m_log->Count(m_id, RCE_CONNECTED), 1u);
        EXPECT_EQ(m_log->Count(m_id, RCE_CLOSED), 1u);
    }

    bool WaitClosed() { return m_log->WaitForCount(m_id, RCE_CLOSED, 1); }

    // Ends this round's connection and port, so a table case can start afresh.
    void EndRound() {
        m_peer.Close();
        EXPECT_EQ(RCCloseConnection(m_id), RC_OK);
        // Keeps TearDown() from checking this connection again against the new, empty log.
        m_id = 0;
        if (m_pPort != nullptr) {
            EXPECT_EQ(RCClosePort(m_pPort), RC_OK);
            m_pPort = nullptr;
        }
        // The library was given a raw pointer to the old log, so the log is replaced only after
        // the connection and the port that report to it are closed. Counts start at zero again,
        // and a hook set in onEvent is gone.
        m_log = std::make_unique<EventLog>();
    }

    std::unique_ptr<EventLog> m_log = std::make_unique<EventLog>();
    // Atomic because a callback writes it while the test thread reads it; -1 means that nothing
    // has been stored yet. The close test below keeps the result of RCCloseConnection in it.
    std::atomic<int> m_nSendInsideSent{-1};  // a result seen inside a callback
    CRCPort* m_pPort = nullptr;
    std::uint32_t m_id = 0;
    RawSocket m_peer;
};

TEST_P(LinkTest, ReassemblesFramesHoweverTheyAreSegmented) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Case {
        const char* szName;
        Bytes body;
        std::vector<std::size_t> writes;  // sizes of the writes of one frame; the rest in one
    };
    // The second case writes 11601 bytes of its 20004-byte frame in seven pieces and the other
    // 8403 in one. In the last case the 3-byte write carries the second half of the prefix and the
    // first body byte.
    const std::vector<Case> cases = {
        {"prefix one byte per segment", Pattern(300, 1), {1, 1, 1, 1}},
        {"body over many segments", Pattern(20000, 2), {4, 997, 1500, 3, 4096, 5000, 1}},
        {"one-byte message", Bytes{0x7E}, {}},
        {"prefix and body split inside each", Pattern(64, 3), {2, 3, 10}},
    };
    std::size_t delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const Bytes frame = Frame(c.body);
        std::size_t pos = 0;
        for (std::size_t size : c.writes) {
            ASSERT_TRUE(m_peer.WriteAll(frame.data() + pos, size));
            pos += size;
            // Separate segments, each seen by its own readable report.
            std::this_thread::sleep_for(15ms);
        }
        ASSERT_TRUE(m_peer.WriteAll(frame.data() + pos, frame.size() - pos));
        // All cases share one connection and one log, so the expected count grows by one per case
        // instead of starting over.
        ASSERT_TRUE(m_log->WaitForCount(m_id, RCE_RECEIVED, ++delivered));
        const std::vector<Bytes> received = m_log->Received(m_id);
        // A frame delivered twice or in parts would make the log longer than the number of cases
        // so far.
        ASSERT_EQ(received.size(), delivered) << "delivered once, whole";
        EXPECT_EQ(received.back(), c.body);
    }
}

TEST_P(LinkTest, DeliversTwoFramesOfOneSegmentInOrder) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const Bytes first = Pattern(1000, 4);
    const Bytes second = Pattern(1, 5);
    Bytes both = Frame(first);
    const Bytes tail = Frame(second);
    both.insert(both.end(), tail.begin(), tail.end());
    // Both frames, 1004 and 5 bytes, go out in one write and nothing follows. The second message
    // must therefore come from bytes already waiting, without new data to trigger it.
    ASSERT_TRUE(m_peer.WriteAll(both));
    ASSERT_TRUE(m_log->WaitForCount(m_id, RCE_RECEIVED, 2));
    EXPECT_EQ(m_log->Received(m_id), (std::vector<Bytes>{first, second}));
}

TEST_P(LinkTest, SendsLengthPrefixLeastSignificantByteFirst) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    struct Case {
        std::int32_t nLength;
        Bytes prefix;
    };
    // The prefixes are written out by hand rather than taken from Prefix(), so the byte order is
    // checked independently: 70000 is 0x70 + 0x11 * 256 + 0x01 * 65536.
    const Case cases[] = {
        {1, {0x01, 0x00, 0x00, 0x00}},
        {1000, {0xE8, 0x03, 0x00, 0x00}},
        {70000, {0x70, 0x11, 0x01, 0x00}},
        {1048577, {0x01, 0x00, 0x10, 0x00}},  // more than one send piece
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLength);
        const Bytes body = Pattern(static_cast<std::size_t>(c.nLength), 6);
        // The request before this one may still be pending for a moment after its RCE_SENT was
        // logged, and a plain RCSend would then be refused as busy.
        ASSERT_EQ(SendWhenFree(m_id, body.data(), c.nLength), RC_OK);
        Bytes wire;
        ASSERT_TRUE(m_peer.ReadExactly(&wire, 4 + body.size()));
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), c.prefix);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), wire.begin() + 4));
        // This wait also keeps body alive long enough: it is local to the loop, and the library
        // may use it until RCE_SENT.
        ASSERT_TRUE(m_log->WaitForCount(m_id, RCE_SENT, ++sent));
        const Event last = m_log->EventsOf(m_id).back();
        EXPECT_EQ(last.dwCode, RCE_SENT);
        // The event returns the caller's own pointer, so the caller can tell which buffer is free
        // again.
        EXPECT_EQ(last.pData, body.data());
        EXPECT_EQ(last.nLength, c.nLength);
    }
    EXPECT_TRUE(m_peer.Quiet(50ms)) << "nothing beyond prefix and body";
}

TEST_P(LinkTest, SecondSendWhileOneIsOutstandingIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const Bytes first = Pattern(kStallingSize, 7);
    const Bytes other = Pattern(100, 8);
    // The peer is not reading yet, so this send cannot finish and the next one is certain to meet
    // it still outstanding.
    ASSERT_EQ(RCSend(m_id, first.data(), static_cast<std::int32_t>(first.size())), RC_OK);
    EXPECT_EQ(RCSend(m_id, other.data(), static_cast<std::int32_t>(other.size())),
              RC_ERR_SEND_BUSY);

    // Reading now lets the first send run to its end. Its bytes must be unbroken, and the silence
    // afterwards shows that nothing of the refused send reached the wire.
    Bytes wire;
    ASSERT_TRUE(m_peer.ReadExactly(&wire, 4 + first.size()));
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), Prefix(kStallingSize));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), wire.begin() + 4));
    ASSERT_TRUE(m_log->WaitForCount(m_id, RCE_SENT, 1));
    EXPECT_EQ(m_log->EventsOf(m_id).back().pData, first.data());
    EXPECT_TRUE(m_peer.Quiet(50ms));

    // Once RCE_SENT has been handled, the next send goes out.
    ASSERT_EQ(SendWhenFree(m_id, other.data(), static_cast<std::int32_t>(other.size())), RC_OK);
    ASSERT_TRUE(m_peer.ReadExactly(&wire, 4 + other.size()));
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.end()), other);
    // The buffer belongs to the library until RCE_SENT.
    EXPECT_TRUE(m_log->WaitForCount(m_id, RCE_SENT, 2));
}

TEST_P(LinkTest, SendFromInsideCallbacks) {
    // RCSend inside RCE_RECEIVED is carried out after the callback; inside
    // RCE_SENT it is refused because the finished request is still pending.
    static const Bytes reply = Pattern(10, 9);
    // Set before Connect(), so the hook is in place before the library can deliver any event.
    m_log->onEvent = [&](const Event& event) {
        if (event.dwCode == RCE_RECEIVED) {
            EXPECT_EQ(RCSend(event.dwId, reply.data(), static_cast<std::int32_t>(reply.size())),
                      RC_OK);
        } else if (event.dwCode == RCE_SENT) {
            // Were this send accepted, each RCE_SENT would start another one; the refusal ends the
            // chain after a single reply.
            m_nSendInsideSent = RCSend(event.dwId, reply.data(), 1);
        }
    };
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(m_peer.WriteAll(Frame(Pattern(5, 10))));
    Bytes wire;
    ASSERT_TRUE(m_peer.ReadExactly(&wire, 4 + reply.size()));
    EXPECT_EQ(wire, Frame(reply));
    ASSERT_TRUE(m_log->WaitForCount(m_id, RCE_SENT, 1));
    // The result is stored by a callback on another thread, so the test waits for it to leave -1
    // before comparing.
    EXPECT_TRUE(WaitUntil([&] { return m_nSendInsideSent.load() != -1; }));
    EXPECT_EQ(m_nSendInsideSent.load(), RC_ERR_SEND_BUSY);
}

TEST_P(LinkTest, CloseFromItsOwnCallbackAsksForTheEndWithoutWaiting) {
    m_log->onEvent = [this](const Event& event) {
        if (event.dwCode == RCE_RECEIVED) {
            // Elsewhere RCCloseConnection returns after RCE_CLOSED has been delivered. Here it is
            // called from within an event of the same connection, so it has to return RC_OK first
            // and the test waits for the end separately.
            m_nSendInsideSent = RCCloseConnection(event.dwId);
        }
    };
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(m_peer.WriteAll(Frame(Pattern(3, 15))));
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_nSendInsideSent.load(), RC_OK);
    ExpectConnectedFirstClosedLast();
    EXPECT_TRUE(m_peer.WaitPeerClosed());
}

TEST_P(LinkTest, RefusesBadSendArguments) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::uint8_t byte = 1;
    struct Case {
        const void* pData;
        std::int32_t nLength;
    };
    // The cases are a null pointer with a positive length, and a good pointer with a length of
    // zero and below zero.
    for (const Case& c : {Case{nullptr, 5}, Case{&byte, 0}, Case{&byte, -1}}) {
        EXPECT_EQ(RCSend(m_id, c.pData, c.nLength), RC_ERR_BAD_ARGUMENT);
    }
    // Pointer and length are valid here, so the answer can only be about the id.
    EXPECT_EQ(RCSend(0, &byte, 1), RC_ERR_NO_SUCH_CONNECTION);
}

TEST_P(LinkTest, CloseReturnsAfterClosedAndThenTheIdIsGone) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(RCCloseConnection(m_id), RC_OK);
    // Nothing is waited for between the close and this count, so the event must already have been
    // delivered when the call returned.
    EXPECT_EQ(m_log->Count(m_id, RCE_CLOSED), 1u) << "delivered before RCCloseConnection returned";
    ExpectConnectedFirstClosedLast();
    const std::uint8_t byte = 1;
    EXPECT_EQ(RCSend(m_id, &byte, 1), RC_ERR_NO_SUCH_CONNECTION);
    EXPECT_EQ(RCCloseConnection(m_id), RC_OK) << "an ended id is no error";
    EXPECT_TRUE(m_peer.WaitPeerClosed());
    // Still only the connected and closed events: neither the refused send nor the second close
    // adds another.
    EXPECT_EQ(m_log->EventsOf(m_id).size(), 2u);
}

TEST_P(LinkTest, PeerEndingMidFrameGivesClosedAndNoMessage) {
    struct Case {
        const char* szName;
        Bytes bytes;
        bool bAbort;
    };
    Bytes midBody = Prefix(100);
    const Bytes part = Pattern(50, 11);
    midBody.insert(midBody.end(), part.begin(), part.end());
    // Both prefixes announce 100 bytes (0x64), of which 0 or 50 arrive. The last case ends with a
    // reset instead of an orderly close, which reaches the library as a failed read rather than an
    // end of stream.
    const Case cases[] = {
        {"mid prefix", Bytes{0x64, 0x00}, false},
        {"mid body", midBody, false},
        {"mid body, reset", midBody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_TRUE(m_peer.WriteAll(c.bytes));
        // Gives the library time to take in the partial frame; a reset can discard received data
        // that has not been read yet.
        std::this_thread::sleep_for(20ms);
        if (c.bAbort) {
            m_peer.Abort();
        } else {
            m_peer.Close();
        }
        ASSERT_TRUE(WaitClosed());
        EXPECT_EQ(m_log->Count(m_id, RCE_RECEIVED), 0u);
        ExpectConnectedFirstClosedLast();
        // Closes the port as well and empties the log, so that the next case's counts are not
        // mixed with this one's.
        EndRound();
    }
}

TEST_P(LinkTest, BadLengthPrefixEndsTheConnection) {
    // Zero, the first length above the limit and the largest 32-bit value, the last of which would
    // be -1 if it were taken as signed.
    const std::uint32_t lengths[] = {0, kMaxMessageSize + 1, 0xFFFFFFFFu};
    for (std::uint32_t length : lengths) {
        SCOPED_TRACE(length);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Bytes stream = Prefix(length);
        const Bytes valid = Frame(Pattern(10, 12));  // must not be read after the bad prefix
        stream.insert(stream.end(), valid.begin(), valid.end());
        ASSERT_TRUE(m_peer.WriteAll(stream));
        ASSERT_TRUE(WaitClosed());
        EXPECT_EQ(m_log->Count(m_id, RCE_RECEIVED), 0u);
        // The peer has not closed its side, so the end it sees here must have come from the
        // library.
        EXPECT_TRUE(m_peer.WaitPeerClosed());
        ExpectConnectedFirstClosedLast();
        EndRound();
    }
}

TEST_P(LinkTest, CloseFromAnotherThreadWhileSending) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const Bytes big = Pattern(kStallingSize, 13);
    ASSERT_EQ(RCSend(m_id, big.data(), static_cast<std::int32_t>(big.size())), RC_OK);
    std::this_thread::sleep_for(20ms);  // the service thread is inside the send now
    // The close runs on a thread of its own so that the test can put a time limit on it; it has to
    // break off the stalled send, because the peer never reads.
    auto closed = std::async(std::launch::async, [this] { return RCCloseConnection(m_id); });
    ASSERT_EQ(closed.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(closed.get(), RC_OK);
    // An interrupted send gets no RCE_SENT; RCE_CLOSED is then the sign that the request is over.
    EXPECT_EQ(m_log->Count(m_id, RCE_SENT), 0u);
    ExpectConnectedFirstClosedLast();
    EXPECT_TRUE(m_peer.WaitPeerClosed());
}

TEST_P(LinkTest, PeerGoneDuringSendEndsWithClosedNotSigpipe) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const Bytes big = Pattern(kStallingSize, 14);
    ASSERT_EQ(RCSend(m_id, big.data(), static_cast<std::int32_t>(big.size())), RC_OK);
    std::this_thread::sleep_for(20ms);
    // SetUp() restored the default action for SIGPIPE, so a write that raised the signal would end
    // the whole test program rather than fail one check.
    m_peer.Close();  // unread data: the peer answers further sends with a reset
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_log->Count(m_id, RCE_SENT), 0u);
    ExpectConnectedFirstClosedLast();
    const std::uint8_t byte = 1;
    const int result = RCSend(m_id, &byte, 1);
    // The connection ended by itself and RCCloseConnection has not been called, so the test
    // accepts either answer: known but no longer connected, or already gone.
    EXPECT_TRUE(result == RC_ERR_NOT_CONNECTED || result == RC_ERR_NO_SUCH_CONNECTION) << result;
}

INSTANTIATE_TEST_SUITE_P(BothSides, LinkTest, ::testing::Values(Side::kAccepted, Side::kConnected),
                         SideName);

}  // namespace
}  // namespace transport_test
