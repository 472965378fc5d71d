// The frame codec end to end: the agent's frame source encodes, the viewer's
// decoder restores.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "session/FrameCompressor.h"
#include "session/FrameDecoder.h"
#include "session/PixelConversion.h"
#include "session/ScreenFrameHeader.h"
#include "tests/session/SyntheticFrameSource.h"

namespace {

// Runs the encoder and the decoder against each other in memory: a synthetic source turns a
// painted screen into messages, and the decoder must end up with the same bytes as that screen.
// Each message carries the exclusive-or against the previous capture, so a decoder has to take the
// messages of one source in order, starting from the first after a start. Source tests look at
// numbering, headers and buffer sizes, and chain tests follow a shared source and decoder over
// several frames. A parameter table then offers altered messages to a decoder holding a known
// frame and checks that a refused one leaves that frame in place. The remaining tests call the
// check, apply and buffer steps directly.
std::vector<std::uint8_t> Frame(const CFrameDecoder& decoder) {
    return std::vector<std::uint8_t>(decoder.Reconstruction(),
                                     decoder.Reconstruction() + decoder.FrameSize());
}

// The next message of the source copied out, or empty when none.
std::vector<std::uint8_t> NextMessage(CFrameSource& source) {
    // The source hands out a pointer and a length. Copying the bytes lets a test keep one message
    // while it asks the source for the next or changes the screen.
    const std::uint8_t* message = nullptr;
    std::int32_t length = 0;
    if (!source.NextFrame(&message, &length)) {
        // An empty vector stands for both reasons NextFrame returns false here, a screen without
        // changes and a stopped source. Tests that care which one it was have to ask the source
        // itself.
        return {};
    }
    return std::vector<std::uint8_t>(message, message + length);
}

FrameDecodeResult Decode(CFrameDecoder& decoder, const std::vector<std::uint8_t>& message,
                         Rect* changed = nullptr) {
    return decoder.Decode(message.data(), message.size(), nullptr, changed);
}

// The check is EXPECT_TRUE because gtest's fatal ASSERT macros need a function returning void. A
// message too short to hold a header, such as an empty one, therefore records a failure and the
// caller still goes on with the returned header.
ScreenFrameHeader HeaderOf(const std::vector<std::uint8_t>& message) {
    ScreenFrameHeader header;
    EXPECT_TRUE(ReadScreenFrameHeader(message.data(), message.size(), &header));
    return header;
}

// The header is written as given and dwDataSize is not derived from the payload. Callers set it
// themselves, which is what allows a header that announces a different length from the one that
// follows.
std::vector<std::uint8_t> BuildMessage(const ScreenFrameHeader& header,
                                       const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> message(kScreenFrameHeaderSize + payload.size());
    WriteScreenFrameHeader(header, message.data());
    std::copy(payload.begin(), payload.end(), message.begin() + kScreenFrameHeaderSize);
    return message;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
    return CFrameCompressor().CompressToVector(data);
}

// The result has the length of a, and b is read at the same indexes, so b must be at least as long
// as a.
std::vector<std::uint8_t> Xor(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
    std::vector<std::uint8_t> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i] = a[i] ^ b[i];
    }
    return out;
}

// ---------------------------------------------------------------- the source

TEST(FrameSourceTest, FirstMessageOfA240x320ScreenHasTheHeaderOfTheFirstMessage) {
    CSyntheticFrameSource source(240, 320);
    CScreenPainter(1).Desktop(source.Screen(), 240, 320);
    // The sizes below are read after the start, because the message buffer exists only while the
    // source is capturing; after StopCapture its size is 0.
    ASSERT_TRUE(source.StartCapture());
    EXPECT_EQ(source.FrameSize(), 153600);
    // 1110 header bytes, LZO1X-1's worst case for S (S + S/16 + 67 =
    // 163267), then S bytes for the difference.
    EXPECT_EQ(source.MessageBufferSize(), 317977u);

    std::vector<std::uint8_t> message = NextMessage(source);
    // Ends the test before the header is parsed if the message cannot even hold one.
    ASSERT_GE(message.size(), kScreenFrameHeaderSize);
    ScreenFrameHeader header = HeaderOf(message);
    EXPECT_EQ(header.dwFrameNo, 1u);
    EXPECT_EQ(header.nWidth, 240);
    EXPECT_EQ(header.nHeight, 320);
    EXPECT_EQ(header.wBitCount, 16);
    EXPECT_EQ(header.dwPixelFormat, 2u);
    EXPECT_EQ(header.dwCompressed, 1u);
    EXPECT_EQ(header.nRotation, 0);
    EXPECT_EQ(header.bFlip, 0);
    // The message ends exactly where the announced payload ends, with no padding.
    // ValidationContext::Payload relies on this when it takes everything after the header.
    EXPECT_EQ(message.size(), kScreenFrameHeaderSize + header.dwDataSize);

    // Every byte the header does not define is 0.
    std::vector<std::uint8_t> rewritten(kScreenFrameHeaderSize);
    // The parsed header is written into a zeroed block and compared with the start of the message.
    // A stray value between the fields would be lost in parsing, so it would show up as a
    // difference here.
    WriteScreenFrameHeader(header, rewritten.data());
    // The range is bounded by the rewritten block, so just the 1110 header bytes are compared and
    // the payload is left out.
    EXPECT_TRUE(std::equal(rewritten.begin(), rewritten.end(), message.begin()));
}

