// The connecting side: RCConnect.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "transport/Connection.h"
#include "transport/DottedAddress.h"
#include "transport/Library.h"
#include "transport/SocketError.h"

namespace {

// How often a waiting attempt asks its give-up callback.
constexpr int kGiveUpPollMs = 10;

// Waits until the non-blocking connect of sock has ended: RC_OK when it
// succeeded, the socket layer's code when it failed, RC_ERR_CONNECT_TIMEOUT
// when timeoutMs (0: no bound) passed or the options gave the attempt up.
int WaitConnected(int sock, std::uint32_t timeoutMs, const RCConnectOptions& options) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int sliceMs = options.pfnGiveUp != nullptr ? kGiveUpPollMs : -1;
        if (timeoutMs != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                return RC_ERR_CONNECT_TIMEOUT;
            }
            sliceMs = sliceMs < 0 ? static_cast<int>(left)
                                  : static_cast<int>(std::min<long long>(sliceMs, left));
        }
        pollfd writable = {sock, POLLOUT, 0};
        const int ready = poll(&writable, 1, sliceMs);
        if (ready < 0 && errno != EINTR) {
            return LastSocketError();
        }
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof(error);
            if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                return LastSocketError();
            }
            return error == 0 ? RC_OK : SocketErrorCode(error);
        }
        if (options.pfnGiveUp != nullptr && options.pfnGiveUp(options.pGiveUpUser)) {
            return RC_ERR_CONNECT_TIMEOUT;
        }
    }
}

// Resolves the connection's host and connects its socket; on success starts
// the service thread. The connection's lock is held. On failure no socket
// remains.
int ConnectLocked(CRCConnect& conn, const RCConnectOptions& options) {
    if (conn.m_hSendEvent == kInvalidSocket) {
        return RC_ERR_NO_EVENT;
    }

    std::uint32_t hostOrder = 0;
    in_addr address{};
    if (ParseDottedAddress(conn.m_szHost, &hostOrder)) {
        address.s_addr = htonl(hostOrder);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(conn.m_szHost, nullptr, &hints, &found) != 0 || found == nullptr) {
            return RC_ERR_BAD_ADDRESS;
        }
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        inet_ntop(AF_INET, &address, conn.m_szHost, sizeof(conn.m_szHost));
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = htons(conn.m_wPort);

    // Non-blocking while connecting, so the attempt keeps to its time-out;
    // blocking again once connected, as the connecting side sends.
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock == kInvalidSocket) {
        return RC_ERR_NO_SOCKET;
    }
    int result = RC_OK;
    if (connect(sock, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
        result = errno == EINPROGRESS ? WaitConnected(sock, conn.m_dwTimeout, options)
                                      : LastSocketError();
    }
    if (result == RC_OK && !SetBlocking(sock)) {
        result = LastSocketError();
    }
    if (result != RC_OK) {
        CloseSocket(sock);
        return result;
    }

    conn.AttachSocket(sock, false);
    result = conn.StartService();
    if (result != RC_OK) {
        conn.m_bConnected = false;
        CloseSocket(conn.m_socket);
    }
    return result;
}

}  // namespace

int RCConnect(std::uint32_t* id, const char* host, int port, RCEventProc eventProc, void* user,
              std::uint32_t timeoutMs, const RCConnectOptions* options) {
    if (!TransportStarted()) {
        return RC_ERR_NOT_STARTED;
    }
    if (id != nullptr) {
        *id = 0;
    }
    if (id == nullptr || host == nullptr || *host == '\0' || port <= 0 || port > 65535) {
        return RC_ERR_BAD_ARGUMENT;
    }
    const std::size_t hostLength = strnlen(host, sizeof(CRCConnect::m_szHost));
    if (hostLength >= sizeof(CRCConnect::m_szHost)) {
        return RC_ERR_BAD_ARGUMENT;
    }
    const RCConnectOptions settings = options != nullptr ? *options : RCConnectOptions{};
    if (settings.dwMaxReceive == 0 || settings.dwMaxReceive > kMaxMessageSize) {
        return RC_ERR_BAD_ARGUMENT;
    }

    CRCConnect* conn = CRCConnect::Create(eventProc, user, settings.dwMaxReceive);
    if (conn == nullptr) {
        return RC_ERR_NO_MEMORY;
    }
    const std::uint32_t connId = conn->m_dwId;
    int result = RC_OK;
    {
        std::lock_guard<std::mutex> lock(conn->m_lock);
        std::memcpy(conn->m_szHost, host, hostLength);
        conn->m_szHost[hostLength] = '\0';
        conn->m_wPort = static_cast<std::uint16_t>(port);
        conn->m_dwTimeout = timeoutMs;
        // From here on the service thread may run and even destroy the
        // connection as soon as the lock is released.
        result = ConnectLocked(*conn, settings);
    }
    if (result != RC_OK) {
        CRCConnect::Destroy(conn);
        return result;
    }
    *id = connId;
    return RC_OK;
}
