// Frame intake over a real listener: a device end of the test's own sends
// screens encoded by the session's frame source.
#include <cstdio>
#include <cstring>
#include <random>

#include "IntakeHarness.h"
#include "stream/intake/ImageTurn.h"
#include "tests/support/AllocationProbe.h"

namespace {

std::string Line(const char* format, int a) {
    char text[256];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Sends the screen's next frame and waits until the intake has finished with
// it.
void SendNext(CViewerHarness& viewer, CRawPeer& peer, CTestScreen& screen,
              std::vector<std::uint8_t>* sent = nullptr) {
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(screen.Next(&message));
    const std::uint32_t before = viewer.Intake().GetMessageCount();
    ASSERT_TRUE(peer.SendMessage(message));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Intake().GetMessageCount() == before + 1; }));
    if (sent != nullptr) {
        *sent = std::move(message);
    }
}

::testing::AssertionResult EventuallyShows(CViewerHarness& viewer, const CTestScreen& screen,
                                           std::int32_t rotation) {
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "no picture";
    WaitUntil([&] {
        last = ShowsScreen(viewer.DisplayImage(), screen, rotation);
        return static_cast<bool>(last);
    });
    return last;
}

class FrameIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(viewer.Listening());
        ASSERT_TRUE(peer.Connect(viewer.Port()));
        ASSERT_TRUE(screen.StartCapture());
        ASSERT_TRUE(WaitUntil([&] { return viewer.Link().Input().GetConnection() != 0; }));
    }

    CViewerHarness viewer;
    CRawPeer peer;
    CTestScreen screen{240, 320};
};

TEST_F(FrameIntakeTest, FirstFrameMakesBuffersAndImageOnceThenReusesThem) {
    screen.Paint(1);
    std::vector<std::uint8_t> first;
    SendNext(viewer, peer, screen, &first);
    EXPECT_EQ(viewer.Intake().GetFrameSize(), 153600);
    EXPECT_EQ(viewer.Intake().GetBufferCapacity(), 157024);
    EXPECT_TRUE(EventuallyShows(viewer, screen, 0));

    screen.Paint(2);
    std::vector<std::uint8_t> second;
    SendNext(viewer, peer, screen, &second);
    EXPECT_TRUE(EventuallyShows(viewer, screen, 0));

    const std::vector<std::string> lines = viewer.Trace().Lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], Line("CMainFrame::DisplayFrame %d\n", static_cast<int>(first.size())));
    EXPECT_EQ(lines[1], "Free all memory\n");
    EXPECT_EQ(lines[2].rfind("Create CxImage : w240 h:320 ptr:", 0), 0u) << lines[2];
    EXPECT_NE(lines[2], "Create CxImage : w240 h:320 ptr:0\n");
    EXPECT_EQ(lines[3], "bIs565Format 0 ScreenWidth :240 Height:320\n");
    EXPECT_EQ(lines[4], Line("CMainFrame::DisplayFrame %d\n", static_cast<int>(second.size())));
    EXPECT_EQ(lines[5], "No need to Create CxImage : w240 h:320 240 320\n");
    EXPECT_EQ(lines[6], "bIs565Format 0 ScreenWidth :240 Height:320\n");

    const ReceivedImageInfo info = viewer.Intake().GetReceivedImageInfo();
    EXPECT_TRUE(info.bValid);
    EXPECT_EQ(info.nWidth, 240);
    EXPECT_EQ(info.nHeight, 320);
    EXPECT_EQ(viewer.States(), (std::vector<int>{1, 2}));
}

TEST_F(FrameIntakeTest, ExchangedSizeKeepsBuffersAndRemakesImage) {
    screen.Paint(1);
    SendNext(viewer, peer, screen);
    screen.Paint(2);
    SendNext(viewer, peer, screen);
    // 320 x 240: the same S, so the next difference applies to the kept
    // reconstruction (a cleared one would show garbage).
    screen.Exchange();
    screen.Paint(3);
    SendNext(viewer, peer, screen);

    EXPECT_EQ(viewer.Intake().GetFrameSize(), 153600);
    EXPECT_EQ(viewer.Trace().Count("Free all memory\n"), 1);
    EXPECT_EQ(viewer.Trace().CountPrefix("Create CxImage : w240 h:320 ptr:"), 1);
    EXPECT_EQ(viewer.Trace().CountPrefix("Create CxImage : w320 h:240 ptr:"), 1);
    EXPECT_EQ(viewer.Trace().Count("bIs565Format 0 ScreenWidth :320 Height:240\n"), 1);
    std::int32_t w = 0;
    std::int32_t h = 0;
    viewer.Intake().GetRememberedSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_TRUE(EventuallyShows(viewer, screen, 0));
}

