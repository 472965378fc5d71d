/*
 * Runs a real CLiveLink inside a test, with a thread of its own standing in for the viewer's UI
 * thread. The link's callbacks record what they are told under a lock or in atomic counters, and
 * work on the link itself is posted to the UI loop, so that it runs there one task at a time.
 * Tests steer the link through the loop and read copies of the records from their own thread. Two
 * hold flags can stop the threads that deliver pictures and ends, which lets a test look at the
 * state in between. The helpers at the end build the message bodies that a device would send.
 */
#include "IntakeHarness.h"

#include <algorithm>
#include <cstring>

#include "session/FrameCompressor.h"
#include "session/ScreenFrameHeader.h"
#include "tests/support/LoopbackPort.h"

// ---------------------------------------------------------------- CUiLoop

CUiLoop::CUiLoop() : m_thread([this] { Loop(); }) {}

// Tasks already queued still run before the join returns, because Loop leaves only when it is
// stopping and the queue is empty.
CUiLoop::~CUiLoop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CUiLoop::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

// Must be called from another thread than the loop's: on the loop's own thread the task could not
// start until this call gave up. False means the timeout passed first; the task stays queued and
// may still run later, which is why the done flag is shared and not a local.
bool CUiLoop::Run(const std::function<void()>& task, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    Post([task, done] {
        task();
        done->store(true);
    });
    return WaitUntil([&] { return done->load(); }, timeout);
}

void CUiLoop::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_tasks.empty(); });
        // The wait ends for a stop or for a task, so an empty queue here can only mean stopping.
        if (m_tasks.empty()) {
            return;  // stopping, nothing left
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // The lock is released while the task runs, so that the task itself, or another thread,
        // can post without deadlock.
        lock.unlock();
        task();
        lock.lock();
    }
}

// --------------------------------------------------------- CTraceRecorder

void CTraceRecorder::Sink(void* user, const char* text) {
    auto* self = static_cast<CTraceRecorder*>(user);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_lines.emplace_back(text);
}

std::vector<std::string> CTraceRecorder::Lines() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

int CTraceRecorder::Count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The whole line must match, its trailing newline included.
    return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
}

int CTraceRecorder::CountPrefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& l) {
        // A line shorter than the prefix compares unequal, so it is not counted.
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}

void CTraceRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.clear();
}

// --------------------------------------------------------- CViewerHarness

