// Clipboard text between our agent (its X11 clipboard on a private Xvfb, with
// xclip as the device's other program) and our viewer's link, and what a
// peer of the screen stream only, or a held stranger, sees of it: nothing.
// The peers' bytes are written here from the byte tables.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "IntakeHarness.h"
#include "agent/SessionThread.h"
#include "platform/device/x11/X11Clipboard.h"
#include "session/ClipMessage.h"
#include "session/FrameSource.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RawPeer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"
#include "transport/Transport.h"

namespace {

using test_support::WaitUntil;

const char kXclip[] = "/usr/bin/xclip";
// Bytes of every width: Latin-1, Greek, CJK, an emoji, and a line break.
const char kNonAscii[] = "Grüße – Ελλάδα 世界 🙂\nzweite Zeile";

void Put16(std::uint8_t* m, std::uint16_t v) {
    m[0] = static_cast<std::uint8_t>(v);
    m[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* m, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        m[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A screen message of the screen stream: number no, an 8 x 8 screen at 16
// bits 5-5-5 whose difference is all zeros, as LZO1X: one literal run of
// 128 bytes (its length + 17 first), then the end marker 11 00 00; with
// offer, bytes 35..38 carry the offer.
std::vector<std::uint8_t> TableScreen(std::uint32_t no, bool offer) {
    std::vector<std::uint8_t> packed = {128 + 17};
    packed.insert(packed.end(), 128, 0);
    packed.insert(packed.end(), {0x11, 0x00, 0x00});
    std::vector<std::uint8_t> m(1110 + packed.size(), 0);
    Put32(&m[0], no);
    Put32(&m[8], static_cast<std::uint32_t>(packed.size()));
    Put16(&m[12], 16);
    Put32(&m[14], 2);
    Put32(&m[18], 1);
    Put16(&m[22], 8);
    Put16(&m[24], 8);
    if (offer) {
        const std::uint8_t o[4] = {0x56, 0x58, 0x52, 0x01};
        std::memcpy(&m[35], o, 4);
    }
    std::copy(packed.begin(), packed.end(), m.begin() + 1110);
    return m;
}

// A clipboard message of the agent, from the table.
std::vector<std::uint8_t> TableClipMessage(const std::string& text) {
    std::vector<std::uint8_t> m(8 + text.size());
    const std::uint8_t mark[4] = {0x56, 0x58, 0x43, 0x01};
    std::memcpy(m.data(), mark, 4);
    Put32(&m[4], static_cast<std::uint32_t>(text.size()));
    std::memcpy(m.data() + 8, text.data(), text.size());
    return m;
}

class FlatScreen : public CFrameSource {
protected:
    bool CaptureScreen() override {
        QueryScreen();
        SetPictureFields(32, 16, 16, kPixelFormat555, 0);
        std::memset(CurrentFrame(), 0x11, 32 * 16 * 2);
        return true;
    }
    std::int32_t QueryScreen() override {
        m_nWidth = 32;
        m_nHeight = 16;
        m_nBitsPerPixel = 16;
        return 32 * 16 * 2;
    }
};

// The device: Xvfb, the agent's clipboard on it, and xclip.
class ClipboardShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RCStartup(), 0);
        if (access(kXclip, X_OK) != 0) {
            GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
        }
        if (!m_x.Start(320, 240, 16)) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        ASSERT_FALSE(m_folder.Path().empty());
        m_clipboard = std::make_unique<X11Clipboard>(m_x.Display());
    }
    void TearDown() override { RCCleanup(); }

    // xclip owns the device's CLIPBOARD with text until another program
    // takes it (or the test ends).
    bool DeviceCopy(const std::string& text) {
        const std::string path = m_folder.Path() + "/copy" + std::to_string(++m_nFiles);
        std::ofstream(path, std::ios::binary) << text;
        m_copiers.emplace_back(std::make_unique<test_support::ChildProcess>());
        return m_copiers.back()->Start(kXclip, {"-quiet", "-selection", "clipboard", "-i", path},
                                       {{"DISPLAY", m_x.Display()}},
                                       m_folder.Path() + "/xclip.log");
    }
    // What the device's programs paste now ("" when nothing).
    std::string DevicePaste() {
        const std::string path = m_folder.Path() + "/paste" + std::to_string(++m_nFiles);
        test_support::ChildProcess paste;
        if (!paste.Start(kXclip, {"-selection", "clipboard", "-o"}, {{"DISPLAY", m_x.Display()}},
                         path) ||
            !paste.Wait(std::chrono::milliseconds(5000))) {
            return {};
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Our agent's run to viewer (offer on), with the device's clipboard.
    void StartAgent(CViewerHarness& viewer) {
        ASSERT_TRUE(m_clipboard->Start());
        m_session = std::make_unique<CSessionThread>(m_screen, m_input, viewer.Port(),
                                                     kFrameIntervalMs, SessionRetry{});
        m_session->SetClipboard(m_clipboard.get());
        m_session->StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
        // The first frame's answer has gone out once a rectangle has come.
        ASSERT_TRUE(
            WaitUntil([&] { return viewer.Trace().CountPrefix("CMainFrame::DisplayFrame") >= 1; }));
        ASSERT_TRUE(WaitUntil([&] { return SendFromDesktop(viewer, "probe"); }));
    }
    void EndAgent() {
        if (m_session != nullptr) {
            m_session->EndRun();
        }
        m_clipboard->Stop();
    }
    static bool SendFromDesktop(CViewerHarness& viewer, const std::string& text) {
        bool sent = false;
        viewer.Ui().Run([&] { sent = viewer.Link().SendClipboardText(text); });
        return sent;
    }

    test_support::XvfbServer m_x;
    test_support::TempFolder m_folder{"vistrel-clip"};
    int m_nFiles = 0;
    std::vector<std::unique_ptr<test_support::ChildProcess>> m_copiers;
    std::unique_ptr<X11Clipboard> m_clipboard;
    FlatScreen m_screen;
    agent_test::RecordingInput m_input;
    agent_test::StatusLog m_log;
    std::unique_ptr<CSessionThread> m_session;
};

TEST_F(ClipboardShareTest, NonAsciiTextGoesBothWaysWithTheRealAgent) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    StartAgent(viewer);

    // Desktop to device: the device's programs paste it.
    ASSERT_TRUE(SendFromDesktop(viewer, kNonAscii));
    EXPECT_TRUE(WaitUntil([&] { return DevicePaste() == kNonAscii; })) << DevicePaste();

    // Device to desktop.
    const std::string copied = std::string("Kopie: ") + kNonAscii;
    ASSERT_TRUE(DeviceCopy(copied));
    ASSERT_TRUE(WaitUntil([&] {
        const auto texts = viewer.ClipboardTexts();
        return !texts.empty() && texts.back() == copied;
    }));
    // Text that the viewer gave is not reported back.
    for (const std::string& text : viewer.ClipboardTexts()) {
        EXPECT_NE(text, kNonAscii);
        EXPECT_NE(text, "probe");
    }
    EndAgent();
}

TEST_F(ClipboardShareTest, TheSizeBoundHoldsBothWays) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    StartAgent(viewer);

    // The largest text goes both ways; one byte more goes neither way.
    const std::string largest(kClipTextLimit, 'a');
    const std::string over(kClipTextLimit + 1, 'b');
    EXPECT_FALSE(SendFromDesktop(viewer, over));
    ASSERT_TRUE(SendFromDesktop(viewer, largest));
    EXPECT_TRUE(WaitUntil([&] { return DevicePaste() == largest; }));

    ASSERT_TRUE(DeviceCopy(over));
    // Then a marker: once it has come, the text before it would have too.
    ASSERT_TRUE(WaitUntil([&] { return DevicePaste() == over; }));
    const std::string marker(kClipTextLimit, 'c');
    ASSERT_TRUE(DeviceCopy(marker));
    ASSERT_TRUE(WaitUntil([&] {
        const auto texts = viewer.ClipboardTexts();
        return !texts.empty() && texts.back() == marker;
    }));
    for (const std::string& text : viewer.ClipboardTexts()) {
        EXPECT_LE(text.size(), kClipTextLimit);
    }
    EndAgent();
}

TEST_F(ClipboardShareTest, SharingOffSendsNothingAndDropsTheDevicesText) {
    CViewerHarness viewer;
    ASSERT_TRUE(viewer.Listening());
    StartAgent(viewer);
    ASSERT_TRUE(WaitUntil([&] { return DevicePaste() == "probe"; }));

    viewer.Ui().Run([&] { viewer.Link().SetShareClipboard(false); });
    EXPECT_FALSE(SendFromDesktop(viewer, "secret from the desktop"));
    ASSERT_TRUE(WaitUntil([&] { return !m_session->ClipboardShared(); }));
    const std::uint32_t read = m_clipboard->ReadCount();
    ASSERT_TRUE(DeviceCopy("secret from the device"));
    // The agent has read it and, told that the viewer does not share,
    // forgotten it.
    ASSERT_TRUE(
        WaitUntil([&] { return m_clipboard->ReadCount() > read && !m_clipboard->HasChanged(); }));
    EXPECT_EQ(DevicePaste(), "secret from the device");

    // Back on: the next copy comes, the one made while off never did.
    viewer.Ui().Run([&] { viewer.Link().SetShareClipboard(true); });
    ASSERT_TRUE(DeviceCopy("after"));
    ASSERT_TRUE(WaitUntil([&] {
        const auto texts = viewer.ClipboardTexts();
        return !texts.empty() && texts.back() == "after";
    }));
    for (const std::string& text : viewer.ClipboardTexts()) {
        EXPECT_NE(text, "secret from the device");
    }
    EndAgent();
}

// A peer of the screen stream only: it never offers, so it is never sent a
// clipboard record (nor anything else: it is sent no input here).
TEST(ClipboardSharePeers, AnAgentThatNeverOffersGetsNothingNew) {
    ASSERT_EQ(RCStartup(), 0);
    {
        CViewerHarness viewer;
        ASSERT_TRUE(viewer.Listening());
        CRawPeer agent;
        ASSERT_TRUE(agent.Connect(viewer.Port()));
        ASSERT_TRUE(agent.SendMessage(TableScreen(0, false)));
        ASSERT_TRUE(WaitUntil([&] { return viewer.LastAccepted() != 0; }));
        ASSERT_TRUE(
            WaitUntil([&] { return viewer.Trace().CountPrefix("CMainFrame::DisplayFrame") >= 1; }));
        bool sent = true;
        viewer.Ui().Run([&] { sent = viewer.Link().SendClipboardText(kNonAscii); });
        EXPECT_FALSE(sent);
        std::vector<std::uint8_t> body;
        EXPECT_FALSE(agent.ReadMessage(&body, std::chrono::milliseconds(300)))
            << "it received " << body.size() << " bytes";
        // What reads as a clipboard message from it is not taken either.
        ASSERT_TRUE(agent.SendMessage(TableClipMessage("from a stranger to the protocol")));
        ASSERT_TRUE(agent.SendMessage(TableScreen(1, false)));
        ASSERT_TRUE(
            WaitUntil([&] { return viewer.Trace().CountPrefix("CMainFrame::DisplayFrame") >= 2; }));
        EXPECT_TRUE(viewer.ClipboardTexts().empty());
    }
    RCCleanup();
}

// A connection from another computer, held for the owner's answer, offers
// and speaks of a clipboard: it is not answered, sent nothing, heard not.
TEST(ClipboardSharePeers, AHeldStrangerNeitherGetsNorGivesText) {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    }
    if (std::system("ip link set lo up && ip addr add 10.9.0.1/8 dev lo") != 0) {
        GTEST_SKIP() << "cannot add 10.9.0.1 to the loopback interface (ip)";
    }
    ASSERT_EQ(RCStartup(), 0);
    {
        HarnessOptions options;
        options.strBindAddress.clear();
        options.bHoldStrangers = true;
        CViewerHarness viewer(options);
        ASSERT_TRUE(viewer.Listening());
        CRawPeer stranger;
        ASSERT_TRUE(stranger.ConnectFrom("10.9.0.1", "10.9.0.1", viewer.Port()));
        ASSERT_TRUE(WaitUntil([&] { return viewer.Strangers().size() == 1; }));
        ASSERT_TRUE(stranger.SendMessage(TableScreen(0, true)));
        ASSERT_TRUE(stranger.SendMessage(TableClipMessage("held text")));
        bool sent = true;
        viewer.Ui().Run([&] { sent = viewer.Link().SendClipboardText("desktop text"); });
        EXPECT_FALSE(sent);
        std::vector<std::uint8_t> body;
        EXPECT_FALSE(stranger.ReadMessage(&body, std::chrono::milliseconds(300)))
            << "the held stranger received " << body.size() << " bytes";
        EXPECT_TRUE(viewer.ClipboardTexts().empty());
    }
    RCCleanup();
}

}  // namespace
