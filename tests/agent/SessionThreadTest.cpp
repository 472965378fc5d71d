// The agent's streaming run against viewers on 127.0.0.1.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "AgentTestSupport.h"
#include "TestViewer.h"
#include "TransportTestSupport.h"
#include "agent/SessionThread.h"
#include "session/InputEvent.h"
#include "transport/SocketError.h"

using namespace agent_test;
using transport_test::Frame;
using transport_test::HangingListener;
using transport_test::Prefix;
using transport_test::RawSocket;
using namespace std::chrono_literals;

namespace {

class SessionThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), RC_OK); }
    void TearDown() override { RCCleanup(); }

    // Runs fn on another thread; false when it did not finish within timeout
    // (the thread is then left to finish on its own).
    static bool FinishesWithin(std::function<void()> fn, std::chrono::milliseconds timeout) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        std::thread([fn = std::move(fn), done] {
            fn();
            done->set_value();
        }).detach();
        return finished.wait_for(timeout) == std::future_status::ready;
    }

    RecordingInput m_input;
    StatusLog m_log;
};

// Mode 2 against a listening viewer: 4 first, a 2 after each screen message,
// a 1 after each input event, and the input replayed on the device.
TEST_F(SessionThreadTest, TypedAddressStreamsReportsAndReplaysInput) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(64, 48, SyntheticScreen::Content::kChanging);
    CSessionThread session(screen, m_input, viewer.Port());

    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnected, 1));
    ASSERT_TRUE(viewer.WaitForConnections(1));
    const std::uint32_t id = viewer.Connections()[0];
    ASSERT_TRUE(viewer.WaitForMessages(3));

    const std::vector<std::vector<std::uint8_t>> inputs = {
        PointerEvent(WM_LBUTTONDOWN_MSG, 100, 200), PointerEvent(WM_MOUSEMOVE_MSG, 120, 210),
        PointerEvent(WM_LBUTTONUP_MSG, 120, 210), KeyEvent(0x26, 0x48, 0)};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(viewer.SendAndWait(id, inputs[i].data(), kInputEventSize), RC_OK);
        ASSERT_TRUE(m_log.WaitForCount(kStatusReceived, i + 1)) << "input " << i;
    }
    // Bodies that are no input event reach the callback but change nothing.
    std::vector<std::uint8_t> longer = PointerEvent(WM_LBUTTONDOWN_MSG, 1, 1);
    longer.push_back(0);
    ASSERT_EQ(viewer.SendAndWait(id, longer.data(), static_cast<std::int32_t>(longer.size())),
              RC_OK);
    ASSERT_TRUE(m_log.WaitForCount(kStatusReceived, inputs.size() + 1));

    session.EndRun();
    ASSERT_TRUE(viewer.WaitForClosed(id));

    const std::vector<std::uint32_t> codes = m_log.Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), kStatusConnected);
    EXPECT_EQ(codes.back(), kStatusClosed);
    EXPECT_EQ(m_log.Count(kStatusConnected), 1u);
    EXPECT_EQ(m_log.Count(kStatusClosed), 1u);
    EXPECT_EQ(m_log.Count(kStatusReceived), inputs.size() + 1);
    EXPECT_EQ(m_log.Count(kStatusConnectFailed), 0u);
    for (const StatusLog::Report& report : m_log.Reports()) {
        EXPECT_EQ(report.message, WM_SESSION_STATUS);
        EXPECT_EQ(report.value, 0);
    }

    // Every message the viewer received was reported as sent, numbered from 1
    // and decoded into the screen as the device last sent it.
    const std::vector<TestViewer::Message> messages = viewer.Messages();
    EXPECT_EQ(m_log.Count(kStatusSent), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].result, FrameDecodeResult::kOk) << "message " << i;
        EXPECT_EQ(messages[i].header.dwFrameNo, i + 1);
        EXPECT_EQ(messages[i].header.nWidth, 64);
        EXPECT_EQ(messages[i].header.nHeight, 48);
    }

    const std::vector<RecordingInput::Pointer> pointers = m_input.Pointers();
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_EQ(pointers[0].flags, kPointerAbsolute | kPointerLeftDown);
    EXPECT_EQ(pointers[0].nx, 27306u);
    EXPECT_EQ(pointers[0].ny, 40960u);
    EXPECT_EQ(pointers[1].flags, kPointerAbsolute | kPointerMove);
    EXPECT_EQ(pointers[2].flags, kPointerAbsolute | kPointerLeftUp);
    // The up arrow, still held when the run ended, was released then.
    const std::vector<RecordingInput::Key> keys = m_input.Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].virtualKey, 0x26);
    EXPECT_EQ(keys[0].scanCode, 0x48);
    EXPECT_EQ(keys[0].flags, 0u);
    EXPECT_EQ(keys[1].virtualKey, 0x26);
    EXPECT_EQ(keys[1].scanCode, 0x48);
    EXPECT_EQ(keys[1].flags, kKeyRelease);
}

