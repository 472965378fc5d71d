// The agent without a window: its status lines and its end, against a port
// on 127.0.0.1 where nothing listens.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <future>
#include <thread>

#include "AgentTestSupport.h"
#include "agent/HeadlessRun.h"
#include "transport/Transport.h"

using namespace agent_test;
using namespace std::chrono_literals;

namespace {

struct HeadlessCase {
    const char* name;
    bool retry;
    int result;  // RunHeadless's, after SIGTERM when it keeps trying
    const char* output;
};

class HeadlessRunTest : public ::testing::TestWithParam<HeadlessCase> {
protected:
    void SetUp() override { ASSERT_EQ(RCStartup(), RC_OK); }
    void TearDown() override { RCCleanup(); }
};

// Kept trying, a run that keeps failing says each line once (not at every
// attempt) and ends with SIGTERM only; with --no-reconnect the first failure
// ends it with status 1, as ever.
TEST_P(HeadlessRunTest, SaysEachLineOnceAndEndsAsItShould) {
    const HeadlessCase& c = GetParam();
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    TempFolder folder;
    std::FILE* out = std::fopen(folder.File("out.txt").c_str(), "w+");
    ASSERT_NE(out, nullptr);
    SyntheticScreen screen(16, 16, SyntheticScreen::Content::kStatic);
    RecordingInput input;
    HeadlessOptions options;
    options.nViewerPort = port;
    options.retry = SessionRetry{c.retry, 20, 40};
    options.deviceLine = "Screen: test";

    std::promise<pthread_t> thread;
    std::future<pthread_t> threadKnown = thread.get_future();
    std::future<int> result = std::async(std::launch::async, [&] {
        thread.set_value(pthread_self());
        return RunHeadless(screen, input, options, out);
    });
    const pthread_t runner = threadKnown.get();
    if (c.retry) {
        // Several attempts: 20 ms, then 40 ms apart.
        std::this_thread::sleep_for(400ms);
        EXPECT_NE(result.wait_for(0ms), std::future_status::ready) << "it must go on trying";
        // Blocked in that thread, so the signal waits there for RunHeadless.
        pthread_kill(runner, SIGTERM);
    }
    ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(result.get(), c.result);
    std::fclose(out);
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")), c.output);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeadlessRunTest,
                         ::testing::Values(HeadlessCase{"reconnect", true, 0,
                                                        "Screen: test\nConnecting viewer...\n"
                                                        "Failed to connect to the viewer. (10111)\n"
                                                        "Waiting for the viewer...\n"},
                                           HeadlessCase{
                                               "once", false, 1,
                                               "Screen: test\nConnecting viewer...\n"
                                               "Failed to connect to the viewer. (10111)\n"}),
                         [](const ::testing::TestParamInfo<HeadlessCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
