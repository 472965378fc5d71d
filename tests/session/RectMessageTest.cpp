// The rectangle stream's records and messages on the byte level: the offer in
// the screen header, the answer and shown records, what the parser refuses,
// each method of a rectangle as the decoder restores it, and the agent's
// rectangles as a decoder written from the byte tables reads them.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "SyntheticFrameSource.h"
#include "session/FrameDecoder.h"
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
        {"solid of 4 bytes", 22, 2, RectParseResult::kBadMethod},
        {"method 4", 22, 4, RectParseResult::kBadMethod},
        {"method 255", 22, 255, RectParseResult::kBadMethod},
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

// A valid message of a 4 x 8 frame: a solid 2 x 1 rectangle at (1, 2) and
// pieces over its first 4 rows (two pieces: (0, 0) 2 x 1 and (2, 3) 2 x 1).
std::vector<std::uint8_t> SolidAndPieces() {
    return {0x56, 0x58, 0x52, 0x02, 8, 0, 0, 0, 4, 0, 8, 0, 2, 0,
            // solid: x 1, row 2, 2 x 1, method 2, 2 bytes, 0x0309
            1, 0, 2, 0, 2, 0, 1, 0, 2, 2, 0, 0, 0, 0x09, 0x03,
            // pieces: x 0, row 0, 4 x 4, method 3, 14 bytes
            0, 0, 0, 0, 4, 0, 4, 0, 3, 14, 0, 0, 0,
            // two pieces of one-byte fields
            2, 0,
            // at 44: (0, 0), width - 1 = 1, height - 1 = 0, 0xBBAA
            0, 0, 1, 0, 0xAA, 0xBB,
            // at 50: (2, 3), width - 1 = 1, height - 1 = 0, 0x0001
            2, 3, 1, 0, 0x01, 0x00};
}

TEST(RectMessage, ParserTakesSolidAndPiecesAndRefusesTheirMalformedForms) {
    RectMessageInfo info;
    const std::vector<std::uint8_t> ok = SolidAndPieces();
    ASSERT_EQ(ParseRectMessage(ok.data(), ok.size(), &info), RectParseResult::kOk);
    EXPECT_EQ(info.rects[0].method, kRectSolid);
    EXPECT_EQ(info.rects[1].method, kRectPieces);
    EXPECT_EQ(info.nPixelBytes, 4u + 32u);

    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> edits;
        RectParseResult result;
    };
    const Case cases[] = {
        {"solid of 3 bytes", {{23, 3}}, RectParseResult::kBadMethod},
        {"solid of 1 byte", {{23, 1}}, RectParseResult::kBadMethod},
        {"no pieces", {{42, 0}}, RectParseResult::kBadPieces},
        {"three pieces in the room of two", {{42, 3}}, RectParseResult::kBadPieces},
        {"one piece in the room of two", {{42, 1}}, RectParseResult::kBadPieces},
        {"256 pieces", {{43, 1}}, RectParseResult::kBadPieces},
        {"a piece past the right edge", {{50, 3}}, RectParseResult::kBadPieces},
        {"a piece past the last row", {{51, 4}}, RectParseResult::kBadPieces},
        {"a piece too wide", {{46, 4}}, RectParseResult::kBadPieces},
        {"a piece too high", {{47, 4}}, RectParseResult::kBadPieces},
        // A whole-rectangle piece and one more: 18 pixels in 16.
        {"pieces covering more than the rectangle",
         {{46, 3}, {47, 3}},
         RectParseResult::kBadPieces},
        {"pieces as method 4", {{37, 4}}, RectParseResult::kBadMethod},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> m = ok;
        for (const auto& [at, value] : c.edits) {
            m[at] = value;
        }
        EXPECT_EQ(ParseRectMessage(m.data(), m.size(), &info), c.result) << c.what;
    }
    // Overlapping pieces are fine while they cover no more than the
    // rectangle: the whole of it and nothing more.
    std::vector<std::uint8_t> overlap = ok;
    overlap[46] = 3;  // piece 1 becomes 4 x 3 at (0, 0) ...
    overlap[47] = 2;
    overlap[50] = 0;  // ... and piece 2 4 x 1 at (0, 2): 16 pixels
    overlap[51] = 2;
    overlap[52] = 3;
    EXPECT_EQ(ParseRectMessage(overlap.data(), overlap.size(), &info), RectParseResult::kOk);

    // Fields of two bytes once the rectangle is wider or higher than 256.
    std::vector<std::uint8_t> wide = {0x56, 0x58, 0x52, 0x02, 9, 0, 0, 0, 0x2C, 1, 2, 0, 1, 0,
                                      // x 0, row 0, 300 x 1, method 3, 12 bytes
                                      0, 0, 0, 0, 0x2C, 1, 1, 0, 3, 12, 0, 0, 0,
                                      // one piece: (0, 0), width - 1 = 299, height - 1 = 0
                                      1, 0, 0, 0, 0, 0, 0x2B, 1, 0, 0, 0x05, 0x00};
    ASSERT_EQ(ParseRectMessage(wide.data(), wide.size(), &info), RectParseResult::kOk);
    std::vector<std::uint8_t> tooWide = wide;
    tooWide[33] = 0x2C;  // width - 1 = 300
    EXPECT_EQ(ParseRectMessage(tooWide.data(), tooWide.size(), &info), RectParseResult::kBadPieces);
    // A piece of one-byte fields in a rectangle that needs two.
    std::vector<std::uint8_t> narrowFields = {0x56, 0x58, 0x52, 0x02, 9, 0, 0, 0, 0x2C, 1, 2, 0, 1,
                                              0,
                                              // x 0, row 0, 257 x 1, method 3, 8 bytes
                                              0, 0, 0, 0, 1, 1, 1, 0, 3, 8, 0, 0, 0,
                                              // one piece of one-byte fields
                                              1, 0, 0, 0, 0, 0, 5, 0};
    ASSERT_EQ(narrowFields.size(), 35u);
    EXPECT_EQ(ParseRectMessage(narrowFields.data(), narrowFields.size(), &info),
              RectParseResult::kBadPieces);
}