TEST(FrameSourceTest, NumbersMessagesAndSendsNothingForAStaticScreen) {
    CSyntheticFrameSource source(64, 48);
    CScreenPainter painter(2);
    painter.Desktop(source.Screen(), 64, 48);
    ASSERT_TRUE(source.StartCapture());
    EXPECT_EQ(HeaderOf(NextMessage(source)).dwFrameNo, 1u);
    EXPECT_TRUE(NextMessage(source).empty());
    EXPECT_TRUE(NextMessage(source).empty());
    // The painted pixel has to differ from 0x1234 for this to count as a change; otherwise the
    // source would again have nothing to send.
    CScreenPainter::SetPixel(source.Screen(), 64, 3, 4, 0x1234);
    EXPECT_EQ(HeaderOf(NextMessage(source)).dwFrameNo, 2u);
    CScreenPainter::SetPixel(source.Screen(), 64, 3, 5, 0x1234);
    EXPECT_EQ(HeaderOf(NextMessage(source)).dwFrameNo, 3u);
    // Each of the five NextMessage calls captured the screen, including the two that produced no
    // message. Frame numbers count messages, not captures, which is why the last one is 3.
    EXPECT_EQ(source.Captures(), 5);
}

TEST(FrameSourceTest, NextFrameAfterStopReturnsFalseAndLeavesTheOutputsAlone) {
    CSyntheticFrameSource source(64, 48);
    CScreenPainter(3).Desktop(source.Screen(), 64, 48);
    ASSERT_TRUE(source.StartCapture());
    source.StopCapture();
    EXPECT_FALSE(source.IsActive());
    EXPECT_EQ(source.MessageBufferSize(), 0u);

    // The outputs start with values the source would not produce, a pointer to a local byte and a
    // length of -7, so any write to them is noticed.
    const std::uint8_t sentinel = 0;
    const std::uint8_t* message = &sentinel;
    std::int32_t length = -7;
    EXPECT_FALSE(source.NextFrame(&message, &length));
    EXPECT_EQ(message, &sentinel);
    EXPECT_EQ(length, -7);
    // Neither StartCapture nor the refused NextFrame captures the screen. A capture happens only
    // inside a NextFrame call on an active source.
    EXPECT_EQ(source.Captures(), 0);
}

TEST(FrameSourceTest, ASecondStartRestartsNumberingWithTheWholeScreen) {
    CSyntheticFrameSource source(64, 48);
    CScreenPainter painter(4);
    painter.Desktop(source.Screen(), 64, 48);
    ASSERT_TRUE(source.StartCapture());
    NextMessage(source);
    painter.Change(source.Screen(), 64, 48);
    EXPECT_EQ(HeaderOf(NextMessage(source)).dwFrameNo, 2u);

    // Started again without a stop in between. The source must drop its previous reference screen,
    // or the next message would hold only the changes since frame 2.
    ASSERT_TRUE(source.StartCapture());
    std::vector<std::uint8_t> message = NextMessage(source);
    EXPECT_EQ(HeaderOf(message).dwFrameNo, 1u);
    // A decoder that has seen nothing can restore the screen only if the message carries all of
    // it, so this proves more than the frame number going back to 1.
    CFrameDecoder fresh;
    ASSERT_EQ(Decode(fresh, message), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(fresh), source.Screen());
}

TEST(FrameSourceTest, StartFailsForAnImpossibleFrameSizeAndStaysStopped) {
    CSyntheticFrameSource source(64, 48);
    source.ForceFrameSize(-1);
    EXPECT_FALSE(source.StartCapture());
    EXPECT_FALSE(source.IsActive());
    // The return value must be false before the output pointers matter, hence the nulls.
    EXPECT_FALSE(source.NextFrame(nullptr, nullptr));
}

TEST(FrameSourceTest, OutParametersMayBeOmitted) {
    CSyntheticFrameSource source(8, 8);
    CScreenPainter(5).Desktop(source.Screen(), 8, 8);
    ASSERT_TRUE(source.StartCapture());
    // The return value alone still says that there was a message.
    EXPECT_TRUE(source.NextFrame(nullptr, nullptr));
}

// Screens so small that LZO1X-1's worst case exceeds 2 * S + 1 bytes.
TEST(FrameSourceTest, TinyScreensEncodeWithinTheMessageBuffer) {
    // For 1 x 1, S is 2 and the worst case is 2 + 0 + 67 = 69 bytes, while 2 * S + 1 is only 5.
    // For 5 x 3, S is 30 and the worst case is 30 + 1 + 67 = 98 against 61.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{2, 2}, std::pair{5, 3}}) {
        CSyntheticFrameSource source(w, h);
        std::mt19937 random(6);
        for (auto& b : source.Screen()) {
            // Setting the lowest bit keeps every byte nonzero, so the first message differs from a
            // black screen in every byte and the random values leave little to compress.
            b = static_cast<std::uint8_t>(random() | 1);
        }
        ASSERT_TRUE(source.StartCapture());
        EXPECT_GE(source.MessageBufferSize(),
                  kScreenFrameHeaderSize + CFrameCompressor::MaxCompressedSize(w * h * 2));
        // A new decoder for each size, because each source begins its own chain.
        CFrameDecoder decoder;
        ASSERT_EQ(Decode(decoder, NextMessage(source)), FrameDecodeResult::kOk);
        EXPECT_EQ(Frame(decoder), source.Screen()) << w << "x" << h;
    }
}

