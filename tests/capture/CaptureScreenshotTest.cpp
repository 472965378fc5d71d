// The capture windows on a real X server, saved as screenshots in
// <build>/screenshots: the empty view with the preferences page, the GIF
// options dialog, the summary window after a generation and the workshop
// with three files listed. Each is also checked against what it must show.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "CaptureTestSupport.h"
#include "viewer/AnimPreview.h"
#include "viewer/AnimWorkshopDlg.h"
#include "viewer/CaptureArtwork.h"
#include "viewer/GenSummaryDlg.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/MainViewWnd.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"

namespace {

using capturetest::CaptureHome;
using capturetest::ScriptedFileDialogs;

// Makes the folder on first use, since saving an image does not create missing folders.
QString ScreenshotPath(const char* name) {
    const QString folder = QStringLiteral(VISTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + "/" + name;
}

// What the screen shows of widget's window.
QImage GrabWindowArea(const QWidget* widget) {
    // The area is in screen coordinates and includes any border around the window. The tests index
    // the shot with client positions, which agree with it when there is no border. Grabbing window
    // 0 takes the screen itself, so a window lying on top would be in the picture too.
    const QRect area = widget->window()->frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Lets the X server and the windows catch up.
void Settle(int ms = 400) {
    QTest::qWait(ms);
}

// A failed ASSERT leaves this helper but not the test that called it. Raising the window matters
// because the grab copies whatever is on top.
void Show(QWidget* window, QPoint at) {
    window->move(at);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->raise();
    window->activateWindow();
    Settle();
}

TEST(CaptureScreenshots, TheEmptyViewShowsThePreferencesPage) {
    CaptureHome home;
    // Set before the frame is made, so the checked JPEG button at the end shows that the page took
    // its state from the settings.
    home.Settings().SetImageFormat(kImageFormatJpeg);
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    Show(&frame, QPoint(0, 0));
    CQuickCapturePage* page = frame.MainView()->Page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisible());
    const QImage shot = GrabWindowArea(&frame);
    ASSERT_TRUE(shot.save(ScreenshotPath("capture-preferences-page.png")));
    // The background picture is on screen where the page has no control.
    const QImage background = LoadCaptureBitmap(IDB_PAGE_BACKGROUND);
    const QPoint origin = page->mapTo(&frame, QPoint(0, 0));
    // The mask drops the alpha byte, so just the colours are compared.
    for (const QPoint at : {QPoint(5, 5), QPoint(500, 20), QPoint(470, 160)}) {
        EXPECT_EQ(shot.pixel(origin + at) & 0xFFFFFF, background.pixel(at) & 0xFFFFFF)
            << at.x() << "," << at.y();
    }
    EXPECT_TRUE(page->FormatButton(CQuickCapturePage::kJpegId)->isChecked());
}

TEST(CaptureScreenshots, TheGifOptionsDialog) {
    CaptureHome home;
    // The delay is in hundredths of a second: 20 gives 100 / 20 = 5.0 frames a second and a
    // preview period of 200 ms.
    home.Settings().SetGifOptions({20, 0, 0});
    CGifOptionsDlg dialog(&home.Settings());
    Show(&dialog, QPoint(40, 40));
    Settle(300);
    EXPECT_EQ(dialog.FrameRateLabel()->text(), "Frame rate :5.0 FPS");
    EXPECT_EQ(dialog.Preview()->PeriodMs(), 200);
    const QImage shot = GrabWindowArea(&dialog);
    ASSERT_TRUE(shot.save(ScreenshotPath("capture-gif-options.png")));
    // One of the preview's pictures is on screen at the control's corner.
    const QImage strip = LoadCaptureBitmap(IDB_ANIM_PREVIEW).convertToFormat(QImage::Format_RGB32);
    const QPoint corner = dialog.Preview()->mapTo(&dialog, QPoint(0, 0));
    // The preview is moving, so which picture the grab catches is not known. The strip holds them
    // side by side, 40 pixels wide, with picture 3 starting at x 120. Both images are RGB32, as
    // QImage's comparison also looks at the format.
    const QImage shown = shot.copy(QRect(corner, QSize(40, 40)));
    bool matched = false;
    for (int i = 0; i < 5 && !matched; ++i) {
        matched = shown == strip.copy(i * 40, 0, 40, 40);
    }
    EXPECT_TRUE(matched);
    dialog.reject();
}

TEST(CaptureScreenshots, TheSummaryAfterAGeneration) {
    CaptureHome home;
    ScriptedFileDialogs dialogs;
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    Show(&frame, QPoint(0, 0));
    capturetest::CCaptureScreen screen(240, 320);
    capturetest::FeedScreen(frame, screen, true);
    capturetest::SilentAgent agent{frame};
    ASSERT_TRUE(agent.Join());
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    for (int i = 0; i < 3; ++i) {
        screen.Paint(static_cast<std::uint32_t>(i));
        capturetest::FeedScreen(frame, screen);
        ASSERT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
        // Capture names go to the hundredth of a second, so 15 ms gives the next snapshot a name
        // of its own.
        QTest::qWait(15);
    }
    // Queued before the command runs, because a file dialog with no scripted answer counts as
    // cancelled.
    dialogs.Answer({home.Path("handheld.gif")});
    QImage shot;
    QString log;
    // Must exist before the command below, which stays in the modal summary until something closes
    // it. The watcher's timer keeps running in that modal loop.
    capturetest::ModalWatcher watcher([&](QDialog* dialog) {
        auto* summary = qobject_cast<CGenSummaryDlg*>(dialog);
        // Returning false means another try at the next tick, so the shot waits until the log has
        // its total for the three captures.
        if (!summary || !summary->Log().contains("Total frame count:3")) {
            return false;
        }
        summary->move(60, 60);
        Settle();
        // The picture and the log are taken before the click, which ends the dialog.
        shot = GrabWindowArea(summary);
        log = summary->LogEdit()->toPlainText();
        summary->OkButton()->click();
        return true;
    });
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
    ASSERT_TRUE(watcher.Acted());
    ASSERT_TRUE(shot.save(ScreenshotPath("capture-summary.png")));
    EXPECT_TRUE(log.startsWith("Start animation generator...\nConvert snapshot 0"));
    EXPECT_TRUE(log.contains("File name:handheld.gif\n"));
}

TEST(CaptureScreenshots, TheWorkshopWithThreeFiles) {
    CaptureHome home;
    const char* names[] = {"morning.gif", "noon.gif", "evening.gif"};
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << home.Path(names[i]);
        // The loop index is the seed, so the three files hold different pictures.
        ASSERT_TRUE(capturetest::WriteImage(capturetest::MakeImage(240, 320, i), paths.last(),
                                            imagekit::kTypeGif));
    }
    CAnimWorkshopDlg workshop(&home.Settings());
    workshop.AddFiles(paths);
    // Chosen before the window is shown, so the shot includes a selected row.
    workshop.ListBox()->setCurrentRow(1);
    Show(&workshop, QPoint(20, 20));
    ASSERT_EQ(workshop.ListBox()->count(), 3);
    const QImage shot = GrabWindowArea(&workshop);
    ASSERT_TRUE(shot.save(ScreenshotPath("capture-workshop.png")));
    workshop.reject();
}

}  // namespace