LiveLinkCallbacks CViewerHarness::MakeCallbacks(CViewerHarness* self) {
    LiveLinkCallbacks callbacks;
    callbacks.pUser = self;
    callbacks.pfnClipboardText = [](void* user, const std::string& text) {
        auto* h = static_cast<CViewerHarness*>(user);
        std::lock_guard<std::mutex> lock(h->m_clipLock);
        h->m_clipTexts.push_back(text);
    };
    callbacks.pfnStateChanged = [](void* user, const LinkStatus& status) {
        auto* h = static_cast<CViewerHarness*>(user);
        std::lock_guard<std::mutex> lock(h->m_stateLock);
        h->m_statuses.push_back(status);
    };
    callbacks.pfnPictureReady = [](void* user) {
        auto* h = static_cast<CViewerHarness*>(user);
        // Counted before the hold below, so a test can wait for the count to reach 1 and know that
        // the picture has arrived while it is not yet taken.
        h->m_nNotified.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(h->m_holdLock);
            // The calling thread stays inside the callback while the hold is on, which is how a
            // test stalls a connection. The 30 second limit keeps a forgotten hold from hanging
            // the run.
            h->m_holdChanged.wait_for(lock, std::chrono::seconds(30), [h] { return !h->m_bHold; });
        }
        h->m_ui.Post([h] {
            if (h->m_link->Intake().TakePicture()) {
                h->m_nTaken.fetch_add(1);
            }
        });
    };
    callbacks.pfnAutoSize = [](void* user) {
        auto* h = static_cast<CViewerHarness*>(user);
        h->m_ui.Post([h] {
            h->m_link->Intake().AutoSizeHandled();
            (void)h->m_link->Intake().GetReceivedImageInfo();
        });
    };
    callbacks.pfnConnectionEnded = [](void* user, std::uint32_t id, EndCause cause) {
        auto* h = static_cast<CViewerHarness*>(user);
        {
            std::unique_lock<std::mutex> lock(h->m_holdLock);
            if (h->m_bHoldEnds) {
                // Raised under m_holdLock and lowered after the wait, so the number is that of the
                // ends being held at the moment.
                h->m_nEndsBlocked.fetch_add(1);
                h->m_holdChanged.wait_for(lock, std::chrono::seconds(30),
                                          [h] { return !h->m_bHoldEnds; });
                h->m_nEndsBlocked.fetch_sub(1);
            }
        }
        // Counted before the end is listed: a test that saw the end sees
        // the count.
        if (cause == EndCause::kOutOfStep) {
            h->m_nOutOfStep.fetch_add(1);
        }
        {
            std::lock_guard<std::mutex> lock(h->m_stateLock);
            h->m_ends.emplace_back(id, cause);
        }
        // Counted before the post: otherwise Quiesce could find the two counts equal while this
        // end was still queued.
        h->m_nEndsPosted.fetch_add(1);
        h->m_ui.Post([h, id] {
            h->m_link->OnConnectionEnded(id);
            h->m_nEndsHandled.fetch_add(1);
        });
    };
    callbacks.pfnStrangerWaiting = [](void* user, std::uint32_t id, const char* address,
                                      HeldReason reason) {
        auto* h = static_cast<CViewerHarness*>(user);
        std::lock_guard<std::mutex> lock(h->m_stateLock);
        // Both lists grow under one lock, so entry i of the reasons belongs to entry i of the
        // strangers.
        h->m_strangers.emplace_back(id, address);
        h->m_heldReasons.push_back(reason);
    };
    callbacks.pfnDeviceTrusted = [](void* user, const char* address) {
        auto* h = static_cast<CViewerHarness*>(user);
        std::lock_guard<std::mutex> lock(h->m_stateLock);
        h->m_remembered.emplace_back(address);
    };
    callbacks.pfnListenFailed = [](void* user, int) {
        static_cast<CViewerHarness*>(user)->m_nListenFailures.fetch_add(1);
    };
    return callbacks;
}

CViewerHarness::CViewerHarness(std::uint32_t inputWaitLimitMs)
    : CViewerHarness([inputWaitLimitMs] {
          HarnessOptions options;
          options.dwInputWaitLimitMs = inputWaitLimitMs;
          return options;
      }()) {}

CViewerHarness::CViewerHarness(const HarnessOptions& harness) {
    TraceSink trace;
    trace.pfnTrace = &CTraceRecorder::Sink;
    trace.pUser = &m_trace;
    const bool started = RCStartup() == RC_OK;
    // A port found free can be taken by another process before Listen gets it, so a failed attempt
    // is repeated with a new port, up to ten times.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int port =
            harness.nListenPort != 0 ? harness.nListenPort : test_support::FreeLoopbackPort();
        LiveLinkOptions options;
        // Port 1 only fills the option when no free port was found; the check below then skips
        // Listen. The link is built in any case, so m_link is not null after the loop.
        options.nListenPort = port == 0 ? 1 : port;
        options.strBindAddress = harness.strBindAddress;
        options.dwInputWaitLimitMs = harness.dwInputWaitLimitMs;
        options.bHoldStrangers = harness.bHoldStrangers;
        options.dwHoldLimitMs = harness.dwHoldLimitMs;
        options.trustedDevices = harness.trusted;
        options.dwListenRetryMs = harness.dwListenRetryMs;
        options.bWaitForDevice = harness.bWaitForDevice;
        m_link = std::make_unique<CLiveLink>(options, MakeCallbacks(this), trace);
        if (!started || port == 0 || port == 15532) {
            continue;
        }
        bool listening = false;
        m_ui.Run([&] { listening = m_link->Listen(); });
        if (listening) {
            m_nPort = port;
            break;
        }
        if (harness.nListenPort != 0) {
            break;  // the test's own port, open or not
        }
    }
}

