/*
 * Gives the transport tests an observer for library events, a hand-driven TCP peer and some
 * bounded waits. Events arrive through a static callback, are stored under a mutex and wake
 * waiting tests, which then read copies of the log. The sockets bypass the library, so a test
 * decides exactly which bytes, closes and resets the library sees. Waits made of several steps
 * share one deadline computed at the start, so slow progress can't stretch them. The port helpers
 * build on the sockets, and the listener that never answers checks its own behaviour before it
 * reports a port.
 */
#include "TransportTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>

#include "transport/SocketError.h"

namespace transport_test {

// Records first, then notifies, then runs the hook. A test woken by the notification may therefore
// go on before onEvent has finished for that event.
int EventLog::Callback(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                       std::int32_t length) {
    auto* log = static_cast<EventLog*>(user);
    // Keeps the data pointer only as a value; received bytes are copied into body so that tests
    // can read them after the callback has returned.
    Event recorded{id, event, data, length, {}};
    if (event == RCE_RECEIVED && data != nullptr && length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        recorded.body.assign(bytes, bytes + length);
    }
    {
        std::lock_guard<std::mutex> lock(log->m_lock);
        log->m_events.push_back(recorded);
    }
    log->m_changed.notify_all();
    // The lock is released by now, so the hook may call Events() or Count() without deadlocking on
    // the non-recursive mutex.
    if (log->onEvent) {
        log->onEvent(recorded);
    }
    return 0;
}

// Returns a snapshot, so callers walk it without the lock while further events arrive.
std::vector<Event> EventLog::Events() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

std::vector<Event> EventLog::EventsOf(std::uint32_t id) const {
    std::vector<Event> result;
    for (const Event& event : Events()) {
        if (event.dwId == id) {
            result.push_back(event);
        }
    }
    return result;
}

// An id of 0 counts the code on all connections together.
std::size_t EventLog::Count(std::uint32_t id, std::uint32_t code) const {
    std::size_t count = 0;
    for (const Event& event : Events()) {
        if ((id == 0 || event.dwId == id) && event.dwCode == code) {
            ++count;
        }
    }
    return count;
}

std::vector<Bytes> EventLog::Received(std::uint32_t id) const {
    std::vector<Bytes> result;
    for (const Event& event : EventsOf(id)) {
        if (event.dwCode == RCE_RECEIVED) {
            result.push_back(event.body);
        }
    }
    return result;
}

bool EventLog::WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
                       std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    // pred runs with m_lock held, so it must use the vector it is given; calling Events() or
    // Count() from it would deadlock. Events recorded before the wait count too, since pred is
    // tested before sleeping.
    return m_changed.wait_for(lock, timeout, [&] { return pred(m_events); });
}

bool EventLog::WaitForCount(std::uint32_t id, std::uint32_t code, std::size_t count,
                            std::chrono::milliseconds timeout) {
    return WaitFor(
        [&](const std::vector<Event>& events) {
            std::size_t seen = 0;
            for (const Event& event : events) {
                if ((id == 0 || event.dwId == id) && event.dwCode == code) {
                    ++seen;
                }
            }
            return seen >= count;
        },
        timeout);
}

std::uint32_t EventLog::WaitForConnected(std::chrono::milliseconds timeout) {
    if (!WaitForCount(0, RCE_CONNECTED, 1, timeout)) {
        return 0;
    }
    // Events are never removed from the log, so once the wait has succeeded this finds the
    // earliest connected event.
    for (const Event& event : Events()) {
        if (event.dwCode == RCE_CONNECTED) {
            return event.dwId;
        }
    }
    return 0;
}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    // Without this check a self-assignment would close the descriptor and lose it.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

namespace {

sockaddr_in Loopback(int port, const char* host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host, &address.sin_addr);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Clamps an expired deadline to 0, because poll takes a negative timeout as waiting without end.
// Fractions are cut off: 0.9 ms left gives 0, a check without waiting.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool RawSocket::Connect(int port, const char* host) {
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const sockaddr_in address = Loopback(port, host);
    return connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

int RawSocket::Listen(int backlog, const char* host, int port) {
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return 0;
    }
    sockaddr_in address = Loopback(port, host);
    socklen_t size = sizeof(address);
    // getsockname overwrites address with the bound one, which is how the number chosen for port 0
    // becomes known.
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_fd, backlog) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

RawSocket RawSocket::Accept(std::chrono::milliseconds timeout) {
    pollfd ready = {m_fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
        return RawSocket();
    }
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    return RawSocket(fd);
}