// Shift and the left button pressed, then the viewer ends the connection:
// both are released (the key first, the button where the pointer is) before
// the run reports the end; a key pressed and released stays as it was.
TEST_F(SessionThreadTest, ViewerClosingReleasesWhatItsEventsHeld) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(64, 48, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, viewer.Port());
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer.WaitForConnections(1));
    const std::uint32_t id = viewer.Connections()[0];
    const std::vector<std::vector<std::uint8_t>> inputs = {
        KeyEvent(0x41, 0x1E, 0), KeyEvent(0x41, 0x1E, kKeyRelease), KeyEvent(0x10, 0x2A, 0),
        PointerEvent(WM_LBUTTONDOWN_MSG, 100, 200), PointerEvent(WM_MOUSEMOVE_MSG, 120, 210)};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(viewer.SendAndWait(id, inputs[i].data(), kInputEventSize), RC_OK);
        ASSERT_TRUE(m_log.WaitForCount(kStatusReceived, i + 1)) << "input " << i;
    }
    std::vector<RecordingInput::Key> keysAtClose;
    std::vector<RecordingInput::Pointer> pointersAtClose;
    m_log.OnReport(kStatusClosed, [&] {
        keysAtClose = m_input.Keys();
        pointersAtClose = m_input.Pointers();
    });
    RCCloseConnection(id);
    ASSERT_TRUE(m_log.WaitForCount(kStatusClosed, 1));

    ASSERT_EQ(keysAtClose.size(), 4u);
    EXPECT_EQ(keysAtClose[3].virtualKey, 0x10);
    EXPECT_EQ(keysAtClose[3].scanCode, 0x2A);
    EXPECT_EQ(keysAtClose[3].flags, kKeyRelease);
    ASSERT_EQ(pointersAtClose.size(), 3u);
    EXPECT_EQ(pointersAtClose[2].flags, kPointerLeftUp);
    session.EndRun();
    EXPECT_EQ(m_input.Keys().size(), 4u);
    EXPECT_EQ(m_input.Pointers().size(), 3u);
}

// The reconstruction of the last message is the screen of the last capture
// that produced one: the chain of differences holds across messages.
TEST_F(SessionThreadTest, ViewerReconstructsTheLastSentScreen) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(32, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, viewer.Port());
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer.WaitForMessages(1));
    ASSERT_TRUE(m_log.WaitForCount(kStatusSent, 1));
    const std::vector<std::uint8_t> received = viewer.Reconstruction();
    session.EndRun();
    EXPECT_EQ(viewer.Messages().size(), 1u);
    EXPECT_EQ(received, screen.LastCapture());
}

// Mode 1 connects to the sync link's fixed name, "localhost".
TEST_F(SessionThreadTest, SyncLinkModeConnectsToLocalhost) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, viewer.Port());
    session.StartRun(m_log.Params(kModeSyncLink));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnected, 1));
    ASSERT_TRUE(viewer.WaitForMessages(1));
    session.EndRun();
}

