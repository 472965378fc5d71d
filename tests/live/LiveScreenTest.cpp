// The live screen against the real main frame (offscreen), listening on a
// port of the test's own: senders of the test's own on 127.0.0.1 stream
// screens and receive the input the frame forwards; the frame's pictures,
// trace lines, connection states and views are checked.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "LiveTestSupport.h"
#include "LiveTrace.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "viewer/IconStatusBar.h"
#include "viewer/InputTranslation.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

namespace livetest {
namespace {

// Each test plays the device against a fresh main frame: Connect brings an agent in, SendFrame or
// SendAndShow streams a CTestScreen to it, and the checks then read the frame, its view, its trace
// or the input that came back. What the frame posts to the UI thread runs only while ProcessUntil
// or ProcessFor is pumping events, so nearly every check waits through one of them. Frames after
// the first are differences, so a screen belongs to one stream and a new agent needs a new screen.
// The helpers' ASSERTs leave only the helper itself, hence the ASSERT_NO_FATAL_FAILURE around
// calls to them.
class LiveScreenTest : public ::testing::Test {
protected:
    // The message record outlives a single frame, so it is cleared before the constructor runs,
    // which may itself show a message. A failed ASSERT here makes GoogleTest skip the test body
    // but still run TearDown.
    void SetUp() override {
        ClearMessages();
        m_frame = std::make_unique<CTestFrame>(TestOptions());
        ASSERT_TRUE(m_frame->IsListening());
        ASSERT_EQ(m_frame->GetConnectionState(), kStateListening);
    }

    // Agents local to a test body are gone by now, while members of a derived fixture, such as
    // LiveInputTest's m_agent, are still alive when the frame is destroyed.
    void TearDown() override { m_frame.reset(); }

    int Port() const { return m_frame->GetListenPort(); }
    CFrameIntake& Intake() { return m_frame->Intake(); }

    // Connects agent and waits until the frame counts it as the current,
    // connected device.
    void Connect(CTestAgent& agent) {
        // Read before connecting, so that a former agent still counted as connected is not taken
        // for this one; 0 means no current connection. This wait suits only an agent that becomes
        // current without sending. Tests in which the agent must first send a frame call
        // CTestAgent::Connect directly.
        const std::uint32_t before = m_frame->GetCurrentConnection();
        ASSERT_TRUE(agent.Connect(Port()));
        ASSERT_TRUE(ProcessUntil([&] {
            const std::uint32_t current = m_frame->GetCurrentConnection();
            return m_frame->IsConnected() && current != 0 && current != before;
        }));
    }

    // Sends the next frame of screen and waits until the intake is done with
    // it and the UI thread has run what it posted.
    void SendFrame(CTestAgent& agent, CTestScreen& screen) {
        // The count must be read before the message goes out: the intake may be done with it
        // before the next line runs, and a later reading would leave the wait below without an
        // increase to see.
        const std::uint32_t before = Intake().GetMessageCount();
        ASSERT_TRUE(agent.SendFrame(screen));
        ASSERT_TRUE(ProcessUntil([&] { return Intake().GetMessageCount() > before; }));
        ProcessFor(30ms);
    }

    // Sends the next frame and waits until the frame shows it.
    void SendAndShow(CTestAgent& agent, CTestScreen& screen, std::int32_t rotation = 0) {
        ASSERT_NO_FATAL_FAILURE(SendFrame(agent, screen));
        // The shown picture is compared with the screen as last painted, so each frame needs a new
        // seed to prove that it arrived. The second ShowsScreen call runs only on failure and
        // supplies the text of the mismatch.
        ASSERT_TRUE(ProcessUntil([&] {
            return ShowsScreen(m_frame->GetDisplayImage(), screen, rotation);
        })) << ShowsScreen(m_frame->GetDisplayImage(), screen, rotation).message();
    }

    // The view's client point of display-image point (x, y), in widget
    // coordinates.
    QPoint ViewPoint(int x, int y) const {
        CMainViewWnd* view = m_frame->MainView();
        // Only the picture point is scaled; the two offsets are added as they are. At zoom 2,
        // point (10, 20) lies 20 right of and 40 below the picture's corner.
        return view->ClientOrigin() + view->LayoutOffsets() + QPoint(x, y) * view->GetZoom();
    }

    // One click makes two input events for the device, the press and the release at the same
    // point, so callers wait for two.
    void Click(QPoint at) {
        CMainViewWnd* view = m_frame->MainView();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
    }

    std::unique_ptr<CTestFrame> m_frame;
};

// ---------------------------------------------------------------------------
// Pictures

TEST_F(LiveScreenTest, TheFirstFrameMakesTheBuffersAndTheImageOnceAndIsShown) {
    // Capturing starts before the agent connects, so the lines written once for the first frame
    // are counted along with those of the two later frames.
    TraceCapture trace;
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    screen.Paint(1);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));

