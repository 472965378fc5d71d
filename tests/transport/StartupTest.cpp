// Starting and stopping the library, and what every operation says before.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TransportTestSupport.h"
#include "transport/Transport.h"

namespace transport_test {
namespace {

using namespace std::chrono_literals;

// Needs the library stopped when it begins. The other tests in this file end with a cleanup, so on
// their passing paths they leave it that way.
TEST(Startup, EveryOperationBeforeStartupReportsNotStarted) {
    const std::uint8_t byte = 1;
    CRCPort* port = nullptr;
    std::uint32_t id = 0;
    EXPECT_EQ(RCSend(1, &byte, 1), RC_ERR_NOT_STARTED);
    EXPECT_EQ(RCCloseConnection(1), RC_ERR_NOT_STARTED);
    EXPECT_EQ(RCOpenPort(&port, nullptr, 15532, nullptr, nullptr, nullptr, nullptr),
              RC_ERR_NOT_STARTED);
    EXPECT_EQ(RCClosePort(port), RC_ERR_NOT_STARTED);
    EXPECT_EQ(RCConnect(&id, "127.0.0.1", 15532, nullptr, nullptr, 2000), RC_ERR_NOT_STARTED);
    // Cleaning up a library that was never started counts as success, unlike the other calls
    // above.
    EXPECT_EQ(RCCleanup(), RC_OK);
}

TEST(Startup, StartTwiceAndStopAgain) {
    EXPECT_EQ(RCStartup(), RC_OK);
    EXPECT_EQ(RCStartup(), RC_OK);
    EXPECT_EQ(RCCloseConnection(12345), RC_OK) << "an unknown id is no error";
    // Starts are not counted: this single cleanup undoes both of them, as the refused send below
    // shows.
    EXPECT_EQ(RCCleanup(), RC_OK);
    const std::uint8_t byte = 1;
    EXPECT_EQ(RCSend(1, &byte, 1), RC_ERR_NOT_STARTED);
    EXPECT_EQ(RCStartup(), RC_OK) << "a stopped library starts again";
    EXPECT_EQ(RCCleanup(), RC_OK);
}

// Leaves the process no descriptor to open while it lives.
class DescriptorExhaustion {
public:
    DescriptorExhaustion() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        // Lowers only the soft limit, so the destructor can raise it again without privileges. The
        // limit bounds descriptor numbers, and keeping it close to the present count keeps the
        // filling loop short: with 5 entries counted it becomes 13.
        low.rlim_cur = CountOpenDescriptors() + 8;
        setrlimit(RLIMIT_NOFILE, &low);
        // Runs until open fails, which is the state the test wants; the descriptors collected here
        // keep the numbers below the limit taken.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            m_fds.push_back(fd);
        }
    }
    ~DescriptorExhaustion() {
        for (int fd : m_fds) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    // A copy would close the same descriptor numbers a second time, perhaps after they had been
    // reused.
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
};

TEST(Startup, NoDescriptorLeftGivesTheResourceCodes) {
    {
        DescriptorExhaustion none;
        EXPECT_EQ(RCStartup(), RC_ERR_NO_SOCKET);
    }
    const std::uint8_t byte = 1;
    EXPECT_EQ(RCSend(1, &byte, 1), RC_ERR_NOT_STARTED) << "nothing is left started";

    ASSERT_EQ(RCStartup(), RC_OK);
    EventLog log;
    // A nonzero start value lets the check below prove that a failed RCConnect sets the id to 0.
    std::uint32_t id = 77;
    {
        DescriptorExhaustion none;
        // The connection's send-pending event is the first thing that fails.
        EXPECT_EQ(RCConnect(&id, "127.0.0.1", 15532, &EventLog::Callback, &log, 2000),
                  RC_ERR_NO_EVENT);
    }
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(log.Events().empty());
    CleanupWithin();  // returns: the failed connection left the registry
}

TEST(Startup, CleanupWaitsForALiveConnection) {
    ASSERT_EQ(RCStartup(), RC_OK);
    EventLog log;
    CRCPort* port = nullptr;
    const int number = OpenPortOnFreePort(&port, &log);
    ASSERT_NE(number, 0);
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(number));
    const std::uint32_t id = log.WaitForConnected();
    ASSERT_NE(id, 0u);
    // Closing the port leaves the accepted connection alive, so that connection alone is what the
    // cleanup has to wait for.
    ASSERT_EQ(RCClosePort(port), RC_OK);

    // Runs on its own thread because this one must stay free to close the peer, which is what lets
    // the cleanup return.
    auto cleanup = std::async(std::launch::async, [] { return RCCleanup(); });
    // A timeout is the expected result here: the cleanup must still be blocked while the peer is
    // open.
    EXPECT_EQ(cleanup.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(log.Count(id, RCE_CLOSED), 0u);

    peer.Close();
    ASSERT_EQ(cleanup.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(cleanup.get(), RC_OK);
    EXPECT_EQ(log.Count(id, RCE_CLOSED), 1u);
}

}  // namespace
}  // namespace transport_test
