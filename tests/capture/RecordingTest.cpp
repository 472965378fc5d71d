// Animation recording on the real main frame: the enable rules, the frame
// limit, the name rules of End Animation Record, cancelling, and the whole
// road from Quick Captures to the summary window and the animated GIF.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMenuBar>

#include "CaptureTestSupport.h"
#include "GifFile.h"
#include "viewer/CommandRules.h"
#include "viewer/FrameList.h"
#include "viewer/GenSummaryDlg.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

namespace {

using capturetest::CaptureFrameTest;

// Adds a connected device to the main frame of CaptureFrameTest, and short ways to read a
// command's state, take several captures and list the recorded names.
class RecordingTest : public CaptureFrameTest {
protected:
    void SetUp() override {
        // The base has to be set up first, because the agent joins the frame it prepares.
        CaptureFrameTest::SetUp();
        // Start Animation Record needs a connected device.
        ASSERT_TRUE(agent.Join());
    }
    bool Enabled(int id) {
        // The enabled state is refreshed by hand before it is read; without this the test could
        // see the state from before the last step.
        frame.UpdateCommandUI();
        return frame.FindCommand(id)->isEnabled();
    }
    // Takes captures and nothing more: a test has to execute Start itself if they are to count as
    // frames.
    void Record(int captures) {
        for (int i = 0; i < captures; ++i) {
            QuickCapture();
        }
    }
    // The agent refers to the frame of the base class, which is constructed before it and
    // destroyed after it.
    capturetest::SilentAgent agent{frame};
    // The names of the frame list.
    QStringList Names() const {
        QStringList names;
        for (int i = 0; i < frame.FrameList().GetCount(); ++i) {
            // The list holds names in the encoding of the file system, so they are decoded before
            // they are compared with Qt's paths.
            names << QFile::decodeName(frame.FrameList().GetName(i)->c_str());
        }
        return names;
    }
};

// Follows the two commands through a whole recording: idle, started with 0 frames, then 1 and 2,
// and at last without the device. Start and End are each checked on both sides of their condition.
TEST_F(RecordingTest, EndNeedsTwoFramesAndStartAConnectedDevice) {
    EXPECT_TRUE(Enabled(ID_START_ANIMATION_RECORD));
    EXPECT_FALSE(Enabled(ID_END_ANIMATION_RECORD));
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    EXPECT_TRUE(frame.IsRecording());
    EXPECT_FALSE(Enabled(ID_START_ANIMATION_RECORD));
    EXPECT_FALSE(Enabled(ID_END_ANIMATION_RECORD));
    Record(1);
    EXPECT_EQ(frame.RecordedFrameCount(), 1);
    EXPECT_FALSE(Enabled(ID_END_ANIMATION_RECORD));
    Record(1);
    EXPECT_EQ(frame.RecordedFrameCount(), 2);
    EXPECT_TRUE(Enabled(ID_END_ANIMATION_RECORD));
    // The names are the capture files, in order.
    QStringList files;
    for (const QString& file : home.CaptureFiles()) {
        // CaptureFiles() gives bare file names, while the frame list holds full paths. Folder()
        // ends with a slash, so the two can simply be joined.
        files << home.Folder() + file;
    }
    EXPECT_EQ(Names(), files);
    // A disconnected device leaves End enabled; Start needs the device again.
    ASSERT_TRUE(agent.Leave());
    EXPECT_TRUE(Enabled(ID_END_ANIMATION_RECORD));
    EXPECT_FALSE(Enabled(ID_START_ANIMATION_RECORD));
}

TEST_F(RecordingTest, TheThirtyThirdCaptureIsWrittenButNotRecorded) {
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(MAX_ANIMATION_FRAMES);
    // Exactly at the limit there is no message yet; the warning belongs to the capture after it.
    ASSERT_EQ(frame.RecordedFrameCount(), 32);
    EXPECT_TRUE(capturetest::Messages().empty());
    Record(1);
    EXPECT_EQ(frame.RecordedFrameCount(), 32);
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    const capturetest::ShownMessage& shown = capturetest::Messages()[0];
    EXPECT_EQ(shown.text,
              "You can only record 32 frames to animation.\nThe frame count exceed this limit will "
              "not be save to animation file.");
    EXPECT_EQ(shown.caption, "Vistrel");
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_TRUE(shown.owned);
    // The 33rd file is on disk, and not among the recorded names.
    const QStringList files = home.CaptureFiles();
    ASSERT_EQ(files.size(), 33);
    // The newest file is last in the list, so files.last() is the capture that came after the
    // limit.
    EXPECT_FALSE(Names().contains(home.Folder() + files.last()));
    EXPECT_EQ(Names().first(), home.Folder() + files.first());
    // And again on every further capture.
    Record(1);
    // One more capture brings a second warning, so the message is not limited to once per
    // recording, and the count stays at 32.
    EXPECT_EQ(capturetest::Messages().size(), 2u);
    EXPECT_EQ(frame.RecordedFrameCount(), 32);
}

struct NameCase {
    const char* name;
    bool bAccepted;
};

class EndRecordNameTest : public RecordingTest, public ::testing::WithParamInterface<NameCase> {};

// Runs End Animation Record with a scripted file name. An accepted name must yield the file, the
// summary and an empty recording; a refused one must give a message and leave the recording as it
// was.
TEST_P(EndRecordNameTest, RefusesNamesUnderFiveCharacters) {
    const NameCase c = GetParam();
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(2);
    // The dialog returns a full path, which is far longer than five characters even for "abcd", so
    // the length rule must look at the file name alone.
    const QString output = home.Path(QString::fromUtf8(c.name));
    dialogs.Answer({output});
    QString log;
    // The closer has to be in place before the command, since the summary is opened and closed
    // while ExecuteCommand runs.
    const auto closer = capturetest::CloseSummaryWhenComplete(true, &log);
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));

    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].kind, FileDialogRequest::kSave);
    EXPECT_EQ(dialogs.Requests()[0].nameFilters, QStringList{"GIF image(*.gif)"});
    EXPECT_EQ(dialogs.Requests()[0].defaultSuffix, "GIF");
    if (c.bAccepted) {
        EXPECT_TRUE(closer->Acted());
        EXPECT_TRUE(capturetest::Messages().empty());
        EXPECT_FALSE(frame.IsRecording());
        EXPECT_EQ(frame.RecordedFrameCount(), 0);
        // Identify prints one line per frame, so two lines mean that both captures are in the
        // file.
        EXPECT_EQ(capturetest::Identify(output, "%T\n").size(), 2);
        EXPECT_TRUE(log.contains(QStringLiteral("File name:") + c.name + "\r\n"))
            << log.toStdString();
    } else {
        ASSERT_EQ(capturetest::Messages().size(), 1u);
        EXPECT_EQ(capturetest::Messages()[0].text, "Invalid file name.");
        EXPECT_EQ(capturetest::Messages()[0].caption, "Vistrel");
        // Both frames are kept after a refusal, so End can be tried again with a better name.
        EXPECT_TRUE(frame.IsRecording());
        EXPECT_EQ(frame.RecordedFrameCount(), 2);
        EXPECT_FALSE(QFileInfo::exists(output));
        // An idle closer shows that no summary window was opened for the refused name.
        EXPECT_FALSE(closer->Acted());
    }
}