// ----------------------------------------------------------------- the chain

class ChainTest : public ::testing::Test {
protected:
    // The literals 153600 and 157024 in the tests below follow from this size, 240 * 320 * 2 and
    // its buffer capacity, and have to change together with it.
    static constexpr std::int32_t kWidth = 240;
    static constexpr std::int32_t kHeight = 320;

    // Paints before starting but takes no message, so the first Step or NextMessage of a test
    // receives frame 1. Tests may still repaint the screen before that, since it is captured only
    // when a message is requested.
    void SetUp() override {
        m_painter.Desktop(m_source.Screen(), kWidth, kHeight);
        ASSERT_TRUE(m_source.StartCapture());
    }

    // Encodes the current screen and decodes it; the result of the decoder.
    FrameDecodeResult Step(Rect* changed = nullptr) {
        std::vector<std::uint8_t> message = NextMessage(m_source);
        if (message.empty()) {
            // No message is reported as kUnchanged, so an expected kOk also proves that something
            // was sent. The rectangle is not written on this path.
            return FrameDecodeResult::kUnchanged;
        }
        return Decode(m_decoder, message, changed);
    }

    CSyntheticFrameSource m_source{kWidth, kHeight};
    CScreenPainter m_painter{11};
    // Must see each message of m_source in order. A test that calls NextMessage itself has to pass
    // the result to this decoder before the next Step, or later differences would be applied to
    // the wrong frame.
    CFrameDecoder m_decoder;
};

TEST_F(ChainTest, FirstFrameRestoresTheScreenExactly) {
    Rect rows;
    ASSERT_EQ(Step(&rows), FrameDecodeResult::kOk);
    EXPECT_EQ(m_decoder.FrameSize(), 153600);
    // The capacity is larger than the frame: 157024 = 153600 + 153600 / 64 + 1024.
    EXPECT_EQ(m_decoder.Capacity(), 157024);
    EXPECT_EQ(Frame(m_decoder), m_source.Screen());
    // The first message is a difference against black, so the painted desktop counts as changed
    // from the top row to the bottom one.
    EXPECT_EQ(rows.y, (Span{0, kHeight}));
}

TEST_F(ChainTest, IdenticalCapturesGiveNoMessageAndTheNextChangeIsAgainstTheLastCapture) {
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    EXPECT_TRUE(NextMessage(m_source).empty());
    EXPECT_TRUE(NextMessage(m_source).empty());

    // The two empty captures before this must leave the source's reference equal to the last
    // capture. Otherwise the difference would contain more than this one pixel.
    CScreenPainter::SetPixel(m_source.Screen(), kWidth, 17, 200, 0x7FFF ^ 0x1111);
    std::vector<std::uint8_t> message = NextMessage(m_source);
    ASSERT_FALSE(message.empty());
    // The payload holds exactly one changed pixel.
    ScreenFrameHeader header = HeaderOf(message);
    // 157696 bytes, which is above the capacity of 157024 that the decoder reports for this frame
    // size.
    std::vector<std::uint8_t> difference(153600 + 4096);
    ScreenMessageInfo info;
    // Fills info, which RestoreDifference then works from. Its payload pointer points into
    // message, so message has to stay alive and unchanged until the difference is restored.
    ASSERT_EQ(CheckScreenMessage(message.data(), message.size(), &info), FrameDecodeResult::kOk);
    ASSERT_EQ(RestoreDifference(info, difference.data()), FrameDecodeResult::kOk);
    EXPECT_EQ(std::count_if(difference.begin(), difference.begin() + 153600,
                            [](std::uint8_t b) { return b != 0; }) > 0,
              true);
    // The pixel at column 17 of row 200 starts at byte (200 * 240 + 17) * 2 = 96034, and nothing
    // before it may be nonzero. Where the change ends is settled by the rectangle checked below.
    EXPECT_EQ(std::count_if(difference.begin(), difference.begin() + (200 * kWidth + 17) * 2,
                            [](std::uint8_t b) { return b != 0; }),
              0);
    EXPECT_EQ(header.dwFrameNo, 2u);

    Rect rows;
    ASSERT_EQ(Decode(m_decoder, message, &rows), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(m_decoder), m_source.Screen());
    // Span ends are exclusive, so a single pixel gives columns 17 to 18 and rows 200 to 201.
    EXPECT_EQ(rows, (Rect{{17, 18}, {200, 201}}));
}

TEST_F(ChainTest, AChangeAndAChangeBackRestoreTheFirstCapture) {
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    const std::vector<std::uint8_t> first = m_source.Screen();
    m_painter.Change(m_source.Screen(), kWidth, kHeight);
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(m_decoder), m_source.Screen());
    // Copies the saved bytes back into the source's screen. The third message is the difference
    // from the changed screen back to the first, so it equals the second difference and undoes it.
    m_source.Screen() = first;
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(m_decoder), first);
}

TEST_F(ChainTest, AnAllBlackScreenAfterANonBlackOneIsSentAndShownBlack) {
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    // The new screen is all zeros but the difference is not: x ^ 0 is x, so the message carries
    // the previous screen. A test for change that looked at the new screen alone would miss it.
    std::fill(m_source.Screen().begin(), m_source.Screen().end(), 0);
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(m_decoder), std::vector<std::uint8_t>(153600, 0));
}

