/*
 * Checks the capture source end to end: it paints a known picture, takes messages from
 * CScreenFrameSource, rebuilds the frame as a viewer would and compares that with a separately
 * computed picture. Each message holds a fixed header and an LZO-compressed XOR difference against
 * the frame before it, so messages must be applied in order and a viewer must begin from zeros
 * whenever the chain restarts. One group of tests draws on a private Xvfb server, once per depth
 * and transfer method. Another replaces the screen with a scripted one, whose size, depth and
 * readability can change between two calls.
 */
#include "stream/capture/ScreenFrameSource.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestDisplay.h"
#include "platform/device/ScreenCapture.h"
#include "platform/device/x11/X11Screen.h"
#include "tests/support/XvfbServer.h"

using test_support::XvfbServer;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
// Bytes before the compressed payload. A message's total length is this plus the header's
// dataSize, which Apply checks.
constexpr std::size_t kHeader = 1110;

// Assembles the value byte by byte, so neither alignment nor host byte order matters. Bytes 00 58
// 02 00 give 0x58 * 256 + 2 * 65536 = 153600. The cast on the top byte keeps a value of 0x80 or
// more from being shifted into the sign bit of an int.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int16_t Le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

struct Header {
    std::uint32_t frameNo, dataSize, pixelFormat, compressed;
    std::int16_t bitCount, width, height;
    std::int32_t rotation;
    std::uint8_t flip;
};

// The initialisers follow the member order of Header, not the byte order of the message: bitCount
// sits at offset 12, between dataSize and pixelFormat, yet comes after all four 32-bit fields
// here. Reordering the struct means reordering this list.
Header ReadHeader(const std::uint8_t* m) {
    return {Le32(m),      Le32(m + 8),  Le32(m + 14), Le32(m + 18),
            Le16(m + 12), Le16(m + 22), Le16(m + 24), static_cast<std::int32_t>(Le32(m + 30)),
            m[34]};
}

bool ReservedBytesAreZero(const std::uint8_t* m) {
    // These are the two gaps between fields that ReadHeader leaves unread: 4 to 7 after frameNo,
    // and 26 to 29 between height and rotation. The second loop covers everything from the byte
    // after flip up to the payload.
    for (std::size_t i : {4, 5, 6, 7, 26, 27, 28, 29}) {
        if (m[i] != 0) {
            return false;
        }
    }
    for (std::size_t i = 35; i < kHeader; ++i) {
        if (m[i] != 0) {
            return false;
        }
    }
    return true;
}

// The viewer's side of the chain: decompress the payload and apply it.
class Reconstruction {
public:
    // Applies one message; false when it does not decode to exactly the frame.
    bool Apply(const std::uint8_t* message, std::int32_t length) {
        const Header h = ReadHeader(message);
        // The length must match exactly, so both a truncated message and one with trailing bytes
        // are refused. Uncompressed payloads are refused too.
        if (static_cast<std::size_t>(length) != kHeader + h.dataSize || h.compressed != 1) {
            return false;
        }
        const std::size_t size = static_cast<std::size_t>(h.width) * h.height * 2;
        // The test is on the byte size alone. Going from 240x320 to 320x240 leaves 153600 bytes
        // either way, so the old frame stays and the next difference applies to it; 200x100 needs
        // 40000 and starts over.
        if (frame.size() != size) {
            frame.assign(size, 0);  // the viewer restarts from zeros when S changes
        }
        // The 64 spare bytes let a slightly too long payload decode fully; the comparison of out
        // with size then rejects it. LZO reads out as the room available and sets it to the length
        // produced.
        std::vector<std::uint8_t> difference(size + 64);
        lzo_uint out = difference.size();
        if (lzo1x_decompress_safe(message + kHeader, h.dataSize, difference.data(), &out,
                                  nullptr) != LZO_E_OK ||
            out != size) {
            return false;
        }
        for (std::size_t i = 0; i < size; ++i) {
            // XOR undoes itself: old ^ (old ^ new) gives new. Against a frame of zeros the
            // difference is the picture itself, which is how a first message carries the whole
            // screen. Applying a message twice or skipping one would corrupt all later frames.
            frame[i] ^= difference[i];
        }
        return true;
    }

