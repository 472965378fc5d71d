#include "platform/remoteapi/DetachedLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/remoteapi/DeviceError.h"
#include "platform/remoteapi/RemoteApi.h"
#include "platform/remoteapi/UniqueFd.h"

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

void CloseFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0u, 0) == 0) {
        return;
    }
    long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
        ::close(static_cast<int>(fd));
    }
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
    CloseFrom(5);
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
    std::vector<char*> argvPointers;
    for (const std::string& arg : argv) {
        argvPointers.push_back(const_cast<char*>(arg.c_str()));
    }
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (const std::string& entry : env) {
        envPointers.push_back(const_cast<char*>(entry.c_str()));
    }
    envPointers.push_back(nullptr);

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
            ExecProgram(program.Get(), script, argvPointers.data(), envPointers.data(),
                        workingDir.c_str(), nullFd.Get(), writeEnd.Get());
        }
        Report(writeEnd.Get(), kReportPid, child);
        ::_exit(0);
    }
    writeEnd.Reset();
    program.Reset();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches end-of-file when the intermediate has ended and the
    // program has exec'd (close-on-exec) or ended.
    pid_t started = 0;
    int execErrno = 0;
    int setupErrno = 0;
    LaunchReport report{};
    std::size_t have = 0;
    for (;;) {
        pollfd p{readEnd.Get(), POLLIN, 0};
        int ready = ::poll(&p, 1, kReportTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        ssize_t count =
            ::read(readEnd.Get(), reinterpret_cast<char*>(&report) + have, sizeof report - have);
        if (count < 0 && errno == EINTR) {
            continue;
        }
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