TEST_F(ChainTest, AnAllBlackFirstScreenIsStillSentSoThatTheViewerLearnsTheScreen) {
    // Overwrites the desktop painted in SetUp before anything was captured. The first difference,
    // taken against zeros, is then zero throughout, and the source still has to send it, unlike
    // later unchanged captures.
    std::fill(m_source.Screen().begin(), m_source.Screen().end(), 0);
    const std::vector<std::uint8_t> message = NextMessage(m_source);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(HeaderOf(message).dwFrameNo, 1u);
    EXPECT_EQ(HeaderOf(message).nWidth, kWidth);
    const FrameDecodeResult result = Decode(m_decoder, message);
    // Either result is accepted, since an all-zero difference changes no pixel. What counts is
    // that the decoder now has buffers for the announced size and shows black.
    EXPECT_TRUE(result == FrameDecodeResult::kOk || result == FrameDecodeResult::kUnchanged)
        << FrameDecodeResultName(result);
    EXPECT_EQ(m_decoder.FrameSize(), 153600);
    EXPECT_EQ(Frame(m_decoder), std::vector<std::uint8_t>(153600, 0));
    // Nothing more while it stays black.
    EXPECT_TRUE(NextMessage(m_source).empty());
}

TEST_F(ChainTest, ATextLineChangeReportsOnlyItsRows) {
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    // Covers columns 20 to 169 and rows 100 to 111, hence the row span with the exclusive end 112.
    CScreenPainter::FillRect(m_source.Screen(), kWidth, 20, 100, 150, 12, 0x0421);
    Rect rows;
    ASSERT_EQ(Step(&rows), FrameDecodeResult::kOk);
    EXPECT_EQ(rows.y, (Span{100, 112}));
    // Within the rectangle's columns 20 to 169.
    EXPECT_GE(rows.x.first, 20);
    EXPECT_LE(rows.x.end, 170);
    EXPECT_GT(rows.Width(), 100);
    EXPECT_EQ(Frame(m_decoder), m_source.Screen());
}

TEST_F(ChainTest, AStoredPayloadOfSizeSIsUsedLikeADecompressedOne) {
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    // A second decoder fed only with hand-built, uncompressed messages. It has to stay equal to
    // m_decoder, which receives the source's own messages for the same screens.
    CFrameDecoder stored;
    const std::vector<std::uint8_t> before = m_source.Screen();
    ScreenFrameHeader header = {};
    header.dwFrameNo = 1;
    header.wBitCount = 16;
    header.dwPixelFormat = 2;
    header.dwCompressed = 0;
    header.nWidth = kWidth;
    header.nHeight = kHeight;
    header.dwDataSize = 153600;
    // The first payload is the screen itself, because a new decoder starts from zeros and 0 ^ x is
    // x.
    ASSERT_EQ(Decode(stored, BuildMessage(header, before)), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(stored), Frame(m_decoder));

    m_painter.Change(m_source.Screen(), kWidth, kHeight);
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    header.dwFrameNo = 2;
    header.dwCompressed = 7;  // anything but 1 means stored
    // From the second frame on the payload must be a difference, so the screen saved before the
    // change is combined with the current one. The rest of the header is reused, as size and
    // length stay the same.
    ASSERT_EQ(Decode(stored, BuildMessage(header, Xor(before, m_source.Screen()))),
              FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(stored), Frame(m_decoder));
    EXPECT_EQ(Frame(stored), m_source.Screen());
}

TEST_F(ChainTest, ExchangingWidthAndHeightKeepsTheBuffersAndTheChain) {
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    // Kept only to compare addresses. 320 x 240 needs the same 153600 bytes as 240 x 320, so the
    // decoder must go on with the same buffer and its content.
    const std::uint8_t* buffer = m_decoder.Reconstruction();
    m_source.SetScreenSize(kHeight, kWidth);
    // The row width passed in is now kHeight, because the source's screen has become 320 pixels
    // wide.
    CScreenPainter::FillRect(m_source.Screen(), kHeight, 0, 0, 50, 50, 0x7C00);

    std::vector<std::uint8_t> message = NextMessage(m_source);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(HeaderOf(message).nWidth, 320);
    EXPECT_EQ(HeaderOf(message).nHeight, 240);
    Rect rows;
    ASSERT_EQ(Decode(m_decoder, message, &rows), FrameDecodeResult::kOk);
    EXPECT_EQ(m_decoder.Reconstruction(), buffer);
    EXPECT_EQ(Frame(m_decoder), m_source.Screen());
    // Rows are counted in the layout of the new header. The fill ends at byte (49 * 320 + 50) * 2
    // = 31460, which lies in row 49 of 640-byte rows but would lie in row 65 of the old 480-byte
    // rows.
    EXPECT_EQ(rows.y, (Span{0, 50}));

    m_source.SetScreenSize(kWidth, kHeight);
    m_painter.Change(m_source.Screen(), kWidth, kHeight);
    ASSERT_EQ(Step(), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(m_decoder), m_source.Screen());
}

// A thousand random changes on a small screen, in memory.
TEST(RandomChainTest, AThousandChangesStayBitExact) {
    CSyntheticFrameSource source(96, 64);
    CScreenPainter painter(12);
    painter.Desktop(source.Screen(), 96, 64);
    ASSERT_TRUE(source.StartCapture());
    CFrameDecoder decoder;
    for (int i = 0; i < 1000; ++i) {
        painter.Change(source.Screen(), 96, 64);
        std::vector<std::uint8_t> message = NextMessage(source);
        if (message.empty()) {
            // A change may repaint pixels with the values they already had. The source then sends
            // nothing, and the decoder needs nothing to stay in step.
            continue;
        }
        ASSERT_EQ(Decode(decoder, message), FrameDecodeResult::kOk) << i;
        // Compared after each message, so a failure names the first step that went wrong and not a
        // later consequence of it.
        ASSERT_EQ(Frame(decoder), source.Screen()) << i;
    }
}

