// The frame source's messages, byte for byte, against a plain encoder written
// out here: keep the previous capture, exclusive-or, LZO1X-1 into a buffer of
// its own, a fresh header. The chains mix the changes that stress the
// source's difference area (kept 0 outside the last changed span): noise over
// nearly the whole screen, whose payload is longer than S, then small
// changes, a change in the first or the last pixel only, no change, a change
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "session/FrameCompressor.h"
#include "session/ScreenFrameHeader.h"
#include "tests/session/SyntheticFrameSource.h"

namespace {

class CPlainEncoder {
public:
    // The message for this capture, or empty when it equals the previous one.
    std::vector<std::uint8_t> Next(const std::vector<std::uint8_t>& capture, std::int16_t width,
                                   std::int16_t height) {
        if (m_previous.empty()) {
            m_previous.assign(capture.size(), 0);
        }
        std::vector<std::uint8_t> difference(capture.size());
        bool changed = false;
        for (std::size_t i = 0; i < capture.size(); ++i) {
            difference[i] = capture[i] ^ m_previous[i];
            changed = changed || difference[i] != 0;
        }
        m_previous = capture;
        if (!changed) {
            return {};
        }
        std::vector<std::uint8_t> payload(CFrameCompressor::MaxCompressedSize(capture.size()));
        CFrameCompressor compressor;
        payload.resize(compressor.Compress(difference.data(), difference.size(), payload.data()));
        ScreenFrameHeader header;
        header.dwFrameNo = ++m_frameNo;
        header.dwDataSize = static_cast<std::uint32_t>(payload.size());
        header.wBitCount = 16;
        header.dwPixelFormat = kPixelFormat555;
        header.dwCompressed = 1;
        header.nWidth = width;
        header.nHeight = height;
        std::vector<std::uint8_t> message(kScreenFrameHeaderSize + payload.size());
        WriteScreenFrameHeader(header, message.data());
        std::copy(payload.begin(), payload.end(), message.begin() + kScreenFrameHeaderSize);
        return message;
    }

private:
    std::vector<std::uint8_t> m_previous;
    std::uint32_t m_frameNo = 0;
};

struct ChainCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    int steps;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameSourceMessagesTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(FrameSourceMessagesTest, EqualThePlainEncodersByteForByte) {
    const ChainCase& c = GetParam();
    CSyntheticFrameSource source(c.width, c.height);
    CScreenPainter painter(static_cast<std::uint32_t>(c.width * 31 + c.height));
    painter.Desktop(source.Screen(), c.width, c.height);
    ASSERT_TRUE(source.StartCapture());
    CPlainEncoder plain;
    std::vector<std::uint8_t>& screen = source.Screen();
    std::vector<std::uint8_t> earlier = screen;
    int messages = 0;
    for (int step = 0; step < c.steps; ++step) {
        switch (step % 8) {
            case 0:
                painter.Change(screen, c.width, c.height);
                break;
            case 1:
                break;  // nothing changes
            case 2:
                // Noise but for the first 16 pixels: the payload outgrows S
                // while the difference starts with a few zeros.
                for (std::size_t i = 32; i < screen.size(); ++i) {
                    screen[i] = static_cast<std::uint8_t>(painter.Random()());
                }
                break;
            case 3:
                screen[0] ^= 0x01;
                break;
            case 4:
                screen[screen.size() - 1] ^= 0x80;
                break;
            case 5:
                earlier = screen;
                CScreenPainter::FillRect(screen, c.width, 0, c.height / 2, c.width,
                                         std::min(12, c.height - c.height / 2), 0x7FFF);
                break;
            case 6:
                screen = earlier;  // the change back
                break;
            default:
                CScreenPainter::SetPixel(screen, c.width, c.width / 2, c.height / 3, 0x1234);
                break;
        }
        const std::vector<std::uint8_t> want = plain.Next(
            screen, static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height));
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        const bool produced = source.NextFrame(&message, &length);
        ASSERT_EQ(produced, !want.empty()) << "step " << step;
        if (produced) {
            ++messages;
            ASSERT_EQ(std::vector<std::uint8_t>(message, message + length), want)
                << "step " << step;
        }
    }
    EXPECT_GT(messages, c.steps / 2);
    EXPECT_EQ(source.CurrentFrameChanges(), 0);
}

// 239 x 319 leaves 2 bytes past the last 4-byte word of the frame.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameSourceMessagesTest,
    ::testing::Values(ChainCase{"s240x320", 240, 320, 200}, ChainCase{"s320x240", 320, 240, 40},
                      ChainCase{"odd_239x319", 239, 319, 80},
                      ChainCase{"one_row_26249x1", 26249, 1, 80},
                      ChainCase{"small_64x48", 64, 48, 80}, ChainCase{"tiny_3x1", 3, 1, 40},
                      ChainCase{"s1024x768", 1024, 768, 24}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A restart after a noisy frame: the difference area is 0 again and the
// first message encodes the whole screen against zeros.
TEST(FrameSourceMessagesTest, ARestartAfterANoisyFrameStartsAgainFromZeros) {
    CSyntheticFrameSource source(240, 320);
    CScreenPainter painter(77);
    for (auto& b : source.Screen()) {
        b = static_cast<std::uint8_t>(painter.Random()());
    }
    ASSERT_TRUE(source.StartCapture());
    ASSERT_TRUE(source.NextFrame(nullptr, nullptr));
    painter.Desktop(source.Screen(), 240, 320);
    ASSERT_TRUE(source.StartCapture());
    CPlainEncoder plain;
    const std::vector<std::uint8_t> want = plain.Next(source.Screen(), 240, 320);
    const std::uint8_t* message = nullptr;
    std::int32_t length = 0;
    ASSERT_TRUE(source.NextFrame(&message, &length));
    EXPECT_EQ(std::vector<std::uint8_t>(message, message + length), want);
}

}  // namespace