// Nothing listens: status 5 with the refusal code; no capture is started.
TEST_F(SessionThreadTest, RefusedConnectionReportsFailureCode) {
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kChanging);
    CSessionThread session(screen, m_input, port);
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnectFailed, 1));
    session.EndRun();

    const std::vector<StatusLog::Report> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, kStatusConnectFailed);
    EXPECT_EQ(reports[0].value, RC_SOCKET_REFUSED);
    EXPECT_EQ(screen.Starts(), 0);
    EXPECT_EQ(screen.Captures(), 0);
}

// The viewer goes away while a message is in flight: status 3, the run ends
// by itself at once, and the next run connects straight away.
TEST_F(SessionThreadTest, ViewerClosingMidSendEndsTheRun) {
    StalledViewer stalled;
    ASSERT_NE(stalled.Port(), 0);
    // 4 MiB of noise per frame: more than the socket buffers of both ends.
    SyntheticScreen screen(2048, 1024, SyntheticScreen::Content::kNoise);
    CSessionThread session(screen, m_input, stalled.Port());
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnected, 1));
    ASSERT_TRUE(stalled.Accept());
    ASSERT_TRUE(WaitUntil([&] { return stalled.Pending() > 0; }));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(m_log.Count(kStatusSent), 0u) << "the message must still be in flight";

    stalled.CloseConnection();
    ASSERT_TRUE(m_log.WaitForCount(kStatusClosed, 1));
    EXPECT_EQ(m_log.Count(kStatusSent), 0u);
    // The run has left its loop by itself: collecting it does not wait.
    EXPECT_TRUE(FinishesWithin([&] { session.EndRun(); }, 2000ms));

    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen small(16, 16, SyntheticScreen::Content::kStatic);
    CSessionThread next(small, m_input, viewer.Port());
    StatusLog nextLog;
    next.StartRun(nextLog.Params(kModeTypedAddress, u"127.0.0.1"));
    EXPECT_TRUE(nextLog.WaitForCount(kStatusConnected, 1));
    EXPECT_TRUE(viewer.WaitForMessages(1));
    next.EndRun();
}

// A screen that changes all the time: message cycles start at least 200 ms
// apart, and so the viewer receives them.
TEST_F(SessionThreadTest, ChangingScreenIsPacedToFiveMessagesPerSecond) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(64, 48, SyntheticScreen::Content::kChanging);
    CSessionThread session(screen, m_input, viewer.Port());
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer.WaitForMessages(6));
    session.EndRun();

    // Every capture changed the screen, so every capture began a message cycle.
    const std::vector<Clock::time_point> captures = screen.CaptureTimes();
    ASSERT_GE(captures.size(), 6u);
    for (std::size_t i = 1; i < captures.size(); ++i) {
        // 1 ms for the tick count's resolution and some for the scheduling
        // between the cycle's start and its capture; unpaced, captures would
        // follow each other within a millisecond or two.
        EXPECT_GE(captures[i] - captures[i - 1], 190ms) << "capture " << i;
    }
    const std::vector<TestViewer::Message> messages = viewer.Messages();
    for (std::size_t i = 1; i < messages.size(); ++i) {
        // Arrival also carries the jitter of one capture, encoding, send and
        // receive, which a loaded machine stretches to tens of milliseconds;
        // unpaced, messages would arrive a millisecond or two apart.
        EXPECT_GE(messages[i].when - messages[i - 1].when, 100ms) << "message " << i;
    }
}

// After the first message of a static screen nothing is sent and the
// captures follow each other without the 200 ms pause.
TEST_F(SessionThreadTest, StaticScreenIsCapturedWithoutPause) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(32, 32, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, viewer.Port());
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer.WaitForMessages(1));
    const int before = screen.Captures();
    std::this_thread::sleep_for(600ms);
    const int during = screen.Captures() - before;
    session.EndRun();

    EXPECT_EQ(viewer.Messages().size(), 1u);
    // Paced captures would be 3 at most in this time.
    EXPECT_GE(during, 20);
}

// A screen that knows when it changed: WaitForChange blocks until the test
// makes a change (each change lets one capture through).
class SignalledScreen : public SyntheticScreen {
public:
    SignalledScreen() : SyntheticScreen(64, 48, Content::kChanging) {}