// Widths that are not a multiple of 4: the frame (and, for odd width times
// odd height, its last 2 bytes) travels exactly and converts into padded rows.
TEST(OddWidthChainTest, FramesAndPicturesOfAnyWidthAreExact) {
    // 239 x 319, 7 x 3 and 1 x 9 have an odd number of pixels, so their sizes of 152482, 42 and 18
    // bytes leave 2 bytes past the last 4-byte word.
    for (auto [w, h] : {std::pair{239, 319}, std::pair{6, 5}, std::pair{7, 3}, std::pair{1, 9}}) {
        CSyntheticFrameSource source(w, h);
        CScreenPainter painter(13);
        painter.Desktop(source.Screen(), w, h);
        ASSERT_TRUE(source.StartCapture());
        CFrameDecoder decoder;
        const std::size_t stride = PaddedRowBytes24(w);
        // Filled with 0xAA while the expected picture starts from zeros. Any byte that the
        // conversion skips, padding included, or any row missing from the first rectangle makes
        // the two differ.
        std::vector<std::uint8_t> picture(stride * h, 0xAA);
        for (int i = 0; i < 30; ++i) {
            // Puts a new value, 0x1000, 0x1001 and so on, into the very last pixel at each step,
            // so the end of the frame keeps being exercised.
            CScreenPainter::SetPixel(source.Screen(), w, w - 1, h - 1,
                                     static_cast<std::uint16_t>(0x1000 + i));
            std::vector<std::uint8_t> message = NextMessage(source);
            ASSERT_FALSE(message.empty());
            Rect rows;
            ASSERT_EQ(Decode(decoder, message, &rows), FrameDecodeResult::kOk);
            ASSERT_EQ(Frame(decoder), source.Screen()) << w << "x" << h << " step " << i;
            // Converts only the rows reported as changed. The frame is packed at w * 2 bytes a row
            // while the picture uses stride, so the two offsets differ: with w = 7, row 2 starts
            // at byte 28 of the frame but at 2 * stride of the picture.
            ConvertRows(false, decoder.Reconstruction() + rows.y.first * w * 2, w, rows.Height(),
                        picture.data() + rows.y.first * stride,
                        static_cast<std::ptrdiff_t>(stride));
            std::vector<std::uint8_t> want(stride * h);
            // The whole source screen converted at once. The picture built from partial updates
            // must match it, which fails if a rectangle ever leaves out a changed row.
            ConvertRows(false, source.Screen().data(), w, h, want.data(),
                        static_cast<std::ptrdiff_t>(stride));
            ASSERT_EQ(picture, want) << w << "x" << h << " step " << i;
            painter.Change(source.Screen(), w, h);
        }
    }
}

// ------------------------------------------------------------ the validation

// A decoder that holds frame A of a 64 x 48 screen, and the message that
// takes it to frame B; each case offers a message built from these.
struct ValidationContext {
    std::int32_t width = 64;
    std::int32_t height = 48;
    // This is the S of the case names and capacity is their K. Both repeat the 64 x 48 above as
    // literals, so a change of width or height has to be made in all of them.
    std::int32_t size = 64 * 48 * 2;
    std::int32_t capacity = FrameBufferCapacity(64 * 48 * 2);
    std::vector<std::uint8_t> difference;  // A ^ B
    std::vector<std::uint8_t> message;     // the genuine message to B

    ScreenFrameHeader Header() const { return HeaderOf(message); }
    std::vector<std::uint8_t> Payload() const {
        return std::vector<std::uint8_t>(message.begin() + kScreenFrameHeaderSize, message.end());
    }
};

// The message is built by a function and not stored as bytes, because the table is set up before
// SetUp has encoded the genuine message that the cases start from.
struct ValidationCase {
    // Also becomes part of the gtest name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    std::function<std::vector<std::uint8_t>(const ValidationContext&)> build;
    FrameDecodeResult expected;
};