TEST_F(FrameIntakeTest, AllZeroDifferenceIsNotShown) {
    screen.Paint(1);
    SendNext(viewer, peer, screen);
    ASSERT_TRUE(EventuallyShows(viewer, screen, 0));
    const int notified = viewer.PictureNotifications();

    const std::vector<std::uint8_t> zeros(153600, 0);
    ASSERT_TRUE(peer.SendMessage(BuildMessage(240, 320, 16, 1, Compress(zeros))));
    ASSERT_TRUE(WaitUntil([&] { return viewer.Intake().GetMessageCount() == 2; }));

    EXPECT_EQ(viewer.Trace().Count("No need to display"), 1);
    EXPECT_EQ(viewer.Trace().Count("No need to Create CxImage : w240 h:320 240 320\n"), 1);
    EXPECT_EQ(viewer.Trace().CountPrefix("bIs565Format"), 1);
    EXPECT_EQ(viewer.PictureNotifications(), notified);
    EXPECT_TRUE(ShowsScreen(viewer.DisplayImage(), screen, 0));
}

TEST_F(FrameIntakeTest, StoredPayloadOfSBytesIsUsedLikeADecompressedOne) {
    screen.Paint(4);
    std::vector<std::uint8_t> raw(153600);
    std::memcpy(raw.data(), screen.Pixels().data(), raw.size());
    ASSERT_TRUE(peer.SendMessage(BuildMessage(240, 320, 16, 0, raw)));
    EXPECT_TRUE(EventuallyShows(viewer, screen, 0));
}

TEST_F(FrameIntakeTest, Rotation90PutsDeviceTopLeftAtDisplayTopRight) {
    viewer.Rotate(90);
    screen.Paint(5);
    // Device top-left: the last raw row (bottom row first), pixel 0.
    screen.Pixels()[319 * 240 + 0] = 0x7C00;  // pure red in 5-5-5
    SendNext(viewer, peer, screen);
    ASSERT_TRUE(EventuallyShows(viewer, screen, 90));

    const imagekit::Image display = viewer.DisplayImage();
    ASSERT_EQ(display.GetWidth(), 320);
    ASSERT_EQ(display.GetHeight(), 240);
    // Top-right of the display image: top row (last in memory), last pixel.
    const std::uint8_t* topRight = display.GetBits() + 239 * display.GetEffWidth() + 319 * 3;
    EXPECT_EQ(topRight[0], 0x00);
    EXPECT_EQ(topRight[1], 0x00);
    EXPECT_EQ(topRight[2], 0xF8);
    EXPECT_EQ(viewer.Intake().GetDisplayRotation(), 90);
}

TEST_F(FrameIntakeTest, SnapshotCopiesTheNewestPicture) {
    screen.Paint(6);
    SendNext(viewer, peer, screen);
    ASSERT_TRUE(EventuallyShows(viewer, screen, 0));
    imagekit::Image snapshot;
    bool copied = false;
    ASSERT_TRUE(viewer.Ui().Run([&] { copied = viewer.Intake().CopyDisplayImage(&snapshot); }));
    EXPECT_TRUE(copied);
    EXPECT_TRUE(ShowsScreen(snapshot, screen, 0));
}

TEST_F(FrameIntakeTest, FlippedFrameIsTurnedUpsideDown) {
    screen.SetFormat(2, 1);
    screen.Paint(7);
    SendNext(viewer, peer, screen);
    EXPECT_TRUE(EventuallyShows(viewer, screen, 0));
    // A small change keeps the flipped row order.
    for (int x = 10; x < 30; ++x) {
        screen.Pixels()[5 * 240 + x] ^= 0x1234;
    }
    SendNext(viewer, peer, screen);
    EXPECT_TRUE(EventuallyShows(viewer, screen, 0));
}

