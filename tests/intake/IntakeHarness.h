// The pieces the intake tests share: a stand-in for the viewer's UI thread, a
// trace recorder, the viewer side (intake + listener on 127.0.0.1), a device
// side that speaks raw TCP, and the synthetic screen of tests/support
// (TestScreen.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imagekit/Image.h"
#include "session/FrameSource.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "tests/support/RawPeer.h"
#include "tests/support/TestScreen.h"
#include "tests/support/WaitUntil.h"
#include "transport/Transport.h"

using namespace std::chrono_literals;

inline constexpr auto kWait = std::chrono::milliseconds(5000);

// The shared bounded wait with this folder's bound and a 2 ms step.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = kWait) {
    return test_support::WaitUntil(pred, timeout, std::chrono::milliseconds(2));
}

// Runs posted tasks one after the other on a thread of its own, as the
// viewer's UI thread runs posted window messages.
class CUiLoop {
public:
    CUiLoop();
    ~CUiLoop();
    void Post(std::function<void()> task);
    // Runs task on the loop and waits for it (bounded); false on time-out.
    bool Run(const std::function<void()>& task, std::chrono::milliseconds timeout = kWait);

private:
    void Loop();
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_bStop = false;
    std::thread m_thread;
};

class CTraceRecorder {
public:
    static void Sink(void* user, const char* text);
    std::vector<std::string> Lines() const;
    int Count(const std::string& line) const;
    int CountPrefix(const std::string& prefix) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The viewer as far as the intake sees it: a live link (stream/link) on
// 127.0.0.1 whose owner callbacks post to a UI loop, which hands each
// connection's end back to the link. No window: the link's own Disconnect is
// what runs.
// How a harness's link is made beyond the defaults.
struct HarnessOptions {
    std::uint32_t dwInputWaitLimitMs = CInputForwarder::kSendWaitMs;
    std::string strBindAddress = "127.0.0.1";  // empty: every address
    bool bHoldStrangers = false;
    std::uint32_t dwHoldLimitMs = 30000;
    std::vector<std::string> trusted;  // addresses let in without asking
    std::uint32_t dwListenRetryMs = 0;
    // The port to listen on once, open or not (0: a free one, tried until open).
    int nListenPort = 0;
    // An end the viewer did not ask for waits for the same device.
    bool bWaitForDevice = false;
};

class CViewerHarness {
public:
    explicit CViewerHarness(std::uint32_t inputWaitLimitMs = CInputForwarder::kSendWaitMs);
    explicit CViewerHarness(const HarnessOptions& options);
    ~CViewerHarness();

    bool Listening() const { return m_nPort != 0; }
    int Port() const { return m_nPort; }
    CLiveLink& Link() { return *m_link; }
    CFrameIntake& Intake() { return m_link->Intake(); }
    CTraceRecorder& Trace() { return m_trace; }
    CUiLoop& Ui() { return m_ui; }

    // Connection indicator at each state change of the link (1 listening, 2
    // connected, 0 closing or not listening).
    std::vector<int> States() const;
    std::vector<LinkStatus> Statuses() const;
    // Connections accepted whose end the UI loop has not handled yet.
    int LiveConnections() const { return m_link->GetLiveConnectionCount(); }
    int PicturesTaken() const { return m_nTaken.load(); }
    int PictureNotifications() const { return m_nNotified.load(); }
    // Connection ends handed back to the link on the UI loop.
    int Disconnects() const { return m_nEndsHandled.load(); }
    // Connection ends reported with cause "out of step".
    int OutOfStepRequests() const { return m_nOutOfStep.load(); }
    std::vector<std::pair<std::uint32_t, EndCause>> Ends() const;
    std::uint32_t LastAccepted() const { return m_link->GetCurrentConnection(); }
    // Held connections announced so far: id and address; and why, in the
    // same order.
    std::vector<std::pair<std::uint32_t, std::string>> Strangers() const;
    std::vector<HeldReason> HeldReasons() const;
    // Addresses the link reported remembered (pfnDeviceTrusted).
    std::vector<std::string> Remembered() const;
    int ListenFailures() const { return m_nListenFailures.load(); }
    // The device's clipboard texts the link handed over, in order.
    std::vector<std::string> ClipboardTexts() const {
        std::lock_guard<std::mutex> lock(m_clipLock);
        return m_clipTexts;
    }

    // Waits until no connection is live and every end has been handled.
    bool Quiesce();
    // Copy of the display image the UI thread holds (runs on the UI loop).
    imagekit::Image DisplayImage();
    // Runs on the UI loop: set the user rotation (and rebuild the display
    // image, as the rotate commands do).
    void Rotate(std::int32_t userRotation);

    // While set, the owner's picture-ready callback blocks its service
    // thread (a stand-in for a connection whose thread is stuck), until
    // released.
    void HoldServiceThreads(bool hold);
    // While set, the owner's end callback (pfnConnectionEnded) blocks its
    // service thread before it lists the end, until released: an end that
    // is still being reported.
    void HoldEnds(bool hold);
    // Service threads blocked so in the end callback now.
    int EndsBeingReported() const { return m_nEndsBlocked.load(); }

private:
    static LiveLinkCallbacks MakeCallbacks(CViewerHarness* self);

    CTraceRecorder m_trace;
    CUiLoop m_ui;
    std::unique_ptr<CLiveLink> m_link;
    int m_nPort = 0;

    mutable std::mutex m_stateLock;
    std::vector<LinkStatus> m_statuses;
    std::vector<std::pair<std::uint32_t, EndCause>> m_ends;
    std::vector<std::pair<std::uint32_t, std::string>> m_strangers;
    std::vector<HeldReason> m_heldReasons;
    std::vector<std::string> m_remembered;
    std::atomic<int> m_nListenFailures{0};
    mutable std::mutex m_clipLock;
    std::vector<std::string> m_clipTexts;
    std::atomic<int> m_nTaken{0};
    std::atomic<int> m_nNotified{0};
    std::atomic<int> m_nEndsPosted{0};
    std::atomic<int> m_nEndsHandled{0};
    std::atomic<int> m_nOutOfStep{0};

    std::mutex m_holdLock;
    std::condition_variable m_holdChanged;
    bool m_bHold = false;
    bool m_bHoldEnds = false;  // under m_holdLock
    std::atomic<int> m_nEndsBlocked{0};
};

using test_support::CRawPeer;

using test_support::CTestScreen;
using test_support::ExpectedBgr;
using test_support::ShowsScreen;

// Screen message built by hand: header fields as given, payload as given.
std::vector<std::uint8_t> BuildMessage(std::int16_t width, std::int16_t height,
                                       std::int16_t bitCount, std::uint32_t compressed,
                                       const std::vector<std::uint8_t>& payload,
                                       std::uint32_t pixelFormat = 2, std::uint8_t flip = 0);
// LZO1X-1 of data.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data);
