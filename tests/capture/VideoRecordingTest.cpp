// Video recording on the real main frame: File > Start Video Recording and
// Stop Video Recording, the key that toggles them, the status bar's video
// pane, and what the frame says when a recording ends (saved, frames
// dropped by a slow encoder, a name it cannot record to).
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "CaptureTestSupport.h"
#include "viewer/IconStatusBar.h"
#include "viewer/ResourceIds.h"
#include "viewer/video/VideoRecorder.h"

namespace {

using capturetest::CaptureFrameTest;
using capturetest::ClearMessages;
using capturetest::FeedScreen;
using capturetest::Messages;
using capturetest::WaitFor;

// Adds to the capture fixture what the recording tests share: a command's fresh state, the pane's
// text and a feed of numbered pictures.
class VideoRecordingTest : public CaptureFrameTest {
protected:
    // The states are refreshed first, since the action would otherwise still show the one from
    // before the last command.
    bool Enabled(int id) {
        frame.UpdateCommandUI();
        return frame.FindCommand(id)->isEnabled();
    }
    QString VideoPane() const { return frame.IconStatusBar()->VideoText(); }
    void Feed(int frames) {
        for (int i = 0; i < frames; ++i) {
            // Each picture gets its own number, so no two in a row are the same: Feed(3) and then
            // Feed(1) paint 100, 101, 102 and 103.
            screen.Paint(static_cast<std::uint32_t>(100 + m_nFed));
            // Only the first picture of a test restarts the stream; the later ones continue it,
            // also across calls.
            FeedScreen(frame, screen, m_nFed == 0);
            ++m_nFed;
        }
    }
    int m_nFed = 0;
};

TEST_F(VideoRecordingTest, FileMenuStartsAndTheKeyStopsWithTheTimeShownMeanwhile) {
    // Both in the File menu, after the animation's.
    QMenu* file = frame.menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    const auto start =
        std::find(items.begin(), items.end(), frame.FindCommand(ID_START_VIDEO_RECORD));
    // These two checks come before the iterators are read below.
    ASSERT_NE(start, items.end());
    ASSERT_NE(start + 1, items.end());
    EXPECT_EQ(*(start + 1), frame.FindCommand(ID_STOP_VIDEO_RECORD));
    EXPECT_EQ(*(start - 1), frame.FindCommand(ID_END_ANIMATION_RECORD));
    EXPECT_EQ(frame.FindCommand(ID_START_VIDEO_RECORD)->text(),
              QStringLiteral("Start &Video Recording\tCtrl+Shift+R"));

    EXPECT_TRUE(Enabled(ID_START_VIDEO_RECORD));
    EXPECT_FALSE(Enabled(ID_STOP_VIDEO_RECORD));
    EXPECT_TRUE(VideoPane().isEmpty());
    const QString path = home.Path(QStringLiteral("screen.webm"));
    // Queued before the command, which asks for the file name while it runs.
    dialogs.Answer({path});
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_VIDEO_RECORD));
    ASSERT_TRUE(frame.IsVideoRecording());
    EXPECT_FALSE(Enabled(ID_START_VIDEO_RECORD));
    EXPECT_TRUE(Enabled(ID_STOP_VIDEO_RECORD));
    EXPECT_EQ(VideoPane(), QStringLiteral("\u25CF REC 0:00"));
    auto* pane = frame.IconStatusBar()->findChild<QWidget*>(QStringLiteral("paneVideo"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());

    Feed(3);
    // Frames are written some time after they are fed. Stopping before all three are counted would
    // make the message below uncertain.
    ASSERT_TRUE(WaitFor([&] { return frame.VideoRecorder().FramesWritten() == 3; }));
    // The time goes on.
    ASSERT_TRUE(WaitFor([&] { return VideoPane() == QStringLiteral("\u25CF REC 0:01"); }, 5000));

    QTest::keyClick(&frame, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    // The key press is followed by a wait, as the recording need not have ended when keyClick
    // returns.
    ASSERT_TRUE(WaitFor([&] { return !frame.IsVideoRecording(); }));
    EXPECT_TRUE(VideoPane().isEmpty());
    EXPECT_FALSE(pane->isVisible());
    EXPECT_TRUE(Messages().empty());
    // A recording without drops is reported in the status bar only; the message list stays empty.
    EXPECT_EQ(frame.IconStatusBar()->MessageText(),
              QStringLiteral("Saved %1: 3 frames, 0 dropped").arg(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
    EXPECT_TRUE(Enabled(ID_START_VIDEO_RECORD));

    // The key starts one as well.
    const QString second = home.Path(QStringLiteral("second.mp4"));
    dialogs.Answer({second});
    QTest::keyClick(&frame, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return frame.IsVideoRecording(); }));
    Feed(1);
    ASSERT_TRUE(WaitFor([&] { return frame.VideoRecorder().FramesWritten() == 1; }));
    ASSERT_TRUE(frame.ExecuteCommand(ID_STOP_VIDEO_RECORD));
    EXPECT_GT(QFileInfo(second).size(), 0);
}

TEST_F(VideoRecordingTest, ASlowEncoderDropsFramesAndTheFrameSaysHowMany) {
    // Holds the encoder inside its hook until the test lets it go. The lock guards both entered
    // and open, since hook and test run on different threads.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        bool open = false;
    } gate;
    VideoRecorderOptions options;
    options.nQueueFrames = 1;
    options.pHookUser = &gate;
    // The hook is a plain function pointer, so the lambda captures nothing and gets the gate
    // through pHookUser.
    options.pfnBeforeEncode = [](void* user) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock<std::mutex> lock(g->lock);
        ++g->entered;
        g->changed.notify_all();
        // Waiting releases the lock, which lets the test read entered. Once open is set, later
        // frames pass at once. The limit of 30 seconds keeps a failed test from hanging for good.
        g->changed.wait_for(lock, std::chrono::seconds(30), [g] { return g->open; });
    };
    frame.SetVideoRecorderOptions(options);
    const QString path = home.Path(QStringLiteral("slow.webm"));
    dialogs.Answer({path});
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_VIDEO_RECORD));
    Feed(1);
    // The first frame must have left the queue for the encoder before more are fed, or it would
    // still take up the only place and the counts would change.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(gate.lock);
        return gate.entered == 1;
    }));
    // One waits, three are dropped; the picture follows every one.
    for (int i = 0; i < 4; ++i) {
        Feed(1);
        EXPECT_TRUE(capturetest::SamePixels(Display(), screen.Expected()));
    }
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        // Set under the lock, so the change cannot fall between the hook's check and its sleep and
        // be missed.
        gate.open = true;
    }
    gate.changed.notify_all();
    ClearMessages();
    ASSERT_TRUE(frame.ExecuteCommand(ID_STOP_VIDEO_RECORD));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text,
              QStringLiteral("The video %1 is saved with 2 frames. The encoder could not keep up: "
                             "3 frames were dropped.")
                  .arg(path));
}

TEST_F(VideoRecordingTest, ANameItCannotRecordToIsToldAndNothingStarts) {
    const QString path = home.Path(QStringLiteral("screen.avi"));
    dialogs.Answer({path});
    ClearMessages();
    // The command counts as executed even though no recording starts; the refusal shows only in
    // the message and the state.
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_VIDEO_RECORD));
    EXPECT_FALSE(frame.IsVideoRecording());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text,
              QStringLiteral("The video recording could not start in %1.\nIts name must end with "
                             ".webm or .mp4.")
                  .arg(path));
    // The refused name must not leave an empty file behind.
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