TEST_F(FrameIntakeTest, Frame565IsConvertedWith565Rules) {
    screen.SetFormat(1, 0);
    screen.Paint(8);
    screen.Pixels()[319 * 240] = 0x07E0;  // device top-left: pure green in 5-6-5
    SendNext(viewer, peer, screen);
    ASSERT_TRUE(EventuallyShows(viewer, screen, 0));
    EXPECT_EQ(viewer.Trace().Count("bIs565Format 1 ScreenWidth :240 Height:320\n"), 1);
    const imagekit::Image display = viewer.DisplayImage();
    const std::uint8_t* topLeft = display.GetBits() + 319 * display.GetEffWidth();
    EXPECT_EQ(topLeft[0], 0x00);
    EXPECT_EQ(topLeft[1], 0xFC);
    EXPECT_EQ(topLeft[2], 0x00);
}

TEST_F(FrameIntakeTest, NewConnectionAfterDisconnectIsShownFromZeros) {
    screen.Paint(9);
    SendNext(viewer, peer, screen);
    screen.Paint(10);
    SendNext(viewer, peer, screen);
    ASSERT_TRUE(EventuallyShows(viewer, screen, 0));

    peer.Close();
    ASSERT_TRUE(viewer.Quiesce());
    EXPECT_EQ(viewer.Intake().GetFrameSize(), 0);
    EXPECT_FALSE(viewer.Intake().GetReceivedImageInfo().bValid);
    // Connected, then closed, then the link's disconnect (0) and its listener
    // open again (1).
    EXPECT_EQ(viewer.States(), (std::vector<int>{1, 2, 0, 0, 1}));
    EXPECT_EQ(viewer.Trace().Count("Free all memory\n"), 2);

    // A new session: its first payload is its screen against zeros.
    CRawPeer second;
    ASSERT_TRUE(second.Connect(viewer.Port()));
    CTestScreen next(240, 320);
    ASSERT_TRUE(next.StartCapture());
    next.Paint(11);
    SendNext(viewer, second, next);
    EXPECT_TRUE(EventuallyShows(viewer, next, 0));
    next.Paint(12);
    SendNext(viewer, second, next);
    EXPECT_TRUE(EventuallyShows(viewer, next, 0));
    EXPECT_EQ(viewer.Trace().Count("Free all memory\n"), 3);
    EXPECT_EQ(viewer.Trace().CountPrefix("Create CxImage : w240 h:320 ptr:"), 2);
}

// Each rotation: the first picture, small changes (after the first few
// frames only their rows are rebuilt), a rotate command on the UI thread, and
// changes after it.
class RotationTest : public FrameIntakeTest, public ::testing::WithParamInterface<int> {
protected:
    // A few frames, each changing a small block somewhere else.
    void SmallChanges(int rotation, int frames) {
        for (int i = 0; i < frames; ++i) {
            const int top = (i * 53) % 300;
            const int left = (i * 71) % 220;
            for (int r = top; r < top + 10; ++r) {
                for (int x = left; x < left + 12; ++x) {
                    screen.Pixels()[r * 240 + x] ^= static_cast<std::uint16_t>(0x1111 * (i + 1));
                }
            }
            SendNext(viewer, peer, screen);
            ASSERT_TRUE(EventuallyShows(viewer, screen, rotation)) << "change " << i;
        }
    }
};

TEST_P(RotationTest, DisplayImageFollowsUserRotation) {
    const int rotation = GetParam();
    viewer.Rotate(rotation);
    screen.Paint(13);
    SendNext(viewer, peer, screen);
    ASSERT_TRUE(EventuallyShows(viewer, screen, rotation));
    SmallChanges(rotation, 6);

    const int turned = (rotation + 90) % 360;
    viewer.Rotate(turned);
    EXPECT_TRUE(ShowsScreen(viewer.DisplayImage(), screen, turned));
    EXPECT_EQ(viewer.Intake().GetDisplayRotation(), turned);
    SmallChanges(turned, 6);
    // A full-width row change.
    for (int x = 0; x < 240; ++x) {
        screen.Pixels()[7 * 240 + x] ^= 0x0421;
    }
    SendNext(viewer, peer, screen);
    EXPECT_TRUE(EventuallyShows(viewer, screen, turned));
}