    std::vector<std::uint16_t> Pixels() const {
        std::vector<std::uint16_t> pixels(frame.size() / 2);
        // Copies the bytes as they are, so the 16-bit values come out right on a little-endian
        // host, the frame being stored low byte first.
        std::memcpy(pixels.data(), frame.data(), frame.size());
        return pixels;
    }

    std::vector<std::uint8_t> frame;
};

// Painted in order, later rectangles over earlier ones: the blue line at row 319 covers the last
// row of the green block, which spans rows 300 to 319. The marks are not symmetric, so a mirrored
// or upside-down capture compares unequal.
std::vector<FilledRect> Scene() {
    return {
        {0, 0, kWidth, kHeight, {0x20, 0x40, 0x60}},
        {5, 5, 40, 30, {0xFF, 0x00, 0x00}},
        {kWidth - 30, kHeight - 20, 30, 20, {0x00, 0xFF, 0x00}},
        {0, kHeight - 1, kWidth, 1, {0x00, 0x00, 0xFF}},
        {100, 100, 1, 1, {0xFF, 0xFF, 0xFF}},
    };
}

struct ScreenCase {
    int depth;
    bool sharedMemory;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << "depth " << c.depth << (c.sharedMemory ? " shm" : " image request");
}

class ScreenFrameSourceTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start(kWidth, kHeight, GetParam().depth));
        m_draw = std::make_unique<TestDisplay>(m_server.Display());
        ASSERT_TRUE(m_draw->IsOpen());
        // The scene goes to the real screen and to the model together, and before StartCapture, so
        // the first message already has to show it.
        m_draw->Paint(Scene(), &m_model);
        m_source = std::make_unique<CScreenFrameSource>(
            std::make_unique<X11Screen>(m_server.Display(), GetParam().sharedMemory));
        ASSERT_TRUE(m_source->StartCapture());
    }

    // Takes the next message, which must exist, and applies it.
    Header Next() {
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        EXPECT_TRUE(m_source->NextFrame(&message, &length));
        // EXPECT_TRUE does not stop the function, so without this return a missing message would
        // be read through a null pointer.
        if (message == nullptr) {
            return {};
        }
        EXPECT_TRUE(ReservedBytesAreZero(message));
        EXPECT_TRUE(m_viewer.Apply(message, length));
        return ReadHeader(message);
    }

    // Members are destroyed in reverse order, so the source and the drawing connection close
    // before the server they are connected to stops.
    XvfbServer m_server;
    std::unique_ptr<TestDisplay> m_draw;
    SceneModel m_model{kWidth, kHeight};
    std::unique_ptr<CScreenFrameSource> m_source;
    Reconstruction m_viewer;
};

TEST_P(ScreenFrameSourceTest, FirstMessageCarriesTheWholeScreen) {
    // 240 * 320 pixels at 2 bytes each, for the 24-bit screens as well, since frames are always
    // delivered with 16 bits per pixel.
    EXPECT_EQ(m_source->FrameSize(), 153600);
    const Header h = Next();
    EXPECT_EQ(h.frameNo, 1u);
    EXPECT_EQ(h.bitCount, 16);
    EXPECT_EQ(h.pixelFormat, 2u);
    EXPECT_EQ(h.compressed, 1u);
    EXPECT_EQ(h.width, kWidth);
    EXPECT_EQ(h.height, kHeight);
    EXPECT_EQ(h.rotation, 0);
    EXPECT_EQ(h.flip, 0);
    EXPECT_EQ(m_viewer.Pixels(), m_model.Expected555BottomUp());
}

TEST_P(ScreenFrameSourceTest, StaticScreenGivesNoMessageAfterTheFirst) {
    Next();
    for (int i = 0; i < 5; ++i) {
        // Marker values that a real message could not have: they show that a call without a
        // message leaves both outputs untouched. The pointer is only compared, never read.
        const std::uint8_t* message = reinterpret_cast<const std::uint8_t*>(0x1);
        std::int32_t length = -7;
        EXPECT_FALSE(m_source->NextFrame(&message, &length));
        EXPECT_EQ(message, reinterpret_cast<const std::uint8_t*>(0x1));
        EXPECT_EQ(length, -7);
    }
}

