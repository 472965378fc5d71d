// The LZO1X decoder against its expected results and against liblzo2's safe
// decompressor, which it must match in every result code, output length and
// output byte.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "session/FrameCompressor.h"
#include "session/LzoDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both decoders start from a buffer filled with this value, so comparing whole buffers also shows
// bytes written beyond the produced length.
constexpr std::uint8_t kUntouched = 0xA5;

struct Outcome {
    int code = 0;
    std::size_t produced = 0;
    Bytes out;  // the whole output buffer, kUntouched where nothing was written
};

Outcome RunDecoder(const Bytes& in, std::size_t capacity) {
    Outcome o;
    o.out.assign(capacity, kUntouched);
    // The result is kept as a plain int to be compared with liblzo2's return code, so the values
    // of LzoResult have to equal the library's numbers.
    o.code =
        static_cast<int>(DecodeLzo1x(in.data(), in.size(), o.out.data(), capacity, &o.produced));
    return o;
}

Outcome RunLiblzo(const Bytes& in, std::size_t capacity) {
    Outcome o;
    o.out.assign(capacity, kUntouched);
    // In and out for the library: the room available before the call, the bytes written after it.
    // DecodeLzo1x takes these as two separate arguments.
    lzo_uint produced = capacity;
    o.code = lzo1x_decompress_safe(in.data(), in.size(), o.out.data(), &produced, nullptr);
    o.produced = produced;
    return o;
}

// Both decoders on the same input; the failure message names the input.
void ExpectSameAsLiblzo(const Bytes& in, std::size_t capacity, const std::string& what) {
    const Outcome ours = RunDecoder(in, capacity);
    const Outcome theirs = RunLiblzo(in, capacity);
    EXPECT_EQ(ours.code, theirs.code) << what;
    EXPECT_EQ(ours.produced, theirs.produced) << what;
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing buffers of up to
    // a megabyte.
    EXPECT_TRUE(ours.out == theirs.out) << what << ": output bytes differ";
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// i * 7 alone would repeat every 256 bytes; i / 251 shifts it slowly. So b[0] is 0 but b[256] is
// 1, and a copy from a distance that is wrong by 256 gives other bytes.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return b;
}

// A match code with distance 16384 exactly, which LZO1X reserves as the end of the stream. With
// 0x04 as the second byte the distance is 16385 and it is an ordinary match. kEdgeCases is built
// from kEnd and kAbcd during start-up, so both must stay defined above it.
const Bytes kEnd = {0x11, 0x00, 0x00};
const Bytes kAbcd = {0x15, 'a', 'b', 'c', 'd'};  // first byte 21: 4 literals, state 4

// A literal run of 16400 bytes from state 0: 00, 64 zeros, 62 (16382 = 255 * 64 + 62).
Bytes LongLiteralRun16400() {
    Bytes b = {0x00};
    b.insert(b.end(), 64, 0x00);
    // The first nonzero byte closes the count: 18 + 64 * 255 + 62 = 16400, where 18 is the base of
    // a literal run with an extended count.
    b.push_back(62);
    const Bytes p = Pattern(16400);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes Expected16400ThenM4() {
    Bytes b = Pattern(16400);
    for (int i = 0; i < 3; ++i) {
        // Distance 16385 from the growing end: with 16400 bytes present this reads b[15], then
        // b[16] and b[17] as each push moves the end on by one.
        b.push_back(b[b.size() - 16385]);
    }
    return b;
}

// For a failing stream, output holds what was written before the failure, so the cases also fix
// how far the decoder gets.
struct EdgeCase {
    const char* name;
    Bytes in;
    std::size_t capacity;
    LzoResult result;
    Bytes output;  // what the decoder writes (produced == its size)
};

// Lets gtest print a case by its name and not as a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const EdgeCase& c) {
    return os << c.name;
}

