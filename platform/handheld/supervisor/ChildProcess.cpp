/*
 * Turns a ChildCommand into a ChildPlan for core's StartChildProcess and words its failure as a
 * message. The command is checked and /dev/null opened before the start, so either problem returns
 * -1 with no process made. The stage of a failed start picks the verb of the message.
 */
#include "platform/handheld/supervisor/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ChildStart.h"
#include "core/UniqueFd.h"

pid_t StartChild(const ChildCommand& command, std::string* error) {
    if (command.argv.empty()) {
        *error = "no program";
        return -1;
    }
    // The plan borrows pointers and descriptor numbers from these objects, from nullFd and from
    // command, so they must live until StartChildProcess returns.
    const CExecStrings argv(command.argv);
    const CExecStrings envp(command.env);

    UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nullFd.Valid()) {
        *error = std::string("cannot prepare ") + command.argv[0] + ": " + std::strerror(errno);
        return -1;
    }
    ChildPlan plan;
    plan.argv = argv.Get();
    plan.envp = envp.Get();
    plan.fds[0] = nullFd.Get();
    plan.fds[3] = command.passFd;
    plan.workingDir = command.workingDir.c_str();
    plan.group = ChildPlan::Group::kOwnGroup;
    plan.deathSignal = SIGTERM;
    plan.parent = ::getpid();
    ChildStartFailure failure;
    const pid_t pid = StartChildProcess(plan, &failure);
    if (pid < 0) {
        const char* what = failure.stage == ChildStartFailure::Stage::kPrepare ? "cannot prepare "
                           : failure.stage == ChildStartFailure::Stage::kFork  ? "cannot start "
                                                                               : "cannot run ";
        *error = what + command.argv[0] + ": " + std::strerror(failure.error);
    }
    return pid;
}
