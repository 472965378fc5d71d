/*
 * Runs one program with three pipes as its stdin, stdout and stderr and returns what it printed
 * and how it ended. A single poll loop feeds the input and drains both outputs together, so
 * neither side blocks for good on a full pipe. The loop ends when both outputs are closed, the
 * time is up, or a short grace period after the program's end has passed.
 */
#include "platform/remoteapi/ssh/CommandRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/ChildStart.h"
#include "core/PosixIo.h"
#include "core/UniqueFd.h"

namespace {

// Keeps the first kMaxCommandOutput bytes and drops the rest. The caller goes on reading past the
// limit, so a talkative program does not stall on a full pipe.
void Append(std::string* to, const char* data, std::size_t size) {
    if (to->size() < kMaxCommandOutput) {
        to->append(data, std::min(size, kMaxCommandOutput - to->size()));
    }
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::string_view input, int timeoutMs) {
    CommandResult result;
    UniqueFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (argv.empty() || !MakePipe(&inRead, &inWrite) || !MakePipe(&outRead, &outWrite) ||
        !MakePipe(&errRead, &errWrite)) {
        return result;
    }
    const CExecStrings args(argv);
    const CExecStrings envp(env);
    ChildPlan plan;
    plan.argv = args.Get();
    plan.envp = envp.Get();
    plan.fds[0] = inRead.Get();
    plan.fds[1] = outWrite.Get();
    plan.fds[2] = errWrite.Get();
    const pid_t pid = StartChildProcess(plan, nullptr);
    // The parent gives up the child's ends: while it held outWrite or errWrite itself, the reads
    // below would never see end of file.
    inRead.Reset();
    outWrite.Reset();
    errWrite.Reset();
    if (pid < 0) {
        return result;
    }
    result.started = true;
    ::fcntl(inWrite.Get(), F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    if (input.empty()) {
        // With nothing to send, closing at once gives a program that reads stdin its end of file.
        inWrite.Reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A program that leaves a process of its own behind (ssh -f) may leave
    // that one holding the pipes: once the program itself has ended, output is
    // collected for a short while more only.
    bool ended = false;
    int status = 0;
    auto endedAt = deadline;
    while (outRead.Valid() || errRead.Valid()) {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            endedAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
        if (ended && std::chrono::steady_clock::now() >= endedAt) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p[3] = {
            {outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}, {inWrite.Get(), POLLOUT, 0}};
        // Waits 50 ms at most, so that waitpid and the grace period are looked at again even when
        // no output comes.
        const int ready = ::poll(p, 3, static_cast<int>(std::min<long long>(left, 50)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[16384];
        UniqueFd* readers[2] = {&outRead, &errRead};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // POLLHUP leads to a read too: bytes may still be in the pipe after the writer has
            // gone, and only a read of 0 marks the end.
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t count = ::read(readers[i]->Get(), buffer, sizeof buffer);
                if (count > 0) {
                    Append(sinks[i], buffer, static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    readers[i]->Reset();
                }
            }
        }
        if ((p[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t count = ::write(inWrite.Get(), input.data() + sent, input.size() - sent);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
            }
            // EAGAIN means a full pipe, so the rest waits for the next round. Closing after the
            // last byte tells the program that its input is complete.
            if ((count < 0 && errno != EINTR && errno != EAGAIN) || sent == input.size()) {
                inWrite.Reset();
            }
        }
    }
    inWrite.Reset();
    if (result.timedOut) {
        ::kill(pid, SIGKILL);
    }
    // Skipped when the loop has already reaped the child, as a pid can be waited for only once.
    if (!ended) {
        WaitPidRetry(pid, &status, 0);
    }
    // A run that hit the time limit gives -1 even if status holds a normal exit.
    result.exitCode = WIFEXITED(status) && !result.timedOut ? WEXITSTATUS(status) : -1;
    return result;
}
