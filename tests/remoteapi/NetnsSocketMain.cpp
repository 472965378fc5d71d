// vistrel-test-netns: reaches into the network namespace of another process
// (the test's sshd, which stands for the device) for the SSH link tests.
//
//   vistrel-test-netns connect <pid> <port>
//       connects to 127.0.0.1:<port> there and hands the connected socket to
//       its caller over stdout (SCM_RIGHTS): ssh's ProxyCommand with
//       ProxyUseFdpass, so the desktop's ssh reaches the device's sshd.
//   vistrel-test-netns listen <pid> <port>
//       listens on 127.0.0.1:<port> there until it is ended; prints
//       "listening" once it does.
//   vistrel-test-netns send <pid> <port> <text>
//       connects to 127.0.0.1:<port> there and sends text.
//   vistrel-test-netns relay <pid> <port> <here>
//       listens on 127.0.0.1:<here> in the caller's network and relays each
//       connection to 127.0.0.1:<port> there, until it is ended; prints
//       "listening" once it does. The device is then another host for
//       programs (such as the viewer's ssh) that only know a host and port.
//
// Exit status 0, or 1 with the reason on stderr.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/PosixIo.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "vistrel-test-netns: %s: %s\n", what, std::strerror(errno));
    return 1;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int ListenOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in address = Loopback(port);
    if (fd >= 0 && (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                    ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies what one end has to the other; false once either end is done.
bool Pass(int from, int to) {
    char buffer[65536];
    const ssize_t n = ReadRetry(from, buffer, sizeof buffer);
    return n > 0 && WriteAll(to, buffer, static_cast<std::size_t>(n));
}

// The relay's loop: the listener (in the caller's network) accepts, each
// connection gets its partner inside the device's network (this process's
// network now). A pair ends as a whole when either end closes.
int Relay(int listener, int port) {
    struct Pair {
        int outside;
        int inside;
    };
    std::vector<Pair> pairs;
    for (;;) {
        std::vector<pollfd> fds = {{listener, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            fds.push_back({pair.outside, POLLIN, 0});
            fds.push_back({pair.inside, POLLIN, 0});
        }
        if (PollRetry(fds.data(), fds.size(), -1) < 0) {
            return Fail("poll");
        }
        std::vector<Pair> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const pollfd& outside = fds[1 + 2 * i];
            const pollfd& inside = fds[2 + 2 * i];
            const bool alive = (outside.revents == 0 || Pass(pairs[i].outside, pairs[i].inside)) &&
                               (inside.revents == 0 || Pass(pairs[i].inside, pairs[i].outside));
            if (alive) {
                kept.push_back(pairs[i]);
            } else {
                ::close(pairs[i].outside);
                ::close(pairs[i].inside);
            }
        }
        pairs = std::move(kept);
        if ((fds[0].revents & POLLIN) != 0) {
            const int outside = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (outside < 0) {
                continue;
            }
            const int inside = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = Loopback(port);
            if (inside < 0 ||
                ::connect(inside, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(outside);
                if (inside >= 0) {
                    ::close(inside);
                }
                continue;
            }
            pairs.push_back({outside, inside});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: vistrel-test-netns connect|listen|send|relay <pid> <port> [text|here]\n");
        return 1;
    }
    const std::string mode = argv[1];
    const std::string nsPath = std::string("/proc/") + argv[2] + "/ns/net";
    const int port = std::atoi(argv[3]);
    // The relay's own end listens in the caller's network.
    int listener = -1;
    if (mode == "relay") {
        listener = argc > 4 ? ListenOn(std::atoi(argv[4])) : -1;
        if (listener < 0) {
            return Fail("cannot listen here");
        }
    }
    const int ns = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        return Fail("cannot enter the device's network");
    }
    ::close(ns);
    if (mode == "relay") {
        std::printf("listening\n");
        std::fflush(stdout);
        return Relay(listener, port);
    }
    if (mode == "listen") {
        if (ListenOn(port) < 0) {
            return Fail("listen");
        }
        std::printf("listening\n");
        std::fflush(stdout);
        for (;;) {
            ::pause();
        }
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Fail("socket");
    }
    sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return Fail("connect");
    }
    if (mode == "send") {
        const std::string text = argc > 4 ? argv[4] : "";
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                   ? 0
                   : Fail("send");
    }
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    if (::sendmsg(1, &message, 0) != 1) {
        return Fail("cannot hand the socket over");
    }
    return 0;
}
