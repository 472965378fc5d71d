// The receive framing on its own, driven by a scripted byte source: each
// segment stands for the bytes one readable report finds in the socket.
#include "transport/FrameReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TransportTestSupport.h"

namespace transport_test {
namespace {

using Status = CFrameReceiver::Status;

// A segment of bytes, or the end of the stream.
struct Segment {
    Bytes bytes;
    bool bEnd = false;
};

// An end segment carries no bytes, so HasBytes() is false for it and Read() returns 0, the value
// recv gives when the peer has closed in an orderly way.
Segment End() {
    return Segment{{}, true};
}

// Plays a socket whose data arrives in pieces. Read() never goes past the current segment; only
// NextSegment() brings in more, so a test decides exactly where a read comes up short.
class ScriptedSource {
public:
    explicit ScriptedSource(std::vector<Segment> segments) : m_segments(std::move(segments)) {}

    // Static with an untyped context, so that it can be handed to Step() as a plain function
    // together with the object it works on.
    static long Receive(void* context, void* buffer, std::size_t size) {
        return static_cast<ScriptedSource*>(context)->Read(buffer, size);
    }

    // Makes the next segment available; false when there is none.
    bool NextSegment() {
        if (m_next >= m_segments.size()) {
            return false;
        }
        // Whatever was left unread of the old segment is dropped here. Drive() therefore moves on
        // only once HasBytes() is false, or stops altogether after a close.
        m_current = m_segments[m_next++];
        m_pos = 0;
        return true;
    }
    bool HasBytes() const { return m_pos < m_current.bytes.size(); }
    int Calls() const { return m_calls; }
    std::size_t Consumed() const { return m_total; }

private:
    long Read(void* buffer, std::size_t size) {
        ++m_calls;
        if (HasBytes()) {
            // Short reads are intended: with 7 bytes in the segment, a request for 4 gets 4 and
            // the next request for 10 gets the remaining 3.
            const std::size_t n = std::min(size, m_current.bytes.size() - m_pos);
            std::memcpy(buffer, m_current.bytes.data() + m_pos, n);
            m_pos += n;
            m_total += n;
            return static_cast<long>(n);
        }
        // A spent segment gives -1 for "nothing readable now", which must leave the stream open,
        // while 0 stands for the end of the stream.
        return m_current.bEnd ? 0 : -1;
    }

    std::vector<Segment> m_segments;
    std::size_t m_next = 0;
    Segment m_current;
    std::size_t m_pos = 0;
    int m_calls = 0;
    // Counts over all segments; unlike m_pos it is not reset by NextSegment().
    std::size_t m_total = 0;
};

struct Outcome {
    std::vector<Bytes> messages;
    bool bClosed = false;
};

// Runs the receive steps the service thread would: one per readable report,
// while the current segment still has bytes (a complete message ends a step
// even when more bytes wait).
Outcome Drive(CFrameReceiver& receiver, ScriptedSource& source) {
    Outcome outcome;
    while (!outcome.bClosed && source.NextSegment()) {
        // The body runs before the test so that a segment without bytes still gets one step.
        // Otherwise an End() segment would never be read and the cases that expect a close would
        // not see it.
        do {
            const Status status = receiver.Step(&ScriptedSource::Receive, &source);
            if (status == Status::kMessage) {
                // The bytes are copied out before ReleaseBody(), since the pointer from Body() is
                // not to be used after it.
                outcome.messages.emplace_back(receiver.Body(),
                                              receiver.Body() + receiver.BodySize());
                receiver.ReleaseBody();
            } else if (status == Status::kClose) {
                outcome.bClosed = true;
            }
        } while (!outcome.bClosed && source.HasBytes());
    }
    return outcome;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Cuts the stream into pieces of chunk bytes, the last one shorter if need be; chunk must not be
// 0, or pos would never advance. The 5004-byte frame of a 5000-byte body cut by 7 gives 714 full
// segments and one of 6 bytes.
std::vector<Segment> Split(const Bytes& stream, std::size_t chunk) {
    std::vector<Segment> segments;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        segments.push_back(Segment{Bytes(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                                         stream.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              pos + chunk, stream.size()))),
                                   false});
    }
    return segments;
}

struct FramingCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits only.
    std::string name;
    std::vector<Segment> segments;
    std::vector<Bytes> expected;
    bool bExpectClose;
};

