// The video recording of received frames: the live link's intake fed by a
// device end of the test's own (an animation with a pause), a slow encoder,
// and a disk that fills. The files are read back with FFmpeg's own programs.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <dirent.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "IntakeHarness.h"
#include "VideoProbe.h"
#include "session/ScreenFrameHeader.h"
#include "tests/support/TempFolder.h"
#include "viewer/video/VideoRecorder.h"

namespace {

using namespace video_test;

// Between the recorder and the intake: notes each frame's arrival, then
// hands it on.
class CTapRecorder {
public:
    explicit CTapRecorder(CVideoRecorder* recorder) : m_recorder(recorder) {}

    FrameTap Tap() {
        FrameTap tap;
        tap.pUser = this;
        tap.pfnFrame = [](void* user, const RawFrame& frame, std::int32_t rotation,
                          std::int64_t arrivalNs) {
            auto* self = static_cast<CTapRecorder*>(user);
            {
                std::lock_guard<std::mutex> lock(self->m_lock);
                self->m_arrivals.push_back(arrivalNs);
            }
            self->m_recorder->OfferFrame(frame, rotation, arrivalNs);
        };
        return tap;
    }
    std::vector<std::int64_t> Arrivals() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrivals;
    }

private:
    CVideoRecorder* m_recorder;
    std::mutex m_lock;
    std::vector<std::int64_t> m_arrivals;
};

// The screen's next frame, turned by the device by rotation (its header's
// nRotation).
std::vector<std::uint8_t> NextMessage(CTestScreen& screen, std::int32_t rotation) {
    std::vector<std::uint8_t> message;
    if (!screen.Next(&message) || message.size() < kScreenFrameHeaderSize) {
        return {};
    }
    const auto value = static_cast<std::uint32_t>(rotation);
    for (int i = 0; i < 4; ++i) {
        message[kHeaderRotation + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return message;
}

::testing::AssertionResult EventuallyShows(CViewerHarness& viewer, const CTestScreen& screen,
                                           std::int32_t rotation, imagekit::Image* shown) {
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "no picture";
    WaitUntil([&] {
        *shown = viewer.DisplayImage();
        last = ShowsScreen(*shown, screen, rotation);
        return static_cast<bool>(last);
    });
    return last;
}

class VideoRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpegTools()) {
            GTEST_SKIP() << "ffprobe and ffmpeg (package ffmpeg) are needed to read the videos";
        }
        ASSERT_FALSE(folder.Path().empty());
    }

    void Connect() {
        ASSERT_TRUE(viewer.Listening());
        ASSERT_TRUE(peer.Connect(viewer.Port()));
        ASSERT_TRUE(screen.StartCapture());
        ASSERT_TRUE(WaitUntil([&] { return viewer.Link().Input().GetConnection() != 0; }));
    }

    // Sends one frame and waits until the intake has finished with it.
    void SendFrame(std::uint32_t seed, std::int32_t rotation) {
        screen.Paint(seed);
        const std::vector<std::uint8_t> message = NextMessage(screen, rotation);
        ASSERT_FALSE(message.empty());
        const std::uint32_t before = viewer.Intake().GetMessageCount();
        ASSERT_TRUE(peer.SendMessage(message));
        ASSERT_TRUE(WaitUntil([&] { return viewer.Intake().GetMessageCount() == before + 1; }));
    }

    test_support::TempFolder folder{"vistrel-video"};
    CViewerHarness viewer;
    CRawPeer peer;
    CTestScreen screen{240, 320};
};

struct RecordingCase {
    const char* name;  // the file's name: its extension picks the container
    std::int32_t rotation;
    const char* codec;
};

