#include "platform/remoteapi/DetachedLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/ChildStart.h"
#include "core/PosixIo.h"
#include "core/UniqueFd.h"
#include "platform/devicelink/DeviceError.h"
#include "platform/remoteapi/RemoteApi.h"

namespace {

// One report on the pipe: 8 bytes, written in one piece (atomic below
// PIPE_BUF), so reports of the two processes never interleave.
struct LaunchReport {
    std::int32_t tag;  // kReportPid or kReportErrno
    std::int32_t value;
};
constexpr std::int32_t kReportPid = 1;
constexpr std::int32_t kReportErrno = 2;       // the program could not be run
constexpr std::int32_t kReportSetupErrno = 3;  // the process could not be prepared

// How long the starter waits for the exec's outcome; the exec itself takes
// milliseconds, the bound only guards against a program that never gets there.
constexpr int kReportTimeoutMs = 10000;

void Report(int fd, std::int32_t tag, std::int32_t value) {
    LaunchReport report{tag, value};
    ssize_t ignored = ::write(fd, &report, sizeof report);
    (void)ignored;
}

// True when the open file starts with "#!": the kernel hands such a file to
// its interpreter by the name /dev/fd/<n>, which must then stay open.
bool IsInterpreterScript(int programFd) {
    const std::string self = "/proc/self/fd/" + std::to_string(programFd);
    UniqueFd readable(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char head[2] = {};
    return readable.Valid() && ::pread(readable.Get(), head, sizeof head, 0) == 2 &&
           head[0] == '#' && head[1] == '!';
}

// Runs in the grandchild: async-signal-safe calls only. programFd and reportFd
// are above 4, so moving them to 3 and 4 overwrites neither.
[[noreturn]] void ExecProgram(int programFd, bool script, char* const* argv, char* const* envp,
                              const char* workingDir, int nullFd, int reportFd) {
    ::setsid();
    ResetSignalsForExec();
    if (nullFd != 0 && ::dup2(nullFd, 0) < 0) {
        Report(reportFd, kReportSetupErrno, errno);
        ::_exit(127);
    }
    // The report pipe moves to descriptor 3, the program to 4, and everything
    // above them closes; both close on exec, except the program when the
    // interpreter of a script must read it.
    if (::dup2(reportFd, 3) < 0) {
        ::_exit(127);
    }
    if (::dup2(programFd, 4) < 0) {
        Report(3, kReportSetupErrno, errno);
        ::_exit(127);
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::fcntl(4, F_SETFD, script ? 0 : FD_CLOEXEC);
    CloseDescriptorsFrom(5);
    if (::chdir(workingDir) != 0) {
        Report(3, kReportSetupErrno, errno);
        ::_exit(127);
    }
    ::execveat(4, "", argv, envp, AT_EMPTY_PATH);
    Report(3, kReportErrno, errno);
    ::_exit(127);
}

}  // namespace

std::uint32_t LaunchDetached(int programFd, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& workingDir,
                             pid_t* pid) {
    // Everything the children need is built before the fork.
    const CExecStrings argvPointers(argv);
    const CExecStrings envPointers(env);

    UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullFd.Valid()) {
        return DeviceErrorFromErrno(errno);
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return DeviceErrorFromErrno(errno);
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 5));
    ::close(pipeFds[1]);
    UniqueFd program(::fcntl(programFd, F_DUPFD_CLOEXEC, 5));
    if (!writeEnd.Valid() || !program.Valid()) {
        return DeviceErrorFromErrno(errno);
    }
    const bool script = IsInterpreterScript(program.Get());

    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return DeviceErrorFromErrno(errno);
    }
    if (intermediate == 0) {
        pid_t child = ::fork();
        if (child < 0) {
            Report(writeEnd.Get(), kReportSetupErrno, errno);
            ::_exit(1);
        }
        if (child == 0) {
            ExecProgram(program.Get(), script, argvPointers.Get(), envPointers.Get(),
                        workingDir.c_str(), nullFd.Get(), writeEnd.Get());
        }
        Report(writeEnd.Get(), kReportPid, child);
        ::_exit(0);
    }
    writeEnd.Reset();
    program.Reset();
    int status = 0;
    WaitPidRetry(intermediate, &status, 0);

    // The pipe reaches end-of-file when the intermediate has ended and the
    // program has exec'd (close-on-exec) or ended.
    pid_t started = 0;
    int execErrno = 0;
    int setupErrno = 0;
    LaunchReport report{};
    std::size_t have = 0;
    for (;;) {
        pollfd p{readEnd.Get(), POLLIN, 0};
        if (PollRetry(&p, 1, kReportTimeoutMs) <= 0) {
            break;
        }
        const ssize_t count =
            ReadRetry(readEnd.Get(), reinterpret_cast<char*>(&report) + have, sizeof report - have);
        if (count <= 0) {
            break;
        }
        have += static_cast<std::size_t>(count);
        if (have == sizeof report) {
            if (report.tag == kReportPid) {
                started = report.value;
            } else if (report.tag == kReportErrno) {
                execErrno = report.value;
            } else if (report.tag == kReportSetupErrno) {
                setupErrno = report.value;
            }
            have = 0;
        }
    }
    if (execErrno == ENOENT) {
        // The program is open, so it exists: what is missing is a script's
        // interpreter (or its way to the script).
        return CE_ERROR_BAD_EXE_FORMAT;
    }
    if (execErrno != 0 || setupErrno != 0) {
        std::uint32_t error = DeviceErrorFromErrno(execErrno != 0 ? execErrno : setupErrno);
        return error == CE_ERROR_SUCCESS ? CE_ERROR_GEN_FAILURE : error;
    }
    if (started <= 0) {
        return CE_ERROR_GEN_FAILURE;
    }
    *pid = started;
    return CE_ERROR_SUCCESS;
}
