// Many short connections, ended in every way the library allows, must leave
// nothing behind: no descriptor, no thread, no event out of order.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <gtest/gtest.h>

#include "TransportTestSupport.h"
#include "transport/Transport.h"

namespace transport_test {
namespace {

using namespace std::chrono_literals;

// Checks each connection's event order as it happens: RCE_CONNECTED first,
// RCE_CLOSED last, each once, nothing after RCE_CLOSED.
class Audit {
public:
    static int Callback(std::uint32_t id, std::uint32_t event, void* user, const void*,
                        std::int32_t) {
        static_cast<Audit*>(user)->Record(id, event);
        return 0;
    }

    void Record(std::uint32_t id, std::uint32_t event) {
        std::lock_guard<std::mutex> lock(m_lock);
        State& state = m_states[id];
        if (state.bClosed) {
            ++m_nViolations;
        } else if (event == RCE_CONNECTED) {
            m_nViolations += state.bConnected ? 1 : 0;
            state.bConnected = true;
            m_nLastConnected = id;
            ++m_nConnected;
        } else if (!state.bConnected) {
            ++m_nViolations;
        } else if (event == RCE_CLOSED) {
            state.bClosed = true;
            ++m_nClosed;
        }
        m_changed.notify_all();
    }

    bool WaitConnected(int count) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, kWait, [&] { return m_nConnected >= count; });
    }

    int Connected() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nConnected;
    }
    int Closed() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nClosed;
    }
    int Violations() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nViolations;
    }
    std::uint32_t LastConnected() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_nLastConnected;
    }

private:
    struct State {
        bool bConnected = false;
        bool bClosed = false;
    };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_map<std::uint32_t, State> m_states;
    int m_nConnected = 0;
    int m_nClosed = 0;
    int m_nViolations = 0;
    std::uint32_t m_nLastConnected = 0;
};

TEST(Churn, ThousandsOfCyclesLeaveNoDescriptorOrThreadBehind) {
    constexpr int kCycles = 2000;
    ASSERT_EQ(RCStartup(), RC_OK);
    Audit server;
    Audit client;
    CRCPort* port = nullptr;
    int number = 0;
    for (int attempt = 0; attempt < 50 && port == nullptr; ++attempt) {
        number = FreeLoopbackPort();
        RCOpenPort(&port, "127.0.0.1", number, nullptr, nullptr, &Audit::Callback, &server);
    }
    ASSERT_NE(port, nullptr);
    const std::size_t descriptors = CountOpenDescriptors();
    const std::size_t threads = CountThreads();

    static const Bytes message = Pattern(2000, 1);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        std::uint32_t id = 0;
        ASSERT_EQ(RCConnect(&id, "127.0.0.1", number, &Audit::Callback, &client, 2000), RC_OK)
            << "cycle " << cycle;
        ASSERT_EQ(RCSend(id, message.data(), static_cast<std::int32_t>(message.size())), RC_OK);
        // Accepted before the next cycle, so the listen backlog never overflows.
        ASSERT_TRUE(server.WaitConnected(cycle + 1)) << cycle;
        switch (cycle % 3) {
            case 0:  // the connecting side aborts, its send possibly in progress
                EXPECT_EQ(RCCloseConnection(id), RC_OK);
                break;
            case 1:  // the accepting side ends it; the connecting side notices
                EXPECT_EQ(RCCloseConnection(server.LastConnected()), RC_OK);
                break;
            default:  // both at once
                std::thread other([&] { RCCloseConnection(server.LastConnected()); });
                EXPECT_EQ(RCCloseConnection(id), RC_OK);
                other.join();
                break;
        }
    }
    ASSERT_TRUE(
        WaitUntil([&] { return server.Closed() == kCycles && client.Closed() == kCycles; }, 20s));
    EXPECT_EQ(server.Violations(), 0);
    EXPECT_EQ(client.Violations(), 0);

    // Service threads end right after their last act; give them a moment.
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() == threads; }, 5s))
        << CountThreads() << " threads, " << threads << " before";
    EXPECT_TRUE(WaitUntil([&] { return CountOpenDescriptors() == descriptors; }, 5s))
        << CountOpenDescriptors() << " descriptors, " << descriptors << " before";

    EXPECT_EQ(RCClosePort(port), RC_OK);
    CleanupWithin();
}

}  // namespace
}  // namespace transport_test