TEST_P(ScreenFrameSourceTest, EachChangeGivesOneMessageThatTheViewerApplies) {
    Next();
    const FilledRect change{60, 250, 50, 20, {0x80, 0x10, 0xF0}};
    m_draw->Fill(change);
    // Works on a copy, because m_model must still describe the first picture when the test returns
    // to it below.
    SceneModel changed = m_model;
    changed.Fill(change);
    Header h = Next();
    EXPECT_EQ(h.frameNo, 2u);
    EXPECT_EQ(m_viewer.Pixels(), changed.Expected555BottomUp());
    // The change was consumed by the message before, so nothing is due. Null outputs are passed
    // here only because no message is expected.
    EXPECT_FALSE(m_source->NextFrame(nullptr, nullptr));

    // Back to the first picture.
    m_draw->Paint(Scene(), nullptr);
    h = Next();
    EXPECT_EQ(h.frameNo, 3u);
    EXPECT_EQ(m_viewer.Pixels(), m_model.Expected555BottomUp());

    // An all-black screen after a coloured one is a change too.
    m_draw->Fill({0, 0, kWidth, kHeight, {0, 0, 0}});
    h = Next();
    EXPECT_EQ(h.frameNo, 4u);
    // Black is 0 in every pixel, so this difference equals the previous coloured frame, and
    // applying it must cancel the viewer's frame to zeros.
    EXPECT_EQ(m_viewer.Pixels(), std::vector<std::uint16_t>(kWidth * kHeight, 0));
}

TEST_P(ScreenFrameSourceTest, StartCaptureAgainRestartsTheChain) {
    Next();
    m_draw->Fill({0, 0, 10, 10, {0xFF, 0xFF, 0x00}});
    m_model.Fill({0, 0, 10, 10, {0xFF, 0xFF, 0x00}});
    ASSERT_TRUE(m_source->StartCapture());
    // Needed because the message after a restart is a difference against zeros. XORed onto the
    // frame still held from before, it would give a mixture of both pictures.
    m_viewer = Reconstruction();  // a new connection: the viewer starts from zeros too
    const Header h = Next();
    EXPECT_EQ(h.frameNo, 1u);
    EXPECT_EQ(m_viewer.Pixels(), m_model.Expected555BottomUp());
}

TEST_P(ScreenFrameSourceTest, StoppedSourceGivesNothing) {
    m_source->StopCapture();
    const std::uint8_t* message = nullptr;
    std::int32_t length = 99;
    EXPECT_FALSE(m_source->NextFrame(&message, &length));
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(length, 99);
}

TEST_P(ScreenFrameSourceTest, DisplayGoneGivesNoMessageAndNoCrash) {
    Next();
    // The drawing connection is closed first, while its server still runs.
    m_draw.reset();
    m_server.Stop();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(m_source->NextFrame(nullptr, nullptr));
    }
    // Losing the display does not stop the source: it stays active and keeps its frame size, and
    // only the messages cease.
    EXPECT_TRUE(m_source->IsActive());
    EXPECT_EQ(m_source->FrameSize(), 153600);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFrameSourceTest,
                         ::testing::Values(ScreenCase{16, true}, ScreenCase{16, false},
                                           ScreenCase{24, true}, ScreenCase{24, false}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // text from PrintTo, which has spaces, cannot serve. The first case
                             // becomes depth16_shm.
                             return "depth" + std::to_string(info.param.depth) +
                                    (info.param.sharedMemory ? "_shm" : "_image_request");
                         });

// Reads the whole screen at every capture and says every row changed: the
// frame source then differences the whole frame, as without damage.
class WholeScreenCapture : public IScreenCapture {
public:
    explicit WholeScreenCapture(const std::string& display) : m_screen(display) {}
    bool GetMetrics(ScreenMetrics* out) override { return m_screen.GetMetrics(out); }
    bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                    DamageList* changed) override {
        // Passes null for the changes and reports the full rectangle itself. When the read fails,
        // the caller's list is left as it was.
        if (!m_screen.Capture555(dest, capacity, width, height, nullptr)) {
            return false;
        }
        if (changed != nullptr) {
            changed->Clear();
            changed->Add(Rect{{0, width}, {0, height}});
        }
        return true;
    }

