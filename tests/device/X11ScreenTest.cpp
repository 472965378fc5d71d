/*
 * Checks screen capture against a picture computed in memory, using real Xvfb servers that the
 * tests start themselves. A drawing client and the X11Screen under test connect separately to the
 * same server. Many tests put the same rectangles on the server and into a SceneModel, capture
 * into a buffer they own, and compare the two as 16-bit 5-5-5 pixels with the bottom row first.
 * Passing a change list asks for an update over the previous frame, so those tests keep reusing
 * one buffer between captures. The remaining tests cover refused sizes, a stopped or unreachable
 * server, waiting for changes, and servers that lack an extension.
 */
#include "StoredRows.h"
#include "platform/device/x11/X11Screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestDisplay.h"
#include "tests/support/XvfbServer.h"

using test_support::XvfbServer;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

// Rectangles touching every edge and corner, over a full background, in
// colours whose channels have low bits that the conversion must drop.
std::vector<FilledRect> Scene(int width, int height) {
    // The order matters where rectangles overlap: the line at x 120 crosses the blue one, which
    // covers x 100..159 and y 150..159. As for the low bits, dropping three of them turns 0xF7
    // into 0x1E.
    return {
        {0, 0, width, height, {0x10, 0x20, 0x30}},
        {10, 20, 30, 40, {0xFF, 0x00, 0x00}},
        {50, 60, 70, 80, {0x00, 0xFF, 0x00}},
        {100, 150, 60, 10, {0x00, 0x00, 0xFF}},
        {0, 0, 5, 3, {0xFF, 0xFF, 0xFF}},
        {width - 7, 0, 7, 9, {0x12, 0x34, 0x56}},
        {0, height - 4, 11, 4, {0x9A, 0xBC, 0xDE}},
        {width - 1, height - 1, 1, 1, {0xF7, 0x0C, 0x84}},
        {120, 0, 1, height, {0x08, 0x04, 0xF8}},
    };
}

// One run of the parameterised tests: the server's colour depth, and whether X11Screen is asked to
// use shared memory or plain image requests.
struct ScreenCase {
    int depth;
    bool sharedMemory;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages, so it has to stay in the namespace of ScreenCase.
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << "depth " << c.depth << (c.sharedMemory ? " shm" : " image request");
}

// Test names must be unique and made of letters, digits and underscores, hence "depth16_shm" here
// and not the text with spaces from PrintTo.
std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info) {
    return "depth" + std::to_string(info.param.depth) +
           (info.param.sharedMemory ? "_shm" : "_image_request");
}

class X11ScreenTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    // The server has to be up first, since its display name is what both clients connect to. A
    // failed ASSERT here makes GoogleTest skip the test body, so the tests can use both pointers
    // without checking them.
    void SetUp() override {
        ASSERT_TRUE(m_server.Start(kWidth, kHeight, GetParam().depth));
        m_draw = std::make_unique<TestDisplay>(m_server.Display());
        ASSERT_TRUE(m_draw->IsOpen());
        m_screen = std::make_unique<X11Screen>(m_server.Display(), GetParam().sharedMemory);
        ASSERT_TRUE(m_screen->IsOpen());
    }

    // Members are destroyed in reverse order, so both clients disconnect before the server is
    // stopped. Keep the server first.
    XvfbServer m_server;
    std::unique_ptr<TestDisplay> m_draw;
    std::unique_ptr<X11Screen> m_screen;
};

TEST_P(X11ScreenTest, ReportsRootMetrics) {
    ScreenMetrics metrics;
    ASSERT_TRUE(m_screen->GetMetrics(&metrics));
    EXPECT_EQ(metrics.width, kWidth);
    EXPECT_EQ(metrics.height, kHeight);
    EXPECT_EQ(metrics.depth, GetParam().depth);
}