INSTANTIATE_TEST_SUITE_P(Rotations, RotationTest, ::testing::Values(0, 90, 180, 270));

TEST_F(FrameIntakeTest, RotateCommandsDuringStreamingSettleOnTheLastRotation) {
    screen.Paint(14);
    SendNext(viewer, peer, screen);
    // The service thread decodes while the UI thread turns.
    std::atomic<bool> stop{false};
    std::thread rotator([&] {
        int rotation = 0;
        while (!stop.load()) {
            rotation = (rotation + 90) % 360;
            viewer.Rotate(rotation);
        }
    });
    for (std::uint32_t i = 0; i < 30; ++i) {
        screen.Pixels()[(i * 37 % 320) * 240 + i] ^= 0x1F;
        SendNext(viewer, peer, screen);
    }
    stop.store(true);
    rotator.join();
    viewer.Rotate(270);
    screen.Pixels()[0] ^= 0x3E0;
    SendNext(viewer, peer, screen);
    EXPECT_TRUE(EventuallyShows(viewer, screen, 270));
}

// Turning rows one band at a time agrees with the image kit's own turns.
TEST(ImageTurnTest, BandsAgreeWithTheKitsTurns) {
    imagekit::Image source;
    ASSERT_NE(source.Create(13, 7, 24), nullptr);  // odd width: padded rows
    for (std::int32_t m = 0; m < 7; ++m) {
        for (std::int32_t i = 0; i < 13 * 3; ++i) {
            source.GetBits()[m * source.GetEffWidth() + i] = static_cast<std::uint8_t>(m * 50 + i);
        }
    }
    for (const Turn turn : {Turn::k0, Turn::k90, Turn::k180, Turn::k270}) {
        imagekit::Image expected(source);
        if (turn == Turn::k90) {
            ASSERT_TRUE(expected.RotateRight());
        } else if (turn == Turn::k180) {
            ASSERT_TRUE(expected.Rotate180());
        } else if (turn == Turn::k270) {
            ASSERT_TRUE(expected.RotateLeft());
        }
        imagekit::Image turned;
        ASSERT_NE(turned.Create(expected.GetWidth(), expected.GetHeight(), 24), nullptr);
        ASSERT_TRUE(TurnRows(source, turn, 0, 3, &turned));
        ASSERT_TRUE(TurnRows(source, turn, 3, 4, &turned));
        ASSERT_EQ(turned.GetDIBSize(), expected.GetDIBSize());
        EXPECT_EQ(std::memcmp(turned.GetBits(), expected.GetBits(),
                              expected.GetEffWidth() * expected.GetHeight()),
                  0)
            << "turn " << Degrees(turn);
    }
    imagekit::Image wrong;
    ASSERT_NE(wrong.Create(13, 7, 24), nullptr);
    EXPECT_FALSE(TurnRows(source, Turn::k90, 0, 7, &wrong));
    EXPECT_FALSE(TurnRows(source, Turn::k0, 5, 3, &wrong));
}

constexpr std::int16_t kAreaWidth = 16;
constexpr std::int16_t kAreaHeight = 8;

// A first frame of kAreaWidth x kAreaHeight 5-5-5 pixels, every byte
// different.
std::vector<std::uint8_t> AreaFirstFrame(std::uint8_t flip = 0) {
    std::vector<std::uint8_t> raw(kAreaWidth * kAreaHeight * 2);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return BuildMessage(kAreaWidth, kAreaHeight, 16, 1, Compress(raw), 2, flip);
}

// A difference that changes raw rows [row, row + rows), pixel columns
// [column, column + columns).
std::vector<std::uint8_t> AreaChange(std::int32_t row, std::int32_t rows, std::int32_t column,
                                     std::int32_t columns, std::uint8_t flip = 0) {
    std::vector<std::uint8_t> difference(kAreaWidth * kAreaHeight * 2, 0);
    for (std::int32_t r = row; r < row + rows; ++r) {
        for (std::int32_t x = column * 2; x < (column + columns) * 2; ++x) {
            difference[static_cast<std::size_t>(r) * kAreaWidth * 2 + x] = 0x5A;
        }
    }
    return BuildMessage(kAreaWidth, kAreaHeight, 16, 1, Compress(difference), 2, flip);
}

