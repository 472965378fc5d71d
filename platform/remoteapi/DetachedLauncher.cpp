#include "platform/remoteapi/DetachedLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
constexpr std::int32_t kReportErrno = 2;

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

// Runs in the grandchild: async-signal-safe calls only.
[[noreturn]] void ExecProgram(const char* program, char* const* argv, char* const* envp,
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
        Report(reportFd, kReportErrno, errno);
        ::_exit(127);
    }
    // The report pipe moves to descriptor 3 and everything above it closes.
    if (reportFd != 3 && ::dup2(reportFd, 3) < 0) {
        ::_exit(127);
    }
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    CloseFrom(4);
    if (::chdir(workingDir) != 0) {
        Report(3, kReportErrno, errno);
        ::_exit(127);
    }
    ::execve(program, argv, envp);
    Report(3, kReportErrno, errno);
    ::_exit(127);
}

}  // namespace

std::uint32_t LaunchDetached(const std::string& program, const std::vector<std::string>& argv,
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
    UniqueFd writeEnd(pipeFds[1]);

    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return DeviceErrorFromErrno(errno);
    }
    if (intermediate == 0) {
        pid_t child = ::fork();
        if (child < 0) {
            Report(writeEnd.Get(), kReportErrno, errno);
            ::_exit(1);
        }
        if (child == 0) {
            ExecProgram(program.c_str(), argvPointers.data(), envPointers.data(),
                        workingDir.c_str(), nullFd.Get(), writeEnd.Get());
        }
        Report(writeEnd.Get(), kReportPid, child);
        ::_exit(0);
    }
    writeEnd.Reset();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches end-of-file when the intermediate has ended and the
    // program has exec'd (close-on-exec) or ended.
    pid_t started = 0;
    int execErrno = 0;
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
            }
            have = 0;
        }
    }
    if (execErrno != 0) {
        std::uint32_t error = DeviceErrorFromErrno(execErrno);
        return error == CE_ERROR_SUCCESS ? CE_ERROR_GEN_FAILURE : error;
    }
    if (started <= 0) {
        return CE_ERROR_GEN_FAILURE;
    }
    *pid = started;
    return CE_ERROR_SUCCESS;
}
