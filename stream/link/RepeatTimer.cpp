/*
 * One worker loop, Run, sleeps on a condition variable until the due time and then makes the call.
 * Arm, Disarm and Stop only change flags under the lock and notify, and Run rechecks them after
 * every wakeup.
 */
#include "stream/link/RepeatTimer.h"

CRepeatTimer::CRepeatTimer(std::uint32_t intervalMs, Function function, void* user)
    : m_interval(intervalMs), m_function(function), m_pUser(user) {}

CRepeatTimer::~CRepeatTimer() {
    Stop();
}

void CRepeatTimer::Arm() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bStopping || m_bArmed || m_interval.count() == 0) {
        return;
    }
    m_bArmed = true;
    m_due = std::chrono::steady_clock::now() + m_interval;
    if (!m_thread.joinable()) {
        m_thread = std::thread(&CRepeatTimer::Run, this);
    }
    m_changed.notify_all();
}

void CRepeatTimer::Disarm() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bArmed = false;
    m_changed.notify_all();
}

bool CRepeatTimer::IsArmed() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bArmed;
}

void CRepeatTimer::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStopping = true;
        m_bArmed = false;
        // Taking the handle out lets join run without the lock, which Run needs in order to see
        // m_bStopping and leave.
        thread.swap(m_thread);
        m_changed.notify_all();
    }
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStopping = false;
    m_bArmed = false;
}

void CRepeatTimer::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopping) {
        if (!m_bArmed) {
            m_changed.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_due) {
            m_changed.wait_until(lock, m_due);
            continue;
        }
        // Counted from now, so missed ticks are dropped: at 100 ms, a 250 ms call is followed by
        // one immediate call, not two.
        m_due = std::chrono::steady_clock::now() + m_interval;
        lock.unlock();
        m_function(m_pUser);
        lock.lock();
    }
}
