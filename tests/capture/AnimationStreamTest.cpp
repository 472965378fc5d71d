// End to end: a device end of the test's own streams a changing screen over
// 127.0.0.1 into the real frame's listener; five Quick Captures are recorded
// and End Animation Record composes them. ImageMagick then reads the file:
// five frames with the settings' delay, endless looping, the comment, and
// each frame the captured screen within the 8-bit reduction's error.
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "CaptureTestSupport.h"
#include "GifFile.h"
#include "transport/Transport.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/imaging/ReduceTo8Bit.h"

namespace {

using capturetest::CaptureHome;
using capturetest::CCaptureScreen;
using capturetest::WaitFor;

// The device end: one connection made with RCConnect; each screen message is
// sent with RCSend and waited for until RCE_SENT.
class CStreamAgent {
public:
    ~CStreamAgent() {
        if (m_dwId != 0) {
            RCCloseConnection(m_dwId);
        }
    }
    bool Connect(int port) {
        return RCConnect(&m_dwId, "127.0.0.1", port, &CStreamAgent::OnEvent, this, 5000) == RC_OK;
    }
    bool SendFrame(CCaptureScreen& screen) {
        if (!screen.Next(&m_body)) {
            return false;
        }
        const int before = m_nSent.load();
        if (RCSend(m_dwId, m_body.data(), static_cast<std::int32_t>(m_body.size())) != RC_OK) {
            return false;
        }
        return WaitFor([&] { return m_nSent.load() > before || m_bClosed.load(); }) &&
               !m_bClosed.load();
    }

private:
    static int OnEvent(std::uint32_t, std::uint32_t event, void* user, const void*, std::int32_t) {
        auto* self = static_cast<CStreamAgent*>(user);
        if (event == RCE_SENT) {
            ++self->m_nSent;
        } else if (event == RCE_CLOSED) {
            self->m_bClosed.store(true);
        }
        return 0;
    }

    std::uint32_t m_dwId = 0;
    std::vector<std::uint8_t> m_body;  // unchanged until RCE_SENT
    std::atomic<int> m_nSent{0};
    std::atomic<bool> m_bClosed{false};
};

TEST(AnimationStream, RecordsFiveQuickCapturesOfALiveScreenIntoOneGif) {
    constexpr int kFrames = 5;
    constexpr std::int16_t kDelay = 40;
    CaptureHome home;
    home.Settings().SetGifOptions({kDelay, 0, 0});
    capturetest::ScriptedFileDialogs dialogs;
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_TRUE(WaitFor([&] { return frame.IsListening(); }));

    CStreamAgent agent;
    ASSERT_TRUE(agent.Connect(frame.GetListenPort()));
    ASSERT_TRUE(WaitFor([&] { return frame.IsConnected(); }));
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));

    CCaptureScreen screen(240, 320);
    std::vector<imagekit::Image> screens;
    for (int i = 0; i < kFrames; ++i) {
        screen.Paint(static_cast<std::uint32_t>(i * 3 + 1));
        ASSERT_TRUE(agent.SendFrame(screen)) << i;
        const imagekit::Image expected = screen.Expected();
        ASSERT_TRUE(WaitFor([&] {
            imagekit::Image display;
            return frame.CopyDisplayImage(&display) &&
                   static_cast<bool>(capturetest::SamePixels(display, expected));
        })) << "frame "
            << i << " not shown";
        ASSERT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
        screens.push_back(expected);
        QTest::qWait(15);  // the next capture's name is another hundredth
    }
    ASSERT_EQ(frame.RecordedFrameCount(), kFrames);
    std::vector<QString> snapshots;
    for (int i = 0; i < kFrames; ++i) {
        snapshots.push_back(QFile::decodeName(frame.FrameList().GetName(i)->c_str()));
    }

    const QString output = home.Path("live.gif");
    dialogs.Answer({output});
    QString log;
    const auto closer = capturetest::CloseSummaryWhenComplete(true, &log);
    ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
    ASSERT_TRUE(closer->Acted());
    EXPECT_TRUE(log.contains("Total frame count:5\n")) << log.toStdString();
    EXPECT_FALSE(frame.IsRecording());
    EXPECT_EQ(frame.RecordedFrameCount(), 0);

    QStringList identified(kFrames, QStringLiteral("40|240|320|"));
    identified[0] += texts::kGifComment;
    EXPECT_EQ(capturetest::Identify(output, "%T|%w|%h|%c\n"), identified);
    EXPECT_EQ(capturetest::IdentifyVerbose(output, "Iterations"), "0");
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const capturetest::GifLayout gif = capturetest::ParseGif(file.readAll());
    ASSERT_TRUE(gif.bValid) << gif.error;
    EXPECT_TRUE(gif.bLooping);
    EXPECT_EQ(gif.nLoopCount, 0);

    for (int i = 0; i < kFrames; ++i) {
        const imagekit::Image shown = capturetest::ReadGifFrame(output, i);
        ASSERT_TRUE(shown.IsValid()) << i;
        // The captured screen, within the error of its reduction to 256 colours...
        EXPECT_LT(capturetest::MeanError(shown, screens[static_cast<std::size_t>(i)]), 4.0) << i;
        // ...which is exactly that reduction of the snapshot file.
        imagekit::Image reduced = capturetest::ReadImage(snapshots[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(capturetest::SamePixels(reduced, screens[static_cast<std::size_t>(i)])) << i;
        ReduceTo8Bit(reduced);
        EXPECT_TRUE(capturetest::SamePixels(shown, reduced)) << i;
        if (i > 0) {
            EXPECT_GT(capturetest::MeanError(shown, screens[static_cast<std::size_t>(i - 1)]), 4.0)
                << "frames " << i - 1 << " and " << i << " look alike";
        }
    }
}

}  // namespace
