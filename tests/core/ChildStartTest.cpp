/*
 * Starts real shells and reads through a pipe what they see of their signals, descriptors, process
 * group and working folder, then compares that with what the parent set up. ChildReport forks by
 * hand and calls the reset functions itself, while RunPlanned hands a plan to StartChildProcess.
 * Both give up the parent's write end before reading, since the read ends when the last write end
 * is closed, and both read to the end before they collect the child.
 */
#include "core/ChildStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    // An empty list still gives an array: its first entry is the ending null.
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
    // dup2 leaves close-on-exec off on the copy, so descriptor 50 stays open in the shell unless
    // the child closes it first.
    UniqueFd high(::dup2(spare.Get(), kSpareFd));
    if (!high.Valid()) {
        return "no spare descriptor";
    }
    // tr removes the tabs and newlines, so each mask follows its name directly, as in
    // "SigBlk:0000000000000800", and the tests can search for name and value in one piece.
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
        // Comes after the signal changes, so there is something to undo, and after the pipe was
        // put on descriptor 1, so closing from 3 up takes the pipe's first number and 50 away but
        // leaves the shell its output.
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
    // 1 << 14 is 0x4000, and 1 << 11 above is 0x800. All 16 digits are compared, so a further
    // signal ignored by the test process itself would show too: SIGPIPE (13) would make this 5000.
    EXPECT_NE(inherited.find("SigIgn:0000000000004000"), std::string::npos) << inherited;
    EXPECT_NE(inherited.find(" fd50"), std::string::npos) << inherited;

    const std::string reset = ChildReport(true);
    EXPECT_NE(reset.find("SigBlk:0000000000000000"), std::string::npos) << reset;
    EXPECT_NE(reset.find("SigIgn:0000000000000000"), std::string::npos) << reset;
    EXPECT_NE(reset.find(" none"), std::string::npos) << reset;
}

// What a planned child sees: its open descriptors (those that survive the
// exec, from /proc/self/fd), its process group and its working folder, one
// line each, read through a pipe given as its stdout.
struct PlannedChild {
    // Stays -1 when the pipe could not be made, so a test sees that as a failed start.
    pid_t pid = -1;
    std::string text;
    ChildStartFailure failure;
};

// Takes the plan by value because it fills in pointers and a descriptor that last no longer than
// this call.
PlannedChild RunPlanned(ChildPlan plan, const std::vector<std::string>& args) {
    PlannedChild result;
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (!MakePipe(&readEnd, &writeEnd)) {
        return result;
    }
    const CExecStrings argv(args);
    const CExecStrings envp({"PATH=/usr/bin:/bin"});
    plan.argv = argv.Get();
    plan.envp = envp.Get();
    plan.fds[1] = writeEnd.Get();
    result.pid = StartChildProcess(plan, &result.failure);
    // The parent's copy must go before the read, or ReadToEnd would wait for an end that cannot
    // come.
    writeEnd.Reset();
    // A failed start has no output to read and no pid to wait for; text stays empty and failure
    // tells the rest.
    if (result.pid > 0) {
        ReadToEnd(readEnd.Get(), &result.text);
        WaitPidRetry(result.pid, nullptr, 0);
    }
    return result;
}

// pwd runs before the cd. The cd resolves /proc/self to the shell, so ls, a process of its own,
// lists the shell's descriptors and not the one it opens to read the folder. The last line ends in
// a space, not a newline.
const std::vector<std::string> kShowSelf = {
    "/bin/sh", "-c",
    "pwd; ps -o pgid= -p $$ | tr -d ' '; cd /proc/self/fd && ls -1 | sort -n | tr '\\n' ' '"};

TEST(StartChildProcess, TheChildGetsOnlyThePlannedDescriptorsItsGroupAndFolder) {
    UniqueFd pass(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd unplanned(::open("/dev/null", O_RDONLY));  // not close-on-exec: still closed
    ChildPlan plan;
    // The index is the number in the child, the value the parent's descriptor. The parent's
    // close-on-exec flag must not keep it from arriving as 3.
    plan.fds[3] = pass.Get();
    plan.group = ChildPlan::Group::kOwnGroup;
    plan.workingDir = "/";
    const PlannedChild child = RunPlanned(plan, kShowSelf);
    ASSERT_GT(child.pid, 0);
    // The leader of a group gives it its pid, so the group line must equal the pid that was
    // returned.
    const std::string expected = "/\n" + std::to_string(child.pid) + "\n0 1 2 3 ";
    EXPECT_EQ(child.text, expected);
}

TEST(StartChildProcess, ADescriptorNotKeptOnExecReachesOnlyTheSetup) {
    UniqueFd program(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ChildPlan plan;
    plan.fds[4] = program.Get();
    plan.keepOnExec[4] = false;
    const PlannedChild child = RunPlanned(plan, kShowSelf);
    ASSERT_GT(child.pid, 0);
    // Just the last line is compared: this plan sets neither group nor folder, so the first two
    // lines depend on where the test runs.
    EXPECT_EQ(child.text.substr(child.text.rfind('\n') + 1), "0 1 2 ");
}

TEST(StartChildProcess, AFailedStartNamesItsStageAndErrno) {
    struct Case {
        const char* name;
        const char* program;
        const char* workingDir;
        ChildStartFailure::Stage stage;
    };
    const Case cases[] = {
        {"no such program", "/nonexistent/program", nullptr, ChildStartFailure::Stage::kExec},
        {"no such folder", "/bin/true", "/nonexistent/folder", ChildStartFailure::Stage::kSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildPlan plan;
        plan.workingDir = c.workingDir;
        const PlannedChild child = RunPlanned(plan, {c.program});
        EXPECT_EQ(child.pid, -1);
        // Both cases fail with ENOENT, so the stage alone tells a missing program from a missing
        // folder.
        EXPECT_EQ(child.failure.stage, c.stage);
        EXPECT_EQ(child.failure.error, ENOENT);
    }
}

}  // namespace
