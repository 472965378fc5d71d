// CDeviceConnectWork: the steps of "Connect To Device" (RunConnectSteps,
// DeviceDeployment.h) on a thread of its own, so the main frame's thread
// never waits for the device: not for the link attempt, the host-key scan,
// the probe, the library check, the cabinet's write or the wait for the
// installed agent. One run is one phase; the host-key question is asked by
// the owner, on its thread, between two runs.
//
// Hand-off: while a run goes, the worker has the CRapiLink to itself; the
// owner does not touch the link from Start until the done call has come and
// Join has returned. The done call runs on the worker thread, once, at its
// very end: it must only post the outcome to the owner's thread (a queued
// call) and never touch a widget or wait for that thread.
//
// Cancel ends a run at once, also in the middle of a device call: the SSH
// link's device calls are child processes of this program (ssh, ssh-keyscan),
// and Cancel ends those, so the call in flight returns; the run then stops
// at its next step, with no message.
//
// Threads: Start, Cancel, Join and IsRunning on the owner's thread only.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "viewer/deploy/DeviceDeployment.h"

class CRapiLink;

class CDeviceConnectWork {
public:
    using DoneProc = std::function<void(const ConnectOutcome& outcome)>;

    CDeviceConnectWork() = default;
    // Cancel, then Join.
    ~CDeviceConnectWork();
    CDeviceConnectWork(const CDeviceConnectWork&) = delete;
    CDeviceConnectWork& operator=(const CDeviceConnectWork&) = delete;

    // Starts phase on link; false (nothing started) when a run still goes or
    // the thread cannot be made.
    bool Start(ConnectPhase phase, bool bRemoteApiAvailable, CRapiLink& link, DoneProc done);
    // From Start until Join: the link belongs to the worker.
    bool IsRunning() const { return m_thread.joinable(); }
    // Asks the run to end now (see above); the done call still comes. Waits
    // for nothing.
    void Cancel();
    // Whether the last run was cancelled.
    bool IsCancelled() const { return m_bCancel.load(); }
    // Waits for the worker's end: at once after its done call; after Cancel,
    // as long as a device call takes to end once its helper has been ended.
    // Safe when none runs.
    void Join();

    // Ends (SIGTERM) this process's children that are the SSH link's helper
    // programs (ssh, ssh-keyscan, ssh-keygen). Nothing else is touched.
    static void EndLinkHelpers();

private:
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bFinished{true};
    std::thread m_thread;
};
