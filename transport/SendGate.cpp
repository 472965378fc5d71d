/*
 * Turns RCSend, which completes later through an event, into a call that blocks until that event.
 * SendAndWait lists an entry, sends, and sleeps until OnSent or OnClosed changes the entry's
 * state. Normally the waiting caller erases its entry; if it gives up first it marks the entry
 * abandoned, and the late event erases it through Finish.
 */
#include "transport/SendGate.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "transport/Transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBusyRetry = std::chrono::milliseconds(1);

}  // namespace

CSendGate::Outcome CSendGate::SendAndWait(std::uint32_t id, const void* data, std::int32_t length,
                                          std::uint32_t limitMs, int* code, StopProc stop,
                                          void* stopUser) {
    const bool bounded = limitMs != kNoLimit;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(bounded ? limitMs : 0);
    const auto expired = [&] { return bounded && Clock::now() >= deadline; };
    const auto stopped = [&] { return stop != nullptr && stop(stopUser); };

    std::list<Pending>::iterator entry;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Abandoned sends still count as waiting here, so a connection has at most one unfinished
        // send in the gate.
        if (std::any_of(m_pending.begin(), m_pending.end(), [id](const Pending& p) {
                return p.id == id && p.state == State::kWaiting;
            })) {
            return Outcome::kHeld;
        }
        // Listed before RCSend: its RCE_SENT may come before RCSend returns.
        entry = m_pending.insert(m_pending.end(), Pending{id, data});
    }
    // Made without the gate lock, which OnSent needs. The first attempt is made even when limitMs
    // is 0.
    int result = RCSend(id, data, length);
    while (result == RC_ERR_SEND_BUSY && !expired() && !stopped()) {
        std::this_thread::sleep_for(kBusyRetry);
        result = RCSend(id, data, length);
    }
    if (code != nullptr) {
        *code = result;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    if (result != RC_OK) {
        // OnClosed may have marked the entry by now, but others erase only abandoned entries, so
        // the iterator is still valid.
        m_pending.erase(entry);
        if (result == RC_ERR_NO_SUCH_CONNECTION || result == RC_ERR_NOT_CONNECTED) {
            return Outcome::kClosed;
        }
        return result == RC_ERR_SEND_BUSY && stopped() ? Outcome::kStopped
               : result == RC_ERR_SEND_BUSY            ? Outcome::kTimedOut
                                                       : Outcome::kRefused;
    }
    const auto done = [&] { return entry->state != State::kWaiting; };
    for (;;) {
        // Tested before the bound, so a send that finished just as time ran out is reported by its
        // real end.
        if (done()) {
            const Outcome outcome =
                entry->state == State::kSent ? Outcome::kSent : Outcome::kClosed;
            m_pending.erase(entry);
            return outcome;
        }
        if (expired()) {
            // The entry must outlive this call: IsHeld keeps reporting the buffer through it until
            // the event arrives. The iterator must not be used after the lock is released.
            entry->bAbandoned = true;
            return Outcome::kTimedOut;
        }
        if (stop != nullptr) {
            // Unlocked so that the event callbacks can get in during the check. An event may have
            // arrived by then, hence the second look at done() before reporting a stop.
            lock.unlock();
            const bool stopNow = stopped();
            lock.lock();
            if (stopNow && !done()) {
                entry->bAbandoned = true;
                return Outcome::kStopped;
            }
            Clock::time_point next = Clock::now() + std::chrono::milliseconds(kStopPollMs);
            if (bounded) {
                // With 2 ms left to the deadline, this waits 2 ms rather than the full 5.
                next = std::min(next, deadline);
            }
            m_changed.wait_until(lock, next, done);
        } else if (bounded) {
            m_changed.wait_until(lock, deadline, done);
        } else {
            m_changed.wait(lock, done);
        }
    }
}

// The caller holds the lock and must not use the iterator afterwards, as the entry may be gone;
// OnClosed therefore fetches the next one first.
void CSendGate::Finish(std::list<Pending>::iterator entry, State state) {
    if (entry->bAbandoned) {
        m_pending.erase(entry);
    } else {
        entry->state = state;
    }
}

void CSendGate::OnSent(std::uint32_t id, const void* data) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            // An event for a send made outside the gate usually matches no entry and is ignored.
            if (it->id == id && it->data == data && it->state == State::kWaiting) {
                Finish(it, State::kSent);
                break;
            }
        }
    }
    m_changed.notify_all();
}

void CSendGate::OnClosed(std::uint32_t id) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            auto next = std::next(it);
            if (it->id == id && it->state == State::kWaiting) {
                Finish(it, State::kClosed);
            }
            it = next;
        }
    }
    m_changed.notify_all();
}

bool CSendGate::IsOutstanding(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [id](const Pending& p) { return p.id == id && p.state == State::kWaiting; });
}

// Looks across all connections, so a buffer sent on several of them is held until the last of
// those sends has ended.
bool CSendGate::IsHeld(const void* data) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::any_of(m_pending.begin(), m_pending.end(), [data](const Pending& p) {
        return p.data == data && p.state == State::kWaiting;
    });
}

bool CSendGate::IsAnyOutstanding() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const Pending& p) { return p.state == State::kWaiting; });
}
