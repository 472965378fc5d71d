// The one place that turns errno into a transport result code.
#pragma once

#include <cerrno>

// Socket-layer errors are numbered from 10000 so they never collide with the
// library's own codes 1..17.
inline constexpr int kSocketErrorBase = 10000;

inline int SocketErrorCode(int err) {
    return kSocketErrorBase + err;
}
inline int LastSocketError() {
    return SocketErrorCode(errno);
}

inline constexpr int RC_SOCKET_WOULD_BLOCK = kSocketErrorBase + EAGAIN;
inline constexpr int RC_SOCKET_NO_BUFFERS = kSocketErrorBase + ENOBUFS;
inline constexpr int RC_SOCKET_REFUSED = kSocketErrorBase + ECONNREFUSED;
inline constexpr int RC_SOCKET_ADDRESS_IN_USE = kSocketErrorBase + EADDRINUSE;