private:
    X11Screen m_screen;
};

// The messages of a capture that reads only the damaged rows are the same
// bytes as those of a difference over the whole frame.
TEST(ScreenFrameSourceDamage, MessagesAreTheSameBytesAsAWholeFrameDifference) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(kWidth, kHeight, 16));
    TestDisplay draw(server.Display());
    ASSERT_TRUE(draw.IsOpen());
    draw.Paint(Scene(), nullptr);
    auto damaged = std::make_unique<X11Screen>(server.Display());
    ASSERT_TRUE(damaged->TracksDamage());
    // Ownership moves into byDamage on the next line, so the pointer is taken first. It stays
    // valid for as long as byDamage lives.
    X11Screen* damagedScreen = damaged.get();
    CScreenFrameSource byDamage(std::move(damaged));
    CScreenFrameSource whole(std::make_unique<WholeScreenCapture>(server.Display()));
    ASSERT_TRUE(byDamage.StartCapture());
    ASSERT_TRUE(whole.StartCapture());

    const std::vector<FilledRect> changes = {
        {},  // the first frame
        {10, 10, 5, 5, {0xFF, 0xFF, 0x00}},
        {0, 0, kWidth, 2, {0x00, 0xFF, 0x00}},
        {100, 300, 40, 20, {0x00, 0x00, 0xFF}},
        {0, 0, kWidth, kHeight, {0x11, 0x22, 0x33}},
        {239, 319, 1, 1, {0xFF, 0xFF, 0xFF}},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            draw.Fill(changes[i]);
            // The damage notice arrives on the capture's own connection, so the test waits up to 5
            // s for it before asking for a frame. The first step draws nothing and needs no wait.
            EXPECT_TRUE(byDamage.WaitForChange(5000));
        }
        const std::uint8_t* a = nullptr;
        const std::uint8_t* b = nullptr;
        std::int32_t lengthA = 0;
        std::int32_t lengthB = 0;
        ASSERT_TRUE(byDamage.NextFrame(&a, &lengthA));
        ASSERT_TRUE(whole.NextFrame(&b, &lengthB));
        ASSERT_EQ(lengthA, lengthB);
        // Compares the header and the compressed payload, so frame numbers must run in step in
        // both sources.
        EXPECT_EQ(std::memcmp(a, b, static_cast<std::size_t>(lengthA)), 0);
        // Only the damaged rows may be read: the 5x5 square of step 1 costs 5 rows, the single
        // corner pixel of step 5 costs 1. The first frame and the full-screen fill of step 4 are
        // left out of this count.
        if (i > 0 && i != 4) {
            EXPECT_EQ(damagedScreen->LastCaptureRows(), changes[i].height);
        }
        EXPECT_FALSE(byDamage.NextFrame(nullptr, nullptr));
        EXPECT_EQ(damagedScreen->LastCaptureRows(), 0);
        EXPECT_FALSE(whole.NextFrame(nullptr, nullptr));
    }
}

TEST(ScreenFrameSourceDisplay, AnX11ScreenOfANamedDisplayIsCaptured) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(kWidth, kHeight, 16));
    TestDisplay draw(server.Display());
    ASSERT_TRUE(draw.IsOpen());
    SceneModel model(kWidth, kHeight);
    draw.Paint(Scene(), &model);

    CScreenFrameSource source(std::make_unique<X11Screen>(server.Display()));
    ASSERT_TRUE(source.StartCapture());
    const std::uint8_t* message = nullptr;
    std::int32_t length = 0;
    ASSERT_TRUE(source.NextFrame(&message, &length));
    Reconstruction viewer;
    ASSERT_TRUE(viewer.Apply(message, length));
    EXPECT_EQ(viewer.Pixels(), model.Expected555BottomUp());
    EXPECT_FALSE(source.NextFrame(&message, &length));
}

