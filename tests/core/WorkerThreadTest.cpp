/*
 * Runs small jobs on CWorkerThread and follows them through atomics that the job's thread sets and
 * the test thread polls. A job counts as started until Stop has collected it, even when Run has
 * already returned, and after that it can be started again. The last test leaves the waiting to
 * the base destructor.
 */
#include "core/WorkerThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/WaitUntil.h"

namespace {

using test_support::WaitUntil;

using namespace std::chrono_literals;

int OwnNice() {
    // On Linux the nice value belongs to the thread, so this asks with the thread's id.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Counts its runs; runs until asked to stop, or returns at once.
class CountingJob : public CWorkerThread {
public:
    explicit CountingJob(bool untilStopped) : m_bUntilStopped(untilStopped) {}
    // Run uses members of this class, so the thread must end before they are destroyed; the base
    // destructor would come too late.
    ~CountingJob() override { Stop(); }

    std::atomic<int> m_nRuns{0};
    std::atomic<bool> m_bFinished{false};
    std::atomic<int> m_nNice{0};

protected:
    void Run() override {
        // Stored before the run count and the finished flag, so a test that has seen either reads
        // the real value.
        m_nNice = OwnNice();
        ++m_nRuns;
        while (m_bUntilStopped && !StopRequested()) {
            std::this_thread::sleep_for(1ms);
        }
        m_bFinished = true;
    }

private:
    const bool m_bUntilStopped;
};

TEST(WorkerThread, StartTwiceStartsOneThread) {
    CountingJob job(true);
    EXPECT_FALSE(job.IsStarted());
    EXPECT_EQ(job.Start(), 0);
    EXPECT_EQ(job.Start(), 0);
    EXPECT_TRUE(job.IsStarted());
    ASSERT_TRUE(WaitUntil([&] { return job.m_nRuns.load() == 1; }));
    // Gives a wrongly started second thread time to raise the count to 2.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(job.Stop(), 0);
    EXPECT_EQ(job.m_nRuns.load(), 1);
    EXPECT_TRUE(job.m_bFinished.load());
    EXPECT_FALSE(job.IsStarted());
}

TEST(WorkerThread, StopOnAFinishedJobReturnsAndAllowsANewStart) {
    CountingJob job(false);
    job.Start();
    ASSERT_TRUE(WaitUntil([&] { return job.m_bFinished.load(); }));
    EXPECT_TRUE(job.IsStarted()) << "finished but not yet collected";
    EXPECT_EQ(job.Stop(), 0);
    EXPECT_EQ(job.Stop(), 0) << "nothing held: does nothing";
    // Otherwise the wait below would pass at once on the first run's flag.
    job.m_bFinished = false;
    job.Start();
    ASSERT_TRUE(WaitUntil([&] { return job.m_bFinished.load(); }));
    EXPECT_EQ(job.m_nRuns.load(), 2);
}

TEST(WorkerThread, RunsTwoNiceStepsBelowItsCreator) {
    CountingJob job(false);
    job.Start();
    ASSERT_TRUE(WaitUntil([&] { return job.m_bFinished.load(); }));
    job.Stop();
    // 19 is the highest nice value: a creator at 18 gives 19, not 20.
    EXPECT_EQ(job.m_nNice.load(), std::min(OwnNice() + 2, 19));
}

// Uses nothing of its own, so the base destructor alone may wait for it.
std::atomic<bool> g_bSlowJobStarted{false};
std::atomic<bool> g_bSlowJobFinished{false};

class SlowJob : public CWorkerThread {
protected:
    void Run() override {
        g_bSlowJobStarted = true;
        std::this_thread::sleep_for(200ms);
        g_bSlowJobFinished = true;
    }
};

TEST(WorkerThread, DestructorWaitsForARunningJob) {
    {
        SlowJob job;
        job.Start();
        // Makes sure that the destructor meets a job inside Run, not one that has yet to begin.
        ASSERT_TRUE(WaitUntil([] { return g_bSlowJobStarted.load(); }));
    }
    EXPECT_TRUE(g_bSlowJobFinished.load());
}

}  // namespace