    // Two bytes a pixel: 240 * 320 * 2 = 153600.
    EXPECT_EQ(Intake().GetFrameSize(), 153600);
    // 2400 + 153600 + 1024 = 157024 bytes, more than the picture itself, because LZO can make data
    // that does not compress larger than it was.
    EXPECT_EQ(Intake().GetBufferCapacity(), 153600 / 64 + 153600 + 1024);
    EXPECT_EQ(trace.CountPrefix("Create CxImage : w240 h:320 ptr:"), 1);
    EXPECT_EQ(trace.Count("bIs565Format 0 ScreenWidth :240 Height:320\n\n"), 1);
    // Lines about showing and drawing are counted with "at least", since the number of repaints is
    // not fixed; the lines about creating the image above must match exactly.
    EXPECT_GE(trace.CountPrefix("CMainFrame::DisplayFrame "), 1);
    EXPECT_GE(trace.Count("CMobileViewWnd::DrawZoomedImage 240 320\n\n"), 1);
    EXPECT_TRUE(m_frame->IsImageValid());
    EXPECT_EQ(m_frame->GetReceivedSize(), QSize(240, 320));
    CMainViewWnd* view = m_frame->MainView();
    ASSERT_TRUE(view->HasPicture());
    EXPECT_EQ(view->PictureSize(), QSize(240, 320));
    // Page() is reached only when a page is shown, so the view is not asked for one it may not
    // have.
    EXPECT_FALSE(view->IsPageShown() && view->Page()->isVisible());
    // The view holds the picture (auto size grows it only when too small).
    EXPECT_GE(view->ClientSize().width(), 240);
    EXPECT_GE(view->ClientSize().height(), 320);
    // The view paints what it was handed: the device's top-left pixel.
    std::uint8_t bgr[3];
    // ExpectedBgr fills the bytes in the order blue, green, red, while qRgb takes red first, hence
    // the indices 2, 1, 0.
    ExpectedBgr(screen.DeviceAt(0, 0), false, bgr);
    EXPECT_EQ(view->Picture().pixel(0, 0), qRgb(bgr[2], bgr[1], bgr[0]));

    for (std::uint32_t seed = 2; seed <= 3; ++seed) {
        screen.Paint(seed);
        ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    }
    // The prefix leaves out the size, so an image made again at any size would count. The first
    // frame accounts for the one creation, the frames of seeds 2 and 3 for the two lines below.
    EXPECT_EQ(trace.CountPrefix("Create CxImage : "), 1);
    EXPECT_EQ(trace.Count("No need to Create CxImage : w240 h:320 240 320\n\n"), 2);
}

TEST_F(LiveScreenTest, ALandscapeFrameAfterPortraitFramesKeepsTheBuffersAndRemakesTheImage) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        screen.Paint(seed);
        ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    }
    TraceCapture trace;
    // The screen becomes 320 x 240. It still takes 320 * 240 * 2 = 153600 bytes, so the buffers
    // fit and no "Free all memory" line may appear, but width and height differ from the image's,
    // which has to be made anew.
    screen.Exchange();
    screen.Paint(3);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    EXPECT_EQ(Intake().GetFrameSize(), 153600);
    EXPECT_EQ(trace.Count("Free all memory\n\n"), 0);
    EXPECT_EQ(trace.CountPrefix("Create CxImage : w320 h:240 ptr:"), 1);
    EXPECT_EQ(m_frame->GetReceivedSize(), QSize(320, 240));
    EXPECT_EQ(m_frame->MainView()->PictureSize(), QSize(320, 240));
}