bool RawSocket::WriteAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // With MSG_NOSIGNAL a peer that has gone gives an error return instead of a SIGPIPE that
        // would end the test process. send may take only part of the data, so the loop moves on by
        // what was accepted.
        const ssize_t sent = send(m_fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool RawSocket::ReadExactly(Bytes* out, std::size_t size, std::chrono::milliseconds timeout) {
    // One deadline covers the whole read, so a peer that trickles single bytes can't extend the
    // timeout.
    const auto deadline = Clock::now() + timeout;
    // Sized up front so recv can write in place. After a failure the buffer still has the full
    // size, with zeros behind the bytes that arrived.
    out->assign(size, 0);
    std::size_t have = 0;
    while (have < size) {
        pollfd ready = {m_fd, POLLIN, 0};
        if (poll(&ready, 1, RemainingMs(deadline)) != 1) {
            return false;
        }
        const ssize_t got = recv(m_fd, out->data() + have, size - have, 0);
        if (got <= 0) {
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    return true;
}

bool RawSocket::WaitPeerClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd ready = {m_fd, POLLIN, 0};
        if (poll(&ready, 1, RemainingMs(deadline)) != 1) {
            return false;
        }
        const ssize_t got = recv(m_fd, buffer, sizeof(buffer), 0);
        // A result of 0 is an orderly end of stream, and an error such as a reset also means the
        // peer is gone. Only an interrupted or empty read goes round again.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

// End of stream also makes a socket readable, so a peer that closes ends the quiet just as data
// would.
bool RawSocket::Quiet(std::chrono::milliseconds time) {
    pollfd ready = {m_fd, POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(time.count())) == 0;
}

void RawSocket::Abort() {
    if (m_fd >= 0) {
        // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
        const linger reset = {1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    }
    Close();
}

void RawSocket::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        // Marks the socket as empty, so a second Close or the destructor doesn't close a number
        // that may have been reused.
        m_fd = -1;
    }
}

// The probe is closed on return, which frees the port but doesn't reserve it. 0 means that
// listening failed.
int FreeTcpPort() {
    RawSocket probe;
    return probe.Listen();
}

HangingListener::HangingListener(const char* address, int port) {
    // A queue of length 0 is full with one established connection.
    const int number = m_listener.Listen(0, address, port);
    if (number == 0 || !m_filler.Connect(number, address)) {
        Close();
        return;
    }
    // Proof: a further request gets no answer for a while.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        Close();
        return;
    }
    const sockaddr_in peer = Loopback(number, address);
    // The probe doesn't block, so EINPROGRESS is the one good outcome: the request is out and
    // unanswered. Immediate success or another error shows that the queue isn't holding requests
    // back.
    bool answered = connect(probe, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0 ||
                    errno != EINPROGRESS;
    if (!answered) {
        pollfd writable = {probe, POLLOUT, 0};
        // Only a poll that runs the full 200 ms without an event returns 0. A completed or refused
        // connection ends it early and counts as answered.
        answered = poll(&writable, 1, 200) != 0;
    }
    close(probe);
    if (answered) {
        Close();
        return;
    }
    // Set last, so every early return above leaves the port at 0 and Valid() false.
    m_nPort = number;
}

void HangingListener::Close() {
    m_filler.Close();
    m_listener.Close();
}

int OpenPortOnFreePort(CRCPort** handle, EventLog* log, RCAcceptProc acceptProc, void* acceptUser,
                       const char* bindAddress, int* result) {
    // Starting with the in-use code lets the loop run the first time. Only that code leads to
    // another attempt, each with a new port, up to 50; another error ends the loop at once.
    int code = RC_SOCKET_ADDRESS_IN_USE;
    for (int attempt = 0; attempt < 50 && code == RC_SOCKET_ADDRESS_IN_USE; ++attempt) {
        const int port = FreeTcpPort();
        code =
            RCOpenPort(handle, bindAddress, port, acceptProc, acceptUser, &EventLog::Callback, log);
        if (code == RC_OK) {
            return port;
        }
    }
    if (result != nullptr) {
        *result = code;
    }
    return 0;
}

// Writes the length with the lowest byte first whatever the host's byte order: 300 is 0x12C and
// gives 44, 1, 0, 0.
Bytes Prefix(std::uint32_t length) {
    return Bytes{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// The prefix counts the body alone, not its own four bytes: a body of 3 bytes gives 3, 0, 0, 0 and
// then the body, 7 bytes in all.
Bytes Frame(const Bytes& body) {
    Bytes frame = Prefix(static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The same size and seed give the same bytes, so a receiver can rebuild what was sent. Unsigned
// arithmetic wraps at 32 bits by definition, and the top byte is used because the low bits of such
// a generator repeat quickly.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (std::uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

namespace {

std::size_t CountEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries, which are not descriptors or threads.
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

}  // namespace

// Includes the descriptor that opendir itself holds during the count: with only 0, 1 and 2 open
// the result is 4. Comparing two counts cancels this out.
std::size_t CountOpenDescriptors() {
    return CountEntries("/proc/self/fd");
}
std::size_t CountThreads() {
    return CountEntries("/proc/self/task");
}

bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // pred is tested before the clock, so it runs at least once even with a timeout of 0.
    while (!pred()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int SendWhenFree(std::uint32_t id, const void* data, std::int32_t length,
                 std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int result = RCSend(id, data, length);
    while (result == RC_ERR_SEND_BUSY && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = RCSend(id, data, length);
    }
    return result;
}

void CleanupWithin(std::chrono::milliseconds timeout) {
    auto done = std::async(std::launch::async, [] { return RCCleanup(); });
    if (done.wait_for(timeout) != std::future_status::ready) {
        // The future from std::async waits in its destructor, so simply returning would hang on
        // the stuck cleanup. _Exit ends the process without running destructors.
        ADD_FAILURE() << "RCCleanup did not return: a port or connection was left open";
        std::_Exit(1);
    }
    EXPECT_EQ(done.get(), RC_OK);
}

}  // namespace transport_test
