// Base class for a background job on a thread of its own, at the lowest
// normal priority (nice + 2), so long work does not slow the UI or the
// transport's threads.
//
// Idle -> Start() -> running -> Run() returns (finished, still held) -> Stop() -> idle.
// Start() and Stop() are called by the owner's thread only; Stop() must not be
// called from within Run().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CWorkerThread {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    // Runs Stop(): waits for a running job. A derived class whose Run() uses
    // its own members must call Stop() in its own destructor.
    virtual ~CWorkerThread();

    // Starts the job; returns 0. Does nothing while a thread is held (started
    // and not yet collected by Stop). The thread lowers its own priority (nice
    // value + 2; failure ignored) before it calls Run(). A thread that cannot be
    // created is not reported; no thread is held then.
    int Start();

    // Requests the end, waits without limit until Run() has returned, and
    // releases the thread; returns 0. Does nothing when no thread is held.
    int Stop();

    // Whether a thread is held (started and not collected by Stop).
    bool IsStarted() const { return m_thread.joinable(); }

protected:
    // The job. May poll StopRequested() to end early.
    virtual void Run() = 0;

    bool StopRequested() const { return m_bStopRequested.load(std::memory_order_acquire); }
    // Sets the flag and wakes a WaitForStopRequest at once. Safe from any thread.
    void RequestStop();
    // For Run(): waits up to timeoutMs for the stop request; true when it came
    // (at once when it had already come), false when the time ran out. A
    // pause that the owner's Stop() must be able to cut short waits here.
    bool WaitForStopRequest(std::uint32_t timeoutMs);

private:
    std::thread m_thread;
    std::atomic<bool> m_bStopRequested{true};
    std::mutex m_stopLock;  // pairs m_stopArrived with the flag
    std::condition_variable m_stopArrived;
};
