// Small POSIX socket helpers shared by the transport's sources.
#pragma once

inline constexpr int kInvalidSocket = -1;

// Puts fd into non-blocking mode; returns false when fcntl fails.
bool SetNonBlocking(int fd);

// Puts fd back into blocking mode; returns false when fcntl fails.
bool SetBlocking(int fd);

// Marks fd close-on-exec so programs started later do not inherit it.
void SetCloseOnExec(int fd);

// Turns on TCP keep-alive for a connected socket: probes after 10 s of
// silence, every 5 s, the connection ended after 3 unanswered ones. Failures
// are ignored (the connection then goes on without).
void EnableKeepAlive(int fd);

// Sends small segments at once (no Nagle delay): a message is one prefix and
// one body, written together (MSG_MORE on the prefix), so nothing waits for
// the peer's delayed acknowledgement of the message before. Failures are
// ignored.
void EnableNoDelay(int fd);

// Closes fd when it is valid and marks it invalid.
void CloseSocket(int& fd);