TEST(ScreenFrameSourceDisplay, UnreachableDisplayGivesNothing) {
    CScreenFrameSource source(std::make_unique<X11Screen>(":65000"));
    // The result is ignored: whether or not starting succeeds, no message may follow, on the first
    // call or on a repeated one.
    source.StartCapture();
    EXPECT_FALSE(source.NextFrame(nullptr, nullptr));
    EXPECT_FALSE(source.NextFrame(nullptr, nullptr));
}

// A screen whose metrics the test sets; it paints a pattern derived from a
// seed and checks that it is never asked to write beyond the buffer.
class ScriptedScreen : public IScreenCapture {
public:
    bool GetMetrics(ScreenMetrics* out) override {
        // Counted even when the read fails. With alternate set, every even read returns other, so
        // the size can differ between two successive reads.
        ++metricReads;
        if (!readable) {
            return false;
        }
        *out = alternate && metricReads % 2 == 0 ? other : metrics;
        return true;
    }

    bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                    DamageList* changed) override {
        ++captures;
        const std::size_t size = static_cast<std::size_t>(width) * height * 2;
        // The expectation records the failure, and the return below then keeps the fill from
        // writing past the buffer.
        EXPECT_LE(size, capacity);
        if (size > capacity) {
            return false;
        }
        bool differs = false;
        for (std::size_t i = 0; i < size / 2; ++i) {
            // The mask keeps values within 15 bits; seed 1 gives 1, 8, 15 and so on. The pattern
            // depends on the pixel's index, not on the width, so 240x320 and 320x240 with the same
            // seed give identical bytes. Tests that need a message therefore change the seed as
            // well.
            const auto v = static_cast<std::uint16_t>((seed + i * 7) & 0x7FFF);
            // Compared before the bytes are overwritten. A change is reported only if dest held
            // something else, so a repeated capture into the same buffer reports none.
            differs |= dest[2 * i] != static_cast<std::uint8_t>(v) ||
                       dest[2 * i + 1] != static_cast<std::uint8_t>(v >> 8);
            dest[2 * i] = static_cast<std::uint8_t>(v);
            dest[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (changed != nullptr) {
            changed->Clear();
            if (differs) {
                changed->Add(Rect{{0, width}, {0, height}});
            }
        }
        lastWidth = width;
        lastHeight = height;
        return true;
    }

    // The capture the viewer must hold after the last message.
    std::vector<std::uint16_t> Expected() const {
        // Uses the size of the last capture but the current seed, so it must be called before the
        // seed is changed again.
        std::vector<std::uint16_t> v(static_cast<std::size_t>(lastWidth) * lastHeight);
        for (std::size_t i = 0; i < v.size(); ++i) {
            v[i] = static_cast<std::uint16_t>((seed + i * 7) & 0x7FFF);
        }
        return v;
    }

    ScreenMetrics metrics{kWidth, kHeight, 16};
    ScreenMetrics other{};
    bool alternate = false;
    bool readable = true;
    std::uint32_t seed = 1;
    int metricReads = 0;
    int captures = 0;
    int lastWidth = 0;
    int lastHeight = 0;
};

class ScreenFrameSourceResize : public ::testing::Test {
protected:
    void SetUp() override {
        auto screen = std::make_unique<ScriptedScreen>();
        // A borrowed pointer for steering the screen; m_source owns the object after the move.
        m_screen = screen.get();
        m_source = std::make_unique<CScreenFrameSource>(std::move(screen));
        ASSERT_TRUE(m_source->StartCapture());
    }

    Header Next() {
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        EXPECT_TRUE(m_source->NextFrame(&message, &length));
        if (message == nullptr) {
            return {};
        }
        EXPECT_TRUE(m_viewer.Apply(message, length));
        return ReadHeader(message);
    }

    ScriptedScreen* m_screen = nullptr;
    std::unique_ptr<CScreenFrameSource> m_source;
    Reconstruction m_viewer;
};

TEST_F(ScreenFrameSourceResize, ExchangeOfWidthAndHeightKeepsTheChain) {
    Next();
    m_screen->metrics = {kHeight, kWidth, 16};
    m_screen->seed = 2;
    const Header h = Next();
    // The number goes on to 2 because the byte size is unchanged, so the source does not restart
    // and the viewer keeps its frame.
    EXPECT_EQ(h.frameNo, 2u);
    EXPECT_EQ(h.width, kHeight);
    EXPECT_EQ(h.height, kWidth);
    EXPECT_EQ(m_source->FrameSize(), 153600);
    // A difference against the last frame of the old orientation.
    EXPECT_EQ(m_viewer.Pixels(), m_screen->Expected());
}

TEST_F(ScreenFrameSourceResize, OtherFrameSizeRestartsTheSource) {
    struct Step {
        int width, height;
        std::int32_t frameSize;
    };
    const Step steps[] = {{200, 100, 40000}, {640, 480, 614400}, {kWidth, kHeight, 153600}};
    Next();
    std::uint32_t seed = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.width << "x" << step.height);
        m_screen->metrics = {step.width, step.height, 16};
        // Seeds 2, 3 and 4 give each step its own pattern. The last step returns to the starting
        // size, and that counts as a restart too.
        m_screen->seed = ++seed;
        Reconstruction fresh;  // the viewer restarts from zeros when S changes
        m_viewer = fresh;
        const Header h = Next();
        EXPECT_EQ(h.frameNo, 1u);
        EXPECT_EQ(h.width, step.width);
        EXPECT_EQ(h.height, step.height);
        EXPECT_EQ(m_source->FrameSize(), step.frameSize);
        EXPECT_EQ(m_viewer.Pixels(), m_screen->Expected());
        EXPECT_FALSE(m_source->NextFrame(nullptr, nullptr));
    }
}

