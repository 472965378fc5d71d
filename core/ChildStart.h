// The shared steps of starting a child process from a program that may run
// several threads: everything the child needs is built before fork(), and
// between fork() and exec the child makes only async-signal-safe calls.
//
// Every starter (the remote-API provider's detached launch and its helper
// commands, the handheld's supervisor, the tests' child processes) describes
// its child in a ChildPlan (process group or session, death signal, the
// descriptors it gets, where it runs, what runs) and starts it here, so the
// steps between fork() and exec are written once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A null-terminated array of pointers to copies of strings, as execve()
// takes for argv and envp. Built before fork(); Get() is safe in the child.
class CExecStrings {
public:
    explicit CExecStrings(const std::vector<std::string>& strings);
    CExecStrings(const CExecStrings&) = delete;
    CExecStrings& operator=(const CExecStrings&) = delete;

    char* const* Get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// In the child after fork(): every signal back to its default disposition
// (SIGKILL and SIGSTOP cannot change) and none blocked, so the program starts
// as from a fresh process whatever its starter had set. Async-signal-safe.
void ResetSignalsForExec();

// In the child after fork(): closes every descriptor from first upwards.
// Async-signal-safe.
void CloseDescriptorsFrom(int first);

// What a child is given between fork() and exec. Built before fork(); every
// pointer stays valid until the start has returned.
struct ChildPlan {
    char* const* argv = nullptr;  // CExecStrings; argv[0] is looked up on PATH (execvpe)
    char* const* envp = nullptr;
    // fds[n] becomes the child's descriptor n. -1: 0, 1 and 2 stay the
    // starter's, 3 and 4 are not given. 0, 1 and 2 stay open across the exec;
    // 3 and 4 as keepOnExec says. No other descriptor reaches the program.
    int fds[5] = {-1, -1, -1, -1, -1};
    bool keepOnExec[5] = {true, true, true, true, true};
    // When >= 0: the child's descriptor (one of fds) that is run, with
    // execveat(AT_EMPTY_PATH), instead of argv[0] by name.
    int execFd = -1;
    const char* workingDir = nullptr;  // null: the starter's
    enum class Group { kStarters, kOwnGroup, kNewSession };
    Group group = Group::kStarters;  // kOwnGroup: setpgid(0, 0); kNewSession: setsid()
    // When nonzero: the signal the child gets when its starter ends
    // (PR_SET_PDEATHSIG); a child whose starter (pid parent) ended before
    // that was armed ends at once.
    int deathSignal = 0;
    pid_t parent = 0;
    // When >= 0: the child drops its supplementary groups and runs as this
    // user and group; it ends with status 126 when it cannot.
    int runAsUid = -1;
    int runAsGid = -1;
};

// One report of a child's start on the report pipe: 8 bytes, written in one
// piece (atomic below PIPE_BUF), so reports of several processes on one pipe
// never interleave.
struct ChildReport {
    std::int32_t tag;    // kChildReport...
    std::int32_t value;  // the errno, or the pid
};
inline constexpr std::int32_t kChildReportPid = 1;         // a starter's own: the child's pid
inline constexpr std::int32_t kChildReportExecErrno = 2;   // the program could not be run
inline constexpr std::int32_t kChildReportSetupErrno = 3;  // the process could not be prepared

// Writes one report. Async-signal-safe.
void WriteChildReport(int fd, std::int32_t tag, std::int32_t value);

// In the child after fork(): sets up the process as plan says and execs the
// program; on a failure it writes kChildReportSetupErrno or
// kChildReportExecErrno to reportFd (a close-on-exec pipe's write end, which
// the exec closes) and ends with status 127. Async-signal-safe (but for
// plan.runAsUid, as safe as setuid after fork).
[[noreturn]] void RunPlannedChild(const ChildPlan& plan, int reportFd);

// Why a start failed.
struct ChildStartFailure {
    enum class Stage { kPrepare, kFork, kSetup, kExec };
    Stage stage = Stage::kPrepare;
    int error = 0;  // errno
};

// Forks and runs plan in the child; the child's pid once its exec succeeded.
// Otherwise -1 with *failure (when not null) set; a child that failed is
// reaped. Safe in a program with several threads.
pid_t StartChildProcess(const ChildPlan& plan, ChildStartFailure* failure);
