// CLinkKeeper: brings a lost device link back by itself. While it runs, a
// thread of its own asks whether the link is lost (every kCheckMs) and, when
// it is, reopens it (for SSH: the control connection and the forward of the
// device's viewer port), again and again with a back-off: the first retry
// after kFirstRetryMs, each later one after twice the wait before, at most
// kLastRetryMs; a reopen that works starts the next loss at kFirstRetryMs
// again. Nothing is shown to the user: the owner shows that it waits.
//
// Hand-off: from Start until Stop has returned the keeper's thread uses the
// link (through the two functions) and the owner does not. Stop ends a wait
// at once and a reopen in flight through pfnEndCall (it ends the link's
// helper programs, as CDeviceConnectWork::EndLinkHelpers does), then joins.
//
// Threads: Start, Stop and IsRunning on the owner's thread only; the two
// functions and pfnEndCall are called on the keeper's thread (pfnEndCall
// also on the owner's, inside Stop).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CLinkKeeper {
public:
    static constexpr std::uint32_t kFirstRetryMs = 500;
    static constexpr std::uint32_t kLastRetryMs = 5000;
    static constexpr std::uint32_t kCheckMs = 1000;

    // The wait after a failed reopen that followed a wait of waitedMs (0: the
    // first reopen of a loss, tried at once): kFirstRetryMs, then doubling,
    // at most kLastRetryMs.
    static std::uint32_t NextRetryMs(std::uint32_t waitedMs);

    struct Functions {
        std::function<bool()> isLost;   // the link has ended by itself
        std::function<bool()> reopen;   // true when the link is open again
        std::function<void()> endCall;  // ends a reopen in flight; may be empty
        // Told after each reopen with its result (on the keeper's thread).
        std::function<void(bool reopened)> reopened;
    };

    // Tests shorten the waits: checkMs between looks at a link that runs,
    // and retry waits scaled by scale (1: as above).
    explicit CLinkKeeper(std::uint32_t checkMs = kCheckMs, double scale = 1.0);
    ~CLinkKeeper();  // Stop
    CLinkKeeper(const CLinkKeeper&) = delete;
    CLinkKeeper& operator=(const CLinkKeeper&) = delete;

    // Starts keeping; false when it runs already or no thread can be made.
    bool Start(Functions functions);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // Reopens tried since Start. Any thread.
    int Attempts() const { return m_nAttempts.load(); }

private:
    void Run();
    // Waits ms or until Stop; false when stopped.
    bool Wait(std::uint32_t ms);

    const std::uint32_t m_checkMs;
    const double m_scale;
    Functions m_functions;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;  // under m_lock
    std::atomic<bool> m_bStopping{false};
    std::atomic<int> m_nAttempts{0};
    std::thread m_thread;
};
