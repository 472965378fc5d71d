// Small POSIX socket helpers shared by the transport's sources.
#pragma once

inline constexpr int kInvalidSocket = -1;

// Puts fd into non-blocking mode; returns false when fcntl fails.
bool SetNonBlocking(int fd);

// Puts fd back into blocking mode; returns false when fcntl fails.
bool SetBlocking(int fd);

// Marks fd close-on-exec so programs started later do not inherit it.
void SetCloseOnExec(int fd);

// Closes fd when it is valid and marks it invalid.
void CloseSocket(int& fd);
