// Send, then wait until sent: the one place where a caller of RCSend waits for
// its RCE_SENT.
//
// The transport reports RCE_SENT from inside the send request and frees the
// request only after the callback has returned, so a send made right after
// that RCE_SENT may be refused as busy for a moment. The gate knows which of
// its own sends are still outstanding: a busy refusal while none of its sends
// on that connection is outstanding can only be that moment, and the gate
// tries again (every millisecond, within the caller's bound).
//
// Threads: SendAndWait on any thread that may block (it waits on a condition
// variable, never spins); OnSent and OnClosed from the connection's event
// callback (its service thread), which must forward RCE_SENT and RCE_CLOSED
// of every connection the gate sends on. IsOutstanding and IsHeld on any
// thread. One gate may serve several connections.
//
// Buffers: the data handed to SendAndWait belongs to the transport until its
// RCE_SENT or RCE_CLOSED. A send that ends its wait by the bound or by the stop
// check stays outstanding: its data must stay unchanged while IsHeld(data).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

class CSendGate {
public:
    enum class Outcome {
        kSent,      // RCE_SENT arrived for this send
        kClosed,    // the connection ended (RCE_CLOSED, or it was gone already)
        kTimedOut,  // the bound passed; the send stays outstanding
        kStopped,   // the stop check held; the send (if made) stays outstanding
        kHeld,      // an earlier send on this connection is still outstanding;
                    // nothing was sent
        kRefused,   // RCSend refused the send for another reason (see *code)
    };

    // No bound: wait until sent, closed or stopped.
    static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

    // Polled while waiting when given (at most every kStopPollMs); true ends
    // the wait with kStopped.
    using StopProc = bool (*)(void* user);
    static constexpr std::uint32_t kStopPollMs = 5;

    CSendGate() = default;
    CSendGate(const CSendGate&) = delete;
    CSendGate& operator=(const CSendGate&) = delete;

    // RCSend(id, data, length), then waits for its end as described above.
    // limitMs bounds the whole call (sending and waiting) unless kNoLimit.
    // *code (if not null) receives the last RCSend result.
    Outcome SendAndWait(std::uint32_t id, const void* data, std::int32_t length,
                        std::uint32_t limitMs, int* code = nullptr, StopProc stop = nullptr,
                        void* stopUser = nullptr);

    // Event callback: RCE_SENT of connection id for data; RCE_CLOSED of id.
    void OnSent(std::uint32_t id, const void* data);
    void OnClosed(std::uint32_t id);

    // Whether a send on connection id is outstanding (made and neither sent
    // nor closed yet).
    bool IsOutstanding(std::uint32_t id) const;
    // Whether any outstanding send holds data.
    bool IsHeld(const void* data) const;
    // Whether any send is outstanding.
    bool IsAnyOutstanding() const;

private:
    enum class State { kWaiting, kSent, kClosed };
    struct Pending {
        std::uint32_t id = 0;
        const void* data = nullptr;
        State state = State::kWaiting;
        bool bAbandoned = false;  // its caller stopped waiting
    };

    void Finish(std::list<Pending>::iterator entry, State state);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::list<Pending> m_pending;
};