TEST_F(LiveScreenTest, AnAllZeroDifferenceIsNotRedrawn) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    screen.Paint(1);
    std::vector<std::uint8_t> first;
    // The first message is built and sent by hand, not through SendAndShow, because its bytes are
    // needed below: the second message borrows its header.
    ASSERT_TRUE(screen.Next(&first));
    const std::uint32_t before = Intake().GetMessageCount();
    ASSERT_TRUE(agent.Send(first));
    ASSERT_TRUE(ProcessUntil([&] { return ShowsScreen(m_frame->GetDisplayImage(), screen, 0); }));
    ASSERT_GT(Intake().GetMessageCount(), before);

    ScreenFrameHeader header;
    ASSERT_TRUE(ReadScreenFrameHeader(first.data(), first.size(), &header));
    // The zeros span the whole frame size, 153600 bytes, so the message is a complete and valid
    // difference that changes no pixel. A shorter run would test the handling of a wrong length
    // instead.
    const std::vector<std::uint8_t> payload = Compress(std::vector<std::uint8_t>(153600, 0));
    // The borrowed header has to fit the new message: the next frame number, marked as compressed,
    // and the size of the compressed payload rather than of the 153600 bytes it unpacks to.
    header.dwFrameNo += 1;
    header.dwCompressed = 1;
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    // Repaints the first picture asked for are over before the message goes.
    TraceCapture trace;
    // Each round clears the trace and listens for 150 ms, and the first silent round ends the
    // loop; 20 rounds allow 3 seconds. A late repaint of the first picture would otherwise be
    // counted against the zero difference.
    for (int i = 0; i < 20; ++i) {
        trace.Clear();
        ProcessFor(150ms);
        if (trace.Lines().empty()) {
            break;
        }
    }
    ASSERT_TRUE(trace.Lines().empty());
    const std::uint32_t count = Intake().GetMessageCount();
    ASSERT_TRUE(agent.Send(BuildMessage(header, payload)));
    ASSERT_TRUE(ProcessUntil([&] { return Intake().GetMessageCount() > count; }));
    // That something is not drawn can only be seen by giving it time to happen: the UI thread gets
    // 100 ms in which a repaint would leave its trace line.
    ProcessFor(100ms);
    EXPECT_EQ(trace.Count("No need to display\n"), 1);
    EXPECT_EQ(trace.CountPrefix("bIs565Format"), 0);
    EXPECT_EQ(trace.CountPrefix("CMobileViewWnd::DrawZoomedImage"), 0);
    EXPECT_TRUE(ShowsScreen(m_frame->GetDisplayImage(), screen, 0));
}

TEST_F(LiveScreenTest, RotatedNinetyTheDevicesTopLeftPixelIsAtTheTopRight) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    screen.Paint(1);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_ROTATE_CW));
    EXPECT_EQ(m_frame->GetUserRotation(), 90);
    EXPECT_EQ(m_frame->GetDisplayRotation(), 90);
    // The command turns the picture at once.
    EXPECT_TRUE(ShowsScreen(m_frame->GetDisplayImage(), screen, 90));

    screen.Paint(2);
    // Set after Paint, so that the pattern does not overwrite it, and before sending. In 0x7C00
    // the five red bits are all set: 31 shifted left by 3 gives the 0xF8 expected below, with
    // green and blue at 0.
    screen.DeviceAt(0, 0) = 0x7C00;  // pure red in 5-5-5
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen, 90));
    const imagekit::Image& display = m_frame->GetDisplayImage();
    ASSERT_EQ(display.GetWidth(), 320);
    ASSERT_EQ(display.GetHeight(), 240);
    // Image rows are counted from the bottom, so in a picture 240 high the top row is y = 239, and
    // x = 319 is its right end.
    const imagekit::RgbQuad topRight = display.GetPixelColour(319, 239);
    EXPECT_EQ(topRight.red, 0xF8);
    EXPECT_EQ(topRight.green, 0);
    EXPECT_EQ(topRight.blue, 0);
    EXPECT_EQ(m_frame->MainView()->PictureSize(), QSize(320, 240));

    // Snapshots take the same picture.
    imagekit::Image copy;
    ASSERT_TRUE(m_frame->CopyDisplayImage(&copy));
    EXPECT_TRUE(ShowsScreen(copy, screen, 90));
}

TEST_F(LiveScreenTest, FlippedAnd565FramesAreConvertedAsTheyAreMarked) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    // Both formats are paired with both flip values within one stream, so each frame has to be
    // converted by its own header. The last row returns to the unflipped 555 format, where a
    // setting kept from the rows before it would show.
    const struct {
        std::uint32_t format;
        std::uint8_t flip;
    } kinds[] = {{kPixelFormat555, 1}, {1, 0}, {1, 1}, {kPixelFormat555, 0}};
    std::uint32_t seed = 1;
    for (const auto& kind : kinds) {
        screen.SetFormat(kind.format, kind.flip);
        screen.Paint(seed++);
        ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen))
            << "format " << kind.format << " flip " << int{kind.flip};
    }
}

