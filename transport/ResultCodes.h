// Result codes of the transport operations (0 = success). Values not listed
// are socket-layer errors, 10000 + errno (see SocketError.h).
#pragma once

inline constexpr int RC_OK = 0;
inline constexpr int RC_ERR_NOT_STARTED = 1;
inline constexpr int RC_ERR_NO_MEMORY = 2;
inline constexpr int RC_ERR_BAD_ADDRESS = 3;
inline constexpr int RC_ERR_NO_SUCH_PORT = 5;
inline constexpr int RC_ERR_NO_SUCH_CONNECTION = 6;
inline constexpr int RC_ERR_NO_SOCKET = 7;
inline constexpr int RC_ERR_TABLE_FULL = 8;
inline constexpr int RC_ERR_NO_EVENT = 10;
inline constexpr int RC_ERR_SEND_BUSY = 11;
inline constexpr int RC_ERR_NOT_CONNECTED = 12;
inline constexpr int RC_ERR_BAD_ARGUMENT = 16;
inline constexpr int RC_ERR_CONNECT_TIMEOUT = 17;