void Show(CFrameIntake& intake, const std::vector<std::uint8_t>& message) {
    intake.DisplayFrame(message.data(), static_cast<std::int32_t>(message.size()));
}

bool SamePixels(const imagekit::Image& a, const imagekit::Image& b) {
    return a.IsValid() && b.IsValid() && a.GetWidth() == b.GetWidth() &&
           a.GetHeight() == b.GetHeight() &&
           std::memcmp(a.GetBits(), b.GetBits(), a.GetEffWidth() * a.GetHeight()) == 0;
}

// After a change of raw rows 2 and 3 (all of them, or columns 5 to 8),
// TakePicture reports where the change lies in the display image, and no
// pixel outside that area differs from the picture before.
TEST(FrameIntakeChangedArea, IsTheChangedPixelsTurnedLikeThePicture) {
    struct Case {
        std::int32_t rotation;
        std::int32_t column;
        std::int32_t columns;
        Rect area;  // top row first
    };
    const Case cases[] = {
        {0, 0, 16, {{0, 16}, {4, 6}}},   {90, 0, 16, {{2, 4}, {0, 16}}},
        {180, 0, 16, {{0, 16}, {2, 4}}}, {270, 0, 16, {{4, 6}, {0, 16}}},
        {0, 5, 4, {{5, 9}, {4, 6}}},     {90, 5, 4, {{2, 4}, {5, 9}}},
        {180, 5, 4, {{7, 11}, {2, 4}}},  {270, 5, 4, {{4, 6}, {7, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "rotation " << c.rotation << " columns " << c.column << "+" << c.columns);
        CFrameIntake intake(FrameIntakeCallbacks{}, TraceSink{});
        intake.SetUserRotation(c.rotation);
        Show(intake, AreaFirstFrame());
        ASSERT_TRUE(intake.TakePicture());
        const Rect whole = intake.GetChangedArea();
        EXPECT_EQ(whole.Width() * whole.Height(), kAreaWidth * kAreaHeight);
        imagekit::Image before;
        ASSERT_TRUE(before.Copy(intake.GetDisplayImage()));

        // Raw rows 2 and 3 change (memory rows; row 0 is the bottom row).
        Show(intake, AreaChange(2, 2, c.column, c.columns));
        ASSERT_TRUE(intake.TakePicture());
        const Rect a = intake.GetChangedArea();
        EXPECT_EQ(a, c.area);

        const imagekit::Image& after = intake.GetDisplayImage();
        const std::int32_t height = after.GetHeight();
        int changedInside = 0;
        for (std::int32_t y = 0; y < height; ++y) {
            const std::size_t row = static_cast<std::size_t>(height - 1 - y) * after.GetEffWidth();
            for (std::int32_t x = 0; x < after.GetWidth(); ++x) {
                const bool differs = std::memcmp(after.GetBits() + row + x * 3,
                                                 before.GetBits() + row + x * 3, 3) != 0;
                const bool inside = x >= a.x.first && x < a.x.end && y >= a.y.first && y < a.y.end;
                ASSERT_TRUE(!differs || inside) << "x " << x << " y " << y;
                changedInside += differs ? 1 : 0;
            }
        }
        EXPECT_EQ(changedInside, 2 * c.columns);
    }
}

// Changes the UI thread has not taken yet are taken together, also across a
// rotate command made in between, upright or upside down: the picture then
// equals the one an intake that saw every frame at the final rotation shows
// (made whole at once), and a snapshot taken before the take equals it too.
TEST(FrameIntakeChangedArea, ChangesNotTakenYetAreTakenTogether) {
    for (const std::int32_t rotation : {0, 90, 180, 270}) {
        for (const int variant : {0, 1, 2}) {
            const bool rotateBetween = variant == 1;
            const std::uint8_t flip = variant == 2 ? 1 : 0;
            SCOPED_TRACE(::testing::Message() << "rotation " << rotation << " variant " << variant);
            const std::vector<std::vector<std::uint8_t>> frames = {
                AreaFirstFrame(flip), AreaChange(1, 2, 3, 2, flip), AreaChange(5, 1, 9, 6, flip)};
            const std::int32_t finalRotation =
                rotateBetween ? NormaliseRotation(rotation + 90) : rotation;
            CFrameIntake expected(FrameIntakeCallbacks{}, TraceSink{});
            expected.SetUserRotation(finalRotation);
            for (const auto& frame : frames) {
                Show(expected, frame);
            }
            ASSERT_TRUE(expected.TakePicture());

            CFrameIntake intake(FrameIntakeCallbacks{}, TraceSink{});
            intake.SetUserRotation(rotation);
            Show(intake, frames[0]);
            ASSERT_TRUE(intake.TakePicture());
            Show(intake, frames[1]);
            Show(intake, frames[2]);
            if (rotateBetween) {
                intake.RotateCW();
            }
            imagekit::Image snapshot;
            ASSERT_TRUE(intake.CopyDisplayImage(&snapshot));
            EXPECT_TRUE(SamePixels(snapshot, expected.GetDisplayImage()));
            ASSERT_TRUE(intake.TakePicture());
            EXPECT_FALSE(intake.TakePicture());
            EXPECT_TRUE(SamePixels(intake.GetDisplayImage(), expected.GetDisplayImage()));
            if (!rotateBetween) {
                // Both changes: raw rows 1 to 5, columns 3 to 14.
                const Rect a = intake.GetChangedArea();
                EXPECT_EQ(a.Width() * a.Height(), 5 * 12);
            }
        }
    }
}

// ------------------------------------------------ rectangle messages

// A rectangle of a rectangle message: raw pixel columns and raw rows.
struct RawRect {
    std::int32_t x, row, width, height;
};

void PutLe(std::vector<std::uint8_t>* m, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        m->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A rectangle message by its byte table (14-byte header: the mark "VXR" 2,
// frame number, width, height, count; per rectangle x, row, width, height,
// method, payload size, payload), every payload stored: each rectangle's
// part of difference (a frame-sized raw difference).
std::vector<std::uint8_t> RectsMessage(std::uint32_t no, std::int32_t width, std::int32_t height,
                                       const std::vector<std::uint8_t>& difference,
                                       const std::vector<RawRect>& rects) {
    std::vector<std::uint8_t> m = {0x56, 0x58, 0x52, 0x02};
    PutLe(&m, no, 4);
    PutLe(&m, static_cast<std::uint32_t>(width), 2);
    PutLe(&m, static_cast<std::uint32_t>(height), 2);
    PutLe(&m, static_cast<std::uint32_t>(rects.size()), 2);
    for (const RawRect& r : rects) {
        PutLe(&m, static_cast<std::uint32_t>(r.x), 2);
        PutLe(&m, static_cast<std::uint32_t>(r.row), 2);
        PutLe(&m, static_cast<std::uint32_t>(r.width), 2);
        PutLe(&m, static_cast<std::uint32_t>(r.height), 2);
        m.push_back(0);
        PutLe(&m, static_cast<std::uint32_t>(r.width * r.height * 2), 4);
        for (std::int32_t j = 0; j < r.height; ++j) {
            const auto at = (static_cast<std::size_t>(r.row + j) * width + r.x) * 2;
            m.insert(m.end(), difference.begin() + static_cast<std::ptrdiff_t>(at),
                     difference.begin() + static_cast<std::ptrdiff_t>(at + r.width * 2));
        }
    }
    return m;
}

// The first frame of a stream (width x height raw pixels as a screen
// message).
std::vector<std::uint8_t> FirstFrameOf(const std::vector<std::uint8_t>& raw, std::int32_t width,
                                       std::int32_t height, std::uint8_t flip) {
    return BuildMessage(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), 16, 1,
                        Compress(raw), 2, flip);
}

// Random rectangle messages, shown several at a time before the UI thread
// takes them (up to 16 rectangles each, overlapping or not, so that changes
// not taken yet pile up past the list's length), with rotate commands in
// between: after every take the display image equals that of an intake fed
// the same changes as whole-frame screen messages, at every rotation,
// upright and upside down, and so does a snapshot taken before the take.
TEST(FrameIntakeRectangles, RandomRectangleMessagesShowWhatScreenMessagesShow) {
    // 800 x 700: the difference buffer is large enough to be given back
    // between rectangle messages; now and then a screen message comes
    // between the rectangle messages too.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{64, 48}, {37, 23}, {800, 700}};
    for (const auto& [width, height] : sizes) {
        for (const std::int32_t rotation : {0, 90, 180, 270}) {
            for (const std::uint8_t flip : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << width << "x" << height << " rotation "
                                                  << rotation << " flip " << int{flip});
                std::mt19937 random(static_cast<std::uint32_t>(width * 7 + rotation + flip));
                const std::size_t bytes = static_cast<std::size_t>(width) * height * 2;
                std::vector<std::uint8_t> raw(bytes);
                for (auto& b : raw) {
                    b = static_cast<std::uint8_t>(random());
                }
                CFrameIntake whole(FrameIntakeCallbacks{}, TraceSink{});
                CFrameIntake rects(FrameIntakeCallbacks{}, TraceSink{});
                whole.SetUserRotation(rotation);
                rects.SetUserRotation(rotation);
                Show(whole, FirstFrameOf(raw, width, height, flip));
                Show(rects, FirstFrameOf(raw, width, height, flip));
                const int steps = width * height > 100000 ? 20 : 60;
                for (int step = 0; step < steps; ++step) {
                    std::vector<std::uint8_t> difference(bytes, 0);
                    std::vector<RawRect> list;
                    const int count = 1 + static_cast<int>(random() % 16);
                    for (int k = 0; k < count; ++k) {
                        RawRect r{};
                        r.x = static_cast<std::int32_t>(random() % width);
                        r.row = static_cast<std::int32_t>(random() % height);
                        r.width = 1 + static_cast<std::int32_t>(random() % (width - r.x));
                        r.height = 1 + static_cast<std::int32_t>(random() % (height - r.row));
                        if (random() % 2 == 0) {
                            r.width = std::min(r.width, 9);
                            r.height = std::min(r.height, 5);
                        }
                        // Rectangles of one message do not overlap.
                        bool overlaps = false;
                        for (const RawRect& d : list) {
                            overlaps =
                                overlaps || (r.x < d.x + d.width && d.x < r.x + r.width &&
                                             r.row < d.row + d.height && d.row < r.row + r.height);
                        }
                        if (overlaps) {
                            continue;
                        }
                        list.push_back(r);
                        for (std::int32_t j = 0; j < r.height; ++j) {
                            for (std::int32_t i = 0; i < r.width * 2; ++i) {
                                difference[(static_cast<std::size_t>(r.row + j) * width + r.x) * 2 +
                                           i] =
                                    static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0);
                            }
                        }
                    }
                    const std::vector<std::uint8_t> screen = BuildMessage(
                        static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), 16, 1,
                        Compress(difference), 2, flip);
                    const FrameDecodeResult a =
                        whole.DisplayFrame(screen.data(), static_cast<std::int32_t>(screen.size()));
                    const std::vector<std::uint8_t> message = RectsMessage(
                        static_cast<std::uint32_t>(step + 2), width, height, difference, list);
                    const FrameDecodeResult b =
                        random() % 10 == 0
                            ? rects.DisplayFrame(screen.data(),
                                                 static_cast<std::int32_t>(screen.size()))
                            : rects.DisplayRectMessage(message.data(),
                                                       static_cast<std::int32_t>(message.size()));
                    ASSERT_EQ(a, b) << FrameDecodeResultName(b) << " step " << step;
                    if (random() % 8 == 0) {
                        whole.RotateCW();
                        rects.RotateCW();
                    }
                    if (random() % 3 != 0) {
                        continue;  // taken together with the next ones
                    }
                    whole.TakePicture();
                    imagekit::Image snapshot;
                    ASSERT_TRUE(rects.CopyDisplayImage(&snapshot));
                    ASSERT_TRUE(SamePixels(snapshot, whole.GetDisplayImage())) << "step " << step;
                    rects.TakePicture();
                    ASSERT_TRUE(SamePixels(rects.GetDisplayImage(), whole.GetDisplayImage()))
                        << "step " << step;
                    const ChangedAreas& areas = rects.GetChangedAreas();
                    ASSERT_GE(areas.nCount, 1U);
                    ASSERT_LE(areas.nCount, kMaxChangedAreas);
                }
            }
        }
    }
}