// An agent that ends by itself is waited for: its picture stays, dimmed under
// "Waiting for <device>...", until the next stream, which starts from zeros;
// the user's Disconnect then clears the view at once.
TEST_F(LiveScreenTest, AnEndedAgentIsWaitedForAndTheNextStreamIsShownFromZeros) {
    {
        CTestAgent first;
        ASSERT_NO_FATAL_FAILURE(Connect(first));
        CTestScreen screen(240, 320);
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            screen.Paint(seed);
            ASSERT_NO_FATAL_FAILURE(SendAndShow(first, screen));
        }
        first.Close();
    }
    // The text carries the sender's address and the size of its last picture.
    const QString waiting = QStringLiteral("Waiting for 127.0.0.1 (240x320)...");
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->MainView()->WaitingText() == waiting; }));
    EXPECT_TRUE(m_frame->IsListening());
    EXPECT_EQ(m_frame->GetConnectionState(), kStateListening);
    EXPECT_TRUE(m_frame->IsImageValid());
    EXPECT_TRUE(m_frame->MainView()->HasPicture());
    EXPECT_EQ(m_frame->IconStatusBar()->currentMessage(), waiting);
    // The command stays enabled without a connection, because it is also how the user gives up the
    // waiting and clears the picture, as done at the end of this test.
    EXPECT_TRUE(m_frame->FindCommand(ID_DISCONNECT_DEVICE)->isEnabled());

    CTestAgent second;
    // The fixture's Connect is not used: while a device is waited for, a new agent is let in only
    // with its first frame, so waiting for it to become current before sending would run out of
    // time.
    ASSERT_TRUE(second.Connect(Port()));
    CTestScreen screen(240, 320);  // its chain starts from zeros
    screen.Paint(7);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(second, screen));
    EXPECT_TRUE(m_frame->MainView()->WaitingText().isEmpty());
    screen.Paint(8);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(second, screen));

    ASSERT_TRUE(m_frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
    // No events are processed between the command and these checks, so the picture and the buffers
    // have to be gone by the time the command returns.
    EXPECT_FALSE(m_frame->IsImageValid());
    EXPECT_FALSE(m_frame->MainView()->HasPicture());
    EXPECT_EQ(Intake().GetFrameSize(), 0);
    imagekit::Image none;
    EXPECT_FALSE(m_frame->CopyDisplayImage(&none));
}

// ---------------------------------------------------------------------------
// Connection lifecycle

TEST_F(LiveScreenTest, AnAgentThatLeavesGivesTwoThenZeroThenOneAndTheListenerIsOpenAgain) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    EXPECT_EQ(m_frame->GetConnectionState(), kStateConnected);
    agent.Close();
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->Disconnects() >= 1; }));
    // The state without a listener may be over before ProcessUntil returns, so the order is
    // checked in the states the frame recorded. The size is asserted first because indexing a
    // vector does not check its bounds.
    const std::vector<std::uint32_t> states = m_frame->StatesAroundDisconnects();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], kStateNoListener);
    EXPECT_EQ(states[1], kStateListening);
    EXPECT_TRUE(m_frame->IsListening());
    EXPECT_EQ(m_frame->GetCurrentConnection(), 0u);

    CTestAgent again;
    // This agent sent no picture before leaving, so no device is being waited for and the next one
    // becomes current just by connecting.
    ASSERT_NO_FATAL_FAILURE(Connect(again));
}

// A second agent waits until its first screen message: then it is current and
// the former one is ended.
TEST_F(LiveScreenTest, ASecondAgentBecomesCurrentWithItsFirstFrameAndTheFormerOneIsEnded) {
    CTestAgent first;
    ASSERT_NO_FATAL_FAILURE(Connect(first));
    const std::uint32_t firstId = m_frame->GetCurrentConnection();
    CTestAgent second;
    ASSERT_TRUE(second.Connect(Port()));
    // Gives the viewer time to accept the second agent; without it the next check could pass
    // merely because the connection had not been noticed yet.
    ProcessFor(100ms);
    EXPECT_EQ(m_frame->GetCurrentConnection(), firstId);
    // Input goes to the current (first) connection only.
    m_frame->ForwardInput(WM_KEYDOWN_MSG, 0x26, 0x01480001);
    ASSERT_TRUE(ProcessUntil([&] { return first.InputCount() == 1; }));
    EXPECT_EQ(second.InputCount(), 0u);

    // The second is the agent the viewer started: it presents its token.
    LinkToken token;
    ASSERT_TRUE(m_frame->Link().IssueLinkToken(&token));
    CTestScreen screen(240, 320);
    // The token belongs to the screen because it travels in the screen messages. It has to be set
    // before the first one is built, as that message is the one that makes the second agent
    // current.
    screen.SetLinkToken(token);
    screen.Paint(1);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(second, screen));
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_NE(m_frame->GetCurrentConnection(), firstId);
    m_frame->ForwardInput(WM_KEYDOWN_MSG, 0x26, 0x01480001);
    ASSERT_TRUE(ProcessUntil([&] { return second.InputCount() == 1; }));
    EXPECT_FALSE(second.IsClosed());
    EXPECT_EQ(m_frame->GetConnectionState(), kStateConnected);
}

