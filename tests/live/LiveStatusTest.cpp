// What the frame tells about the live link, against the real main frame
// (offscreen) on a port of the test's own: the connected device's address in
// the title, the link's figures in the status bar once a second, the frames
// recorded, and a listening port that another program holds (told, and
// tried again until it is free).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "LiveTestSupport.h"
#include "stream/link/LinkMeter.h"
#include "stream/link/LiveLink.h"
#include "viewer/IconStatusBar.h"
#include "viewer/ResourceIds.h"

namespace livetest {
namespace {

// A listening socket on every address of port, as another program holds it.
class PortBlocker {
public:
    explicit PortBlocker(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bHeld = m_fd >= 0 &&
                  ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_fd, 1) == 0;
    }
    ~PortBlocker() { Release(); }
    bool Held() const { return m_bHeld; }
    void Release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
    bool m_bHeld = false;
};

QString LinkText(CMainFrame& frame) {
    return frame.IconStatusBar()->LinkText();
}

TEST(LiveStatus, TheTitleNamesTheDeviceAndTheStatusBarShowsTheLinkOnceASecond) {
    CTestFrame frame(TestOptions());
    ASSERT_TRUE(frame.IsListening());
    EXPECT_EQ(frame.windowTitle(), "Vistrel");
    EXPECT_TRUE(LinkText(frame).isEmpty());

    CTestAgent agent;
    ASSERT_TRUE(agent.Connect(frame.GetListenPort()));
    ASSERT_TRUE(ProcessUntil([&] { return frame.IsConnected(); }));
    EXPECT_TRUE(ProcessUntil([&] { return frame.windowTitle() == "Vistrel - 127.0.0.1"; }))
        << frame.windowTitle().toStdString();

    // A second and a half of frames: the pane has its figures.
    CTestScreen screen(240, 320);
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t seed = 1;
    while (std::chrono::steady_clock::now() - start < 1500ms) {
        screen.Paint(seed++);
        ASSERT_TRUE(agent.SendFrame(screen));
        ProcessFor(50ms);
    }
    ASSERT_TRUE(ProcessUntil([&] { return LinkText(frame).contains(" fps"); }));
    const QString text = LinkText(frame);
    EXPECT_TRUE(text.contains(" kB/s")) << text.toStdString();
    EXPECT_TRUE(text.contains("compressed ")) << text.toStdString();
    // Frames did arrive: the rate is not zero.
    EXPECT_FALSE(text.startsWith("0.0 fps")) << text.toStdString();
    const LinkCounts counts = frame.Link().Meter().Read();
    EXPECT_GE(counts.nFrames, 5u);
    EXPECT_EQ(counts.nPictureBytes, counts.nFrames * 240 * 320 * 2);

    // Recording: the frames recorded in a pane of their own beside the figures.
    ASSERT_TRUE(frame.ExecuteCommand(ID_START_ANIMATION_RECORD));
    frame.RecordFrame("/tmp/a.BMP");
    frame.RecordFrame("/tmp/b.BMP");
    EXPECT_EQ(frame.IconStatusBar()->RecordingText(), "2 frames recorded");
    EXPECT_TRUE(LinkText(frame).contains(" fps")) << LinkText(frame).toStdString();

    // Disconnected: the title is the program's again and the figures go.
    frame.DisconnectDevice();
    EXPECT_TRUE(ProcessUntil([&] { return frame.windowTitle() == "Vistrel"; }));
    EXPECT_FALSE(LinkText(frame).contains(" fps"));
    EXPECT_EQ(frame.IconStatusBar()->RecordingText(), "2 frames recorded");
}

TEST(LiveStatus, APortHeldByAnotherProgramIsToldAndTriedAgainUntilItIsFree) {
    const MainFrameOptions options = TestOptions();
    PortBlocker blocker(options.nListenPort);
    ASSERT_TRUE(blocker.Held());
    CTestFrame frame(options);
    EXPECT_FALSE(frame.IsListening());
    EXPECT_EQ(LinkText(frame), QString("Port %1 is taken by another program; trying again every 5 "
                                       "seconds")
                                   .arg(options.nListenPort));
    blocker.Release();
    EXPECT_TRUE(ProcessUntil([&] { return frame.IsListening(); }, 8000ms));
    EXPECT_EQ(frame.GetConnectionState(), kStateListening);
    EXPECT_TRUE(LinkText(frame).isEmpty());
}

TEST(LinkMeter, RatesBetweenTwoReadings) {
    const LinkCounts earlier{10, 10000, 1536000};
    const LinkCounts later{15, 30480, 2304000};
    const LinkRates rates = RatesBetween(earlier, later, 1000);
    EXPECT_DOUBLE_EQ(rates.dFramesPerSecond, 5.0);
    EXPECT_DOUBLE_EQ(rates.dKilobytesPerSecond, 20.0);
    EXPECT_DOUBLE_EQ(rates.dCompressionRatio, 768000.0 / 20480.0);
    EXPECT_DOUBLE_EQ(RatesBetween(earlier, later, 0).dFramesPerSecond, 0.0);
    EXPECT_DOUBLE_EQ(RatesBetween(later, later, 1000).dCompressionRatio, 0.0);
}

}  // namespace
}  // namespace livetest