void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the header by value, so the edit in f affects just the returned copy.
ScreenFrameHeader With(ScreenFrameHeader header, const std::function<void(ScreenFrameHeader&)>& f) {
    f(header);
    return header;
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// Keeps the genuine payload and its announced length unless f changes it, so the message is wrong
// only in the fields that f touches.
std::vector<std::uint8_t> PatchedHeader(const ValidationContext& c,
                                        const std::function<void(ScreenFrameHeader&)>& f) {
    return BuildMessage(With(c.Header(), f), c.Payload());
}

std::vector<std::uint8_t> WithPayload(const ValidationContext& c,
                                      const std::vector<std::uint8_t>& payload,
                                      std::uint32_t compressed) {
    return BuildMessage(With(c.Header(),
                             [&](ScreenFrameHeader& h) {
                                 // The announced length always matches the payload given here.
                                 // Such a case therefore gets past the length check and is decided
                                 // by the payload's content or size.
                                 h.dwDataSize = static_cast<std::uint32_t>(payload.size());
                                 h.dwCompressed = compressed;
                             }),
                        payload);
}

std::vector<std::uint8_t> Resized(std::vector<std::uint8_t> bytes, std::size_t n) {
    // The added bytes are 0x3C and not 0, so they would disturb the restored frame if the decoder
    // used any of them. The stored payload of size K shows this: its bytes past S must have no
    // effect.
    bytes.resize(n, 0x3C);
    return bytes;
}

class ValidationTest : public ::testing::TestWithParam<ValidationCase> {
protected:
    void SetUp() override {
        CSyntheticFrameSource source(m_context.width, m_context.height);
        CScreenPainter painter(21);
        painter.Desktop(source.Screen(), m_context.width, m_context.height);
        ASSERT_TRUE(source.StartCapture());
        ASSERT_EQ(Decode(m_decoder, NextMessage(source)), FrameDecodeResult::kOk);
        // Taken right after the first message was decoded, so it is what the decoder holds now and
        // what a rejected message must leave there.
        m_frameA = source.Screen();
        painter.Change(source.Screen(), m_context.width, m_context.height);
        // Both changes end up in one message, because the source captures only when NextMessage is
        // called. The difference is therefore exactly A ^ B.
        painter.Change(source.Screen(), m_context.width, m_context.height);
        m_frameB = source.Screen();
        m_context.message = NextMessage(source);
        ASSERT_FALSE(m_context.message.empty());
        m_context.difference = Xor(m_frameA, m_frameB);
    }

    ValidationContext m_context;
    CFrameDecoder m_decoder;
    std::vector<std::uint8_t> m_frameA;
    std::vector<std::uint8_t> m_frameB;
};

TEST_P(ValidationTest, DecodesOrRejectsLeavingTheDecoderAsItWas) {
    const ValidationCase& c = GetParam();
    const std::vector<std::uint8_t> message = c.build(m_context);
    // An empty message is passed as a null pointer with length 0, so the empty case also covers a
    // null body.
    const std::uint8_t* body = message.empty() ? nullptr : message.data();

    ScreenMessageInfo info;
    // A marker that no valid check would produce, used below to see that a rejected message leaves
    // info unwritten.
    info.nFrameSize = -5;
    FrameDecodeResult checked = CheckScreenMessage(body, message.size(), &info);
    FrameDecodeResult result = m_decoder.Decode(body, message.size(), nullptr, nullptr);
    EXPECT_EQ(result, c.expected) << FrameDecodeResultName(result);
    // The check alone must already give these results. It does not decompress, so a bad compressed
    // payload passes it and is found only by Decode, which is why that code is left out here.
    if (c.expected != FrameDecodeResult::kOk &&
        c.expected != FrameDecodeResult::kDecompressFailed) {
        EXPECT_EQ(checked, c.expected);
    }
    if (checked != FrameDecodeResult::kOk) {
        EXPECT_EQ(info.nFrameSize, -5) << "info written on rejection";
    }

    if (result == FrameDecodeResult::kOk) {
        EXPECT_EQ(Frame(m_decoder), m_frameB);
        return;
    }
    // Holds for a changed frame size as well. Width 32 calls for 3072 bytes while the payload
    // decompresses to 6144, and the decoder must fail without having replaced its 6144-byte
    // buffers.
    EXPECT_EQ(m_decoder.FrameSize(), m_context.size);
    EXPECT_EQ(Frame(m_decoder), m_frameA);
    // The chain goes on: the genuine message still applies.
    ASSERT_EQ(Decode(m_decoder, m_context.message), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(m_decoder), m_frameB);
}

using Ctx = ValidationContext;
using H = ScreenFrameHeader;

// Each case starts from the genuine message and spoils one aspect of it. Where a limit exists,
// cases sit right next to it: 1109 and 1110 bytes of body around the header size, S - 1 and S, K
// and K + 1 for stored payloads.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidationTest,
    ::testing::Values(
        ValidationCase{"Genuine", [](const Ctx& c) { return c.message; }, FrameDecodeResult::kOk},
        // Bytes after the payload are not part of the message and are ignored.
        ValidationCase{"TrailingJunkAfterThePayload",
                       [](const Ctx& c) { return Resized(c.message, c.message.size() + 9); },
                       FrameDecodeResult::kOk},
        ValidationCase{"StoredPayloadOfSizeS",
                       [](const Ctx& c) { return WithPayload(c, c.difference, 0); },
                       FrameDecodeResult::kOk},
        ValidationCase{
            "StoredPayloadOfSizeK",
            [](const Ctx& c) { return WithPayload(c, Resized(c.difference, c.capacity), 0); },
            FrameDecodeResult::kOk},
        ValidationCase{"EmptyBody", [](const Ctx&) { return std::vector<std::uint8_t>(); },
                       FrameDecodeResult::kShortBody},
        ValidationCase{"BodyOneByteShortOfTheHeader",
                       [](const Ctx& c) { return Truncated(c.message, 1109); },
                       FrameDecodeResult::kShortBody},
        ValidationCase{"HeaderOnlyWithPayloadAnnounced",
                       [](const Ctx& c) { return Truncated(c.message, 1110); },
                       FrameDecodeResult::kPayloadPastBody},
        ValidationCase{"PayloadOneBytePastTheBody",
                       [](const Ctx& c) { return Truncated(c.message, c.message.size() - 1); },
                       FrameDecodeResult::kPayloadPastBody},
        ValidationCase{
            "DataSizeFourGigabytes",
            [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.dwDataSize = 0xFFFFFFFFu; }); },
            FrameDecodeResult::kPayloadPastBody},
        ValidationCase{"BitCount8",
                       [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.wBitCount = 8; }); },
                       FrameDecodeResult::kUnsupportedDepth},
        ValidationCase{
            "BitCount24",
            [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.wBitCount = 24; }); },
            FrameDecodeResult::kUnsupportedDepth},
        ValidationCase{
            "BitCount32",
            [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.wBitCount = 32; }); },
            FrameDecodeResult::kUnsupportedDepth},
        ValidationCase{
            "BitCountMinus16",
            [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.wBitCount = -16; }); },
            FrameDecodeResult::kUnsupportedDepth},
        ValidationCase{"WidthZero",
                       [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.nWidth = 0; }); },
                       FrameDecodeResult::kBadDimensions},
        ValidationCase{"HeightZero",
                       [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.nHeight = 0; }); },
                       FrameDecodeResult::kBadDimensions},
        ValidationCase{"WidthNegative",
                       [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.nWidth = -64; }); },
                       FrameDecodeResult::kBadDimensions},
        ValidationCase{"BothNegative",
                       [](const Ctx& c) {
                           // The product of the two is still 64 * 48, so a check of the product
                           // alone would accept this. Each dimension has to be tested by itself.
                           return PatchedHeader(c, [](H& h) {
                               h.nWidth = -64;
                               h.nHeight = -48;
                           });
                       },
                       FrameDecodeResult::kBadDimensions},
        ValidationCase{"Screen32767x32767",
                       [](const Ctx& c) {
                           // 32767 * 32767 * 2 is 2147352578, which still fits a signed 32-bit
                           // integer. The size limit has to reject it, not an overflow.
                           return PatchedHeader(c, [](H& h) {
                               h.nWidth = 32767;
                               h.nHeight = 32767;
                           });
                       },
                       FrameDecodeResult::kFrameTooLarge},
        ValidationCase{"OneRowMoreThan4096x4096",
                       [](const Ctx& c) {
                           // One row of 8192 bytes above 4096 * 4096 * 2 = 33554432, the largest
                           // frame, which ScreenMessageCheckTest shows being accepted.
                           return PatchedHeader(c, [](H& h) {
                               h.nWidth = 4096;
                               h.nHeight = 4097;
                           });
                       },
                       FrameDecodeResult::kFrameTooLarge},
        ValidationCase{
            "StoredPayloadOneByteShortOfS",
            [](const Ctx& c) { return WithPayload(c, Truncated(c.difference, c.size - 1), 0); },
            FrameDecodeResult::kStoredTooShort},
        ValidationCase{
            "StoredPayloadOneBytePastK",
            [](const Ctx& c) { return WithPayload(c, Resized(c.difference, c.capacity + 1), 0); },
            FrameDecodeResult::kStoredTooLarge},
        ValidationCase{"CompressedPayloadEmpty", [](const Ctx& c) { return WithPayload(c, {}, 1); },
                       FrameDecodeResult::kDecompressFailed},
        ValidationCase{"CompressedPayloadCutShort",
                       [](const Ctx& c) {
                           std::vector<std::uint8_t> p = c.Payload();
                           // An LZO1X stream closes with the 3-byte marker 0x11 0x00 0x00.
                           // Removing these bytes leaves the data in place but makes the input run
                           // out before the stream has ended.
                           return WithPayload(c, Truncated(p, p.size() - 3), 1);
                       },
                       FrameDecodeResult::kDecompressFailed},
        ValidationCase{"CompressedPayloadWithJunkBeforeItsEnd",
                       [](const Ctx& c) {
                           std::vector<std::uint8_t> p = c.Payload();
                           // The 5 bytes lie inside the announced payload, so the stream ends
                           // before its input does. In TrailingJunkAfterThePayload the extra bytes
                           // lie outside the announced length and are ignored.
                           return WithPayload(c, Resized(p, p.size() + 5), 1);
                       },
                       FrameDecodeResult::kDecompressFailed},
        ValidationCase{"DecompressesToFewerThanS",
                       [](const Ctx& c) {
                           // An intact stream that gives 6142 bytes where the frame needs 6144.
                           // Success of the decompression is not enough; the length has to match
                           // too.
                           return WithPayload(c, Compress(Truncated(c.difference, c.size - 2)), 1);
                       },
                       FrameDecodeResult::kDecompressFailed},
        ValidationCase{"DecompressesToMoreThanSWithinK",
                       [](const Ctx& c) {
                           // The output fits the buffer, so nothing but the comparison with S can
                           // reject it. A stored payload of such a length is accepted, a
                           // compressed one is not.
                           return WithPayload(c, Compress(Resized(c.difference, c.size + 64)), 1);
                       },
                       FrameDecodeResult::kDecompressFailed},
        ValidationCase{"DecompressesPastK",
                       [](const Ctx& c) {
                           return WithPayload(c, Compress(Resized(c.difference, c.capacity + 500)),
                                              1);
                       },
                       FrameDecodeResult::kDecompressFailed},
        ValidationCase{"GarbagePayload",
                       [](const Ctx& c) {
                           // The fixed seed gives the same 700 bytes on each run, which keeps the
                           // result repeatable.
                           std::mt19937 random(5);
                           std::vector<std::uint8_t> p(700);
                           for (auto& b : p) {
                               b = static_cast<std::uint8_t>(random());
                           }
                           return WithPayload(c, p, 1);
                       },
                       FrameDecodeResult::kDecompressFailed},
        // A message for a new frame size whose payload fails keeps the old
        // buffers and their content.
        ValidationCase{"NewFrameSizeWithAFailingPayload",
                       [](const Ctx& c) { return PatchedHeader(c, [](H& h) { h.nWidth = 32; }); },
                       FrameDecodeResult::kDecompressFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenMessageCheckTest, TheLargestScreenPassesTheCheck) {
    ScreenFrameHeader header;
    header.wBitCount = 16;
    header.nWidth = 4096;
    header.nHeight = 4096;
    header.dwCompressed = 1;
    header.dwDataSize = 3;
    // Just the end marker of an LZO1X stream, with no pixel data. The check accepts it because it
    // looks at the header and the lengths and leaves the content to the decoding step.
    std::vector<std::uint8_t> message = BuildMessage(header, {0x11, 0x00, 0x00});
    ScreenMessageInfo info;
    ASSERT_EQ(CheckScreenMessage(message.data(), message.size(), &info), FrameDecodeResult::kOk);
    EXPECT_EQ(info.nFrameSize, 32 * 1024 * 1024);
    // The same rule as for small frames: 33554432 + 33554432 / 64 + 1024 = 34079744.
    EXPECT_EQ(info.nCapacity, 32 * 1024 * 1024 + 512 * 1024 + 1024);
    // The payload is not copied; info points into the message, which must outlive it.
    EXPECT_EQ(info.pPayload, message.data() + kScreenFrameHeaderSize);
}