// A connection that never sent a screen message (a port scan) ends alone: the
// current agent stays current with its buffers, its picture and its input.
TEST_F(LiveScreenTest, AStrayConnectionThatEndsLeavesTheCurrentAgentAlone) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    const std::uint32_t agentId = m_frame->GetCurrentConnection();
    CTestScreen screen(240, 320);
    screen.Paint(1);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    for (int i = 0; i < 10; ++i) {
        CRawPeer stray;
        ASSERT_TRUE(stray.Connect(Port()));
        stray.Close();
    }
    ProcessFor(200ms);
    EXPECT_EQ(m_frame->GetCurrentConnection(), agentId);
    EXPECT_EQ(m_frame->GetConnectionState(), kStateConnected);
    EXPECT_TRUE(m_frame->IsImageValid());
    EXPECT_EQ(Intake().GetFrameSize(), 153600);
    // This frame is a difference from the first one. Had a stray's end reset the buffers, it would
    // be applied to the wrong base and the picture would not match.
    screen.Paint(2);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    m_frame->ForwardInput(WM_KEYDOWN_MSG, 0x26, 0x01480001);
    ASSERT_TRUE(ProcessUntil([&] { return agent.InputCount() == 1; }));
    EXPECT_FALSE(agent.IsClosed());
}

TEST_F(LiveScreenTest, TheDisconnectCommandEndsTheAgentAndListensAgain) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    screen.Paint(1);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
    EXPECT_TRUE(agent.WaitClosed());
    EXPECT_TRUE(m_frame->IsListening());
    EXPECT_FALSE(m_frame->IsImageValid());
    EXPECT_FALSE(m_frame->MainView()->HasPicture());
    // The state is waited for, unlike the checks above, because the notice of the close reaches
    // the UI thread through its event queue.
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->GetConnectionState() == kStateListening; }));
}

TEST_F(LiveScreenTest, ConnectToDeviceIsDisabledWhileAnAgentIsConnected) {
    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    ClearMessages();
    m_frame->UpdateCommandUI();
    EXPECT_FALSE(m_frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled());
    EXPECT_TRUE(m_frame->FindCommand(ID_DISCONNECT_DEVICE)->isEnabled());
    // A disabled command is refused with false and must not run at all, so no message may be shown
    // either.
    EXPECT_FALSE(m_frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    EXPECT_TRUE(Messages().empty());
    agent.Close();
    // The commands are updated in each round, so the result does not depend on when the frame next
    // does so by itself.
    ASSERT_TRUE(ProcessUntil([&] {
        m_frame->UpdateCommandUI();
        return m_frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled();
    }));
}

// ---------------------------------------------------------------------------
// Input forwarding through the view

class LiveInputTest : public LiveScreenTest {
protected:
    // The base SetUp comes first because it makes the frame that Connect uses. A picture has to be
    // on view before a test starts, since click points are given as picture points and turned back
    // into device points.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LiveScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Connect(m_agent));
        m_screen.Paint(1);
        ASSERT_NO_FATAL_FAILURE(SendAndShow(m_agent, m_screen));
    }

    // Waits for count input events and returns them.
    std::vector<InputEvent> Received(std::size_t count) {
        // EXPECT is used because GoogleTest's ASSERT cannot leave a function that returns a value.
        // After a timeout the list may be short, so callers assert its size before indexing. The
        // count covers all input since the agent connected, not since the last call.
        EXPECT_TRUE(ProcessUntil([&] { return m_agent.InputCount() >= count; }))
            << m_agent.InputCount() << " of " << count;
        // Leaves time for surplus events to arrive, so that an exact check of the size can catch
        // them.
        ProcessFor(50ms);
        return m_agent.Inputs();
    }

    // Kept in the fixture, so the connection stays open for the whole test and the inputs gather
    // in one list.
    CTestAgent m_agent;
    CTestScreen m_screen{240, 320};
};

// One click on the shown picture and the device coordinates that both its press and its release
// must carry. The trace text is compared whole, including its two newlines.
struct PointerCase {
    const char* name;
    int rotateSteps;  // Rotate CW this many times first
    int x, y;         // display-image point clicked
    std::uint32_t deviceX, deviceY;
    const char* trace;  // the reverse-rotation trace line, or null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PointerCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PointerCase& c, std::ostream* os) {
    *os << c.name;
}

class LivePointerTest : public LiveInputTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(LivePointerTest, AClickOnTheViewReachesTheDeviceTurnedBack) {
    const PointerCase& c = GetParam();
    for (int i = 0; i < c.rotateSteps; ++i) {
        ASSERT_TRUE(m_frame->ExecuteCommand(ID_ROTATE_CW));
    }
    TraceCapture trace;
    Click(ViewPoint(c.x, c.y));
    const std::vector<InputEvent> inputs = Received(2);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].wType, kInputPointer);
    EXPECT_EQ(inputs[0].uMsg, WM_LBUTTONDOWN_MSG);
    EXPECT_EQ(inputs[0].dwX, c.deviceX);
    EXPECT_EQ(inputs[0].dwY, c.deviceY);
    EXPECT_EQ(inputs[1].uMsg, WM_LBUTTONUP_MSG);
    EXPECT_EQ(inputs[1].dwX, c.deviceX);
    EXPECT_EQ(inputs[1].dwY, c.deviceY);
    if (c.trace != nullptr) {
        // The press and the release are each turned back once, which makes two equal lines.
        EXPECT_EQ(trace.Count(c.trace), 2);
    } else {
        EXPECT_EQ(trace.CountPrefix("trans: "), 0);
    }
}

