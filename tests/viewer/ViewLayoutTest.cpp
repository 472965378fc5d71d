#include <string>

#include <gtest/gtest.h>

#include "viewer/ResizeOrigin.h"
#include "viewer/ViewLayout.h"
#include "viewer/ViewState.h"

namespace {

struct OffsetCase {
    QSize client;
    QSize picture;
    int zoom;
    QPoint offsets;
};

class LayoutOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(LayoutOffsetTest, CentresOrAnchorsTopLeft) {
    const OffsetCase& c = GetParam();
    const QSize content = LayoutContentSize(true, c.picture, c.zoom, true, QSize(538, 322));
    EXPECT_EQ(LayoutOffsets(c.client, content), c.offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, LayoutOffsetTest,
    ::testing::Values(OffsetCase{{500, 500}, {240, 320}, 3, {0, 0}},     // 720 x 960: cut
                      OffsetCase{{500, 500}, {240, 320}, 1, {130, 90}},  // centred
                      OffsetCase{{500, 500}, {240, 320}, 2, {10, 0}},    // 480 x 640
                      OffsetCase{{241, 321}, {240, 320}, 1, {0, 0}},     // odd margin truncates
                      OffsetCase{{243, 325}, {240, 320}, 1, {1, 2}},
                      OffsetCase{{240, 320}, {240, 320}, 1, {0, 0}}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) {
        const OffsetCase& c = info.param;
        return "View" + std::to_string(c.client.width()) + "x" + std::to_string(c.client.height()) +
               "Zoom" + std::to_string(c.zoom);
    });

TEST(ViewLayout, ContentWithoutPictureIsThePageOrNothing) {
    EXPECT_EQ(LayoutContentSize(false, {240, 320}, 2, true, {538, 322}), QSize(538, 322));
    EXPECT_EQ(LayoutContentSize(false, {240, 320}, 2, false, {538, 322}), QSize(0, 0));
    EXPECT_EQ(LayoutOffsets({600, 400}, {538, 322}), QPoint(31, 39));
    EXPECT_EQ(LayoutOffsets({300, 200}, {538, 322}), QPoint(0, 0));
}

struct HitCase {
    QPoint point;
    bool hit;
    QPoint picturePoint;
};

class HitTestTest : public ::testing::TestWithParam<HitCase> {};

// A 240 x 320 picture at zoom 2 in a 500 x 700 view: offsets (10, 30).
TEST_P(HitTestTest, ConvertsToPicturePixels) {
    const QPoint offsets = LayoutOffsets({500, 700}, QSize(240, 320) * 2);
    ASSERT_EQ(offsets, QPoint(10, 30));
    QPoint picturePoint(-1, -1);
    EXPECT_EQ(HitTestPicture(GetParam().point, offsets, {240, 320}, 2, &picturePoint),
              GetParam().hit);
    if (GetParam().hit) {
        EXPECT_EQ(picturePoint, GetParam().picturePoint);
    }
}

INSTANTIATE_TEST_SUITE_P(Viewer, HitTestTest,
                         ::testing::Values(HitCase{{15, 37}, true, {2, 3}},  // (ox + 5, oy + 7)
                                           HitCase{{10, 30}, true, {0, 0}},
                                           HitCase{{489, 669}, true, {239, 319}},
                                           HitCase{{490, 100}, false, {}},  // right edge excluded
                                           HitCase{{100, 670}, false, {}},  // bottom edge excluded
                                           HitCase{{9, 100}, false, {}},    // left margin
                                           HitCase{{100, 29}, false, {}}),
                         [](const ::testing::TestParamInfo<HitCase>& info) {
                             return "At" + std::to_string(info.param.point.x()) + "_" +
                                    std::to_string(info.param.point.y());
                         });

TEST(ViewLayout, FitKeepsTheAspectRatioInsideTheViewport) {
    struct FitCase {
        QSize viewport, picture, drawn;
    };
    const FitCase cases[] = {
        {{1000, 700}, {240, 320}, {525, 700}},  // height-limited
        {{1000, 700}, {320, 240}, {933, 700}},  // 933.33 rounded
        {{300, 600}, {240, 320}, {300, 400}},   // width-limited
        {{240, 320}, {240, 320}, {240, 320}},   // exactly
        {{1, 1000}, {240, 320}, {1, 1}},        // at least a pixel
        {{0, 100}, {240, 320}, {0, 0}},        {{100, 100}, {0, 0}, {0, 0}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(FitPictureSize(c.viewport, c.picture), c.drawn)
            << c.viewport.width() << "x" << c.viewport.height();
    }
}

// The whole way back from a client point to the device point the event
// carries, at any scale and rotation: (picture drawn at offsets (10, 20) to
// size drawn, user rotation, client point) -> device point. The picture is
// the display image: a 240 x 320 device turned by the rotation.
TEST(ViewLayout, ClientPointsMapBackToDevicePointsAtAnyScaleAndRotation) {
    struct MapCase {
        int rotation;
        QSize drawn;
        QPoint client;
        std::optional<QPoint> device;
    };
    const QPoint o(10, 20);
    const QSize upright(240, 320);
    const QSize turned(320, 240);
    const MapCase cases[] = {
        // 1x and 2x: whole pixels and blocks.
        {0, {240, 320}, o, QPoint(0, 0)},
        {0, {240, 320}, o + QPoint(239, 319), QPoint(239, 319)},
        {0, {480, 640}, o + QPoint(5, 7), QPoint(2, 3)},
        {0, {480, 640}, o + QPoint(479, 639), QPoint(239, 319)},
        // Fit at 525 x 700 (x 2.1875): the pixel whose area holds the centre.
        {0, {525, 700}, o, QPoint(0, 0)},
        {0, {525, 700}, o + QPoint(2, 2), QPoint(1, 1)},  // 2.5 / 2.1875 = 1.14
        {0, {525, 700}, o + QPoint(524, 699), QPoint(239, 319)},
        {0, {525, 700}, o + QPoint(262, 350), QPoint(120, 160)},
        // Shrunk to 120 x 160: every other pixel.
        {0, {120, 160}, o + QPoint(0, 0), QPoint(1, 1)},
        {0, {120, 160}, o + QPoint(119, 159), QPoint(239, 319)},
        // Off the picture: right and bottom edges excluded.
        {0, {525, 700}, o + QPoint(525, 0), std::nullopt},
        {0, {525, 700}, o + QPoint(0, 700), std::nullopt},
        {0, {525, 700}, o - QPoint(1, 0), std::nullopt},
        // Turned 90 (display 320 x 240), fitted to 933 x 700: display point
        // (x, y) is device point (y, 320 - x).
        {90, {933, 700}, o, QPoint(0, 320)},
        {90, {933, 700}, o + QPoint(932, 699), QPoint(239, 1)},
        {90, {933, 700}, o + QPoint(466, 350), QPoint(120, 160)},
        {180, {240, 320}, o, QPoint(240, 320)},
        {270, {640, 480}, o + QPoint(639, 0), QPoint(240, 319)},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rotation << " " << c.drawn.width() << "x" << c.drawn.height() << " at "
                     << c.client.x() << "," << c.client.y());
        const QSize picture = c.rotation == 90 || c.rotation == 270 ? turned : upright;
        EXPECT_EQ(DevicePointOfClientPoint(c.client, o, picture, c.drawn, c.rotation), c.device);
    }
}

TEST(ViewState, ZoomCommandsLeaveFitToWindowWithTheirExactStep) {
    ViewState view;
    EXPECT_TRUE(view.SetFitToWindow(true));
    EXPECT_FALSE(view.SetFitToWindow(true));
    EXPECT_TRUE(view.ZoomOut());  // at 1: only the mode changes
    EXPECT_FALSE(view.FitToWindow());
    EXPECT_EQ(view.Zoom(), 1);
    EXPECT_FALSE(view.ZoomOut());
    view.SetFitToWindow(true);
    EXPECT_TRUE(view.ZoomIn());
    EXPECT_EQ(view.Zoom(), 2);
    view.SetFitToWindow(true);
    view.OriginalSize();
    EXPECT_FALSE(view.FitToWindow());
    EXPECT_EQ(view.Zoom(), 1);
}

TEST(ViewLayout, AutoSizeNeedsThePictureTimesZoomTurnedByTheRotation) {
    EXPECT_EQ(AutoSizeNeeded({240, 320}, 0, 1), QSize(240, 320));
    EXPECT_EQ(AutoSizeNeeded({240, 320}, 0, 2), QSize(480, 640));
    EXPECT_EQ(AutoSizeNeeded({240, 320}, 90, 1), QSize(320, 240));
    EXPECT_EQ(AutoSizeNeeded({240, 320}, 180, 3), QSize(720, 960));
    EXPECT_EQ(AutoSizeNeeded({240, 320}, 270, 2), QSize(640, 480));
}

TEST(ViewLayout, FitViewClientMakesTheClientExactlyTheNeededSize) {
    // A 536 x 300 client, frame 548 x 438: 240 x 320 needs more height.
    EXPECT_EQ(FitViewClientSize({548, 438}, {536, 300}, {240, 320}), QSize(252, 458));
    // Large enough in both directions: nothing.
    EXPECT_EQ(FitViewClientSize({548, 438}, {536, 300}, {240, 300}), std::nullopt);
    // Empty needs: nothing.
    EXPECT_EQ(FitViewClientSize({548, 438}, {100, 100}, {0, 320}), std::nullopt);
    EXPECT_EQ(FitViewClientSize({548, 438}, {100, 100}, {-1, 320}), std::nullopt);
    // A picture that got smaller: a larger client shrinks to it.
    EXPECT_EQ(FitViewClientSize({548, 438}, {536, 300}, {240, 300}, true), QSize(252, 438));
    EXPECT_EQ(FitViewClientSize({548, 438}, {240, 300}, {240, 300}, true), std::nullopt);
}

TEST(ViewLayout, TheWorkAreaBoundsTheClientAndLeavesRoomForTheScrollBar) {
    const QSize max(1000, 700);
    EXPECT_EQ(BoundedViewClient({240, 320}, max, 15), QSize(240, 320));
    // Too wide: cut, and 15 more rows for the horizontal bar.
    EXPECT_EQ(BoundedViewClient({16384, 1024}, max, 15), QSize(1000, 700));
    EXPECT_EQ(BoundedViewClient({16384, 320}, max, 15), QSize(1000, 335));
    // Too tall: cut, and 15 more columns for the vertical bar.
    EXPECT_EQ(BoundedViewClient({720, 960}, max, 15), QSize(735, 700));
}

TEST(ViewState, ZoomStopsAtItsLimits) {
    ViewState view;
    EXPECT_EQ(view.Zoom(), 1);
    EXPECT_FALSE(view.ZoomOut());
    EXPECT_TRUE(view.ZoomIn());
    EXPECT_TRUE(view.ZoomIn());
    EXPECT_EQ(view.Zoom(), 3);
    EXPECT_FALSE(view.ZoomIn());
    EXPECT_EQ(view.Zoom(), 3);
    view.OriginalSize();
    EXPECT_EQ(view.Zoom(), 1);
}

TEST(ResizeOrigin, TellsRequestedSizesFromTheUsers) {
    ResizeOrigin origin;
    origin.Requested({548, 438});
    origin.Requested({252, 458});
    // The window system reports both requests in order, one of them twice.
    EXPECT_FALSE(origin.IsUserResize({548, 438}));
    EXPECT_FALSE(origin.IsUserResize({252, 458}));
    EXPECT_FALSE(origin.IsUserResize({252, 458}));
    EXPECT_TRUE(origin.IsUserResize({300, 470}));
    origin.StateChanged();
    EXPECT_FALSE(origin.IsUserResize({1024, 700}));
    EXPECT_TRUE(origin.IsUserResize({1000, 700}));
}

}  // namespace