void PrintTo(const RecordingCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoRecordingTest : public VideoRecorderTest,
                           public ::testing::WithParamInterface<RecordingCase> {};

// Ten seconds as the device sends them: 4 s of animation at 25 frames a
// second, 2 s without a frame, 4 s more. Every received frame is in the
// video at its arrival time, the pause included, at the device's size and
// rotation, and the last decoded frame is the viewer's picture pixel for
// pixel (lossless settings).
TEST_P(VideoRecordingTest, TenSecondsOfReceivedFramesAtTheirArrivalTimes) {
    const RecordingCase& c = GetParam();
    Connect();
    CVideoRecorder recorder;
    VideoRecorderOptions options;
    options.writer.bLossless = true;
    // Room for the hiccups of a busy test computer: no frame may be lost here.
    options.nQueueFrames = 8;
    const std::string path = folder.File(c.name);
    ASSERT_EQ(recorder.Start(path, options), VideoError::kNone);
    CTapRecorder tap(&recorder);
    viewer.Intake().SetFrameTap(tap.Tap());

    constexpr int kFramesPerPhase = 100;
    constexpr auto kFrameInterval = std::chrono::milliseconds(40);
    constexpr auto kPause = std::chrono::milliseconds(2000);
    std::uint32_t seed = 1;
    // The device's own clock: frames leave at their times in the animation.
    auto next = std::chrono::steady_clock::now();
    for (int phase = 0; phase < 2; ++phase) {
        for (int i = 0; i < kFramesPerPhase; ++i) {
            std::this_thread::sleep_until(next);
            ASSERT_NO_FATAL_FAILURE(SendFrame(seed++, c.rotation));
            next += kFrameInterval;
        }
        next += kPause - kFrameInterval;
    }
    imagekit::Image shown;
    ASSERT_TRUE(EventuallyShows(viewer, screen, c.rotation, &shown));
    const std::vector<std::int64_t> arrivals = tap.Arrivals();
    ASSERT_EQ(arrivals.size(), 2u * kFramesPerPhase);
    ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() == arrivals.size(); },
                          std::chrono::milliseconds(120000)));
    viewer.Intake().SetFrameTap(FrameTap{});
    const VideoRecordSummary summary = recorder.Stop();
    EXPECT_EQ(summary.error, VideoError::kNone);
    EXPECT_EQ(summary.nFramesDropped, 0u);
    EXPECT_EQ(summary.nFramesWritten, arrivals.size());

    const ProbedVideo video = ProbeVideo(path);
    ASSERT_TRUE(video.bRead) << video.strErrors;
    EXPECT_EQ(video.strCodec, c.codec);
    const Size turned = TurnSize(TurnOfRotation(c.rotation), Size{240, 320});
    EXPECT_EQ(video.nWidth, turned.width);
    EXPECT_EQ(video.nHeight, turned.height);
    // Frames and times: as received, within one frame.
    const double interval = std::chrono::duration<double>(kFrameInterval).count();
    EXPECT_LE(std::abs(video.nFramesRead - static_cast<std::int64_t>(arrivals.size())), 1);
    const double received = static_cast<double>(arrivals.back() - arrivals.front()) / 1e9;
    // The container's duration also holds the last picture's own time (as
    // long as the one before it).
    EXPECT_NEAR(video.dDuration, received + interval, interval / 2);
    ASSERT_EQ(video.times.size(), arrivals.size());
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const double arrived = static_cast<double>(arrivals[i] - arrivals.front()) / 1e9;
        EXPECT_NEAR(video.times[i] - video.times.front(), arrived, 0.0025) << "frame " << i;
    }
    // The pause is a pause in the video.
    EXPECT_GE(video.times[kFramesPerPhase] - video.times[kFramesPerPhase - 1],
              std::chrono::duration<double>(kPause).count() - 0.1);

    imagekit::Image decoded;
    ASSERT_TRUE(DecodeFrame(path, video.nFramesRead - 1, turned.width, turned.height, &decoded));
    EXPECT_EQ(DifferingPixels(decoded, shown), 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, VideoRecordingTest,
                         ::testing::Values(RecordingCase{"turned.webm", 90, "vp9"},
                                           RecordingCase{"upright.mp4", 0, "h264"}),
                         [](const ::testing::TestParamInfo<RecordingCase>& info) {
                             return std::string(info.param.codec) + "_" +
                                    std::to_string(info.param.rotation);
                         });

// An encoder held up (a slow one): the frames that find the queue full are
// dropped and counted, while the intake goes on showing every frame; the
// frames taken are all in the file.
TEST_F(VideoRecorderTest, SlowEncoderDropsFramesWithoutStallingThePicture) {
    Connect();
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        bool open = false;
    } gate;
    VideoRecorderOptions options;
    options.nQueueFrames = 2;
    options.pHookUser = &gate;
    options.pfnBeforeEncode = [](void* user) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock<std::mutex> lock(g->lock);
        ++g->entered;
        g->changed.notify_all();
        g->changed.wait_for(lock, std::chrono::seconds(30), [g] { return g->open; });
    };
    CVideoRecorder recorder;
    const std::string path = folder.File("slow.webm");
    ASSERT_EQ(recorder.Start(path, options), VideoError::kNone);
    viewer.Intake().SetFrameTap(recorder.Tap());

    ASSERT_NO_FATAL_FAILURE(SendFrame(1, 0));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(gate.lock);
        return gate.entered == 1;
    }));
    // The encoder holds the first frame: two more wait, the rest are dropped,
    // and the viewer shows each of them.
    constexpr int kMore = 10;
    imagekit::Image shown;
    for (int i = 0; i < kMore; ++i) {
        ASSERT_NO_FATAL_FAILURE(SendFrame(2 + i, 0));
        ASSERT_TRUE(EventuallyShows(viewer, screen, 0, &shown)) << "frame " << i;
    }
    EXPECT_EQ(recorder.FramesQueued(), 3u);
    EXPECT_EQ(recorder.FramesDropped(), static_cast<std::uint64_t>(kMore - 2));
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        gate.open = true;
    }
    gate.changed.notify_all();
    ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() == 3; }));
    viewer.Intake().SetFrameTap(FrameTap{});
    const VideoRecordSummary summary = recorder.Stop();
    EXPECT_EQ(summary.error, VideoError::kNone);
    EXPECT_EQ(summary.nFramesWritten, 3u);
    EXPECT_EQ(summary.nFramesDropped, static_cast<std::uint64_t>(kMore - 2));
    const ProbedVideo video = ProbeVideo(path);
    ASSERT_TRUE(video.bRead) << video.strErrors;
    EXPECT_EQ(video.nFramesRead, 3);
}