TEST_F(ScreenFrameSourceResize, DepthChangeKeepsSixteenBitFrames) {
    Next();
    m_screen->metrics.depth = 24;
    m_screen->seed = 9;
    const Header h = Next();
    // Only the depth differs, not the byte size, so the chain continues instead of restarting at
    // 1.
    EXPECT_EQ(h.frameNo, 2u);
    EXPECT_EQ(h.bitCount, 16);
    EXPECT_EQ(h.pixelFormat, 2u);
    EXPECT_EQ(m_viewer.Pixels(), m_screen->Expected());
}

TEST_F(ScreenFrameSourceResize, UnreadableScreenKeepsTheBuffersAndReportsNoChange) {
    Next();
    m_screen->readable = false;
    const int captures = m_screen->captures;
    EXPECT_FALSE(m_source->NextFrame(nullptr, nullptr));
    // The source must give up once the metrics cannot be read, before it captures anything. The
    // failed call uses up no frame number either, as the 2 below shows.
    EXPECT_EQ(m_screen->captures, captures);
    EXPECT_TRUE(m_source->IsActive());
    m_screen->readable = true;
    m_screen->seed = 5;
    EXPECT_EQ(Next().frameNo, 2u);
    EXPECT_EQ(m_viewer.Pixels(), m_screen->Expected());
}

TEST_F(ScreenFrameSourceResize, SizeFlappingBetweenReadsNeverOverrunsAndStaysConsistent) {
    Next();
    m_screen->alternate = true;
    m_screen->other = {320, 480, 16};
    for (int i = 0; i < 20; ++i) {
        m_screen->seed = 100 + i;
        const std::uint8_t* message = nullptr;
        std::int32_t length = 0;
        // A call may yield nothing while the size flips between 153600 and 307200 bytes, so a
        // missing message is accepted. Each message that does come must decode and agree with
        // FrameSize and the last capture.
        if (m_source->NextFrame(&message, &length)) {
            const Header h = ReadHeader(message);
            // Number 1 marks a restarted chain, the viewer's only sign here that it must drop its
            // frame.
            if (h.frameNo == 1) {
                m_viewer = Reconstruction();
            }
            ASSERT_TRUE(m_viewer.Apply(message, length));
            EXPECT_EQ(static_cast<std::int32_t>(h.width) * h.height * 2, m_source->FrameSize());
            EXPECT_EQ(m_viewer.Pixels(), m_screen->Expected());
        }
    }
}

}  // namespace
