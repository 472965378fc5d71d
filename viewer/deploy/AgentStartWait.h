// CAgentStartWait: the last step of "Connect To Device" (StartInstalledAgent,
// DeviceDeployment.h) on a thread of its own, so the main frame's thread
// stays free while the device installs the agent (up to kInstallWaitMs).
//
// Hand-off: while the wait runs, the worker has the CRapiLink to itself; the
// owner does not touch the link from Start until the done call has come and
// Join has returned. The done call runs on the worker thread, once, at its
// very end: it must only post the result to the owner's thread (a queued
// call) and never touch a widget or wait for that thread.
//
// Threads: Start, Cancel, Join and IsRunning on the owner's thread only.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class CRapiLink;

class CAgentStartWait {
public:
    // bStarted: the installed agent was started.
    using DoneProc = std::function<void(bool bStarted)>;

    CAgentStartWait() = default;
    // Cancel, then Join.
    ~CAgentStartWait();
    CAgentStartWait(const CAgentStartWait&) = delete;
    CAgentStartWait& operator=(const CAgentStartWait&) = delete;

    // Starts the wait on link; false (nothing started) when one still runs
    // or the thread cannot be made.
    bool Start(CRapiLink& link, DoneProc done);
    // From Start until Join: the link belongs to the worker.
    bool IsRunning() const { return m_thread.joinable(); }
    // Asks the wait to end at its next step, starting nothing; the done call
    // still comes. Waits for nothing.
    void Cancel() { m_bCancel.store(true); }
    // Waits for the worker's end: at once after its done call; otherwise for
    // at most the device call in flight. Safe when none runs.
    void Join();

private:
    std::atomic<bool> m_bCancel{false};
    std::thread m_thread;
};