    void Change() {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_nPending;
        m_changed.notify_all();
    }

    bool WaitForChange(std::uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_nWaits;
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_nPending > 0; })) {
            return false;
        }
        --m_nPending;
        return true;
    }

    int Waits() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nWaits;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nPending = 1;  // the first frame
    int m_nWaits = 0;
};

// A quiet screen costs no capture; the first change after it goes out at
// once, not after a whole interval.
TEST_F(SessionThreadTest, QuietScreenWaitsAndTheFirstChangeGoesOutAtOnce) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SignalledScreen screen;
    CSessionThread session(screen, m_input, viewer.Port(), 1000);
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer.WaitForMessages(1));
    std::this_thread::sleep_for(1200ms);  // quiet for longer than the interval
    EXPECT_EQ(screen.Captures(), 1);
    // Waits of 50 ms at most, so the run sees a stop soon; not a busy loop.
    EXPECT_LE(screen.Waits(), 40);

    const Clock::time_point changed = Clock::now();
    screen.Change();
    ASSERT_TRUE(viewer.WaitForMessages(2));
    EXPECT_LT(viewer.Messages()[1].when - changed, 100ms);
    EXPECT_TRUE(FinishesWithin([&] { session.EndRun(); }, 1000ms));
}

// --interval 16: a screen that changes all the time gives a message every
// 16 ms or more, far more than the five a second of the default pacing.
TEST_F(SessionThreadTest, AShortIntervalPacesChangesAtThatInterval) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Open());
    SyntheticScreen screen(64, 48, SyntheticScreen::Content::kChanging);
    CSessionThread session(screen, m_input, viewer.Port(), 16);
    EXPECT_EQ(session.FrameIntervalMs(), 16u);
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer.WaitForMessages(1));
    const std::size_t before = viewer.Messages().size();
    std::this_thread::sleep_for(500ms);
    const std::size_t during = viewer.Messages().size() - before;
    session.EndRun();

    const std::vector<Clock::time_point> captures = screen.CaptureTimes();
    for (std::size_t i = 1; i < captures.size(); ++i) {
        EXPECT_GE(captures[i] - captures[i - 1], 15ms) << "capture " << i;
    }
    EXPECT_GE(during, 15u);  // 31 at most; a loaded machine gets fewer
    EXPECT_LE(during, 33u);
}

// A viewer that does not answer: the run reports the failure (the time-out's
// code) within the attempt's bound, not the platform's minutes.
TEST_F(SessionThreadTest, UnansweredViewerFailsWithinTheTimeOut) {
    HangingListener hanging;
    ASSERT_TRUE(hanging.Valid());
    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, hanging.Port());
    const Clock::time_point start = Clock::now();
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnectFailed, 1));
    const std::vector<StatusLog::Report> reports = m_log.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, RC_ERR_CONNECT_TIMEOUT);
    EXPECT_GE(reports[0].when - start, std::chrono::milliseconds(kConnectTimeoutMs - 10));
    session.EndRun();
    EXPECT_EQ(screen.Starts(), 0);
}

