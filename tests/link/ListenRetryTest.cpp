// The listener's retry without a window: a port that another holds is tried
// again until it is free, and not while a session is connected. The holder
// is a plain socket listening on the same port of 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "IntakeHarness.h"
#include "stream/link/LiveLink.h"

namespace {

constexpr std::uint32_t kRetryMs = 50;

// Listens on 127.0.0.1:port while it lives (0: a free port).
class PortHolder {
public:
    explicit PortHolder(int port = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Beside connections that still use the port, as the transport's
        // listener does; another listener still stops it.
        const int yes = 1;
        if (m_fd < 0 || setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, 4) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_nPort = ntohs(address.sin_port);
    }
    ~PortHolder() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

HarnessOptions OnPort(int port) {
    HarnessOptions options;
    options.nListenPort = port;
    options.dwListenRetryMs = kRetryMs;
    return options;
}

TEST(ListenRetry, APortHeldByAnotherIsTriedAgainUntilItIsFree) {
    auto holder = std::make_unique<PortHolder>();
    ASSERT_NE(holder->Port(), 0);
    const int port = holder->Port();
    CViewerHarness viewer(OnPort(port));
    EXPECT_FALSE(viewer.Link().IsListening());
    EXPECT_TRUE(viewer.Link().IsRetryingListen());
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kNotListening);
    EXPECT_NE(viewer.Link().Meter().GetListenResult(), 0);
    // Tried again meanwhile, each failure told.
    EXPECT_TRUE(WaitUntil([&] { return viewer.ListenFailures() >= 3; }));
    EXPECT_FALSE(viewer.Link().IsListening());

    holder.reset();
    EXPECT_TRUE(WaitUntil([&] { return viewer.Link().IsListening(); }));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
    EXPECT_FALSE(viewer.Link().IsRetryingListen());
    EXPECT_EQ(viewer.Link().Meter().GetListenResult(), 0);
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    EXPECT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kConnected; }));
}

// A listen that fails while an agent is connected is not retried; once that
// session ends (its Disconnect listens again) the retry takes over.
TEST(ListenRetry, NotWhileASessionIsConnected) {
    HarnessOptions options;
    options.dwListenRetryMs = kRetryMs;
    CViewerHarness viewer(options);
    ASSERT_TRUE(viewer.Listening());
    const int port = viewer.Port();
    CRawPeer agent;
    ASSERT_TRUE(agent.Connect(port));
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kConnected; }));

    ASSERT_TRUE(viewer.Ui().Run([&] { viewer.Link().StopListening(); }));
    auto holder = std::make_unique<PortHolder>(port);
    ASSERT_EQ(holder->Port(), port);
    bool listening = true;
    ASSERT_TRUE(viewer.Ui().Run([&] { listening = viewer.Link().Listen(); }));
    EXPECT_FALSE(listening);
    EXPECT_FALSE(viewer.Link().IsRetryingListen());
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kConnected);

    agent.Close();
    ASSERT_TRUE(
        WaitUntil([&] { return viewer.Link().GetStatus().state == LinkState::kNotListening; }));
    EXPECT_TRUE(viewer.Link().IsRetryingListen());
    holder.reset();
    EXPECT_TRUE(WaitUntil([&] { return viewer.Link().IsListening(); }));
    EXPECT_EQ(viewer.Link().GetStatus().state, LinkState::kListening);
    EXPECT_FALSE(viewer.Link().IsRetryingListen());
}

}  // namespace
