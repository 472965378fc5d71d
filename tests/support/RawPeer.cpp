/*
 * A plain TCP client that exchanges length-prefixed messages with the program under test and can
 * also send arbitrary bytes or break the connection. The methods share one blocking socket in
 * m_socket, where -1 means none. A connect call must succeed before anything is sent or read.
 * SendMessage and ReadMessage put the framing on top of SendRaw and ReadExact.
 */
#include "tests/support/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

bool CRawPeer::Connect(int port) {
    return ConnectFrom(nullptr, "127.0.0.1", port);
}

bool CRawPeer::ConnectFrom(const char* source, const char* destination, int port) {
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return false;
    }
    timeval limit{5, 0};
    // Without a send limit, a peer that stops reading would block the test forever once the socket
    // buffers are full.
    setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (source != nullptr) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // The source port is left at 0, so the kernel picks one and only the address is fixed.
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            bind(m_socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            Close();
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, destination, &address.sin_addr) != 1 ||
        connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

bool CRawPeer::SendRaw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test program. send may take only part of the data, hence the loop.
        const ssize_t n = send(m_socket, p, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CRawPeer::SendMessage(const std::vector<std::uint8_t>& body) {
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    // The length goes out lowest byte first: a body of 300 bytes (0x12C) gets the prefix 2C 01 00
    // 00. An empty body sends the prefix alone.
    const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16),
                                    static_cast<std::uint8_t>(n >> 24)};
    return SendRaw(prefix, 4) && SendRaw(body.data(), body.size());
}

bool CRawPeer::ReadExact(std::uint8_t* to, std::size_t size, std::chrono::milliseconds timeout) {
    // One deadline covers all partial reads, so a peer that sends byte by byte cannot stretch the
    // timeout.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{m_socket, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t n = recv(m_socket, to, size, 0);
        if (n <= 0) {
            return false;
        }
        to += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CRawPeer::ReadMessage(std::vector<std::uint8_t>* body, std::chrono::milliseconds timeout) {
    std::uint8_t prefix[4];
    if (!ReadExact(prefix, 4, timeout)) {
        return false;
    }
    // The top byte is widened first because shifting a value of 128 or more by 24 would not fit in
    // an int.
    const std::uint32_t n = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
                            (static_cast<std::uint32_t>(prefix[3]) << 24);
    // Checked before resize so that a wrong length cannot cause a huge allocation; exactly 1 MiB
    // still passes. The body stays unread, so the stream no longer stands at a prefix.
    if (n > 1024 * 1024) {
        return false;
    }
    body->resize(n);
    // The body gets the full timeout again, so the call may take up to twice as long.
    return ReadExact(body->data(), n, timeout);
}

bool CRawPeer::ClosedByViewer(int waitMs) {
    pollfd p{m_socket, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) {
        return false;
    }
    std::uint8_t scratch[256];
    // Pending data is read and thrown away, up to 256 bytes a call, and counts as still open.
    // Repeated calls from WaitClosedByViewer thus work through leftover data to the end of the
    // stream. An error such as a connection reset counts as closed.
    const ssize_t n = recv(m_socket, scratch, sizeof scratch, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

bool CRawPeer::WaitClosedByViewer(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ClosedByViewer(20)) {
            return true;
        }
    }
    return false;
}

void CRawPeer::Reset() {
    if (m_socket >= 0) {
        // Lingering for 0 seconds makes close drop unsent data and send a reset instead of the
        // normal shutdown.
        const linger abort{1, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    Close();
}

void CRawPeer::Close() {
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
}

}  // namespace test_support