TEST_P(X11ScreenTest, ReadsDrawnRectanglesBackAs555BottomRowFirst) {
    SceneModel model(kWidth, kHeight);
    m_draw->Paint(Scene(kWidth, kHeight), &model);

    // White is 0x7FFF in 5-5-5, with the top bit clear, so a pixel the capture failed to write
    // would still hold 0xFFFF and show up as a mismatch.
    std::vector<std::uint16_t> captured(kWidth * kHeight, 0xFFFF);
    ASSERT_TRUE(m_screen->Capture555(reinterpret_cast<std::uint8_t*>(captured.data()),
                                     captured.size() * 2, kWidth, kHeight, nullptr));
    EXPECT_EQ(m_screen->LastCaptureUsedSharedMemory(), GetParam().sharedMemory);

    const std::vector<std::uint16_t> expected = model.Expected555BottomUp();
    // Stops after ten reports; a wholly wrong picture would otherwise print 240 * 320 = 76800
    // failures.
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.size() && mismatches < 10; ++i) {
        if (captured[i] != expected[i]) {
            ADD_FAILURE() << "row from bottom " << i / kWidth << " x " << i % kWidth << ": got "
                          << std::hex << captured[i] << " expected " << expected[i];
            ++mismatches;
        }
    }

    // Captures over the previous one, compared as they are converted.
    DamageList changed;
    // A leftover rectangle is put in on purpose: finding the list empty afterwards proves that the
    // capture replaces its contents and does not add to them.
    changed.Add(Rect{{0, 1}, {0, 1}});
    ASSERT_TRUE(m_screen->Capture555(reinterpret_cast<std::uint8_t*>(captured.data()),
                                     captured.size() * 2, kWidth, kHeight, &changed));
    EXPECT_TRUE(changed.Empty());
    EXPECT_EQ(captured, expected);

    const FilledRect change{30, 300, 20, 20, {0x40, 0x80, 0xC0}};
    m_draw->Fill(change);
    model.Fill(change);
    changed.Clear();
    ASSERT_TRUE(m_screen->Capture555(reinterpret_cast<std::uint8_t*>(captured.data()),
                                     captured.size() * 2, kWidth, kHeight, &changed));
    // Screen rows 300..319 are the frame's rows 0..19.
    EXPECT_EQ(StoredRows(changed, kHeight).first, 0);
    EXPECT_EQ(StoredRows(changed, kHeight).end, 20);
    EXPECT_EQ(captured, model.Expected555BottomUp());
}

TEST_P(X11ScreenTest, CapturesTopLeftPartOfTheScreen) {
    SceneModel model(kWidth, kHeight);
    m_draw->Paint(Scene(kWidth, kHeight), &model);
    // The part is smaller than the screen in both directions, so the capture must use the part's
    // own row length and height, not those of the screen.
    const int w = 64;
    const int h = 48;
    std::vector<std::uint16_t> part(w * h);
    ASSERT_TRUE(m_screen->Capture555(reinterpret_cast<std::uint8_t*>(part.data()), part.size() * 2,
                                     w, h, nullptr));
    const std::vector<std::uint16_t> full = model.Expected555BottomUp();
    for (int y = 0; y < h; ++y) {  // y from the top
        for (int x = 0; x < w; ++x) {
            // Both frames start at the bottom but differ in height, so the same screen row has two
            // indexes: the top row, y 0, is row 47 of the part and row 319 of the full frame.
            ASSERT_EQ(part[(h - 1 - y) * w + x], full[(kHeight - 1 - y) * kWidth + x])
                << x << "," << y;
        }
    }
}

TEST_P(X11ScreenTest, NeverWritesBeyondCapacity) {
    struct Case {
        int width;
        int height;
        std::size_t capacity;
    };
    // Bytes of a full frame: 240 * 320 * 2 = 153600. The two oversized cases get exactly the
    // capacity they would need (241 * 320 * 2 = 154240 for the wider one), so they must be refused
    // for exceeding the screen and not for lack of room.
    const std::size_t full = kWidth * kHeight * 2;
    const Case cases[] = {
        {kWidth, kHeight, full - 1},  // one byte short
        {kWidth, kHeight, 0},
        {kWidth + 1, kHeight, full + 2 * kHeight},  // wider than the screen
        {kWidth, kHeight + 1, full + 2 * kWidth},   // taller than the screen
        {0, kHeight, full},
        {kWidth, -1, full},
    };
    for (const Case& c : cases) {
        // Larger than the highest capacity passed in, so that a write past the limit lands in
        // memory the test owns and is seen as a byte that is no longer 0x5A.
        std::vector<std::uint8_t> buffer(full + 2 * kWidth + 2 * kHeight + 16, 0x5A);
        EXPECT_FALSE(m_screen->Capture555(buffer.data(), c.capacity, c.width, c.height, nullptr))
            << c.width << "x" << c.height << " into " << c.capacity;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0x5A) << "byte " << i << " written";
        }
    }
    // The screen is still usable afterwards.
    std::vector<std::uint8_t> buffer(full);
    EXPECT_TRUE(m_screen->Capture555(buffer.data(), buffer.size(), kWidth, kHeight, nullptr));
}