// The order matters. The holds go first, since a callback stuck in one would delay the closing,
// and the link is destroyed before RCCleanup ends the library it uses.
CViewerHarness::~CViewerHarness() {
    HoldServiceThreads(false);
    HoldEnds(false);
    m_ui.Run([this] { m_link->CloseAll(); });
    Quiesce();
    // Tasks run in order, so once this empty one has run, those posted before it, which use
    // m_link, are done too.
    m_ui.Run([] {});
    m_link.reset();
    RCCleanup();
}

void CViewerHarness::HoldServiceThreads(bool hold) {
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_bHold = hold;
    }
    // Both holds share one condition variable, so all waiters are woken and each checks its own
    // flag.
    m_holdChanged.notify_all();
}

void CViewerHarness::HoldEnds(bool hold) {
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_bHoldEnds = hold;
    }
    m_holdChanged.notify_all();
}

std::vector<int> CViewerHarness::States() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    std::vector<int> states;
    for (const LinkStatus& status : m_statuses) {
        // One entry for each status reported, in order, repeats included.
        states.push_back(static_cast<int>(ConnectionIndicator(status.state)));
    }
    return states;
}

std::vector<LinkStatus> CViewerHarness::Statuses() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_statuses;
}

std::vector<std::pair<std::uint32_t, std::string>> CViewerHarness::Strangers() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_strangers;
}

std::vector<HeldReason> CViewerHarness::HeldReasons() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_heldReasons;
}

std::vector<std::string> CViewerHarness::Remembered() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_remembered;
}

std::vector<std::pair<std::uint32_t, EndCause>> CViewerHarness::Ends() const {
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_ends;
}

// No live connection is not enough: OnConnectionEnded runs as a posted task, so each posted end
// must also have been handled. Not for the UI thread, which would be waiting for its own queue.
bool CViewerHarness::Quiesce() {
    return WaitUntil([this] {
        return m_link->GetLiveConnectionCount() == 0 &&
               m_nEndsHandled.load() == m_nEndsPosted.load();
    });
}

imagekit::Image CViewerHarness::DisplayImage() {
    imagekit::Image copy;
    // Copied on the UI thread, where pictures are taken, so the copy cannot catch an image half
    // changed by a TakePicture task.
    m_ui.Run([&] { copy = m_link->Intake().GetDisplayImage(); });
    return copy;
}

void CViewerHarness::Rotate(std::int32_t userRotation) {
    // Both calls are in one task, so no other UI task sees the new rotation with the old display
    // image.
    m_ui.Run([&] {
        m_link->Intake().SetUserRotation(userRotation);
        m_link->Intake().UpdateDisplayImage(userRotation);
    });
}

// ---------------------------------------------------------------- helpers

std::vector<std::uint8_t> BuildMessage(std::int16_t width, std::int16_t height,
                                       std::int16_t bitCount, std::uint32_t compressed,
                                       const std::vector<std::uint8_t>& payload,
                                       std::uint32_t pixelFormat, std::uint8_t flip) {
    // Nothing is checked against the payload, so tests can describe impossible frames. Only
    // dwDataSize is derived: a payload of 100 bytes gives 100 and a message of
    // kScreenFrameHeaderSize + 100 bytes. A test that wants a false size overwrites it afterwards.
    ScreenFrameHeader header;
    header.dwFrameNo = 1;
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    header.wBitCount = bitCount;
    header.dwPixelFormat = pixelFormat;
    header.dwCompressed = compressed;
    header.nWidth = width;
    header.nHeight = height;
    header.bFlip = flip;
    std::vector<std::uint8_t> message(kScreenFrameHeaderSize + payload.size());
    WriteScreenFrameHeader(header, message.data());
    std::copy(payload.begin(), payload.end(), message.begin() + kScreenFrameHeaderSize);
    return message;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
    // A new compressor for each call, so nothing carries over from data compressed before.
    return CFrameCompressor().CompressToVector(data);
}