// Two small changes far apart on a 1920 x 1080 screen (a clock near the top,
// a 48 x 48 rectangle lower down) are handed over as their two rectangles,
// not the band between them: the changed areas are those two, turned like
// the picture, nothing outside them changes, and no buffer of the picture's
// size is made for them; the second such change allocates nothing at all.
TEST(FrameIntakeRectangles, SmallChangesAreHandedOverAsTheirRectanglesOnly) {
    constexpr std::int32_t kWidth = 1920;
    constexpr std::int32_t kHeight = 1080;
    const RawRect clock{1800, 6, 80, 16};
    for (const std::int32_t rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(::testing::Message() << "rotation " << rotation);
        const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 2;
        std::vector<std::uint8_t> raw(bytes, 0x21);
        CFrameIntake intake(FrameIntakeCallbacks{}, TraceSink{});
        intake.SetUserRotation(rotation);
        Show(intake, FirstFrameOf(raw, kWidth, kHeight, 0));
        ASSERT_TRUE(intake.TakePicture());
        for (int step = 0; step < 2; ++step) {
            const RawRect box{700 + step * 5, 600 + step * 3, 48, 48};
            std::vector<std::uint8_t> difference(bytes, 0);
            for (const RawRect& r : {clock, box}) {
                for (std::int32_t j = 0; j < r.height; ++j) {
                    std::memset(
                        &difference[(static_cast<std::size_t>(r.row + j) * kWidth + r.x) * 2],
                        0x5A + step, static_cast<std::size_t>(r.width) * 2);
                }
            }
            imagekit::Image before;
            ASSERT_TRUE(before.Copy(intake.GetDisplayImage()));
            const std::vector<std::uint8_t> message = RectsMessage(
                static_cast<std::uint32_t>(step + 2), kWidth, kHeight, difference, {clock, box});
            test_support::ResetLargestAllocation();
            ASSERT_EQ(intake.DisplayRectMessage(message.data(),
                                                static_cast<std::int32_t>(message.size())),
                      FrameDecodeResult::kOk);
            ASSERT_TRUE(intake.TakePicture());
            const std::size_t largest = test_support::LargestAllocation();
            if (step == 0) {
                // The two parts' pixels, nothing of the picture's size.
                EXPECT_LE(largest, std::size_t{48 * 48 * 3 + 4096});
            } else {
                EXPECT_EQ(largest, 0U);
            }

            const Turn turn = TurnOfRotation(rotation);
            const ChangedAreas& areas = intake.GetChangedAreas();
            ASSERT_EQ(areas.nCount, 2U);
            const imagekit::Image& after = intake.GetDisplayImage();
            for (std::size_t i = 0; i < 2; ++i) {
                const RawRect& r = i == 0 ? clock : box;
                // Raw row 0 is the bottom row: top-first rows count from the
                // other end.
                const Rect top{{r.x, r.x + r.width}, {kHeight - r.row - r.height, kHeight - r.row}};
                EXPECT_EQ(areas.rects[i], TurnRect(turn, top, Size{kWidth, kHeight}));
            }
            int changed = 0;
            const std::int32_t height = after.GetHeight();
            for (std::int32_t y = 0; y < height; ++y) {
                const std::size_t row =
                    static_cast<std::size_t>(height - 1 - y) * after.GetEffWidth();
                for (std::int32_t x = 0; x < after.GetWidth(); ++x) {
                    if (std::memcmp(after.GetBits() + row + x * 3, before.GetBits() + row + x * 3,
                                    3) == 0) {
                        continue;
                    }
                    ++changed;
                    bool inside = false;
                    for (std::size_t i = 0; i < 2; ++i) {
                        const Rect& a = areas.rects[i];
                        inside = inside ||
                                 (x >= a.x.first && x < a.x.end && y >= a.y.first && y < a.y.end);
                    }
                    ASSERT_TRUE(inside) << "x " << x << " y " << y;
                }
            }
            EXPECT_EQ(changed, 80 * 16 + 48 * 48);
        }
    }
}

}  // namespace