// Ending a run or starting the next one while an attempt waits for the viewer
// gives the attempt up at once instead of waiting for its time-out; the ended
// attempt reports nothing (its owner ended it). The runs share the object and
// so the port, as the main window's runs do: the hanging listener and the
// viewer listen on the same port of two loopback addresses.
TEST_F(SessionThreadTest, EndingARunGivesItsAttemptUp) {
    TestViewer viewer;
    std::unique_ptr<HangingListener> hanging;
    for (int attempt = 0; attempt < 10 && hanging == nullptr; ++attempt) {
        ASSERT_TRUE(viewer.Open());
        hanging = std::make_unique<HangingListener>("127.0.0.2", viewer.Port());
        if (!hanging->Valid()) {
            hanging.reset();
            viewer.Close();
        }
    }
    ASSERT_NE(hanging, nullptr);

    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, viewer.Port());
    const auto giveUpWithin = std::chrono::milliseconds(kConnectTimeoutMs / 2);

    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.2"));
    std::this_thread::sleep_for(100ms);
    Clock::time_point start = Clock::now();
    session.EndRun();
    EXPECT_LT(Clock::now() - start, giveUpWithin) << "EndRun waited for the attempt";

    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.2"));
    std::this_thread::sleep_for(100ms);
    start = Clock::now();
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    EXPECT_LT(Clock::now() - start, giveUpWithin) << "StartRun waited for the previous attempt";

    ASSERT_TRUE(m_log.WaitForCount(kStatusConnected, 1));
    ASSERT_TRUE(viewer.WaitForMessages(1));
    session.EndRun();
    const std::vector<StatusLog::Report> reports = m_log.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].code, kStatusConnected) << "an ended attempt reports nothing";
    EXPECT_EQ(m_log.Count(kStatusConnectFailed), 0u);
    EXPECT_EQ(viewer.Connections().size(), 1u);
    EXPECT_EQ(screen.Starts(), 1);
}

// The agent takes messages of a few kilobytes at most: a viewer that
// announces a larger one (here the library's largest, 64 MiB) loses the
// connection before a byte of the body is read or reserved.
TEST_F(SessionThreadTest, LongerMessageThanTheReceiveLimitEndsTheConnection) {
    RawSocket viewer;
    const int port = viewer.Listen();
    ASSERT_NE(port, 0);
    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, port);
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    RawSocket peer = viewer.Accept();
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnected, 1));

    // One input event still fits; the prefix after it does not.
    const std::vector<std::uint8_t> click = PointerEvent(WM_LBUTTONDOWN_MSG, 3, 4);
    ASSERT_TRUE(peer.WriteAll(Frame(click)));
    ASSERT_TRUE(m_log.WaitForCount(kStatusReceived, 1));
    ASSERT_TRUE(peer.WriteAll(Prefix(kMaxMessageSize)));
    EXPECT_TRUE(m_log.WaitForCount(kStatusClosed, 1));
    EXPECT_TRUE(peer.WaitPeerClosed());
    EXPECT_EQ(m_log.Count(kStatusReceived), 1u);
    session.EndRun();
    static_assert(kAgentReceiveLimit >= kInputEventSize && kAgentReceiveLimit <= 16384);
}

}  // namespace

namespace {

// The pauses a run that keeps trying reports (kStatusWaiting's values).
std::vector<std::int32_t> WaitingValues(const StatusLog& log) {
    std::vector<std::int32_t> values;
    for (const StatusLog::Report& report : log.Reports()) {
        if (report.code == kStatusWaiting) {
            values.push_back(report.value);
        }
    }
    return values;
}

// The times of the reports of code.
std::vector<Clock::time_point> ReportTimes(const StatusLog& log, std::uint32_t code) {
    std::vector<Clock::time_point> times;
    for (const StatusLog::Report& report : log.Reports()) {
        if (report.code == code) {
            times.push_back(report.when);
        }
    }
    return times;
}

// Nothing listens: every attempt is refused, and the pauses between the
// attempts double from the first to the longest and stay there. Each gap
// between two failures is at least the pause reported before it, and not
// much more (an attempt refused on loopback takes a millisecond).
TEST_F(SessionThreadTest, KeepsTryingWithPausesThatDoubleUpToTheLongest) {
    struct Case {
        std::uint32_t first, longest;
        std::vector<std::int32_t> pauses;
    };
    const Case cases[] = {
        {40, 320, {40, 80, 160, 320, 320, 320}},
        {50, 120, {50, 100, 120, 120}},
        // The product's own: 0.5 s, then 1 s (5 s is reached as above).
        {kRetryFirstDelayMs, kRetryMaxDelayMs, {500, 1000}},
    };
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        StatusLog log;
        SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
        CSessionThread session(screen, m_input, port, kFrameIntervalMs,
                               SessionRetry{true, c.first, c.longest});
        EXPECT_TRUE(session.Retry().bEnabled);
        session.StartRun(log.Params(kModeTypedAddress, u"127.0.0.1"));
        ASSERT_TRUE(log.WaitForCount(kStatusConnectFailed, c.pauses.size() + 1, 30000ms));
        session.EndRun();

        const std::vector<std::int32_t> pauses = WaitingValues(log);
        ASSERT_GE(pauses.size(), c.pauses.size());
        EXPECT_EQ(std::vector<std::int32_t>(pauses.begin(), pauses.begin() + c.pauses.size()),
                  c.pauses);
        const std::vector<Clock::time_point> failures = ReportTimes(log, kStatusConnectFailed);
        for (std::size_t i = 0; i < c.pauses.size(); ++i) {
            const auto gap = failures[i + 1] - failures[i];
            EXPECT_GE(gap, std::chrono::milliseconds(c.pauses[i])) << "gap " << i;
            EXPECT_LT(gap, std::chrono::milliseconds(c.pauses[i] + 1500)) << "gap " << i;
        }
        for (const StatusLog::Report& report : log.Reports()) {
            if (report.code == kStatusConnectFailed) {
                EXPECT_EQ(report.value, RC_SOCKET_REFUSED);
            }
        }
        // Reports alternate: a failure, then the pause that follows it.
        const std::vector<std::uint32_t> codes = log.Codes();
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
            EXPECT_EQ(codes[i], kStatusConnectFailed) << "report " << i;
            EXPECT_EQ(codes[i + 1], kStatusWaiting) << "report " << i + 1;
        }
        EXPECT_EQ(screen.Starts(), 0);
    }
}

