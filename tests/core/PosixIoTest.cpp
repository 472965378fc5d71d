/*
 * Runs the retrying I/O helpers on real pipes and a forked child. The fixture's tests have a
 * second thread send SIGUSR1 into the blocked call before the awaited event comes, so a call that
 * did not retry would return early with EINTR. The other tests send no signals and look at byte
 * counts, the size limit and errno.
 */
#include "core/PosixIo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/UniqueFd.h"

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe() {
        int fds[2];
        // On failure both ends stay unset, which the tests notice through Valid().
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read.Reset(fds[0]);
            write.Reset(fds[1]);
        }
    }
};

// A handler without SA_RESTART, so blocking calls see EINTR.
void Ignore(int) {}

class PosixIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = Ignore;
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &m_previous), 0);
    }
    // Each test must have joined its signalling thread by now: the default action of SIGUSR1 ends
    // the process.
    void TearDown() override { ::sigaction(SIGUSR1, &m_previous, nullptr); }

    // Interrupts the calling thread with SIGUSR1 a few times, then runs late().
    template <typename Late>
    std::thread InterruptThenRun(Late late) {
        // Taken here, in the caller; inside the lambda it would name the new thread.
        const pthread_t target = ::pthread_self();
        return std::thread([target, late] {
            for (int i = 0; i < 5; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ::pthread_kill(target, SIGUSR1);
            }
            late();
        });
    }

private:
    struct sigaction m_previous {};
};

TEST_F(PosixIoTest, ReadRetryGoesOnAfterInterruptions) {
    Pipe pipe;
    ASSERT_TRUE(pipe.read.Valid());
    std::thread writer = InterruptThenRun([&] { WriteAll(pipe.write.Get(), "x"); });
    char c = 0;
    EXPECT_EQ(ReadRetry(pipe.read.Get(), &c, 1), 1);
    EXPECT_EQ(c, 'x');
    writer.join();
}

TEST_F(PosixIoTest, PollRetryGoesOnAfterInterruptionsAndKeepsItsTimeLimit) {
    Pipe pipe;
    ASSERT_TRUE(pipe.read.Valid());
    std::thread nothing = InterruptThenRun([] {});
    pollfd p{pipe.read.Get(), POLLIN, 0};
    const auto start = std::chrono::steady_clock::now();
    // The signals come in about the first 50 ms of the 200, so the wait has to go on after the
    // last of them.
    EXPECT_EQ(PollRetry(&p, 1, 200), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    nothing.join();
}

TEST_F(PosixIoTest, WaitPidRetryGoesOnAfterInterruptions) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child lives 100 ms, longer than the five signals at 10 ms steps normally take, so they
    // meet a parent that is still waiting.
    if (child == 0) {
        ::usleep(100000);
        ::_exit(7);
    }
    std::thread nothing = InterruptThenRun([] {});
    int status = 0;
    EXPECT_EQ(WaitPidRetry(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    nothing.join();
}

TEST(PosixIo, WriteAllAndReadToEndCarryEveryByte) {
    Pipe pipe;
    ASSERT_TRUE(pipe.read.Valid());
    std::string sent(300000, '\0');  // more than a pipe holds: many partial writes
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Goes through all 256 byte values, zero among them, before it repeats.
        sent[i] = static_cast<char>(i * 7);
    }
    // Needs its own thread: WriteAll blocks on the full pipe until this thread reads.
    std::thread writer([&] {
        std::size_t done = 0;
        EXPECT_TRUE(WriteAll(pipe.write.Get(), sent.data(), sent.size(), &done));
        EXPECT_EQ(done, sent.size());
        // Gives ReadToEnd its end of file; without it the read would not return and the join would
        // not be reached.
        pipe.write.Reset();
    });
    std::string received;
    EXPECT_TRUE(ReadToEnd(pipe.read.Get(), &received));
    writer.join();
    EXPECT_EQ(received, sent);
}

TEST(PosixIo, ReadToEndRefusesMoreThanItsLimit) {
    Pipe pipe;
    ASSERT_TRUE(WriteAll(pipe.write.Get(), "0123456789"));
    pipe.write.Reset();
    std::string text;
    // Ten bytes against a limit of 9: the call fails instead of returning a shortened text as a
    // success.
    EXPECT_FALSE(ReadToEnd(pipe.read.Get(), &text, 9));
    EXPECT_EQ(errno, EFBIG);
}

TEST(PosixIo, ReadFullStopsAtTheEndOfTheFile) {
    Pipe pipe;
    ASSERT_TRUE(WriteAll(pipe.write.Get(), "abc"));
    pipe.write.Reset();
    char buffer[8] = {};
    // A value the call cannot produce, so the 3 below must have been stored by it.
    std::size_t done = 99;
    // An early end counts as success, so a caller has to compare done with the size asked for:
    // here 3 of 8.
    EXPECT_TRUE(ReadFull(pipe.read.Get(), buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(PosixIo, FailuresKeepErrnoAndReportWhatWasDone) {
    std::size_t done = 99;
    EXPECT_FALSE(WriteAll(-1, "abc", 3, &done));
    EXPECT_EQ(errno, EBADF);
    // The count is set on failure too, replacing the 99.
    EXPECT_EQ(done, 0u);
    char c;
    done = 99;
    EXPECT_FALSE(ReadFull(-1, &c, 1, &done));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(done, 0u);
}

}  // namespace
