// A write that runs out of room (a file-size limit stands for a full disk:
// RLIMIT_FSIZE with SIGXFSZ ignored makes every write past the limit fail
// with EFBIG, as a full disk fails with ENOSPC) leaves no half file: Quick
// Capture in each format, Save Image As to PNG and End Animation Record. The
// message says why, as before; an older file of the name stays whole.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CaptureTestSupport.h"
#include "viewer/ResourceIds.h"

namespace {

using capturetest::CaptureFrameTest;

// Every file this process writes stops at limit bytes while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        m_bOk = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = limit;
        m_bOk = m_bOk && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    bool Ok() const { return m_bOk; }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
    bool m_bOk = false;
};

constexpr rlim_t kLimit = 1024;

// Every entry of folder, hidden ones included.
QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QString TooLarge() {
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

struct SnapshotCase {
    const char* name;
    std::int32_t imageFormat;  // quick capture in this format; 0: Save Image As
    const char* saveAsName;    // Save Image As
};

class FullDiskSnapshotTest : public CaptureFrameTest,
                             public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(FullDiskSnapshotTest, LeavesNoHalfFileAndSaysWhy) {
    const SnapshotCase c = GetParam();
    ASSERT_TRUE(QDir().mkpath(home.Folder()));
    const QString target = c.saveAsName ? home.Folder() + c.saveAsName : QString();
    // An older file of the name (Save Image As) stays as it was.
    const QByteArray older("an older file");
    if (!target.isEmpty()) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(older);
        dialogs.Answer({target});
    }
    home.Settings().SetImageFormat(c.imageFormat);
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.Ok());
        ASSERT_TRUE(frame.ExecuteCommand(target.isEmpty() ? ID_QUICK_CAPTURE : ID_SAVE_IMAGE_AS));
    }
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    const QString text = capturetest::Messages()[0].text;
    const QString start = "Failed to write the image file " + home.Folder();
    EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(".\n" + TooLarge())) << text.toStdString();
    if (target.isEmpty()) {
        EXPECT_EQ(Everything(home.Folder()), QStringList()) << "a half file was left";
    } else {
        EXPECT_EQ(Everything(home.Folder()), QStringList(QFileInfo(target).fileName()));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), older);
    }
    // With room again, the same command writes the whole file.
    capturetest::ClearMessages();
    if (!target.isEmpty()) {
        dialogs.Answer({target});
    }
    capturetest::Pump(20);
    ASSERT_TRUE(frame.ExecuteCommand(target.isEmpty() ? ID_QUICK_CAPTURE : ID_SAVE_IMAGE_AS));
    EXPECT_TRUE(capturetest::Messages().empty());
    const QStringList files = Everything(home.Folder());
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(QFileInfo(home.Folder() + files[0]).size(), static_cast<qint64>(kLimit));
}

INSTANTIATE_TEST_SUITE_P(Writes, FullDiskSnapshotTest,
                         ::testing::Values(SnapshotCase{"QuickCaptureBmp", 2, nullptr},
                                           SnapshotCase{"QuickCaptureJpeg", 1, nullptr},
                                           SnapshotCase{"QuickCaptureGif", 3, nullptr},
                                           SnapshotCase{"SaveImageAsPng", 2, "shot.png"},
                                           SnapshotCase{"SaveImageAsBmp", 2, "shot.bmp"}),
                         [](const ::testing::TestParamInfo<SnapshotCase>& info) {
                             return info.param.name;
                         });

TEST_F(CaptureFrameTest, AnAnimationThatDoesNotFitLeavesNoHalfFile) {
    capturetest::SilentAgent agent{frame};
    ASSERT_TRUE(agent.Join());
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    QuickCapture();
    screen.Paint(3);
    capturetest::FeedScreen(frame, screen);
    QuickCapture();
    ASSERT_EQ(frame.RecordedFrameCount(), 2);
    const QString output = home.Path("animation/anim.gif");
    ASSERT_TRUE(QDir().mkpath(home.Path("animation")));
    dialogs.Answer({output});
    {
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.Ok());
        const auto closer = capturetest::CloseSummaryWhenComplete(true);
        ASSERT_TRUE(frame.ExecuteCommand(ID_END_ANIMATION_RECORD));
        ASSERT_TRUE(closer->Acted());
    }
    ASSERT_TRUE(capturetest::WaitFor([] { return !capturetest::Messages().empty(); }));
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    EXPECT_EQ(capturetest::Messages()[0].text,
              "Failed to write the animation file " + output + ".\n" + TooLarge() +
                  "\nThe recorded frames are kept: choose End Animation Record to try again.");
    EXPECT_EQ(Everything(home.Path("animation")), QStringList()) << "a half file was left";
    EXPECT_EQ(frame.RecordedFrameCount(), 2);
}

}  // namespace
