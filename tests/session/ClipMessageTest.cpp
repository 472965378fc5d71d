// The clipboard record and message against their byte tables, and what is
// refused: bad UTF-8, text over the bound, lengths that disagree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "session/ClipMessage.h"

namespace {

// Checks two framings of the same UTF-8 text: a record with a 52-byte header and a message with an
// 8-byte one. The writers answer refused text with an empty vector, the parsers refused bytes with
// false. Get32 reads the length fields low byte first, so 02 01 00 00 is 258. After a round trip
// of valid text, the tests feed malformed UTF-8 to both sides, then go to the size limit and spoil
// single fields of good data.
std::uint32_t Get32(const std::uint8_t* m) {
    return static_cast<std::uint32_t>(m[0]) | (static_cast<std::uint32_t>(m[1]) << 8) |
           (static_cast<std::uint32_t>(m[2]) << 16) | (static_cast<std::uint32_t>(m[3]) << 24);
}

TEST(ClipMessage, RecordAndMessageFollowTheirTables) {
    // Lengths count bytes, not characters: this text has 19 bytes, so the record has 71 and the
    // message 27.
    const std::string text = "Grüße 世界 🙂";
    const std::vector<std::uint8_t> record = WriteClipRecord(text);
    ASSERT_EQ(record.size(), 52 + text.size());
    EXPECT_EQ(Get32(&record[0]), record.size());
    EXPECT_EQ(record[4], 0x56);
    EXPECT_EQ(record[5], 0x58);
    EXPECT_EQ(Get32(&record[8]), 3u);
    EXPECT_EQ(Get32(&record[20]), text.size());
    // Offsets 12 and 19, and 24 and 51, are the first and last bytes of the zero ranges around the
    // text length at 20.
    for (std::size_t i : {6u, 7u, 12u, 19u, 24u, 51u}) {
        EXPECT_EQ(record[i], 0) << i;
    }
    EXPECT_EQ(std::string(record.begin() + 52, record.end()), text);
    std::string back;
    ASSERT_TRUE(ParseClipRecord(record.data(), static_cast<std::int64_t>(record.size()), &back));
    EXPECT_EQ(back, text);

    const std::vector<std::uint8_t> message = WriteClipMessage(text);
    ASSERT_EQ(message.size(), 8 + text.size());
    EXPECT_EQ(std::vector<std::uint8_t>(message.begin(), message.begin() + 4),
              (std::vector<std::uint8_t>{0x56, 0x58, 0x43, 0x01}));
    EXPECT_EQ(Get32(&message[4]), text.size());
    // Cleared so that the text left from the record cannot pass for the message's.
    back.clear();
    ASSERT_TRUE(ParseClipMessage(message.data(), static_cast<std::int64_t>(message.size()), &back));
    EXPECT_EQ(back, text);
}

TEST(ClipMessage, Utf8IsCheckedStrictly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA4", true},           // ä
        {"\xF0\x9F\x99\x82", true},   // U+1F642
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong /
        {"\xE0\x80\xAF", false},      // overlong /
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // a lone continuation
        {"a\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
        EXPECT_EQ(WriteClipRecord(c.text).empty(), !c.valid) << c.text;
        // Bytes a peer wrote anyway are dropped.
        std::vector<std::uint8_t> m = {0x56, 0x58, 0x43, 0x01, 0, 0, 0, 0};
        // One length byte is enough, as the longest case has 5 bytes; the upper three stay 0.
        m[4] = static_cast<std::uint8_t>(c.text.size());
        m.insert(m.end(), c.text.begin(), c.text.end());
        // The output pointer may be null when only the verdict is wanted.
        EXPECT_EQ(ParseClipMessage(m.data(), static_cast<std::int64_t>(m.size()), nullptr), c.valid)
            << c.text;
    }
}

TEST(ClipMessage, TheBoundAndTheLengthsAreHeld) {
    const std::string largest(kClipTextLimit, 'x');
    // 16332 bytes of text, so that the largest record with its header is exactly 16384.
    EXPECT_EQ(kClipTextLimit, 16384u - 52u);
    EXPECT_EQ(WriteClipRecord(largest).size(), 16384u);
    EXPECT_FALSE(WriteClipMessage(largest).empty());
    EXPECT_TRUE(WriteClipRecord(largest + "x").empty());
    EXPECT_TRUE(WriteClipMessage(largest + "x").empty());

    // A message over the bound, written anyway, is dropped.
    std::vector<std::uint8_t> over = {0x56, 0x58, 0x43, 0x01, 0, 0, 0, 0};
    // 16333 is 0x3FCD, stored as CD 3F. The length matches the bytes that follow, so only the
    // bound can be the reason for refusal.
    over[4] = static_cast<std::uint8_t>((kClipTextLimit + 1) & 0xFF);
    over[5] = static_cast<std::uint8_t>((kClipTextLimit + 1) >> 8);
    over.insert(over.end(), kClipTextLimit + 1, 'x');
    EXPECT_FALSE(ParseClipMessage(over.data(), static_cast<std::int64_t>(over.size()), nullptr));

    // A good record of 55 bytes. Each case below starts from a fresh copy, so a single byte is
    // wrong at a time.
    std::vector<std::uint8_t> record = WriteClipRecord("abc");
    std::vector<std::uint8_t> bad = record;
    bad[20] = 2;  // the text's length disagrees
    EXPECT_FALSE(ParseClipRecord(bad.data(), static_cast<std::int64_t>(bad.size()), nullptr));
    bad = record;
    // 52 would be the header alone, while 55 bytes are handed over.
    bad[0] = 52;  // dwSize disagrees
    EXPECT_FALSE(ParseClipRecord(bad.data(), static_cast<std::int64_t>(bad.size()), nullptr));
    bad = record;
    bad[8] = 2;  // a "shown" record is no clipboard record
    EXPECT_FALSE(ParseClipRecord(bad.data(), static_cast<std::int64_t>(bad.size()), nullptr));
    bad = record;
    bad[30] = 1;  // reserved bytes
    EXPECT_FALSE(ParseClipRecord(bad.data(), static_cast<std::int64_t>(bad.size()), nullptr));
    // One byte less than the header: the length passed counts, even though the buffer holds more.
    EXPECT_FALSE(ParseClipRecord(record.data(), 51, nullptr));
    std::vector<std::uint8_t> message = WriteClipMessage("abc");
    // 10 bytes are given where the header's length of 3 asks for 8 + 3 = 11.
    EXPECT_FALSE(
        ParseClipMessage(message.data(), static_cast<std::int64_t>(message.size()) - 1, nullptr));
}

}  // namespace
