// A timer of the live link's own, without Qt: while armed, it calls its
// function every interval on a thread of its own (started at the first Arm,
// ended by Stop or destruction). The first call comes one interval after the
// Arm that armed it; Arm while armed changes nothing.
//
// Threads: Arm, Disarm and IsArmed from any thread, the timer's own included
// (its function may arm or disarm it). The function is called with no lock
// of the timer held. Stop waits for a call under way; it must not be called
// from the function. Between Stop's start and its return Arm is ignored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CRepeatTimer {
public:
    using Function = void (*)(void* user);

    // intervalMs 0: Arm never arms.
    CRepeatTimer(std::uint32_t intervalMs, Function function, void* user);
    CRepeatTimer(const CRepeatTimer&) = delete;
    CRepeatTimer& operator=(const CRepeatTimer&) = delete;
    // Stop.
    ~CRepeatTimer();

    void Arm();
    void Disarm();
    bool IsArmed() const;
    // Disarms and ends the thread; a later Arm starts it again.
    void Stop();

private:
    void Run();

    const std::chrono::milliseconds m_interval;
    const Function m_function;
    void* const m_pUser;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bArmed = false;                          // under m_lock
    bool m_bStopping = false;                       // under m_lock
    std::chrono::steady_clock::time_point m_due{};  // under m_lock
    std::thread m_thread;
};