TEST(RectMessage, SolidAndPiecesRestoreTheirPixelsAndNothingElse) {
    CFrameDecoder decoder;
    ASSERT_TRUE(decoder.EnsureBuffers(4 * 8 * 2));
    const std::vector<std::uint8_t> m = SolidAndPieces();
    RectMessageInfo info;
    ASSERT_EQ(ParseRectMessage(m.data(), m.size(), &info), RectParseResult::kOk);
    Rect changed;
    ASSERT_EQ(decoder.ApplyRects(info, &changed), FrameDecodeResult::kOk);
    std::vector<std::uint8_t> want(64, 0);
    // Row 0: 0xBBAA at columns 0 and 1; row 2: 0x0309 at 1 and 2; row 3:
    // 0x0001 at 2 and 3.
    for (const auto& [at, lo, hi] : {std::tuple<int, int, int>{0, 0xAA, 0xBB},
                                     {1, 0xAA, 0xBB},
                                     {9, 0x09, 0x03},
                                     {10, 0x09, 0x03},
                                     {14, 0x01, 0x00},
                                     {15, 0x01, 0x00}}) {
        want[static_cast<std::size_t>(at) * 2] = static_cast<std::uint8_t>(lo);
        want[static_cast<std::size_t>(at) * 2 + 1] = static_cast<std::uint8_t>(hi);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(decoder.Reconstruction(), decoder.Reconstruction() + 64),
              want);
    // Applied once more, the same differences take every pixel back to 0.
    ASSERT_EQ(decoder.ApplyRects(info, &changed), FrameDecodeResult::kOk);
    EXPECT_EQ(std::vector<std::uint8_t>(decoder.Reconstruction(), decoder.Reconstruction() + 64),
              std::vector<std::uint8_t>(64, 0));

    // Overlapping pieces: the later one's value holds where they meet.
    std::vector<std::uint8_t> overlap = m;
    overlap[46] = 2;  // piece 1: (0, 0) 3 x 2
    overlap[47] = 1;
    overlap[50] = 1;  // piece 2: (1, 1) 2 x 1
    overlap[51] = 1;
    ASSERT_EQ(ParseRectMessage(overlap.data(), overlap.size(), &info), RectParseResult::kOk);
    ASSERT_EQ(decoder.ApplyRects(info, &changed), FrameDecodeResult::kOk);
    const std::uint8_t* r = decoder.Reconstruction();
    const auto pixel = [&](int x, int row) {
        return static_cast<int>(r[(row * 4 + x) * 2] | (r[(row * 4 + x) * 2 + 1] << 8));
    };
    EXPECT_EQ(pixel(0, 0), 0xBBAA);
    EXPECT_EQ(pixel(2, 0), 0xBBAA);
    EXPECT_EQ(pixel(0, 1), 0xBBAA);
    EXPECT_EQ(pixel(1, 1), 0x0001);
    EXPECT_EQ(pixel(2, 1), 0x0001);
    EXPECT_EQ(pixel(3, 1), 0);
    EXPECT_EQ(pixel(1, 2), 0x0309);
    EXPECT_EQ(pixel(3, 3), 0);
}