// The names of a folder's entries.
std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// A small disk of its own for the test: a tmpfs of a few megabytes in a
// mount namespace of this test process alone.
class SmallDisk {
public:
    SmallDisk(const std::string& path, const char* size) : m_path(path) {
        if (::unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = std::string("making / private: ") + std::strerror(errno);
            return;
        }
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_why = std::string("mounting a tmpfs: ") + std::strerror(errno);
            return;
        }
        m_bMounted = true;
    }
    ~SmallDisk() {
        if (m_bMounted) {
            ::umount2(m_path.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return m_bMounted; }
    const std::string& Why() const { return m_why; }

private:
    std::string m_path;
    bool m_bMounted = false;
    std::string m_why;
};

class VideoDiskFullTest : public ::testing::TestWithParam<const char*> {};

// The disk fills while recording: the recording ends by itself with "disk
// full", the file plays with every frame written until then, and the reserve
// is gone. A recording started on the full disk does not start and leaves
// nothing.
TEST_P(VideoDiskFullTest, FullDiskEndsWithAPlayableFile) {
    if (!HaveFfmpegTools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg (package ffmpeg) are needed to read the videos";
    }
    test_support::TempFolder folder("vistrel-video");
    const std::string diskPath = folder.Folder("disk");
    SmallDisk disk(diskPath, "4m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no small disk for the test: " << disk.Why();
    }
    CVideoRecorder recorder;
    VideoRecorderOptions options;
    options.writer.bLossless = true;  // large frames: the disk fills soon
    options.writer.nReserveBytes = 1u << 20;
    const std::string path = diskPath + "/" + GetParam();
    ASSERT_EQ(recorder.Start(path, options), VideoError::kNone);

    CTestScreen screen(240, 320);
    constexpr int kMostFrames = 200;
    std::int64_t arrivalNs = 0;
    for (int i = 0; i < kMostFrames && !recorder.HasEnded(); ++i) {
        screen.Paint(static_cast<std::uint32_t>(i + 1));
        const RawFrame frame{reinterpret_cast<const std::uint8_t*>(screen.Pixels().data()),
                             screen.Width(), screen.Height(), screen.IsFlipped(), screen.Is565()};
        const std::uint64_t before = recorder.FramesWritten();
        recorder.OfferFrame(frame, 0, arrivalNs);
        arrivalNs += 40 * 1000 * 1000;
        ASSERT_TRUE(WaitUntil(
            [&] { return recorder.FramesWritten() == before + 1 || recorder.HasEnded(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return recorder.HasEnded(); }));
    const VideoRecordSummary summary = recorder.Stop();
    EXPECT_EQ(summary.error, VideoError::kDiskFull);
    EXPECT_GT(summary.nFramesWritten, 1u);
    EXPECT_EQ(summary.nFramesDropped, 0u);
    EXPECT_EQ(Entries(diskPath), std::vector<std::string>{GetParam()});

    const ProbedVideo video = ProbeVideo(path);
    ASSERT_TRUE(video.bRead) << video.strErrors;
    EXPECT_EQ(video.nFramesRead, static_cast<std::int64_t>(summary.nFramesWritten));
    EXPECT_NEAR(video.dDuration, 0.04 * static_cast<double>(summary.nFramesWritten), 0.002);

    // The disk is full now: no recording starts, and nothing is left.
    CVideoRecorder second;
    EXPECT_EQ(second.Start(diskPath + "/second" + std::strchr(GetParam(), '.'), options),
              VideoError::kDiskFull);
    EXPECT_EQ(Entries(diskPath), std::vector<std::string>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Containers, VideoDiskFullTest, ::testing::Values("full.webm", "full.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(std::strchr(info.param, '.') + 1);
                         });

}  // namespace
