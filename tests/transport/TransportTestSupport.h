// Shared helpers of the transport tests: an event log that the library's
// callbacks write into, raw loopback sockets that play the peer, and process
// resource counts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "transport/Transport.h"

namespace transport_test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Upper bound of every wait in the tests; generous for sanitizer builds.
inline constexpr std::chrono::seconds kWait{10};

struct Event {
    std::uint32_t dwId;
    std::uint32_t dwCode;
    const void* pData;
    std::int32_t nLength;
    Bytes body;  // a copy of the body for RCE_RECEIVED
};

// Records every event the library delivers. Pass EventLog::Callback as the
// RCEventProc and the log as its user value.
class EventLog {
public:
    static int Callback(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                        std::int32_t length);

    // Runs on the service thread after each event is recorded. Set it before
    // the first connection exists.
    std::function<void(const Event&)> onEvent;

    std::vector<Event> Events() const;
    std::vector<Event> EventsOf(std::uint32_t id) const;
    std::size_t Count(std::uint32_t id, std::uint32_t code) const;
    std::vector<Bytes> Received(std::uint32_t id) const;

    // Waits until pred holds for the events so far; false after timeout.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
                 std::chrono::milliseconds timeout = kWait);
    // Waits for count events of code on connection id (id 0: any connection).
    bool WaitForCount(std::uint32_t id, std::uint32_t code, std::size_t count,
                      std::chrono::milliseconds timeout = kWait);
    // Waits for the first RCE_CONNECTED and returns its id (0 on timeout).
    std::uint32_t WaitForConnected(std::chrono::milliseconds timeout = kWait);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A plain loopback TCP socket playing the peer of a library connection.
class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int fd) : m_fd(fd) {}
    ~RawSocket() { Close(); }
    RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawSocket& operator=(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Connects to address:port (a loopback address; blocking, Nagle off so
    // each write is a segment).
    bool Connect(int port, const char* address = "127.0.0.1");
    // Listens on address:port (port 0: one the system picks) with the given
    // accept queue length; returns the port (0 on failure).
    int Listen(int backlog = 16, const char* address = "127.0.0.1", int port = 0);
    // Accepts one connection within timeout (invalid socket on timeout).
    RawSocket Accept(std::chrono::milliseconds timeout = kWait);

    bool WriteAll(const void* data, std::size_t size);
    bool WriteAll(const Bytes& bytes) { return WriteAll(bytes.data(), bytes.size()); }
    // Reads exactly size bytes within timeout.
    bool ReadExactly(Bytes* out, std::size_t size, std::chrono::milliseconds timeout = kWait);
    // Reads and discards until the peer has closed (end of stream or reset).
    bool WaitPeerClosed(std::chrono::milliseconds timeout = kWait);
    // True when nothing arrives (and the stream stays open) for the whole time.
    bool Quiet(std::chrono::milliseconds time);

    // Closes with a reset instead of an orderly end of stream.
    void Abort();
    void Close();

private:
    int m_fd = -1;
};

// A listener that never answers a connection request: a queue of one place
// taken by a connection of its own and never accepted, so the system drops
// every further request as a host that does not answer would (until Close(),
// after which a waiting attempt is refused at its next retry). address: a
// loopback address such as "127.0.0.2"; port 0 = one the system picks.
class HangingListener {
public:
    explicit HangingListener(const char* address = "127.0.0.1", int port = 0);
    // The listening port; 0 when no such listener could be set up.
    int Port() const { return m_nPort; }
    bool Valid() const { return m_nPort != 0; }
    void Close();

private:
    RawSocket m_listener;
    RawSocket m_filler;
    int m_nPort = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();

// Opens a library port on a free port, retrying when another process took
// the port meanwhile. Returns the port number, or 0 with *result set.
int OpenPortOnFreePort(CRCPort** handle, EventLog* log, RCAcceptProc acceptProc = nullptr,
                       void* acceptUser = nullptr, const char* bindAddress = "127.0.0.1",
                       int* result = nullptr);

Bytes Prefix(std::uint32_t length);
Bytes Frame(const Bytes& body);
Bytes Pattern(std::size_t size, std::uint8_t seed);

std::size_t CountOpenDescriptors();
std::size_t CountThreads();

// Polls pred every few milliseconds until it holds or timeout passes.
bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kWait);

// RCSend, repeated while it reports RC_ERR_SEND_BUSY: the previous request
// is cleared only after its RCE_SENT callback has returned. Returns the first
// other result (RC_ERR_SEND_BUSY after timeout).
int SendWhenFree(std::uint32_t id, const void* data, std::int32_t length,
                 std::chrono::milliseconds timeout = kWait);

// RCCleanup, failing the test (instead of hanging) when it does not return
// within timeout.
void CleanupWithin(std::chrono::milliseconds timeout = kWait);

}  // namespace transport_test
