// A frame encoded over the places a capture says changed (EncodeSpans, rows
// times column ranges) gives the same message bytes as the difference of the
// whole frame, and a reader written from the screen message's byte table,
// with liblzo2's decompressor, restores every frame from them.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/DamageList.h"
#include "session/FrameSource.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr std::size_t kRowBytes = kWidth * 2;
constexpr std::size_t kFrameBytes = kRowBytes * kHeight;

// Serves the test's screen; encodes it whole or over spans.
class SpanSource : public CFrameSource {
public:
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(kFrameBytes, 0);

    bool Whole(const std::uint8_t** message, std::int32_t* length) {
        Load();
        return EncodeFrame(0, kFrameBytes, message, length);
    }
    bool Over(const std::vector<ByteSpan>& spans, const std::uint8_t** message,
              std::int32_t* length) {
        Load();
        return EncodeSpans(spans.data(), spans.size(), message, length);
    }

protected:
    bool CaptureScreen() override {
        Load();
        return true;
    }
    std::int32_t QueryScreen() override {
        m_nWidth = kWidth;
        m_nHeight = kHeight;
        m_nBitsPerPixel = 16;
        return static_cast<std::int32_t>(kFrameBytes);
    }

private:
    void Load() {
        SetPictureFields(kWidth, kHeight, 16, 2, 0);
        std::memcpy(CurrentFrame(), screen.data(), kFrameBytes);
    }
};

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The viewer's side from the byte table of the screen message:
//   offset 8  dwDataSize (4)   12 wBitCount (2)   18 dwCompressed (4)
//   22 nWidth (2)   24 nHeight (2)   1110 payload (dwDataSize bytes)
// The payload (dwCompressed 1) is the LZO1X of the XOR difference of the
// whole raw frame.
void Restore(const std::uint8_t* message, std::int32_t length, std::vector<std::uint8_t>* frame) {
    ASSERT_GE(length, 1110);
    const std::uint32_t dataSize = Le32(message + 8);
    ASSERT_EQ(static_cast<std::uint32_t>(length), 1110 + dataSize);
    ASSERT_EQ(Le16(message + 12), 16);
    ASSERT_EQ(Le32(message + 18), 1u);
    const std::size_t size = std::size_t{Le16(message + 22)} * Le16(message + 24) * 2;
    ASSERT_EQ(size, frame->size());
    std::vector<std::uint8_t> difference(size + size / 64 + 1024);
    lzo_uint outLength = difference.size();
    ASSERT_EQ(
        lzo1x_decompress_safe(message + 1110, dataSize, difference.data(), &outLength, nullptr),
        LZO_E_OK);
    ASSERT_EQ(outLength, size);
    for (std::size_t i = 0; i < size; ++i) {
        (*frame)[i] ^= difference[i];
    }
}

// The spans of rectangles of the screen (top row 0), rows stored bottom up,
// in order.
std::vector<ByteSpan> SpansOf(const DamageList& damage) {
    std::vector<ByteSpan> spans;
    for (const Rect& r : damage) {
        for (int y = r.y.first; y < r.y.end; ++y) {
            const std::size_t start = static_cast<std::size_t>(kHeight - 1 - y) * kRowBytes;
            spans.push_back({start + static_cast<std::size_t>(r.x.first) * 2,
                             start + static_cast<std::size_t>(r.x.end) * 2});
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const ByteSpan& x, const ByteSpan& y) { return x.first < y.first; });
    return spans;
}

TEST(DamagedSpans, MessagesEqualTheWholeFramesAndRestoreEveryFrame) {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    std::mt19937 random(20240611);
    SpanSource byDamage;
    SpanSource whole;
    ASSERT_TRUE(byDamage.StartCapture());
    ASSERT_TRUE(whole.StartCapture());
    std::vector<std::uint8_t> viewer(kFrameBytes, 0);
    std::vector<std::uint8_t> screen(kFrameBytes);
    for (auto& b : screen) {
        b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0);
    }
    const DamageList all = [] {
        DamageList d;
        d.Add(Rect{{0, kWidth}, {0, kHeight}});
        return d;
    }();
    DamageList damage = all;
    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE(frame);
        byDamage.screen = screen;
        whole.screen = screen;
        const std::uint8_t* a = nullptr;
        const std::uint8_t* b = nullptr;
        std::int32_t lengthA = 0;
        std::int32_t lengthB = 0;
        const bool sentA = byDamage.Over(SpansOf(damage), &a, &lengthA);
        const bool sentB = whole.Whole(&b, &lengthB);
        ASSERT_EQ(sentA, sentB);
        if (sentA) {
            ASSERT_EQ(lengthA, lengthB);
            ASSERT_EQ(std::memcmp(a, b, static_cast<std::size_t>(lengthA)), 0);
            Restore(a, lengthA, &viewer);
            ASSERT_EQ(viewer, screen);
        }
        // The next frame: a few rectangles changed (some of them with the
        // pixels they had, some of them noise, some of them a fill), and
        // the damage reported covers them, with an unchanged one at times.
        damage.Clear();
        const int changes = static_cast<int>(random() % 5);
        for (int c = 0; c < changes; ++c) {
            const int x = static_cast<int>(random() % kWidth);
            const int y = static_cast<int>(random() % kHeight);
            const int w = 1 + static_cast<int>(random() % (frame % 7 == 0 ? kWidth : 24));
            const int h = 1 + static_cast<int>(random() % (frame % 11 == 0 ? kHeight : 16));
            const Rect r = Intersect(Rect{{x, x + w}, {y, y + h}}, all.Bounds());
            const int kind = static_cast<int>(random() % 3);
            const std::uint8_t fill = static_cast<std::uint8_t>(random());
            for (int yy = r.y.first; yy < r.y.end; ++yy) {
                for (int xx = r.x.first; xx < r.x.end; ++xx) {
                    const std::size_t at =
                        static_cast<std::size_t>(kHeight - 1 - yy) * kRowBytes + xx * 2;
                    if (kind == 1) {
                        screen[at] = static_cast<std::uint8_t>(random());
                        screen[at + 1] = static_cast<std::uint8_t>(random() & 0x7F);
                    } else if (kind == 2) {
                        screen[at] = fill;
                        screen[at + 1] = 0;
                    }
                }
            }
            damage.Add(r);
        }
    }
}

}  // namespace
