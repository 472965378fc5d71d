#include "platform/handheld/supervisor/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ChildStart.h"
#include "core/PosixIo.h"
#include "core/UniqueFd.h"

namespace {

[[noreturn]] void RunChild(const ChildCommand& command, char* const* argv, char* const* envp,
                           pid_t parent, int nullFd, int reportFd) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(127);  // the supervisor died before the death signal was armed
    }
    ::setpgid(0, 0);
    ResetSignalsForExec();
    int err = 0;
    // Descriptors 3 and 4 are set up from copies above 9 so that none of the
    // originals can be overwritten on the way.
    int report = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 10);
    int pass = command.passFd >= 0 ? ::fcntl(command.passFd, F_DUPFD, 10) : -1;
    if (report < 0 || (command.passFd >= 0 && pass < 0) || ::dup2(nullFd, 0) < 0) {
        ::_exit(127);
    }
    if (pass >= 0) {
        if (::dup2(pass, 3) < 0) {
            ::_exit(127);
        }
        if (::dup2(report, 4) < 0) {
            ::_exit(127);
        }
        ::fcntl(4, F_SETFD, FD_CLOEXEC);
        CloseDescriptorsFrom(5);
        report = 4;
    } else {
        if (::dup2(report, 3) < 0) {
            ::_exit(127);
        }
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        CloseDescriptorsFrom(4);
        report = 3;
    }
    if (::chdir(command.workingDir.c_str()) == 0) {
        ::execvpe(argv[0], argv, envp);
    }
    err = errno;
    WriteRetry(report, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

pid_t StartChild(const ChildCommand& command, std::string* error) {
    if (command.argv.empty()) {
        *error = "no program";
        return -1;
    }
    const CExecStrings argv(command.argv);
    const CExecStrings envp(command.env);

    UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int fds[2];
    if (!nullFd.Valid() || ::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot prepare ") + command.argv[0] + ": " + std::strerror(errno);
        return -1;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::string("cannot start ") + command.argv[0] + ": " + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        RunChild(command, argv.Get(), envp.Get(), parent, nullFd.Get(), writeEnd.Get());
    }
    writeEnd.Reset();
    int childErrno = 0;
    const ssize_t count = ReadRetry(readEnd.Get(), &childErrno, sizeof childErrno);
    if (count == static_cast<ssize_t>(sizeof childErrno)) {
        WaitPidRetry(pid, nullptr, 0);
        *error = std::string("cannot run ") + command.argv[0] + ": " + std::strerror(childErrno);
        return -1;
    }
    return pid;
}
