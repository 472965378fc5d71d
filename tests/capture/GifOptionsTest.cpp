// The GIF options dialog: the delay's range check (1 to 32767, what the
// settings' signed 16-bit field holds) as the text changes and on OK, the
// frame-rate label, the preview's speed, what OK stores and the ways it is
// opened.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "CaptureTestSupport.h"
#include "viewer/AnimPreview.h"
#include "viewer/CaptureArtwork.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/ResourceIds.h"

namespace {

using capturetest::CaptureHome;
using capturetest::Messages;

const char kRangeMessage[] = "Please enter an integer between 1 and 32767.";

struct DelayCase {
    const char* typed;
    bool bValid;
    std::uint32_t nDelay;  // the dialog's delay afterwards
    const char* rate;      // the frame-rate label afterwards
    int nPeriodMs;         // the preview's period afterwards
    std::int16_t nStored;  // FrameDelay after OK (valid cases)
    bool bOkStores;        // OK then stores (the edit may show a valid delay again)
};

class GifOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        capturetest::ClearMessages();
        // Loops and Disposal other than 0 show whether OK stored anything.
        home.Settings().SetGifOptions({200, 5, 7});
    }
    CaptureSettings Stored() {
        CaptureSettings settings;
        home.Settings().CopyOut(&settings);
        return settings;
    }

    CaptureHome home;
};

class GifOptionsDelayTest : public GifOptionsTest,
                            public ::testing::WithParamInterface<DelayCase> {};