TEST_P(X11ScreenTest, DisplayGoneGivesFalseNotACrash) {
    std::vector<std::uint8_t> buffer(kWidth * kHeight * 2);
    // Shows that the connection works, so the failures below come from stopping the server.
    ASSERT_TRUE(m_screen->Capture555(buffer.data(), buffer.size(), kWidth, kHeight, nullptr));
    m_draw.reset();
    m_server.Stop();
    EXPECT_FALSE(m_screen->Capture555(buffer.data(), buffer.size(), kWidth, kHeight, nullptr));
    ScreenMetrics metrics;
    EXPECT_FALSE(m_screen->GetMetrics(&metrics));
    // The failed calls must leave the screen marked as closed, and a further capture on the dead
    // connection must still return false.
    EXPECT_FALSE(m_screen->IsOpen());
    EXPECT_FALSE(m_screen->Capture555(buffer.data(), buffer.size(), kWidth, kHeight, nullptr));
}

// GoogleTest also applies this to the TEST_P tests defined further down, because it expands the
// parameters when the run starts.
INSTANTIATE_TEST_SUITE_P(Screens, X11ScreenTest,
                         ::testing::Values(ScreenCase{16, true}, ScreenCase{16, false},
                                           ScreenCase{24, true}, ScreenCase{24, false}),
                         CaseName);

// Shared-memory segments this process created, from /proc/sysvipc/shm:
// (permission bits including SHM_DEST, size).
std::vector<std::pair<unsigned, unsigned long>> OwnSegments() {
    std::vector<std::pair<unsigned, unsigned long>> segments;
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0;
        long id = 0;
        std::string perms;
        unsigned long size = 0;
        long cpid = 0;
        // The first five columns are enough; cpid is the process that created the segment, which
        // tells this process's segments from those of others.
        fields >> key >> id >> perms >> size >> cpid;
        if (cpid == getpid()) {
            // The permissions are printed in octal: "1600" must become 01600, that is SHM_DEST
            // plus read and write for the owner.
            segments.emplace_back(std::stoul(perms, nullptr, 8), size);
        }
    }
    return segments;
}

// With damage, a capture over the previous one reads only the rows drawn on
// since, and nothing at all when nothing was drawn.
TEST_P(X11ScreenTest, ACaptureOverThePreviousReadsOnlyTheDamagedRows) {
    ASSERT_TRUE(m_screen->TracksDamage());
    SceneModel model(kWidth, kHeight);
    m_draw->Paint(Scene(kWidth, kHeight), &model);
    std::vector<std::uint16_t> captured(kWidth * kHeight);
    auto* dest = reinterpret_cast<std::uint8_t*>(captured.data());
    // Without a change list the whole screen is read. This frame is the base that the later
    // captures into the same buffer build on.
    ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, nullptr));
    EXPECT_EQ(m_screen->LastCaptureRows(), kHeight);

    DamageList changed;
    changed.Add(Rect{{0, 1}, {0, 1}});
    ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, &changed));
    EXPECT_EQ(m_screen->LastCaptureRows(), 0);
    EXPECT_TRUE(changed.Empty());

    // Each expected count is the height of the rectangle. The cases cover a block inside the
    // screen, the full top row and the bottom right corner.
    const struct {
        FilledRect rect;
        int rowsRead;
    } cases[] = {
        {{30, 100, 20, 7, {0x40, 0x80, 0xC0}}, 7},
        {{0, 0, kWidth, 1, {0xFF, 0xFF, 0xFF}}, 1},
        {{kWidth - 1, kHeight - 3, 1, 3, {0x00, 0x10, 0x20}}, 3},
    };
    for (const auto& c : cases) {
        m_draw->Fill(c.rect);
        model.Fill(c.rect);
        // The list still holds the previous result here, which is fine because a capture replaces
        // it. For the first case, y 100 and height 7, the frame rows are 320 - 107 = 213 up to,
        // but not including, 220.
        ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, &changed));
        EXPECT_EQ(m_screen->LastCaptureRows(), c.rowsRead);
        // Screen rows y .. y+h-1 are frame rows H-y-h .. H-y-1.
        EXPECT_EQ(StoredRows(changed, kHeight).first, kHeight - c.rect.y - c.rect.height);
        EXPECT_EQ(StoredRows(changed, kHeight).end, kHeight - c.rect.y);
        EXPECT_EQ(captured, model.Expected555BottomUp());
    }
    // Drawn again with the same colour: damage, but no change.
    m_draw->Fill(cases[0].rect);
    ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, &changed));
    EXPECT_EQ(m_screen->LastCaptureRows(), 7);
    EXPECT_TRUE(changed.Empty());
}