// A first byte above 17 stands for that many literals less 17: 0x15 gives 4, and 0x40 gives 47,
// too many for 16 bytes of room. Literals are refused as a whole: if they do not fit, or fewer
// than 3 input bytes would follow them, none is written. Long counts add 255 per zero byte: 00 00
// 05 is 18 + 255 + 5 = 278 literals, and 20 00 05 is a match of 33 + 255 + 5 = 293 bytes. A match
// may overlap its own output, so distance 1 turns "abcd" into "abcdddd".
const EdgeCase kEdgeCases[] = {
    {"empty_input", {}, 16, LzoResult::kInputOverrun, {}},
    {"end_marker_only", kEnd, 16, LzoResult::kOk, {}},
    {"end_marker_with_state_bits", {0x11, 0x03, 0x00}, 16, LzoResult::kOk, {}},
    {"end_marker_with_long_count", {0x10, 0x00, 0x01, 0x00, 0x00}, 16, LzoResult::kOk, {}},
    {"end_marker_then_a_byte", {0x11, 0x00, 0x00, 0x00}, 16, LzoResult::kInputNotConsumed, {}},
    {"end_marker_truncated", {0x11, 0x00}, 16, LzoResult::kInputOverrun, {}},
    {"no_end_marker", {0x15, 'a', 'b', 'c', 'd', 0x40, 0x00}, 16, LzoResult::kInputOverrun, {}},
    {"first_literals_4", Cat({kAbcd, kEnd}), 16, LzoResult::kOk, Text("abcd")},
    {"first_literals_1", {0x12, 'a', 0x11, 0x00, 0x00}, 16, LzoResult::kOk, Text("a")},
    {"first_literals_past_input", {0x15, 'a', 'b', 'c'}, 16, LzoResult::kInputOverrun, {}},
    {"first_literals_need_3_after", Cat({kAbcd, {0x11, 0x00}}), 16, LzoResult::kInputOverrun, {}},
    {"literal_run_state_0",
     {0x01, 'a', 'b', 'c', 'd', 0x11, 0x00, 0x00},
     16,
     LzoResult::kOk,
     Text("abcd")},
    {"literal_run_long_count", Cat({{0x00, 0x00, 0x05}, Pattern(278), kEnd}), 300, LzoResult::kOk,
     Pattern(278)},
    {"literal_run_count_to_input_end", {0x00, 0x00, 0x00}, 16, LzoResult::kInputOverrun, {}},
    {"m2_distance_1", Cat({kAbcd, {0x40, 0x00}, kEnd}), 16, LzoResult::kOk, Text("abcdddd")},
    {"m2_then_one_literal", Cat({kAbcd, {0x41, 0x00, 'e'}, kEnd}), 16, LzoResult::kOk,
     Text("abcdddde")},
    {"m1_after_match_literals", Cat({kAbcd, {0x41, 0x00, 'e', 0x04, 0x00}, kEnd}), 16,
     LzoResult::kOk, Text("abcddddede")},
    {"m1_far_before_output_start", Cat({kAbcd, {0x00, 0x00}, kEnd}), 16,
     LzoResult::kLookbehindOverrun, Text("abcd")},
    {"lookbehind_checked_before_room", Cat({kAbcd, {0x00, 0x00}, kEnd}), 4,
     LzoResult::kLookbehindOverrun, Text("abcd")},
    {"m2_one_before_output_start", Cat({kAbcd, {0x50, 0x00}, kEnd}), 16,
     LzoResult::kLookbehindOverrun, Text("abcd")},
    {"m4_first_before_output_start", {0x11, 0x04, 0x00}, 16, LzoResult::kLookbehindOverrun, {}},
    {"first_byte_above_17_is_literal_run", {0x40, 0x00, 0x00}, 16, LzoResult::kOutputOverrun, {}},
    {"m3_distance_4", Cat({kAbcd, {0x21, 0x0C, 0x00}, kEnd}), 16, LzoResult::kOk, Text("abcdabc")},
    {"m3_long_zero_run", Cat({{0x12, 0x00, 0x20, 0x00, 0x05, 0x00, 0x00}, kEnd}), 400,
     LzoResult::kOk, Bytes(294, 0x00)},
    {"m3_long_count_truncated", Cat({kAbcd, {0x20, 0x00, 0x05}}), 16, LzoResult::kInputOverrun,
     Text("abcd")},
    {"m4_distance_16385", Cat({LongLiteralRun16400(), {0x11, 0x04, 0x00}, kEnd}), 20000,
     LzoResult::kOk, Expected16400ThenM4()},
    {"m4_before_output_start", Cat({kAbcd, {0x19, 0x00, 0x00}, kEnd}), 16,
     LzoResult::kLookbehindOverrun, Text("abcd")},
    {"literals_fill_capacity", Cat({kAbcd, kEnd}), 4, LzoResult::kOk, Text("abcd")},
    {"literals_overrun_by_one", Cat({kAbcd, kEnd}), 3, LzoResult::kOutputOverrun, {}},
    {"match_overrun_by_one", Cat({kAbcd, {0x40, 0x00}, kEnd}), 6, LzoResult::kOutputOverrun,
     Text("abcd")},
    {"match_literal_overrun_by_one", Cat({kAbcd, {0x41, 0x00, 'e'}, kEnd}), 7,
     LzoResult::kOutputOverrun, Text("abcdddd")},
};

class LzoDecoderEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LzoDecoderEdgeTest, DecodesAsExpectedAndAsLiblzo) {
    const EdgeCase& c = GetParam();
    const Outcome ours = RunDecoder(c.in, c.capacity);
    EXPECT_EQ(ours.code, static_cast<int>(c.result));
    // Fatal, because the comparison and the loop below rely on produced being the length of the
    // expected output.
    ASSERT_EQ(ours.produced, c.output.size());
    EXPECT_TRUE(std::equal(c.output.begin(), c.output.end(), ours.out.begin()));
    // From the produced length to the end of the buffer the filler must still be there, on
    // failures as well.
    for (std::size_t i = ours.produced; i < c.capacity; ++i) {
        ASSERT_EQ(ours.out[i], kUntouched) << "byte " << i << " written past the output";
    }
    ExpectSameAsLiblzo(c.in, c.capacity, c.name);
}

// The name becomes part of the gtest test name, so each must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Streams, LzoDecoderEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzoDecoderTest, NullBuffersOfLengthZero) {
    // Starts at a value no call here can produce, which shows that produced is set even when
    // decoding fails.
    std::size_t produced = 99;
    EXPECT_EQ(DecodeLzo1x(nullptr, 0, nullptr, 0, &produced), LzoResult::kInputOverrun);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(DecodeLzo1x(kEnd.data(), kEnd.size(), nullptr, 0, &produced), LzoResult::kOk);
    EXPECT_EQ(produced, 0u);
    // These 5 bytes lack both room for the 4 literals and the input that must follow them. The
    // missing room is reported, so it is checked first, before the null output would be written
    // to.
    EXPECT_EQ(DecodeLzo1x(kAbcd.data(), kAbcd.size(), nullptr, 0, &produced),
              LzoResult::kOutputOverrun);
}

// Frame-like data: long zero runs around a band of marks, fills of
// repeating pixels, random bytes.
Bytes FrameLike(std::size_t size, std::uint32_t seed) {
    // For 153600 bytes: sparse marks from 51200 to 66560, a repeated byte pair from 76800 to
    // 92160, 300 random bytes from 122880, zeros elsewhere. The same seed gives the same data, so
    // a failure can be repeated.
    std::mt19937 random(seed);
    Bytes b(size, 0);
    const std::size_t band = size / 3;
    for (std::size_t i = band; i < band + size / 10 && i < size; ++i) {
        b[i] = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0;
    }
    for (std::size_t i = size / 2; i + 1 < size * 3 / 5; i += 2) {
        b[i] = 0x1F;
        b[i + 1] = 0x7C;
    }
    for (std::size_t i = size * 4 / 5; i < size * 4 / 5 + 300 && i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(random());
    }
    return b;
}

Bytes Compress(const Bytes& data) {
    // A new compressor for each call, so no stream depends on what was compressed before it.
    return CFrameCompressor().CompressToVector(data);
}

TEST(LzoDecoderTest, RealStreamsRoundTripAndOverrunByOneByte) {
    std::mt19937 random(7);
    Bytes noise(70000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    // A megabyte of zeros gives very long match counts, the noise hardly compresses, and the
    // single byte makes the capacity of size - 1 come out as 0.
    const Bytes inputs[] = {Bytes(1 << 20, 0), FrameLike(153600, 1), FrameLike(5000, 2), noise,
                            Bytes(1, 0x42)};
    for (const Bytes& data : inputs) {
        const Bytes stream = Compress(data);
        const std::string what = "stream of " + std::to_string(data.size()) + " bytes";
        // The capacity is exactly the size of the data, so comparing the whole buffer below also
        // proves the length.
        const Outcome ours = RunDecoder(stream, data.size());
        EXPECT_EQ(ours.code, static_cast<int>(LzoResult::kOk)) << what;
        EXPECT_TRUE(ours.out == data) << what;
        for (std::size_t capacity : {data.size() - 1, data.size(), data.size() + 1000}) {
            ExpectSameAsLiblzo(stream, capacity, what + ", capacity " + std::to_string(capacity));
        }
        // Agreeing with liblzo2 is not enough here: one byte too little room must be reported as
        // an output overrun.
        EXPECT_EQ(RunDecoder(stream, data.size() - 1).code,
                  static_cast<int>(LzoResult::kOutputOverrun))
            << what;
    }
}

TEST(LzoDecoderTest, EveryTruncationFailsAsLiblzo) {
    const Bytes stream = Compress(FrameLike(3000, 3));
    // Starts with the empty stream and stops one byte short of the full one. Every cut loses at
    // least part of the end marker, so none may decode as kOk.
    for (std::size_t n = 0; n < stream.size(); ++n) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(RunDecoder(cut, 3000).code, static_cast<int>(LzoResult::kOk));
        ExpectSameAsLiblzo(cut, 3000, "truncated to " + std::to_string(n));
    }
}