// ------------------------------------------ the agent's rectangles, by table

std::uint16_t Get16(const std::uint8_t* m) {
    return static_cast<std::uint16_t>(m[0] | (m[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* m) {
    return static_cast<std::uint32_t>(Get16(m)) | (static_cast<std::uint32_t>(Get16(m + 2)) << 16);
}

// A rectangle message applied to frame (width x height 16-bit pixels, memory
// rows) as the byte tables describe it, each method on its own and LZO1X by
// liblzo2; methods receives each rectangle's method and payload size.
::testing::AssertionResult ApplyByTable(const std::uint8_t* m, std::size_t size, int width,
                                        int height, std::vector<std::uint8_t>* frame,
                                        std::vector<std::pair<int, std::size_t>>* methods) {
    if (size < 14 || std::memcmp(m, kRectMark.data(), 4) != 0 || Get16(m + 8) != width ||
        Get16(m + 10) != height) {
        return ::testing::AssertionFailure() << "header";
    }
    const int count = Get16(m + 12);
    std::size_t at = 14;
    methods->clear();
    for (int n = 0; n < count; ++n) {
        if (at + 13 > size) {
            return ::testing::AssertionFailure() << "rectangle " << n << " truncated";
        }
        const int x = Get16(m + at);
        const int row = Get16(m + at + 2);
        const int w = Get16(m + at + 4);
        const int h = Get16(m + at + 6);
        const int method = m[at + 8];
        const std::size_t length = Get32(m + at + 9);
        const std::uint8_t* payload = m + at + 13;
        at += 13 + length;
        if (at > size || w < 1 || h < 1 || x + w > width || row + h > height) {
            return ::testing::AssertionFailure() << "rectangle " << n << " outside";
        }
        methods->emplace_back(method, length);
        const std::size_t bytes = static_cast<std::size_t>(w) * h * 2;
        std::vector<std::uint8_t> d(bytes, 0);
        if (method == 0 && length == bytes) {
            std::memcpy(d.data(), payload, bytes);
        } else if (method == 1) {
            lzo_uint produced = bytes;
            if (lzo1x_decompress_safe(payload, length, d.data(), &produced, nullptr) != LZO_E_OK ||
                produced != bytes) {
                return ::testing::AssertionFailure() << "rectangle " << n << ": LZO";
            }
        } else if (method == 2 && length == 2) {
            for (std::size_t k = 0; k < bytes; k += 2) {
                d[k] = payload[0];
                d[k + 1] = payload[1];
            }
        } else if (method == 3) {
            const std::size_t f = w <= 256 && h <= 256 ? 1 : 2;
            const auto field = [&](const std::uint8_t* p) { return f == 1 ? p[0] : Get16(p); };
            const std::size_t pieces = Get16(payload);
            if (pieces == 0 || length != 2 + pieces * (4 * f + 2)) {
                return ::testing::AssertionFailure() << "rectangle " << n << ": pieces length";
            }
            for (std::size_t k = 0; k < pieces; ++k) {
                const std::uint8_t* p = payload + 2 + k * (4 * f + 2);
                const int px = field(p);
                const int prow = field(p + f);
                const int pw = field(p + 2 * f) + 1;
                const int ph = field(p + 3 * f) + 1;
                if (px + pw > w || prow + ph > h) {
                    return ::testing::AssertionFailure() << "rectangle " << n << ": piece outside";
                }
                for (int j = prow; j < prow + ph; ++j) {
                    for (int i = px; i < px + pw; ++i) {
                        d[(static_cast<std::size_t>(j) * w + i) * 2] = p[4 * f];
                        d[(static_cast<std::size_t>(j) * w + i) * 2 + 1] = p[4 * f + 1];
                    }
                }
            }
        } else {
            return ::testing::AssertionFailure() << "rectangle " << n << ": method " << method;
        }
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w * 2; ++i) {
                (*frame)[((static_cast<std::size_t>(row) + j) * width + x) * 2 + i] ^=
                    d[static_cast<std::size_t>(j) * w * 2 + i];
            }
        }
    }
    if (at != size) {
        return ::testing::AssertionFailure() << "trailing bytes";
    }
    return ::testing::AssertionSuccess();
}

void Paint(std::vector<std::uint8_t>& screen, int width, int x, int row, int w, int h,
           std::uint16_t colour) {
    for (int j = row; j < row + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            screen[(static_cast<std::size_t>(j) * width + i) * 2] =
                static_cast<std::uint8_t>(colour);
            screen[(static_cast<std::size_t>(j) * width + i) * 2 + 1] =
                static_cast<std::uint8_t>(colour >> 8);
        }
    }
}