TEST_P(GifOptionsDelayTest, ChecksTheDelayAndShowsItsFrameRate) {
    const DelayCase c = GetParam();
    CGifOptionsDlg dialog(&home.Settings());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Option");
    EXPECT_EQ(dialog.DelayEdit()->text(), "200");
    EXPECT_EQ(dialog.FrameRateLabel()->text(), "Frame rate :0.5 FPS");
    EXPECT_EQ(dialog.Preview()->PeriodMs(), 2000);
    EXPECT_EQ(dialog.Preview()->TimerId(), CAnimPreview::kTimerId);
    EXPECT_TRUE(Messages().empty());

    // Typing is never interrupted by a message, and what is typed stays.
    dialog.DelayEdit()->setText(QString::fromUtf8(c.typed));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(dialog.Delay(), c.nDelay);
    EXPECT_EQ(dialog.FrameRateLabel()->text(), c.rate);
    EXPECT_EQ(dialog.DelayEdit()->text(), QString::fromUtf8(c.typed));
    EXPECT_EQ(dialog.Preview()->PeriodMs(), c.nPeriodMs);

    capturetest::ClearMessages();
    dialog.OkButton()->click();
    const CaptureSettings stored = Stored();
    if (c.bOkStores) {
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(stored.FrameDelay, c.nStored);
        EXPECT_EQ(stored.Loops, 0);
        EXPECT_EQ(stored.Disposal, 0);
    } else {
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text, kRangeMessage);
        EXPECT_EQ(Messages()[0].caption, "Vistrel");
        EXPECT_EQ(stored.FrameDelay, 200);
        EXPECT_EQ(stored.Loops, 5);
        EXPECT_EQ(stored.Disposal, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    GifOptions, GifOptionsDelayTest,
    ::testing::Values(DelayCase{"3", true, 3, "Frame rate :33.3 FPS", 50, 3, true},
                      DelayCase{"10", true, 10, "Frame rate :10.0 FPS", 100, 10, true},
                      DelayCase{"1000", true, 1000, "Frame rate :0.1 FPS", 10000, 1000, true},
                      // The largest delay the settings hold, stored as it is.
                      DelayCase{"32767", true, 32767, "Frame rate :0.0 FPS", 327670, 32767, true},
                      // Out of range or not a number: the last delay stays until
                      // OK, which refuses it. Above 32767 the stored field would
                      // wrap (65536 became 0, 40000 a negative number).
                      DelayCase{"32768", false, 200, "Frame rate :0.5 FPS", 2000, 0, false},
                      DelayCase{"40000", false, 200, "Frame rate :0.5 FPS", 2000, 0, false},
                      DelayCase{"65536", false, 200, "Frame rate :0.5 FPS", 2000, 0, false},
                      DelayCase{"65537", false, 200, "Frame rate :0.5 FPS", 2000, 0, false},
                      DelayCase{"0", false, 200, "Frame rate :0.5 FPS", 2000, 0, false},
                      DelayCase{"abc", false, 200, "Frame rate :0.5 FPS", 2000, 200, false}),
    [](const ::testing::TestParamInfo<DelayCase>& info) {
        return "Typed" + std::to_string(info.index);
    });

// A delay outside 1 to 32767 never reaches the settings, so the dialog never
// opens with one it refuses.
TEST_F(GifOptionsTest, ADelayOutOfRangeIsNotStoredAndTheDialogOpensWithTheLastOne) {
    for (const std::int16_t refused : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
        home.Settings().SetGifOptions({refused, 5, 7});
        EXPECT_EQ(Stored().FrameDelay, 200) << refused;
        CGifOptionsDlg dialog(&home.Settings());
        dialog.show();
        EXPECT_EQ(dialog.DelayEdit()->text(), "200") << refused;
        EXPECT_EQ(dialog.FrameRateLabel()->text(), "Frame rate :0.5 FPS") << refused;
        dialog.OkButton()->click();
        EXPECT_FALSE(dialog.isVisible()) << refused;
        EXPECT_TRUE(Messages().empty()) << refused;
        EXPECT_EQ(Stored().FrameDelay, 200) << refused;
    }
}

TEST_F(GifOptionsTest, CancelStoresNothing) {
    CGifOptionsDlg dialog(&home.Settings());
    dialog.show();
    dialog.DelayEdit()->setText("300");
    EXPECT_EQ(dialog.FrameRateLabel()->text(), "Frame rate :0.3 FPS");
    dialog.CancelButton()->click();
    EXPECT_EQ(Stored().FrameDelay, 200);
    EXPECT_EQ(Stored().Loops, 5);
    // An empty text is no change.
    CGifOptionsDlg second(&home.Settings());
    second.show();
    second.DelayEdit()->clear();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(second.Delay(), 200u);
}

TEST(AnimPreview, StepsThroughTheFivePicturesAtTheDelay) {
    CAnimPreview preview;
    preview.resize(46, 46);
    EXPECT_EQ(preview.TimerId(), 0);
    EXPECT_FALSE(preview.IsStripLoaded());
    preview.Animate(3);
    EXPECT_TRUE(preview.IsStripLoaded());
    EXPECT_EQ(preview.TimerId(), CAnimPreview::kTimerId);
    EXPECT_EQ(preview.PeriodMs(), 50);
    preview.Animate(1000);
    EXPECT_EQ(preview.PeriodMs(), 10000);
    preview.Animate(0);
    EXPECT_EQ(preview.PeriodMs(), 50);

    const QImage strip = LoadCaptureBitmap(IDB_ANIM_PREVIEW);
    ASSERT_EQ(strip.size(), QSize(200, 40));
    EXPECT_EQ(strip.depth(), 8);
    for (int step = 0; step <= CAnimPreview::kPictureCount; ++step) {
        const int index = step % CAnimPreview::kPictureCount;
        EXPECT_EQ(preview.PictureIndex(), index);
        // The picture is drawn unscaled at the top-left corner.
        const QImage shown = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage expected =
            strip.copy(index * 40, 0, 40, 40).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.copy(0, 0, 40, 40), expected) << index;
        preview.Step();
    }
    // The timer moves it on by itself.
    const int before = preview.PictureIndex();
    EXPECT_TRUE(capturetest::WaitFor([&] { return preview.PictureIndex() != before; }, 2000));
}

TEST(AnimPreview, PicturesDifferFromEachOther) {
    const QImage strip = LoadCaptureBitmap(IDB_ANIM_PREVIEW);
    for (int i = 1; i < 5; ++i) {
        EXPECT_NE(strip.copy(i * 40, 0, 40, 40), strip.copy((i - 1) * 40, 0, 40, 40)) << i;
    }
}

}  // namespace