TEST(LzoDecoderTest, MutatedStreamsDecodeAsLiblzo) {
    std::mt19937 random(11);
    const Bytes original = Compress(FrameLike(20000, 4));
    for (int i = 0; i < 3000; ++i) {
        Bytes mutated = original;
        // 1 to 4 edits, each a replaced byte, one flipped bit or a removed byte. A removal moves
        // everything after it, so later instructions are read from the wrong place.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % mutated.size();
            switch (random() % 3) {
                case 0:
                    mutated[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    mutated[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                    break;
                default:
                    mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
            }
        }
        // 19984 to 20015, on both sides of the original 20000 bytes, so that many runs end close
        // to the limit of the output buffer.
        const std::size_t capacity = 20000 - 16 + random() % 32;
        ExpectSameAsLiblzo(mutated, capacity, "mutation " + std::to_string(i));
        // One differing mutation is enough: later ones would mostly repeat the same report.
        if (HasFailure()) {
            break;
        }
    }
}

// Every nonzero byte of out lies in one of made's spans, which are in order,
// apart and inside dirty.
void ExpectMadeSpansHoldTheNonzeroBytes(const Bytes& out, const LzoMadeSpans& made,
                                        const ByteSpan& dirty, const std::string& what) {
    // Fatal, because the loop below indexes spans up to nCount.
    ASSERT_LE(made.nCount, LzoMadeSpans::kMaxSpans) << what;
    std::size_t covered = 0;
    // Runs one round more than there are spans. In the last one first is out.size(), so the bytes
    // after the final span are checked as well.
    for (std::size_t s = 0; s <= made.nCount; ++s) {
        const std::size_t first = s < made.nCount ? made.spans[s].first : out.size();
        if (s < made.nCount) {
            EXPECT_GE(first, covered) << what << ": span " << s << " out of order";
            EXPECT_GE(first, dirty.first) << what << ": span " << s;
            EXPECT_LE(made.spans[s].end, dirty.end) << what << ": span " << s;
        }
        // Looks only at the gap between the end of the spans so far and the start of this one.
        // With spans 100..120 and 300..310 the gaps are 0..99, 120..299 and 310 to the end, since
        // end is exclusive.
        for (std::size_t i = covered; i < first && i < out.size(); ++i) {
            if (out[i] != 0) {
                ADD_FAILURE() << what << ": nonzero byte " << i << " outside the made spans";
                return;
            }
        }
        if (s < made.nCount) {
            // Taking the maximum keeps covered from moving back if a span ends before an earlier
            // one.
            covered = std::max(covered, made.spans[s].end);
        }
    }
}

// With a dirty span the buffer, zero outside it, ends up as liblzo2 leaves
// it, and the span returned covers every nonzero byte (and so do the made
// spans).
void ExpectTrackedSameAsLiblzo(const Bytes& in, std::size_t capacity, ByteSpan dirty,
                               const std::string& what) {
    // Keeps the rule that a tracked buffer is zero outside its dirty span, and fills the span
    // itself with old bytes that decoding has to replace or leave just as liblzo2 does.
    Bytes start(capacity, 0);
    // The bound on capacity is needed: the mutation runs pass spans ending as late as 27998 for a
    // buffer of 21000 bytes.
    for (std::size_t i = dirty.first; i < dirty.end && i < capacity; ++i) {
        start[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    Bytes ours = start;
    std::size_t produced = 0;
    LzoMadeSpans made;
    // dirty goes in as the span that may hold old bytes and comes back as the one that may hold
    // nonzero bytes now. It was passed by value, so the caller's span stays as it was.
    const int code = static_cast<int>(
        DecodeLzo1x(in.data(), in.size(), ours.data(), capacity, &produced, &dirty, &made));
    Bytes theirs = start;
    lzo_uint theirProduced = capacity;
    const int theirCode =
        lzo1x_decompress_safe(in.data(), in.size(), theirs.data(), &theirProduced, nullptr);
    EXPECT_EQ(code, theirCode) << what;
    EXPECT_EQ(produced, theirProduced) << what;
    // The whole capacity is compared, so old bytes past the produced length must also be the same
    // in both buffers.
    EXPECT_TRUE(ours == theirs) << what << ": output bytes differ";
    for (std::size_t i = 0; i < capacity; ++i) {
        if (ours[i] != 0 && (i < dirty.first || i >= dirty.end)) {
            ADD_FAILURE() << what << ": nonzero byte " << i << " outside the dirty span";
            break;
        }
    }
    ExpectMadeSpansHoldTheNonzeroBytes(ours, made, dirty, what);
}

// A change of a few bytes in each of many rows (a cursor) is made as one span
// a row, so that the zeros between them can be skipped; more rows than spans
// end in one span that takes in the rest.
TEST(LzoDecoderTest, MadeSpansFollowTheChangedRows) {
    // The first count fits in the spans; the second is 10 more than there are.
    for (const std::size_t rows : {std::size_t{16}, LzoMadeSpans::kMaxSpans + 10}) {
        constexpr std::size_t kRowBytes = 480;
        // 200 rows of 480 bytes, with the changes starting at row 20. At most 180 changed rows
        // fit, which limits how far kMaxSpans can grow before this test writes past the buffer.
        Bytes difference(kRowBytes * 200, 0);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t b = 240; b < 272; ++b) {
                // Adding r makes each row differ from the one above, so a row is not simply a copy
                // of its neighbour.
                difference[(r + 20) * kRowBytes + b] = static_cast<std::uint8_t>(b * 7 + r);
            }
        }
        const Bytes stream = Compress(difference);
        const std::size_t capacity = difference.size() + difference.size() / 64 + 1024;
        Bytes out(capacity, 0);
        std::size_t produced = 0;
        // An empty span: the buffer was just filled with zeros, so there are no old bytes to
        // account for.
        ByteSpan dirty;
        LzoMadeSpans made;
        ASSERT_EQ(DecodeLzo1x(stream.data(), stream.size(), out.data(), capacity, &produced, &dirty,
                              &made),
                  LzoResult::kOk);
        EXPECT_TRUE(std::equal(difference.begin(), difference.end(), out.begin()));
        // 16 rows give 16 spans. With 10 rows too many the count stays at kMaxSpans, and the check
        // after this one shows that the last span reaches over the remaining rows.
        EXPECT_EQ(made.nCount, std::min(rows, LzoMadeSpans::kMaxSpans)) << rows;
        ExpectMadeSpansHoldTheNonzeroBytes(out, made, dirty, std::to_string(rows) + " rows");
    }
}

TEST(LzoDecoderTest, ADirtySpanChangesNoByteOfTheResult) {
    std::mt19937 random(5);
    const Bytes frames[] = {FrameLike(153600, 6), Bytes(1 << 18, 0), FrameLike(9000, 7)};
    for (const Bytes& data : frames) {
        const Bytes stream = Compress(data);
        // More room than the data needs, so there is a tail behind the output in which stray
        // writes or wrongly cleared bytes would show.
        const std::size_t capacity = data.size() + data.size() / 64 + 1024;
        const std::string what = std::to_string(data.size()) + " bytes";
        ExpectTrackedSameAsLiblzo(stream, capacity, {}, what + ", clean buffer");
        ExpectTrackedSameAsLiblzo(stream, capacity, {0, capacity}, what + ", all dirty");
        // For 153600 bytes this is 51200 to 81920, old bytes lying wholly inside the area that the
        // frame overwrites.
        ExpectTrackedSameAsLiblzo(stream, capacity,
                                  {data.size() / 3, data.size() / 3 + data.size() / 5},
                                  what + ", a dirty band");
        // Straddles the end of the output: the frame replaces the first 10 old bytes, while the
        // 490 behind it must survive, as they do with liblzo2.
        ExpectTrackedSameAsLiblzo(stream, capacity, {data.size() - 10, data.size() + 490},
                                  what + ", dirty past the end");
    }
    const Bytes original = Compress(FrameLike(20000, 8));
    for (int i = 0; i < 1000 && !HasFailure(); ++i) {
        Bytes mutated = original;
        mutated[random() % mutated.size()] = static_cast<std::uint8_t>(random());
        const std::size_t first = random() % 20000;
        // 0 to 7999 bytes from a start below 20000, so the span may be empty, lie inside the
        // output or run past it. Since a changed stream can stop early, old bytes may remain well
        // before the usual end.
        const ByteSpan dirty{first, first + random() % 8000};
        ExpectTrackedSameAsLiblzo(mutated, 21000, dirty, "mutation " + std::to_string(i));
    }
}

}  // namespace
