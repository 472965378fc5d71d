// A device end of the viewer's connection on a plain blocking socket, so that
// tests can also send what no conforming agent sends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace test_support {

class CRawPeer {
public:
    CRawPeer() = default;
    ~CRawPeer() { Close(); }
    CRawPeer(const CRawPeer&) = delete;
    CRawPeer& operator=(const CRawPeer&) = delete;

    bool Connect(int port);
    // Connects to destination:port from source (dotted IPv4 addresses).
    bool ConnectFrom(const char* source, const char* destination, int port);
    bool SendRaw(const void* data, std::size_t size);
    // The 4-byte length prefix, then the body.
    bool SendMessage(const std::vector<std::uint8_t>& body);
    // Reads one framed message within timeout; false on time-out or close.
    bool ReadMessage(std::vector<std::uint8_t>* body, std::chrono::milliseconds timeout = kWait);
    // Whether the viewer has closed this connection, waiting at most waitMs
    // for the socket to become readable (bytes read on the way are dropped).
    bool ClosedByViewer(int waitMs);
    // Blocks until the viewer has closed this connection (read returns 0).
    bool WaitClosedByViewer(std::chrono::milliseconds timeout = kWait);
    void Close();
    // Ends the connection abortively (a reset, as a failing network or a
    // killed peer's stack may end it) instead of the orderly close.
    void Reset();

private:
    bool ReadExact(std::uint8_t* to, std::size_t size, std::chrono::milliseconds timeout);
    int m_socket = -1;
};

}  // namespace test_support