// Turning back subtracts from the device's size of 240 x 320. At 90 degrees, x is the clicked y
// and y is 320 minus the clicked x: (10, 20) gives (20, 310). At 180 degrees both are subtracted,
// so (0, 0) gives (240, 320). Unturned points pass as they are and write no trace line.
INSTANTIATE_TEST_SUITE_P(Rotations, LivePointerTest,
                         ::testing::Values(PointerCase{"Unturned", 0, 100, 200, 100, 200, nullptr},
                                           PointerCase{"Ninety", 1, 10, 20, 20, 310,
                                                       "trans: rot:90 : 10 20 - 20 310\n\n"},
                                           PointerCase{"HalfTurn", 2, 0, 0, 240, 320,
                                                       "trans: rot:180 : 0 0 - 240 320\n\n"}),
                         [](const ::testing::TestParamInfo<PointerCase>& info) {
                             return info.param.name;
                         });

TEST_F(LiveInputTest, ADoubleClickOnThePictureIsTwoButtonDownsThenTheRelease) {
    CMainViewWnd* view = m_frame->MainView();
    const QPoint at = ViewPoint(30, 40);
    // The event is built by hand so that no ordinary press comes before it. Both button-downs must
    // therefore come from this one event, and the release sent after it makes the third input.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &doubleClick);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
    const std::vector<InputEvent> inputs = Received(3);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].uMsg, WM_LBUTTONDOWN_MSG);
    EXPECT_EQ(inputs[1].uMsg, WM_LBUTTONDOWN_MSG);
    EXPECT_EQ(inputs[2].uMsg, WM_LBUTTONUP_MSG);
    for (const InputEvent& input : inputs) {
        EXPECT_EQ(input.dwX, 30u);
        EXPECT_EQ(input.dwY, 40u);
    }
    EXPECT_FALSE(m_frame->IsFullScreen());
}

TEST_F(LiveInputTest, KeysCarryTheirVirtualKeyScanCodeAndReleaseFlag) {
    // The lParam has the Win32 layout: the scan code in bits 16 to 23 (0x48 here), the previous
    // key state in bit 30 and the transition in bit 31. The last row is a key-down with only bit
    // 30 of those two set, and it also expects flag 2, so the flag cannot be derived from the
    // message alone.
    const struct {
        std::uint32_t message, lParam, flags;
    } keys[] = {{WM_KEYDOWN_MSG, 0x01480001, 0},
                {WM_KEYUP_MSG, 0xC1480001, 2},
                {WM_KEYDOWN_MSG, 0x41480001, 2}};
    for (const auto& key : keys) {
        m_frame->ForwardInput(key.message, 0x26, key.lParam);
    }
    const std::vector<InputEvent> inputs = Received(3);
    ASSERT_EQ(inputs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(inputs[i].wType, kInputKey);
        EXPECT_EQ(inputs[i].uMsg, keys[i].message);
        EXPECT_EQ(inputs[i].bVirtualKey, 0x26);
        EXPECT_EQ(inputs[i].bScanCode, 0x48);
        EXPECT_EQ(inputs[i].dwKeyFlags, keys[i].flags);
    }
    // The view's own key path: the up-arrow key, pressed and released.
    QTest::keyPress(m_frame->MainView(), Qt::Key_Up);
    QTest::keyRelease(m_frame->MainView(), Qt::Key_Up);
    // The list still holds the three events forwarded above, so five are waited for and the view's
    // own two are at indices 3 and 4.
    const std::vector<InputEvent> viewKeys = Received(5);
    ASSERT_EQ(viewKeys.size(), 5u);
    EXPECT_EQ(viewKeys[3].uMsg, WM_KEYDOWN_MSG);
    EXPECT_EQ(viewKeys[3].bVirtualKey, 0x26);
    EXPECT_EQ(viewKeys[3].dwKeyFlags, 0u);
    EXPECT_EQ(viewKeys[4].uMsg, WM_KEYUP_MSG);
    EXPECT_EQ(viewKeys[4].dwKeyFlags, 2u);
}