// The user's stop during the longest pause ends the run at once: no further
// attempt, nothing more reported.
TEST_F(SessionThreadTest, EndingTheRunCutsAPauseShort) {
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, port, kFrameIntervalMs,
                           SessionRetry{true, kRetryMaxDelayMs, kRetryMaxDelayMs});
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(m_log.WaitForCount(kStatusWaiting, 1));
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(FinishesWithin([&] { session.EndRun(); }, 1000ms));
    EXPECT_LT(Clock::now() - start, 1000ms);
    const std::size_t reports = m_log.Reports().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_log.Reports().size(), reports);
    EXPECT_EQ(m_log.Count(kStatusConnectFailed), 1u);
}

// The viewer goes away and comes back on the same port: the run reports the
// end and its pause, and connects again by itself, with a new difference
// chain (message 1 again, a whole screen); the pause after a connection is
// the first one again.
TEST_F(SessionThreadTest, ConnectsAgainWhenTheViewerComesBack) {
    auto viewer = std::make_unique<TestViewer>();
    ASSERT_TRUE(viewer->Open());
    const int port = viewer->Port();
    SyntheticScreen screen(32, 16, SyntheticScreen::Content::kStatic);
    CSessionThread session(screen, m_input, port, kFrameIntervalMs, SessionRetry{true, 100, 400});
    session.StartRun(m_log.Params(kModeTypedAddress, u"127.0.0.1"));
    ASSERT_TRUE(viewer->WaitForMessages(1));

    viewer->Close();
    viewer.reset();
    ASSERT_TRUE(m_log.WaitForCount(kStatusClosed, 1));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnectFailed, 2));
    ASSERT_TRUE(m_log.WaitForCount(kStatusWaiting, 3));
    EXPECT_EQ(WaitingValues(m_log)[0], 100) << "the first pause after a connection";

    TestViewer back;
    ASSERT_TRUE(back.OpenAt(port));
    ASSERT_TRUE(m_log.WaitForCount(kStatusConnected, 2));
    ASSERT_TRUE(back.WaitForMessages(1));
    const TestViewer::Message first = back.Messages()[0];
    EXPECT_EQ(first.result, FrameDecodeResult::kOk);
    EXPECT_EQ(first.header.dwFrameNo, 1u);
    EXPECT_EQ(back.Reconstruction(), screen.LastCapture());
    EXPECT_EQ(screen.Starts(), 2);

    // And once more, now the user ends it while connected: no attempt after.
    session.EndRun();
    const std::size_t connections = back.Connections().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(back.Connections().size(), connections);
}

}  // namespace
