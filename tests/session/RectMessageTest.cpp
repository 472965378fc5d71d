// The rectangle stream's records and messages on the byte level: the offer in
// the screen header, the answer and shown records, and what the parser
// refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SyntheticFrameSource.h"
#include "session/InputEvent.h"
#include "session/RectMessage.h"
#include "session/ScreenFrameHeader.h"

namespace {

TEST(RectMessage, AnswerAndShownRecordsAreTheTablesBytes) {
    std::vector<std::uint8_t> record(kInputEventSize, 0xEE);
    WriteRectControl(kRectKindShown, 0x01020304, record.data());
    std::vector<std::uint8_t> expected(kInputEventSize, 0);
    const std::uint8_t head[] = {0x34, 0, 0, 0, 0x56, 0x58, 0, 0, 0x02, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    expected[20] = 0x04;
    expected[21] = 0x03;
    expected[22] = 0x02;
    expected[23] = 0x01;
    EXPECT_EQ(record, expected);

    std::uint32_t kind = 0;
    std::uint32_t no = 0;
    ASSERT_TRUE(ParseRectControl(record.data(), 52, &kind, &no));
    EXPECT_EQ(kind, kRectKindShown);
    EXPECT_EQ(no, 0x01020304u);
    // Not one: another length, another dwSize, another type.
    EXPECT_FALSE(ParseRectControl(record.data(), 51, nullptr, nullptr));
    record[0] = 53;
    EXPECT_FALSE(ParseRectControl(record.data(), 52, nullptr, nullptr));
    record[0] = 52;
    record[4] = 1;
    record[5] = 0;
    EXPECT_FALSE(ParseRectControl(record.data(), 52, nullptr, nullptr));
}

TEST(RectMessage, TheOfferIsInHeaderBytes35To38OnlyWhenAsked) {
    for (const bool offer : {false, true}) {
        CSyntheticFrameSource source(16, 8);
        source.SetRectOffer(offer);
        ASSERT_TRUE(source.StartCapture());
        source.Screen().assign(16 * 8 * 2, 0x42);
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        ASSERT_TRUE(source.NextFrame(&message, &length));
        ASSERT_GE(length, 1110);
        for (std::size_t i = 35; i < 1110; ++i) {
            const std::uint8_t want = offer && i >= 35 && i < 39 ? kRectOffer[i - 35] : 0;
            ASSERT_EQ(message[i], want) << "byte " << i;
        }
        EXPECT_EQ(HasRectOffer(message, static_cast<std::size_t>(length)), offer);
        // A screen message, even with rectangle messages on: the first of a
        // chain.
        source.SetRectMessages(true);
        source.Screen()[40] = 1;
        ASSERT_TRUE(source.NextFrame(&message, &length));
        EXPECT_TRUE(HasRectMark(message, static_cast<std::size_t>(length)));
        EXPECT_EQ(source.LastFrameNo(), 2u);
    }
}

// A valid message of one stored 2 x 1 rectangle at (1, 2) of a 4 x 4 frame.
std::vector<std::uint8_t> OneRect() {
    return {0x56, 0x58, 0x52, 0x02, 7, 0, 0, 0, 4, 0, 4, 0, 1, 0, 1, 0,
            2,    0,    2,    0,    1, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
}

TEST(RectMessage, ParserRefusesEveryMalformedMessage) {
    RectMessageInfo info;
    std::vector<std::uint8_t> ok = OneRect();
    ASSERT_EQ(ParseRectMessage(ok.data(), ok.size(), &info), RectParseResult::kOk);
    EXPECT_EQ(info.dwFrameNo, 7u);
    EXPECT_EQ(info.nRects, 1u);
    EXPECT_EQ(info.rects[0].x, 1);
    EXPECT_EQ(info.rects[0].row, 2);
    EXPECT_EQ(info.nPixelBytes, 4u);

    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        RectParseResult result;
    };
    const Case cases[] = {
        {"mark", 3, 0x01, RectParseResult::kNoMark},
        {"no rectangles", 12, 0, RectParseResult::kBadCount},
        {"17 rectangles", 12, 17, RectParseResult::kBadCount},
        {"width 0", 8, 0, RectParseResult::kBadDimensions},
        {"past the right edge", 14, 3, RectParseResult::kOutside},
        {"past the last row", 16, 4, RectParseResult::kOutside},
        {"empty", 18, 0, RectParseResult::kOutside},
        {"method 2", 22, 2, RectParseResult::kBadMethod},
        {"stored of the wrong length", 23, 3, RectParseResult::kBadMethod},
        {"payload past the body", 23, 5, RectParseResult::kTruncated},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> m = ok;
        m[c.at] = c.value;
        EXPECT_EQ(ParseRectMessage(m.data(), m.size(), &info), c.result) << c.what;
    }
    std::vector<std::uint8_t> trailing = ok;
    trailing.push_back(0);
    EXPECT_EQ(ParseRectMessage(trailing.data(), trailing.size(), &info),
              RectParseResult::kTrailing);
    std::vector<std::uint8_t> shortStored = ok;
    shortStored[23] = 3;
    shortStored.pop_back();
    EXPECT_EQ(ParseRectMessage(shortStored.data(), shortStored.size(), &info),
              RectParseResult::kBadMethod);
    // Rectangles adding up to more than the frame.
    std::vector<std::uint8_t> big = {0x56, 0x58, 0x52, 0x02, 1, 0, 0, 0, 2, 0, 1, 0, 2, 0};
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t r[] = {0, 0, 0, 0, 2, 0, 1, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
        big.insert(big.end(), std::begin(r), std::end(r));
    }
    EXPECT_EQ(ParseRectMessage(big.data(), big.size(), &info), RectParseResult::kTooManyBytes);
    EXPECT_EQ(ParseRectMessage(ok.data(), 13, &info), RectParseResult::kNoMark);
}

}  // namespace