// The cases lie on both sides of the limit: "a.gif" has five characters and "x.gi" four. "b.GIF"
// shows that the case of the extension does not matter.
INSTANTIATE_TEST_SUITE_P(Recording, EndRecordNameTest,
                         ::testing::Values(NameCase{"a.gif", true}, NameCase{"b.GIF", true},
                                           NameCase{"x.gi", false}, NameCase{"abcd", false}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             // The file names contain a dot, which GoogleTest does not allow in a
                             // test name, so the index tells the cases apart.
                             return std::string(info.param.bAccepted ? "Accepted" : "Refused") +
                                    std::to_string(info.index);
                         });

TEST_F(RecordingTest, CancellingTheNameKeepsRecording) {
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(2);
    dialogs.Cancel();
    // The command returns true even though the dialog is cancelled: it was handled, and no file
    // was asked for in the end.
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
    EXPECT_TRUE(frame.IsRecording());
    EXPECT_EQ(frame.RecordedFrameCount(), 2);
    Record(1);
    // The new capture joins the two from before the cancelled dialog: 2 + 1 = 3.
    EXPECT_EQ(frame.RecordedFrameCount(), 3);
    EXPECT_TRUE(capturetest::Messages().empty());
}

TEST_F(RecordingTest, ANewRecordingDiscardsTheNamesOfAnAbortedOne) {
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(3);
    dialogs.Cancel();
    frame.ExecuteCommand(ID_END_ANIMATION_RECORD);
    // Still recording: Start is disabled, the handler itself starts afresh
    // (a trigger past a stale enabled state).
    frame.FindCommand(ID_START_ANIMATION_RECORD)->setEnabled(true);
    // QAction::trigger() does nothing on a disabled action, which is why it was enabled by force
    // just before.
    frame.FindCommand(ID_START_ANIMATION_RECORD)->trigger();
    EXPECT_EQ(frame.RecordedFrameCount(), 0);
    Record(1);
    EXPECT_EQ(frame.RecordedFrameCount(), 1);
    // Three captures of the first recording and one of the second; discarding the names deletes no
    // file.
    EXPECT_EQ(home.CaptureFiles().size(), 4);  // the earlier files stay on disk
}

