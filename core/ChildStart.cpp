/*
 * Starts a program in a forked child and tells the starter whether the exec worked.
 * StartChildProcess makes a pipe, forks and blocks on a read, while the child applies its
 * ChildPlan in RunPlannedChild and then execs. A successful exec closes the write end, so the
 * starter reads end of file; a step that fails with a report sends one ChildReport first.
 * Descriptors are copied out of the way, put in place and only then closed in bulk, an order that
 * must be kept.
 */
#include "core/ChildStart.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"

CExecStrings::CExecStrings(const std::vector<std::string>& strings) : m_strings(strings) {
    m_pointers.reserve(m_strings.size() + 1);
    // The pointers lead into m_strings, this object's own copies, so they hold only while the
    // object lives.
    for (std::string& text : m_strings) {
        m_pointers.push_back(text.data());
    }
    m_pointers.push_back(nullptr);
}

void ResetSignalsForExec() {
    // An exec keeps ignored signals and the blocked mask, so without this the program would
    // inherit both from its starter.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &dfl, nullptr);
        }
    }
}

void CloseDescriptorsFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0u, 0) == 0) {
        return;
    }
    // Reached when close_range fails, as on a kernel without it. A limit of 1024 ends the loop at
    // 1023; an unknown or huge limit ends it at 65535.
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
        ::close(static_cast<int>(fd));
    }
}

void WriteChildReport(int fd, std::int32_t tag, std::int32_t value) {
    const ChildReport report{tag, value};
    const ssize_t ignored = ::write(fd, &report, sizeof report);
    (void)ignored;
}

void RunPlannedChild(const ChildPlan& plan, int reportFd) {
    if (plan.deathSignal != 0) {
        ::prctl(PR_SET_PDEATHSIG, plan.deathSignal);
        if (::getppid() != plan.parent) {
            ::_exit(127);  // the starter ended before the death signal was armed
        }
    }
    if (plan.group == ChildPlan::Group::kOwnGroup) {
        ::setpgid(0, 0);
    } else if (plan.group == ChildPlan::Group::kNewSession) {
        ::setsid();
    }
    ResetSignalsForExec();
    // Groups and gid change before the uid, because an ordinary user may no longer change them.
    if (plan.runAsUid >= 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(plan.runAsGid)) != 0 ||
         ::setuid(static_cast<uid_t>(plan.runAsUid)) != 0)) {
        ::_exit(126);
    }
    // Every source is first copied above 9, so no dup2 below overwrites one
    // still needed. The report goes to the lowest descriptor from 3 that the
    // child is not given, and everything above the highest one closes.
    const int report = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 10);
    if (report < 0) {
        ::_exit(127);
    }
    int copies[5];
    // Starts at 2 because descriptors 0 to 2 stay open even when the plan does not set them.
    int last = 2;
    for (int n = 0; n < 5; ++n) {
        copies[n] = plan.fds[n] >= 0 ? ::fcntl(plan.fds[n], F_DUPFD, 10) : -1;
        if (plan.fds[n] >= 0 && copies[n] < 0) {
            WriteChildReport(report, kChildReportSetupErrno, errno);
            ::_exit(127);
        }
        if (copies[n] >= 0) {
            last = n;
        }
    }
    int reportSlot = 3;
    while (reportSlot < 5 && copies[reportSlot] >= 0) {
        ++reportSlot;
    }
    for (int n = 0; n < 5; ++n) {
        // dup2 leaves the new descriptor open across an exec, so only 3 and 4 may need the flag
        // set again.
        if (copies[n] >= 0 &&
            (::dup2(copies[n], n) < 0 ||
             (!plan.keepOnExec[n] && n > 2 && ::fcntl(n, F_SETFD, FD_CLOEXEC) != 0))) {
            WriteChildReport(report, kChildReportSetupErrno, errno);
            ::_exit(127);
        }
    }
    if (::dup2(report, reportSlot) < 0) {
        ::_exit(127);
    }
    ::fcntl(reportSlot, F_SETFD, FD_CLOEXEC);
    // This also closes the copies from 10 upwards. With fds[3] alone given, the report sits at 4
    // and closing starts at 5; with both 3 and 4 given, it sits at 5 and closing starts at 6.
    CloseDescriptorsFrom((reportSlot > last ? reportSlot : last) + 1);
    if (plan.workingDir != nullptr && ::chdir(plan.workingDir) != 0) {
        WriteChildReport(reportSlot, kChildReportSetupErrno, errno);
        ::_exit(127);
    }
    // execvpe searches the PATH of the process's current environment, not one set in plan.envp.
    if (plan.execFd >= 0) {
        ::execveat(plan.execFd, "", plan.argv, plan.envp, AT_EMPTY_PATH);
    } else {
        ::execvpe(plan.argv[0], plan.argv, plan.envp);
    }
    WriteChildReport(reportSlot, kChildReportExecErrno, errno);
    ::_exit(127);
}

pid_t StartChildProcess(const ChildPlan& plan, ChildStartFailure* failure) {
    ChildStartFailure ignored;
    ChildStartFailure& failed = failure != nullptr ? *failure : ignored;
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (plan.argv == nullptr || plan.argv[0] == nullptr) {
        failed = {ChildStartFailure::Stage::kPrepare, EINVAL};
        return -1;
    }
    if (!MakePipe(&readEnd, &writeEnd)) {
        failed = {ChildStartFailure::Stage::kPrepare, errno};
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        failed = {ChildStartFailure::Stage::kFork, errno};
        return -1;
    }
    if (pid == 0) {
        RunPlannedChild(plan, writeEnd.Get());
    }
    // While the starter holds its own write end, the read below could never see end of file.
    writeEnd.Reset();
    // End of file: the exec closed the pipe (or the child ended without a
    // report, as a runAsUid failure does).
    ChildReport report{};
    // Only a complete report counts as a failed start, and that child is reaped here. Otherwise
    // the pid is returned unreaped, and waiting for it falls to the caller.
    if (ReadRetry(readEnd.Get(), &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
        WaitPidRetry(pid, nullptr, 0);
        failed = {report.tag == kChildReportExecErrno ? ChildStartFailure::Stage::kExec
                                                      : ChildStartFailure::Stage::kSetup,
                  report.value};
        return -1;
    }
    return pid;
}
