/*
 * Runs one thread that looks at the link and reopens it with growing waits. m_bStop, under the
 * lock, ends a wait; the atomic m_bStopping is what Run looks at between calls.
 */
#include "viewer/deploy/LinkKeeper.h"

#include <algorithm>

std::uint32_t CLinkKeeper::NextRetryMs(std::uint32_t waitedMs) {
    if (waitedMs == 0) {
        return kFirstRetryMs;
    }
    // Failed reopens are followed by 500, 1000, 2000, 4000 and then 5000 ms, as 8000 is cut to the
    // limit.
    return std::min<std::uint32_t>(waitedMs * 2, kLastRetryMs);
}

CLinkKeeper::CLinkKeeper(std::uint32_t checkMs, double scale)
    : m_checkMs(checkMs), m_scale(scale) {}

CLinkKeeper::~CLinkKeeper() {
    // A std::thread destroyed while joinable would end the program.
    Stop();
}

bool CLinkKeeper::Start(Functions functions) {
    if (m_thread.joinable()) {
        return false;
    }
    m_functions = std::move(functions);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = false;
    }
    m_bStopping.store(false);
    m_nAttempts.store(0);
    try {
        m_thread = std::thread(&CLinkKeeper::Run, this);
    } catch (...) {
        return false;
    }
    return true;
}

void CLinkKeeper::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_bStopping.store(true);
    m_wake.notify_all();
    // Called after both flags are set, so Run returns once the ended reopen comes back, without
    // reporting it.
    if (m_functions.endCall) {
        m_functions.endCall();
    }
    m_thread.join();
}

bool CLinkKeeper::Wait(std::uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop; });
}

void CLinkKeeper::Run() {
    std::uint32_t waited = 0;  // the wait before the next reopen of this loss
    while (!m_bStopping.load()) {
        // After a failed reopen waited is not 0, and the next try is made without asking isLost
        // again.
        if (waited == 0 && !m_functions.isLost()) {
            if (!Wait(m_checkMs)) {
                return;
            }
            continue;
        }
        m_nAttempts.fetch_add(1);
        const bool reopened = m_functions.reopen();
        if (m_bStopping.load()) {
            return;
        }
        if (m_functions.reopened) {
            m_functions.reopened(reopened);
        }
        if (reopened) {
            waited = 0;
            continue;
        }
        waited = NextRetryMs(waited);
        // Only the sleep is scaled; the doubling goes on from the unscaled wait.
        if (!Wait(static_cast<std::uint32_t>(waited * m_scale))) {
            return;
        }
    }
}