TEST_F(RecordingTest, EndWritesTheAnimationAndTheSummaryShowsEachStep) {
    // A delay of 37 is easy to recognise when it is read back from the frames below.
    home.Settings().SetGifOptions({37, 0, 0});
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(1);
    // The screen changes between the captures, so that frames in the wrong order, or the same one
    // twice, can be told apart when they are compared.
    screen.Paint(3);
    capturetest::FeedScreen(frame, screen);
    Record(1);
    // The names are copied now, because End empties the frame list and the snapshots are still
    // needed for the comparison.
    const QStringList snapshots = Names();
    const QString output = home.Path("anim.gif");
    dialogs.Answer({output});
    QString log;
    // The recorder has to exist before the command whose notifications it counts.
    capturetest::TraceRecorder trace;
    const auto closer = capturetest::CloseSummaryWhenComplete(true, &log);
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
    ASSERT_TRUE(closer->Acted());

    const qint64 size = QFileInfo(output).size();
    // The ratio is a whole percentage, rounded down, against 230400 bytes for each of the two
    // frames: a file of 46080 bytes gives 4608000 / 460800 = 10. The lone % sign after it stays as
    // it is, since no digit follows.
    const QString expected = QStringLiteral(
                                 "Start animation generator...\r\n"
                                 "Convert snapshot 0 to 8 bit color depth.\r\n"
                                 "Convert snapshot 1 to 8 bit color depth.\r\n"
                                 "Composing multi-frame animation GIF...\r\n"
                                 "Convert complete.\r\n"
                                 "File name:anim.gif\r\nFile Size:%1 bytes\r\nCompress ratio:%2 % "
                                 "\r\nTotal frame count:2\n")
                                 .arg(size)
                                 .arg(size * 100 / (2 * 230400));
    EXPECT_EQ(log, expected);
    // OK emptied the log.
    EXPECT_TRUE(frame.GenSummary().Log().isEmpty());
    for (const char* line : {"Get a OnFileGenNotify : 0 2\n", "Get a OnFileGenNotify : 1 0\n",
                             "Get a OnFileGenNotify : 1 1\n", "Get a OnFileGenNotify : 2 0\n",
                             "Get a OnFileGenNotify : 3 2\n"}) {
        // Each notification must come exactly once, so a lost or repeated one fails; their order
        // is not checked here.
        EXPECT_EQ(trace.CountPrefix(line), 1) << line;
    }

    // The frames are the two snapshots, each within the 8-bit reduction's error.
    EXPECT_EQ(capturetest::Identify(output, "%T\n"), QStringList({"37", "37"}));
    for (int i = 0; i < 2; ++i) {
        const imagekit::Image frameImage = capturetest::ReadGifFrame(output, i);
        const imagekit::Image snapshot = capturetest::ReadImage(snapshots[i]);
        // Frame i is measured against snapshot i, which checks the order of the frames as well as
        // their content.
        EXPECT_LT(capturetest::MeanError(frameImage, snapshot), 4.0) << i;
    }
    EXPECT_FALSE(frame.IsRecording());
    EXPECT_FALSE(Enabled(ID_END_ANIMATION_RECORD));
}