std::vector<FramingCase> FramingCases() {
    const Bytes small = Pattern(3, 1);
    const Bytes large = Pattern(5000, 2);
    std::vector<FramingCase> cases;
    // The four prefix bytes 03 00 00 00 give length 3, least significant byte first, and each
    // comes in a step of its own, so the receiver has to keep a partial prefix between steps.
    cases.push_back({"PrefixOneBytePerSegment",
                     {{{0x03}}, {{0x00}}, {{0x00}}, {{0x00}}, {small}},
                     {small},
                     false});
    // The first segment of 7 holds the 4 prefix bytes and 3 body bytes, so the phase changes in
    // the middle of a segment.
    cases.push_back({"BodyOverManySegments", Split(Frame(large), 7), {large}, false});
    cases.push_back(
        {"TwoFramesInOneSegment", {{Concat({Frame(small), Frame(large)})}}, {small, large}, false});
    cases.push_back({"OneByteMessage", {{{0x01, 0x00, 0x00, 0x00, 0x5A}}}, {{0x5A}}, false});
    // The empty segments make Receive return -1 in mid prefix and again before the body; the two
    // prefix bytes already read must survive that.
    cases.push_back({"NothingReadableChangesNothing",
                     {{{0x03, 0x00}}, {}, {}, {{0x00, 0x00}}, {}, {small}},
                     {small},
                     false});
    // The message before the bad prefix still counts, but the valid frame behind it must not be
    // delivered.
    cases.push_back(
        {"ZeroPrefixCloses", {{Concat({Frame(small), Prefix(0), Frame(small)})}}, {small}, true});
    cases.push_back(
        {"OversizePrefixCloses", {{Concat({Prefix(kMaxMessageSize + 1), small})}}, {}, true});
    // Taken as a signed 32-bit number this length is -1 and would pass a simple "greater than the
    // limit" check.
    cases.push_back({"LargestPrefixCloses", {{Concat({Prefix(0xFFFFFFFFu), small})}}, {}, true});
    cases.push_back({"PeerClosesMidPrefix", {{{0x03, 0x00}}, End()}, {}, true});
    cases.push_back(
        {"PeerClosesMidBody", {{Concat({Prefix(100), Pattern(50, 3)})}, End()}, {}, true});
    // An end of stream on a frame boundary loses no data but is reported as a close all the same.
    cases.push_back({"PeerClosesBetweenFrames", {{Frame(small)}, End()}, {small}, true});
    return cases;
}

class FramingTable : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTable, DeliversWholeBodiesOrCloses) {
    const FramingCase& c = GetParam();
    CFrameReceiver receiver;
    ScriptedSource source(c.segments);
    const Outcome outcome = Drive(receiver, source);
    EXPECT_EQ(outcome.messages, c.expected);
    EXPECT_EQ(outcome.bClosed, c.bExpectClose);
    if (outcome.bClosed) {
        // Phase 2 is the closed state; phase 1, seen in the limit test below, is waiting for the
        // body after an accepted prefix.
        EXPECT_EQ(receiver.Phase(), 2);
        EXPECT_EQ(receiver.Body(), nullptr) << "a partial body must be freed at once";
    }
}

INSTANTIATE_TEST_SUITE_P(Receiver, FramingTable, ::testing::ValuesIn(FramingCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FrameReceiver, OneMessagePerStepAndNoReadAhead) {
    const Bytes first = Pattern(10, 4);
    const Bytes second = Pattern(20, 5);
    ScriptedSource source({{Concat({Frame(first), Frame(second)})}});
    ASSERT_TRUE(source.NextSegment());
    CFrameReceiver receiver;

    ASSERT_EQ(receiver.Step(&ScriptedSource::Receive, &source), Status::kMessage);
    EXPECT_EQ(Bytes(receiver.Body(), receiver.Body() + receiver.BodySize()), first);
    // Of the 38 bytes waiting (4 + 10 + 4 + 20), exactly 14 may have been taken after the first
    // message.
    EXPECT_EQ(source.Consumed(), 4 + first.size()) << "the second frame stays in the stream";
    EXPECT_EQ(source.Calls(), 2) << "one receive call per phase";

    // The first body has not been given back with ReleaseBody(), unlike in Drive(), so this step
    // also covers starting a new frame without that call.
    ASSERT_EQ(receiver.Step(&ScriptedSource::Receive, &source), Status::kMessage);
    EXPECT_EQ(Bytes(receiver.Body(), receiver.Body() + receiver.BodySize()), second);
}

TEST(FrameReceiver, PrefixAtTheLimitIsAcceptedAndOneAboveIsNot) {
    struct LimitCase {
        std::uint32_t dwLimit;
        std::uint32_t dwLength;
        int nPhaseAfterPrefix;
    };
    // The limit itself is still allowed: with a limit of 16, length 16 leads to phase 1 and length
    // 17 to phase 2. The small limit shows that the constructor's argument is what counts, not the
    // constant.
    const LimitCase cases[] = {
        {kMaxMessageSize, kMaxMessageSize, 1},
        {kMaxMessageSize, kMaxMessageSize + 1, 2},
        {16, 16, 1},
        {16, 17, 2},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.dwLength);
        CFrameReceiver receiver(c.dwLimit);
        ScriptedSource source({{Prefix(c.dwLength)}});
        ASSERT_TRUE(source.NextSegment());
        const Status status = receiver.Step(&ScriptedSource::Receive, &source);
        EXPECT_EQ(receiver.Phase(), c.nPhaseAfterPrefix);
        // The source holds the prefix alone, so after an accepted length the same step finds no
        // body bytes and ends idle.
        EXPECT_EQ(status, c.nPhaseAfterPrefix == 1 ? Status::kIdle : Status::kClose);
    }
}

TEST(FrameReceiver, ReadsNothingOnceClosed) {
    ScriptedSource source({{Concat({Prefix(0), Frame(Pattern(4, 6))})}});
    ASSERT_TRUE(source.NextSegment());
    CFrameReceiver receiver;
    ASSERT_EQ(receiver.Step(&ScriptedSource::Receive, &source), Status::kClose);
    // The count is taken after the close; the next step has to answer kClose again without calling
    // Receive, although a valid frame is still waiting.
    const int calls = source.Calls();
    EXPECT_EQ(receiver.Step(&ScriptedSource::Receive, &source), Status::kClose);
    EXPECT_EQ(source.Calls(), calls);
}

}  // namespace
}  // namespace transport_test
