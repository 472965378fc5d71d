// The link's forward: the device's 127.0.0.1:15532 reaches this computer's
// 127.0.0.1:15532, where the viewer listens. Its own program, as it holds the
// port (the port's test lock).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/remoteapi/SshLinkFixture.h"

namespace {

// Listens on port 15532 here, opens the link, and has a helper program send "hello" to that port
// from inside the device's network namespace. The text can arrive on this listener just through
// the forward, as the two loopbacks are separate. The listener comes first, so a port in use skips
// the test before any link is opened.
TEST_F(SshLink, TheDevicesPortReachesThisComputersPort) {
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(15532);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 2) != 0) {
        ::close(listenFd);
        GTEST_SKIP() << "port 15532 is in use here";
    }
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    ProgramResult send = RunProgram(
        {BinPath("vistrel-test-netns"), "send", std::to_string(device.Pid()), "15532", "hello"},
        EnvironmentWith({}));
    EXPECT_EQ(send.exitCode, 0) << send.output;
    pollfd p{listenFd, POLLIN, 0};
    // The wait is bounded to 5 s, so a forward that does not work fails the test where a bare
    // accept would hang.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    // Eight zeroed bytes for a read of five leave a terminator behind the text.
    char text[8] = {};
    pollfd q{connection, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 5000), 1);
    EXPECT_EQ(::read(connection, text, 5), 5);
    EXPECT_EQ(std::string(text), "hello");
    ::close(connection);
    ::close(listenFd);
}

}  // namespace