TEST(ScreenMessageCheckTest, OnlyTheTwoPayloadFailuresPutTheChainOutOfStep) {
    // Goes through the result codes by number, so the upper bound has to grow when a code is
    // added. Otherwise its name and its effect on the chain would go untested.
    for (int code = 0; code <= 10; ++code) {
        auto result = static_cast<FrameDecodeResult>(code);
        EXPECT_EQ(IsChainOutOfStep(result), result == FrameDecodeResult::kDecompressFailed ||
                                                result == FrameDecodeResult::kStoredTooShort);
        EXPECT_STRNE(FrameDecodeResultName(result), "unknown");
    }
}

TEST(FrameDecoderTest, ApplyWithoutBuffersForTheSizeRefuses) {
    CSyntheticFrameSource source(16, 16);
    CScreenPainter(31).Desktop(source.Screen(), 16, 16);
    ASSERT_TRUE(source.StartCapture());
    std::vector<std::uint8_t> message = NextMessage(source);
    ScreenMessageInfo info;
    ASSERT_EQ(CheckScreenMessage(message.data(), message.size(), &info), FrameDecodeResult::kOk);

    CFrameDecoder decoder;
    EXPECT_EQ(decoder.Apply(info, nullptr), FrameDecodeResult::kNoBuffers);
    // 128 bytes while the message needs 16 * 16 * 2 = 512. Apply has to compare the sizes and not
    // just see that buffers exist.
    ASSERT_TRUE(decoder.EnsureBuffers(8 * 8 * 2));
    EXPECT_EQ(decoder.Apply(info, nullptr), FrameDecodeResult::kNoBuffers);
    ASSERT_TRUE(decoder.EnsureBuffers(info.nFrameSize));
    EXPECT_EQ(decoder.Apply(info, nullptr), FrameDecodeResult::kOk);
    EXPECT_EQ(Frame(decoder), source.Screen());

    // The same size keeps the buffers and their content; release starts over.
    const std::uint8_t* buffer = decoder.Reconstruction();
    // Asking again for the current size must not clear anything, because the content is the base
    // for the next difference.
    ASSERT_TRUE(decoder.EnsureBuffers(info.nFrameSize));
    EXPECT_EQ(decoder.Reconstruction(), buffer);
    EXPECT_EQ(Frame(decoder), source.Screen());
    decoder.ReleaseBuffers();
    EXPECT_EQ(decoder.FrameSize(), 0);
    EXPECT_EQ(decoder.Reconstruction(), nullptr);
    EXPECT_FALSE(decoder.EnsureBuffers(-1));
    // One byte above the largest frame size. Both refused calls come after the release, so no
    // earlier buffers are involved.
    EXPECT_FALSE(decoder.EnsureBuffers(static_cast<std::int32_t>(kMaxFrameBytes + 1)));
}

TEST(FrameDecoderTest, AMessageThatDecodesToAllZerosIsUnchanged) {
    ScreenFrameHeader header;
    header.wBitCount = 16;
    header.nWidth = 40;
    header.nHeight = 30;
    header.dwCompressed = 1;
    std::vector<std::uint8_t> payload = Compress(std::vector<std::uint8_t>(2400, 0));
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    CFrameDecoder decoder;
    // Starts as a non-empty rectangle, so the test sees that the decoder resets it when nothing
    // changed.
    Rect rows{{0, 5}, {3, 6}};
    EXPECT_EQ(Decode(decoder, BuildMessage(header, payload), &rows), FrameDecodeResult::kUnchanged);
    EXPECT_TRUE(rows.Empty());
    // The buffers for 40 * 30 * 2 = 2400 bytes are set up even though the result is kUnchanged, so
    // the next difference has a frame to apply to.
    EXPECT_EQ(decoder.FrameSize(), 2400);
    EXPECT_EQ(Frame(decoder), std::vector<std::uint8_t>(2400, 0));
}

}  // namespace
