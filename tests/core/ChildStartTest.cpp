#include "core/ChildStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"

namespace {

TEST(ExecStrings, HoldsCopiesEndedByANullPointer) {
    std::vector<std::string> strings{"/bin/sh", "-c", "exit 3"};
    const CExecStrings exec(strings);
    strings.clear();  // the copies stay
    char* const* pointers = exec.Get();
    EXPECT_STREQ(pointers[0], "/bin/sh");
    EXPECT_STREQ(pointers[1], "-c");
    EXPECT_STREQ(pointers[2], "exit 3");
    EXPECT_EQ(pointers[3], nullptr);
    EXPECT_EQ(CExecStrings({}).Get()[0], nullptr);
}

// Forks a shell that prints its ignored and blocked signal masks (from
// /proc/self/status) and whether descriptor kSpareFd is open, after the
// parent set SIGTERM ignored, SIGUSR2 blocked and left kSpareFd open.
constexpr int kSpareFd = 50;

std::string ChildReport(bool reset) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "no pipe";
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd spare(::open("/dev/null", O_RDONLY));
    UniqueFd high(::dup2(spare.Get(), kSpareFd));
    if (!high.Valid()) {
        return "no spare descriptor";
    }
    const CExecStrings argv(
        {"/bin/sh", "-c",
         "grep -E '^Sig(Blk|Ign):' /proc/self/status | tr -d '\\t\\n';"
         " if [ -e /proc/self/fd/50 ]; then echo ' fd50'; else echo ' none'; fi"});
    const CExecStrings envp({"PATH=/usr/bin:/bin"});
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGTERM, SIG_IGN);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR2);
        ::sigprocmask(SIG_BLOCK, &block, nullptr);
        ::dup2(fds[1], 1);
        if (reset) {
            ResetSignalsForExec();
            CloseDescriptorsFrom(3);
        }
        ::execve("/bin/sh", argv.Get(), envp.Get());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    ReadToEnd(readEnd.Get(), &text);
    WaitPidRetry(child, nullptr, 0);
    return text;
}

TEST(ChildStart, TheChildStartsWithDefaultSignalsAndOnlyItsStandardDescriptors) {
    const std::string inherited = ChildReport(false);
    // SIGTERM (15) is bit 14 of SigIgn, SIGUSR2 (12) bit 11 of SigBlk.
    EXPECT_NE(inherited.find("SigBlk:0000000000000800"), std::string::npos) << inherited;
    EXPECT_NE(inherited.find("SigIgn:0000000000004000"), std::string::npos) << inherited;
    EXPECT_NE(inherited.find(" fd50"), std::string::npos) << inherited;

    const std::string reset = ChildReport(true);
    EXPECT_NE(reset.find("SigBlk:0000000000000000"), std::string::npos) << reset;
    EXPECT_NE(reset.find("SigIgn:0000000000000000"), std::string::npos) << reset;
    EXPECT_NE(reset.find(" none"), std::string::npos) << reset;
}

}  // namespace
