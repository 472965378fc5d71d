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
//
// Exit status 0, or 1 with the reason on stderr.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vistrel-test-netns connect|listen|send <pid> <port> [text]\n");
        return 1;
    }
    const std::string mode = argv[1];
    const std::string nsPath = std::string("/proc/") + argv[2] + "/ns/net";
    const int port = std::atoi(argv[3]);
    const int ns = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        return Fail("cannot enter the device's network");
    }
    ::close(ns);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Fail("socket");
    }
    sockaddr_in address = Loopback(port);
    if (mode == "listen") {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0) {
            return Fail("listen");
        }
        std::printf("listening\n");
        std::fflush(stdout);
        for (;;) {
            ::pause();
        }
    }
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