TEST(RectMessage, TheAgentSendsEachRectangleInItsShortestForm) {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    // Each step changes the screen of the step before; the agent's message
    // is read by the table decoder and must give the screen. method -1: LZO
    // or stored, whichever the agent finds shorter.
    struct Step {
        const char* what;
        int x, row, w, h;
        std::uint16_t colour;  // 0: random pixels
        int method;
        std::size_t length;  // of the message; 0: not checked
        int fromX;           // >= 0: the block was at this column before
    };
    struct Case {
        int width, height;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {40,
         20,
         {
             // 14 + 13 + 2
             {"a block of one colour", 10, 4, 8, 8, 0x7C00, kRectSolid, 29, -1},
             // The block 4 to the right: two strips of one difference, 14 +
             // 13 + 2 + 2 x 6.
             {"the block moved", 14, 4, 8, 8, 0x7C00, kRectPieces, 41, 10},
             {"noise", 2, 12, 9, 6, 0, -1, 0, -1},
             {"one pixel", 39, 19, 1, 1, 0x0001, kRectSolid, 29, -1},
         }},
        {300,
         12,
         {
             // Two full rows of one colour, one after the other (then both
             // at once, below).
             {"a row", 0, 2, 300, 1, 0x1234, kRectSolid, 29, -1},
             {"another row", 0, 9, 300, 1, 0x4321, kRectSolid, 29, -1},
         }},
    };
    for (const Case& c : cases) {
        CSyntheticFrameSource source(c.width, c.height);
        source.SetRectMessages(true);
        ASSERT_TRUE(source.StartCapture());
        std::vector<std::uint8_t>& screen = source.Screen();
        Paint(screen, c.width, 0, 0, c.width, c.height, 0x0421);
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        ASSERT_TRUE(source.NextFrame(&message, &length));
        ASSERT_FALSE(HasRectMark(message, static_cast<std::size_t>(length)));
        std::vector<std::uint8_t> shown = screen;  // what that screen message gives
        std::mt19937 random(3);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            if (s.colour != 0) {
                if (s.fromX >= 0) {
                    Paint(screen, c.width, s.fromX, s.row, s.w, s.h, 0x0421);
                }
                Paint(screen, c.width, s.x, s.row, s.w, s.h, s.colour);
            } else {
                for (int j = s.row; j < s.row + s.h; ++j) {
                    for (int i = s.x; i < s.x + s.w; ++i) {
                        Paint(screen, c.width, i, j, 1, 1, static_cast<std::uint16_t>(random()));
                    }
                }
            }
            ASSERT_TRUE(source.NextFrame(&message, &length));
            std::vector<std::pair<int, std::size_t>> methods;
            ASSERT_TRUE(ApplyByTable(message, static_cast<std::size_t>(length), c.width, c.height,
                                     &shown, &methods));
            EXPECT_EQ(shown, screen);
            ASSERT_EQ(methods.size(), 1u);
            if (s.method >= 0) {
                EXPECT_EQ(methods[0].first, s.method);
            } else {
                EXPECT_TRUE(methods[0].first == kRectLzo || methods[0].first == kRectStored);
                EXPECT_LE(methods[0].second, static_cast<std::size_t>(s.w) * s.h * 2);
            }
            if (s.length != 0) {
                EXPECT_EQ(static_cast<std::size_t>(length), s.length);
            }
        }
        if (c.width == 300) {
            // Both rows at once, 7 rows apart: two pieces of two-byte
            // fields in one 300 x 8 rectangle, 14 + 13 + 2 + 2 x 10.
            Paint(screen, c.width, 0, 2, 300, 1, 0x0421);
            Paint(screen, c.width, 0, 9, 300, 1, 0x0421);
            ASSERT_TRUE(source.NextFrame(&message, &length));
            std::vector<std::pair<int, std::size_t>> methods;
            ASSERT_TRUE(ApplyByTable(message, static_cast<std::size_t>(length), c.width, c.height,
                                     &shown, &methods));
            EXPECT_EQ(shown, screen);
            ASSERT_EQ(methods.size(), 1u);
            EXPECT_EQ(methods[0].first, kRectPieces);
            EXPECT_EQ(length, 14 + 13 + 2 + 2 * 10);
        }
    }
}

}  // namespace