TEST_F(LiveInputTest, ADragIsForwardedEventByEventWithoutWaitingOutTheLimit) {
    CMainViewWnd* view = m_frame->MainView();
    const auto start = std::chrono::steady_clock::now();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, ViewPoint(10, 10));
    for (int i = 1; i <= 40; ++i) {
        // As Qt does for moves, the event names no button as its cause but lists the left one as
        // held, which is what makes the move part of a drag.
        QMouseEvent move(QEvent::MouseMove, ViewPoint(10 + i, 10 + i),
                         view->mapToGlobal(ViewPoint(10 + i, 10 + i)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, ViewPoint(50, 50));
    // One press, 40 moves and one release.
    const std::vector<InputEvent> inputs = Received(42);
    // Every event was sent after its predecessor: none was refused as busy
    // and waited out the 5000 ms limit (which 42 events could never fit in).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    ASSERT_EQ(inputs.size(), 42u);
    // The press has index 0, so move i has index i and carries 10 + i. Moves that were merged,
    // dropped or swapped would break this match.
    for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(inputs[i].uMsg, WM_MOUSEMOVE_MSG);
        EXPECT_EQ(inputs[i].dwX, static_cast<std::uint32_t>(10 + i));
    }
}

TEST_F(LiveScreenTest, WithoutAnAgentInputReturnsAtOnceAndNothingIsSent) {
    const auto start = std::chrono::steady_clock::now();
    // The position is packed as in Win32, y in the high word and x in the low one: 0x00C80064 is
    // (100, 200). Input with no receiver still returns true.
    EXPECT_TRUE(m_frame->ForwardInput(WM_LBUTTONDOWN_MSG, MK_LBUTTON, 0x00C80064));
    EXPECT_TRUE(m_frame->ForwardInput(WM_KEYDOWN_MSG, 0x26, 0x01480001));
    // The wait for a send would last up to 5000 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_FALSE(m_frame->Link().Input().IsSendWaiting());
}

// ---------------------------------------------------------------------------
// Hostile peers against the real frame, each followed by a valid stream.

struct HostileCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // sent as they are
    bool bClosedByViewer;             // the viewer ends the connection itself
};

// Puts the length of the body, without the prefix itself, before it as four bytes, lowest first: a
// body of 500 bytes (0x1F4) starts with F4 01 00 00.
std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(4 + body.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(body.size() >> (8 * i));
    }
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

// A 240 x 320 message whose LZO payload is cut short (the header says so).
std::vector<std::uint8_t> CutShortMessage() {
    CTestScreen screen(240, 320);
    screen.Paint(5);
    std::vector<std::uint8_t> message;
    screen.Next(&message);
    ScreenFrameHeader header;
    ReadScreenFrameHeader(message.data(), message.size(), &header);
    std::vector<std::uint8_t> payload(message.begin() + kScreenFrameHeaderSize, message.end());
    // Half of the compressed data is dropped, and the size in the header is lowered to match. The
    // lengths then agree with each other, and the damage comes to light only when the payload is
    // unpacked.
    payload.resize(payload.size() / 2);
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    return BuildMessage(header, payload);
}

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class LiveHostileTest : public LiveScreenTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(LiveHostileTest, TheViewerStandsAndThenShowsAValidStream) {
    const HostileCase& c = GetParam();
    {
        // The peer lives in this block, so for the rows the viewer does not close, the end of the
        // block ends the connection.
        CRawPeer peer;
        ASSERT_TRUE(peer.Connect(Port()));
        // The connection has to be counted before any bytes go out, or the wait for a disconnect
        // below could have nothing to count.
        ASSERT_TRUE(ProcessUntil([&] { return m_frame->IsConnected(); }));
        ASSERT_TRUE(peer.SendRaw(c.bytes.data(), c.bytes.size()));
        if (c.bClosedByViewer) {
            EXPECT_TRUE(peer.WaitClosedByViewer());
        } else {
            ProcessFor(100ms);
        }
    }
    // The disconnect count is part of the condition because the listening state alone could be the
    // one from before the peer came.
    ASSERT_TRUE(ProcessUntil([&] {
        return m_frame->Disconnects() >= 1 && m_frame->IsListening() &&
               m_frame->GetConnectionState() == kStateListening;
    }));
    EXPECT_FALSE(m_frame->IsImageValid());

    CTestAgent agent;
    ASSERT_NO_FATAL_FAILURE(Connect(agent));
    CTestScreen screen(240, 320);
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        screen.Paint(seed);
        ASSERT_NO_FATAL_FAILURE(SendAndShow(agent, screen));
    }
}

