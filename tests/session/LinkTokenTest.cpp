// The link token: its command-line word, and its place in the screen header
// (bytes 1094..1109), where nothing else of the message changes.
#include <gtest/gtest.h>

#include <string>

#include "SyntheticFrameSource.h"
#include "session/LinkToken.h"

namespace {

// Sixteen pairs of hex digits, pair i holding the value i * 0x11, so bytes[0], bytes[1] and
// bytes[15] read 0x00, 0x11 and 0xFF. No two pairs are alike, so a byte put in the wrong place
// shows.
constexpr char kDigits[] = "00112233445566778899aabbccddeeff";

struct WordCase {
    std::string commandLine;
    bool found;
};

class LinkTokenWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(LinkTokenWordTest, FindsOnlyAWholeWordOf32Digits) {
    LinkToken token;
    std::size_t where = 0;
    // The command line is streamed into the message because the rows of the table have no names of
    // their own.
    EXPECT_EQ(FindLinkToken(GetParam().commandLine, &token, &where), GetParam().found)
        << GetParam().commandLine;
    if (GetParam().found) {
        EXPECT_EQ(token.bytes[0], 0x00);
        EXPECT_EQ(token.bytes[1], 0x11);
        EXPECT_EQ(token.bytes[15], 0xFF);
        // where is the index of the first digit, just past the colon: 11 when the word opens the
        // line, 23 after "/LAUNCHBYPC ". find takes the first colon, so a row that expects a match
        // must not have an earlier one.
        EXPECT_EQ(where, GetParam().commandLine.find(':') + 1);
    }
}

// Upper-case digits are accepted but a lower-case /linktoken is not. A digit too many, a digit too
// few and a last character that is no hex digit each refuse the whole word.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkTokenWordTest,
    ::testing::Values(WordCase{std::string("/LAUNCHBYPC /LINKTOKEN:") + kDigits, true},
                      WordCase{std::string("/LINKTOKEN:") + kDigits + " -x", true},
                      WordCase{"/LINKTOKEN:00112233445566778899AABBCCDDEEFF", true},
                      WordCase{std::string("/LINKTOKEN:") + kDigits + "0", false},
                      WordCase{"/LINKTOKEN:00112233445566778899aabbccddeef", false},
                      WordCase{"/LINKTOKEN:00112233445566778899aabbccddeefg", false},
                      WordCase{"/LINKTOKEN:" + std::string(32, '0'), false},
                      WordCase{"/linktoken:00112233445566778899aabbccddeeff", false},
                      WordCase{"/LAUNCHBYPC", false}));

TEST(LinkToken, AMadeTokenRoundTripsThroughItsWord) {
    LinkToken made;
    ASSERT_TRUE(MakeLinkToken(&made));
    EXPECT_FALSE(made.IsNone());
    LinkToken read;
    ASSERT_TRUE(FindLinkToken("/LAUNCHBYPC " + LinkTokenWord(made), &read));
    EXPECT_EQ(read, made);
}

TEST(LinkToken, ItTakesOnlyTheHeadersLastSixteenBytes) {
    LinkToken token;
    ASSERT_TRUE(FindLinkToken(std::string("/LINKTOKEN:") + kDigits, &token));
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> marked;
    // Each round builds its own source, so both messages are the first of their chain and only the
    // token can make them differ.
    for (const bool mark : {false, true}) {
        CSyntheticFrameSource source(16, 8);
        if (mark) {
            source.SetLinkToken(token);
        }
        ASSERT_TRUE(source.StartCapture());
        for (std::size_t i = 0; i < source.Screen().size(); ++i) {
            source.Screen()[i] = static_cast<std::uint8_t>(i * 7);
        }
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        // message points at memory that this test does not own, and the source ends with the
        // round, so the bytes are copied out at once.
        ASSERT_TRUE(source.NextFrame(&message, &length));
        (mark ? marked : plain).assign(message, message + length);
    }
    ASSERT_EQ(plain.size(), marked.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i >= 1094 && i < 1110) {
            EXPECT_EQ(plain[i], 0) << "byte " << i;
            EXPECT_EQ(marked[i], token.bytes[i - 1094]) << "byte " << i;
        } else {
            ASSERT_EQ(plain[i], marked[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(ReadLinkToken(marked.data(), marked.size()), token);
    // The token ends at byte 1110 (1094 + 16), so a length of 1109 is one short and must read as
    // no token.
    EXPECT_TRUE(ReadLinkToken(marked.data(), 1109).IsNone());
}

}  // namespace