TEST_F(RecordingTest, CancelKeepsTheSummaryLogForTheNextAnimation) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
        Record(2);
        dialogs.Answer({home.Path(QStringLiteral("run%1.gif").arg(run))});
        // The log of a cancelled summary is kept, so it holds run + 1 animations by the time this
        // one is complete: 1 in the first run and 2 in the second. The closer is given that number
        // so as not to take an older entry for the new one.
        const auto closer = capturetest::CloseSummaryWhenComplete(false, nullptr, run + 1);
        ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
        ASSERT_TRUE(closer->Acted());
    }
    const QString log = frame.GenSummary().Log();
    EXPECT_EQ(log.count("Start animation generator..."), 2);
    EXPECT_TRUE(log.contains("File name:run0.gif"));
    EXPECT_TRUE(log.contains("File name:run1.gif"));

    // Closed with OK, the next run starts with an empty log.
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(2);
    dialogs.Answer({home.Path("run2.gif")});
    QString third;
    const auto closer = capturetest::CloseSummaryWhenComplete(true, &third, 3);
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
    ASSERT_TRUE(closer->Acted());
    // The copy was taken before OK emptied the log, so it still holds the two cancelled runs and
    // this one: 2 + 1 = 3.
    EXPECT_EQ(third.count("Start animation generator..."), 3);
    EXPECT_TRUE(frame.GenSummary().Log().isEmpty());

    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    Record(2);
    dialogs.Answer({home.Path("run3.gif")});
    QString fourth;
    // The log was emptied, so the closer needs no count for earlier runs this time.
    const auto last = capturetest::CloseSummaryWhenComplete(true, &fourth);
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
    ASSERT_TRUE(last->Acted());
    EXPECT_TRUE(fourth.startsWith("Start animation generator...\r\n"));
    EXPECT_EQ(fourth.count("Start animation generator..."), 1);
}

TEST_F(RecordingTest, TheToolsMenuOffersTheGifOptionsAndTheWorkshop) {
    const QList<QAction*> bar = frame.menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[2]->text(), "&Tools");
    EXPECT_EQ(bar[3]->text(), "&Help");
    const QList<QAction*> items = bar[2]->menu()->actions();
    // Separators are actions too: four commands and two separators make six. The size is asserted
    // first because the entries are read by index afterwards.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->data().toInt(), ID_PREFERENCES);
    EXPECT_EQ(items[0]->text(), "&Preferences...");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->data().toInt(), ID_GIF_OPTIONS);
    EXPECT_EQ(items[2]->text(), "&GIF Options...");
    EXPECT_EQ(items[3]->data().toInt(), ID_ANIMATION_WORKSHOP);
    EXPECT_EQ(items[3]->text(), "Animation &Workshop...");
    EXPECT_EQ(items[3]->statusTip(), "Make exist screenshots to an animation GIF.");
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->data().toInt(), ID_DEVICE_LINK);
    EXPECT_EQ(items[5]->text(), "Device &Link...");
    // The workshop is for times without a device.
    EXPECT_FALSE(Enabled(ID_ANIMATION_WORKSHOP));
    ASSERT_TRUE(agent.Leave());
    EXPECT_TRUE(Enabled(ID_ANIMATION_WORKSHOP));
    EXPECT_TRUE(Enabled(ID_GIF_OPTIONS));
    // Preferences can be changed while a device is shown.
    capturetest::SilentAgent again{frame};
    // The first agent has left, so a second one joins to have a device connected for the last
    // check.
    ASSERT_TRUE(again.Join());
    EXPECT_TRUE(Enabled(ID_PREFERENCES));
}

}  // namespace