// The third column tells whether the viewer must close the connection by itself. In the HTTP row
// the letters "GET " are read as a length, 0x20544547 or about 542 million, and the connection is
// expected to stay open, unlike the one whose length is all ones.
INSTANTIATE_TEST_SUITE_P(
    Rows, LiveHostileTest,
    ::testing::Values(HostileCase{"LengthPrefixAllOnes", {0xFF, 0xFF, 0xFF, 0xFF}, true},
                      HostileCase{"LengthPrefixZero", {0, 0, 0, 0}, true},
                      HostileCase{"BodyShorterThanTheHeader",
                                  Framed(std::vector<std::uint8_t>(500, 0x41)), false},
                      HostileCase{"PayloadCutShort", Framed(CutShortMessage()), true},
                      HostileCase{"HttpRequest",
                                  {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.',
                                   '0', '\r', '\n', '\r', '\n'},
                                  false}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(LiveScreenTest, AnAgentAcceptedBeforeTheViewersOwnCloseIsHandledStaysConnected) {
    CTestAgent first;
    ASSERT_NO_FATAL_FAILURE(Connect(first));
    const std::uint32_t firstId = m_frame->GetCurrentConnection();
    // The Disconnect command closes the agent (the listener stays open); the
    // close's own notification is still queued for the UI thread when the next
    // agent arrives (the accept thread makes it current without the UI).
    m_frame->DisconnectDevice();
    CTestAgent next;
    ASSERT_TRUE(next.Connect(Port()));
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // This loop sleeps instead of calling ProcessUntil on purpose: pumping events here would
    // deliver the queued close before the next agent is current, and the order under test would
    // not arise.
    while (m_frame->GetCurrentConnection() == firstId || m_frame->GetCurrentConnection() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only now does the UI thread get to the earlier close, with the new agent already current.
    ProcessFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(first.IsClosed());
    EXPECT_FALSE(next.IsClosed()) << "the earlier close was taken for a new end";
    EXPECT_TRUE(m_frame->IsListening());
    CTestScreen screen(240, 320);
    screen.Paint(5);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(next, screen));
}

// A stream that can no longer be decoded ends its own connection only; an
// agent waiting meanwhile is untouched and shown once it sends.
TEST_F(LiveScreenTest, AStreamOutOfStepEndsOnlyItsOwnConnection) {
    CTestAgent first;
    ASSERT_NO_FATAL_FAILURE(Connect(first));
    CTestAgent second;
    ASSERT_TRUE(second.Connect(Port()));
    // Lets the viewer accept the second agent while the first is still current, so it is truly
    // waiting when the broken message arrives.
    ProcessFor(50ms);
    const std::uint32_t firstId = m_frame->GetCurrentConnection();
    ASSERT_TRUE(first.Send(CutShortMessage()));
    EXPECT_TRUE(first.WaitClosed());
    // Alone now, the waiting agent is current.
    ASSERT_TRUE(ProcessUntil([&] {
        // Both parts are needed: the state may still read connected on account of the first agent,
        // until its end has been handled.
        return m_frame->GetConnectionState() == kStateConnected &&
               m_frame->GetCurrentConnection() != firstId;
    }));
    EXPECT_TRUE(m_frame->IsListening());
    EXPECT_FALSE(second.IsClosed());

    // The second agent has sent nothing yet, so its stream starts with a new screen, independent
    // of what the first one sent.
    CTestScreen screen(240, 320);
    screen.Paint(4);
    ASSERT_NO_FATAL_FAILURE(SendAndShow(second, screen));
    EXPECT_EQ(m_frame->GetConnectionState(), kStateConnected);
}

// ---------------------------------------------------------------------------
// Without the remote-API provider

TEST(LiveProviderTest, WithoutTheProviderTheFrameShows63003AndThenListens) {
    // The fixture is not used because the library path must be set before the frame is
    // constructed, and the message under test is shown during construction.
    ClearMessages();
    MainFrameOptions options = TestOptions();
    // The macro is a string literal that the compiler joins with the one after it. The folder does
    // not exist, so loading the library must fail.
    options.strRemoteApiLibrary = VISTREL_BINARY_DIR "/no-such-folder/librapi.so";
    CTestFrame frame(options);
    const std::vector<ShownMessage> shown = Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, LoadString(IDS_NO_ACTIVESYNC_LINK));
    // The message is shown before the port is opened, and the checks below find the frame
    // listening once the constructor is done.
    EXPECT_FALSE(shown[0].bListeningWhenShown);
    EXPECT_FALSE(frame.IsRemoteApiLoaded());
    EXPECT_TRUE(frame.IsListening());
    EXPECT_EQ(frame.GetConnectionState(), kStateListening);

    // "Connect To Device" then reports that there is no remote API.
    ClearMessages();
    // True means that the command was enabled and ran, even though all it can do here is show a
    // message; a disabled command returns false.
    EXPECT_TRUE(frame.ExecuteCommand(ID_CONNECT_TO_DEVICE));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, LoadString(IDS_NO_ACTIVESYNC));

    // And the listener takes an agent.
    CTestAgent agent;
    ASSERT_TRUE(agent.Connect(frame.GetListenPort()));
    EXPECT_TRUE(ProcessUntil([&] { return frame.IsConnected(); }));
}

}  // namespace
}  // namespace livetest
