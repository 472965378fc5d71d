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

// How long the starter waits for the exec's outcome; the exec itself takes
// milliseconds, the bound only guards against a program that never gets there.
constexpr int kReportTimeoutMs = 10000;

// True when the open file starts with "#!": the kernel hands such a file to
// its interpreter by the name /dev/fd/<n>, which must then stay open.
bool IsInterpreterScript(int programFd) {
    const std::string self = "/proc/self/fd/" + std::to_string(programFd);
    UniqueFd readable(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char head[2] = {};
    return readable.Valid() && ::pread(readable.Get(), head, sizeof head, 0) == 2 &&
           head[0] == '#' && head[1] == '!';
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
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (!MakePipe(&readEnd, &writeEnd)) {
        return DeviceErrorFromErrno(errno);
    }
    // The report pipe is the program's descriptor 3 until the exec, the
    // program itself its 4, which an interpreter script keeps open.
    ChildPlan plan;
    plan.argv = argvPointers.Get();
    plan.envp = envPointers.Get();
    plan.fds[0] = nullFd.Get();
    plan.fds[4] = programFd;
    plan.keepOnExec[4] = IsInterpreterScript(programFd);
    plan.execFd = 4;
    plan.workingDir = workingDir.c_str();
    plan.group = ChildPlan::Group::kNewSession;

    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        return DeviceErrorFromErrno(errno);
    }
    if (intermediate == 0) {
        pid_t child = ::fork();
        if (child < 0) {
            WriteChildReport(writeEnd.Get(), kChildReportSetupErrno, errno);
            ::_exit(1);
        }
        if (child == 0) {
            RunPlannedChild(plan, writeEnd.Get());
        }
        WriteChildReport(writeEnd.Get(), kChildReportPid, child);
        ::_exit(0);
    }
    writeEnd.Reset();
    int status = 0;
    WaitPidRetry(intermediate, &status, 0);

    // The pipe reaches end-of-file when the intermediate has ended and the
    // program has exec'd (close-on-exec) or ended.
    pid_t started = 0;
    int execErrno = 0;
    int setupErrno = 0;
    ChildReport report{};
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
            if (report.tag == kChildReportPid) {
                started = report.value;
            } else if (report.tag == kChildReportExecErrno) {
                execErrno = report.value;
            } else if (report.tag == kChildReportSetupErrno) {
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