// Two separated changes (a clock at the top, an item far below) are read as
// two rectangles: one request each, nothing between or beside them, and the
// changed rectangles are those two.
TEST_P(X11ScreenTest, TwoSeparatedChangesAreReadAsTwoRectanglesAlone) {
    ASSERT_TRUE(m_screen->TracksDamage());
    SceneModel model(kWidth, kHeight);
    m_draw->Paint(Scene(kWidth, kHeight), &model);
    std::vector<std::uint16_t> captured(kWidth * kHeight);
    auto* dest = reinterpret_cast<std::uint8_t*>(captured.data());
    ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, nullptr));
    DamageList changed;
    // Nothing was drawn since the first capture, so this one leaves an up-to-date frame and only
    // the two fills below count as changes.
    ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, &changed));

    const FilledRect clock{200, 4, 30, 8, {0xFF, 0xFF, 0xFF}};
    const FilledRect item{20, 280, 12, 12, {0xFF, 0x00, 0x00}};
    m_draw->Fill(clock);
    m_draw->Fill(item);
    model.Fill(clock);
    model.Fill(item);
    ASSERT_TRUE(m_screen->Capture555(dest, captured.size() * 2, kWidth, kHeight, &changed));
    EXPECT_EQ(m_screen->LastCaptureRequests(), 2);
    // 240 + 144 = 384 pixels. Reading the box around both rectangles would take 210 * 288 = 60480.
    EXPECT_EQ(m_screen->LastCapturePixels(), 30 * 8 + 12 * 12);
    EXPECT_EQ(m_screen->LastCaptureUsedSharedMemory(), GetParam().sharedMemory);
    ASSERT_EQ(changed.Count(), 2u);
    EXPECT_EQ(changed.Area(), 30 * 8 + 12 * 12);
    // A Rect holds the x range, then the y range, each with an exclusive end. These are screen
    // coordinates counted from the top: y 4 is the clock's top edge and 292 is the item's end, 280
    // + 12.
    EXPECT_EQ(changed.Bounds(), (Rect{{20, 230}, {4, 292}}));
    EXPECT_EQ(captured, model.Expected555BottomUp());
}

// The wait returns when another client draws (also into a window of its own),
// and runs out its time on a quiet screen.
TEST(X11ScreenDamage, WaitForChangeReturnsOnDrawingAndTimesOutWhenQuiet) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(kWidth, kHeight, 16));
    TestDisplay draw(server.Display());
    ASSERT_TRUE(draw.IsOpen());
    X11Screen screen(server.Display());
    ASSERT_TRUE(screen.TracksDamage());
    std::vector<std::uint8_t> frame(kWidth * kHeight * 2);
    // Takes up the initial state of the screen, so the wait that follows starts with no change
    // pending.
    ASSERT_TRUE(screen.Capture555(frame.data(), frame.size(), kWidth, kHeight, nullptr));

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(screen.WaitForChange(150));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));

    // The delay lets the main thread enter the wait first, so the drawing has to wake it.
    std::thread drawer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        draw.Fill({5, 5, 10, 10, {0xFF, 0, 0}});
    });
    start = std::chrono::steady_clock::now();
    // EXPECT and not ASSERT: leaving the test while the thread is still joinable would end the
    // whole process.
    EXPECT_TRUE(screen.WaitForChange(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    drawer.join();
    DamageList changed;
    ASSERT_TRUE(screen.Capture555(frame.data(), frame.size(), kWidth, kHeight, &changed));
    EXPECT_EQ(screen.LastCaptureRows(), 10);
    // The capture has used up the damage, so the wait is quiet again.
    EXPECT_FALSE(screen.WaitForChange(50));

    // A window mapped by a client paints its background: damage on the screen.
    xcb_connection_t* c = draw.Get();
    const xcb_window_t window = xcb_generate_id(c);
    // A raw pixel value for the depth 16 server: all sixteen bits set is white.
    const std::uint32_t white = 0xFFFF;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, draw.Root(), 40, 200, 30, 20, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      &white);
    xcb_map_window(c, window);
    // xcb queues requests in the client, so they must reach the server before the wait can see the
    // window appear.
    ASSERT_TRUE(draw.Sync());
    EXPECT_TRUE(screen.WaitForChange(5000));
    ASSERT_TRUE(screen.Capture555(frame.data(), frame.size(), kWidth, kHeight, &changed));
    EXPECT_EQ(StoredRows(changed, kHeight).first, kHeight - 220);
    EXPECT_EQ(StoredRows(changed, kHeight).end, kHeight - 200);
    // Frame row 110 is screen row 209, and x 50 lies inside the window's 40..69. The + 1 picks the
    // high byte of the little-endian pixel 0x7FFF.
    EXPECT_EQ(frame[(kHeight - 210) * kWidth * 2 + 50 * 2 + 1], 0x7F);  // white, 5-5-5
}

