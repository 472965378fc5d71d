/*
 * Thin wrappers that each change one property of a descriptor and keep no state of their own. The
 * two blocking-mode helpers report failure; the others return nothing.
 */
#include "transport/Socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

bool SetNonBlocking(int fd) {
    // F_SETFL replaces all settable status flags at once, so the current ones are read first and
    // only O_NONBLOCK is changed.
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void SetCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD, 0);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void EnableKeepAlive(int fd) {
    const int on = 1;
    const int idleS = 10;
    const int intervalS = 5;
    const int probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void EnableNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// fd is a reference so that a second call on the same variable does nothing, instead of closing a
// number the system may have reused.
void CloseSocket(int& fd) {
    if (fd != kInvalidSocket) {
        close(fd);
        fd = kInvalidSocket;
    }
}