// A server without the extension: every capture reads the whole screen and
// the wait returns at once, so the caller's loop compares.
TEST(X11ScreenDamage, WithoutTheExtensionTheWholeScreenIsReadAndTheWaitReturnsAtOnce) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(kWidth, kHeight, 16, {"-extension", "DAMAGE"}));
    TestDisplay draw(server.Display());
    ASSERT_TRUE(draw.IsOpen());
    X11Screen screen(server.Display());
    EXPECT_FALSE(screen.TracksDamage());
    std::vector<std::uint8_t> frame(kWidth * kHeight * 2);
    ASSERT_TRUE(screen.Capture555(frame.data(), frame.size(), kWidth, kHeight, nullptr));
    const auto start = std::chrono::steady_clock::now();
    // True with nothing drawn: without damage reports the wait cannot rule out a change, so it
    // answers at once and leaves the comparison to the capture.
    EXPECT_TRUE(screen.WaitForChange(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    draw.Fill({5, 5, 10, 10, {0xFF, 0, 0}});
    DamageList changed;
    ASSERT_TRUE(screen.Capture555(frame.data(), frame.size(), kWidth, kHeight, &changed));
    // All rows are read, yet the change list still names just the rows that differ: screen rows
    // 5..14, which are frame rows 305..314.
    EXPECT_EQ(screen.LastCaptureRows(), kHeight);
    EXPECT_EQ(StoredRows(changed, kHeight).first, kHeight - 15);
    EXPECT_EQ(StoredRows(changed, kHeight).end, kHeight - 5);
}

TEST(X11ScreenSharedMemory, SegmentIsPrivateMarkedForRemovalAndGoneAfterwards) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(kWidth, kHeight, 16));
    // The tests may share one process, so a segment left by an earlier one would spoil the count
    // below.
    ASSERT_TRUE(OwnSegments().empty());
    {
        X11Screen screen(server.Display());
        std::vector<std::uint8_t> buffer(kWidth * kHeight * 2);
        ASSERT_TRUE(screen.Capture555(buffer.data(), buffer.size(), kWidth, kHeight, nullptr));
        ASSERT_TRUE(screen.LastCaptureUsedSharedMemory());
        const auto segments = OwnSegments();
        ASSERT_EQ(segments.size(), 1u);
        // Linux keeps a segment marked SHM_DEST until the last process detaches, so it goes away
        // even if this process dies.
        EXPECT_EQ(segments[0].first, 01000u | 0600u);  // SHM_DEST | rw for the user only
        EXPECT_GE(segments[0].second, static_cast<unsigned long>(kWidth * kHeight * 2));
    }
    // The server lets go of its attachment when it handles the detach.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!OwnSegments().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(OwnSegments().empty());
}

TEST(X11ScreenSharedMemory, ServerWithoutTheExtensionIsCapturedByImageRequests) {
    XvfbServer server;
    ASSERT_TRUE(server.Start(kWidth, kHeight, 16, {"-extension", "MIT-SHM"}));
    TestDisplay draw(server.Display());
    ASSERT_TRUE(draw.IsOpen());
    SceneModel model(kWidth, kHeight);
    draw.Paint(Scene(kWidth, kHeight), &model);
    X11Screen screen(server.Display());
    std::vector<std::uint16_t> captured(kWidth * kHeight);
    ASSERT_TRUE(screen.Capture555(reinterpret_cast<std::uint8_t*>(captured.data()),
                                  captured.size() * 2, kWidth, kHeight, nullptr));
    // The constructor call is the same as in the test above, where shared memory was used, so the
    // fallback needs nothing from the caller.
    EXPECT_FALSE(screen.LastCaptureUsedSharedMemory());
    EXPECT_EQ(captured, model.Expected555BottomUp());
    EXPECT_TRUE(OwnSegments().empty());
}

TEST(X11ScreenConnection, UnreachableDisplayIsNotOpen) {
    X11Screen screen(":65000");
    EXPECT_FALSE(screen.IsOpen());
    ScreenMetrics metrics;
    EXPECT_FALSE(screen.GetMetrics(&metrics));
    std::uint8_t buffer[64];
    // 4 * 4 * 2 = 32 bytes fit into the buffer, so the refusal is due to the missing connection
    // and not the capacity.
    EXPECT_FALSE(screen.Capture555(buffer, sizeof buffer, 4, 4, nullptr));
}

}  // namespace
