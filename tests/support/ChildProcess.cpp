/*
 * Starts programs for tests, either as a ChildProcess that is stopped and reaped later or through
 * RunProgram, which collects the output until the program ends. Both ways pass through Spawn,
 * which turns argv, options and descriptors into one ChildPlan. ChildProcess treats a positive
 * m_pid as a child not yet reaped, and Wait, Alive and Stop all depend on that. RunProgram keeps
 * its pid to itself and reaps it before returning.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/ChildStart.h"
#include "core/PosixIo.h"
#include "core/UniqueFd.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace test_support {
namespace {

// An entry without '=' is its own name, since find then gives npos and substr takes the whole
// text.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Where the child's descriptors 1 and 2 come from (-1: keep the test's) and
// the one it gets as 3.
struct ChildDescriptors {
    int in = -1;
    int out = -1;
    int err = -1;
    int pass = -1;
};

// Forks and execs; the child's pid once its exec succeeded, else -1.
pid_t Spawn(const std::vector<std::string>& argv, const ChildOptions& options,
            ChildDescriptors fds) {
    if (argv.empty()) {
        return -1;
    }
    // The plan only takes pointers, so args and envp are named locals that last until
    // StartChildProcess has returned.
    const CExecStrings args(argv);
    const CExecStrings envp(options.environment ? *options.environment
                                                : EnvironmentWith(EnvironmentChanges{}));
    ChildPlan plan;
    plan.argv = args.Get();
    plan.envp = envp.Get();
    plan.fds[0] = fds.in;
    plan.fds[1] = fds.out;
    plan.fds[2] = fds.err;
    plan.fds[3] = fds.pass;
    plan.workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
    plan.group =
        options.ownProcessGroup ? ChildPlan::Group::kOwnGroup : ChildPlan::Group::kStarters;
    plan.runAsUid = options.runAsUid;
    plan.runAsGid = options.runAsGid;
    return StartChildProcess(plan, nullptr);
}

}  // namespace

std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Leaves out every name in changes, also those to be removed; the second loop adds back
        // the ones with a value. With A=0, B=2, C=3 in the environment, the changes A -> 1 and B
        // -> empty give C=3, A=1.
        if (changes.count(NameOf(text)) == 0) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

std::vector<std::string> EnvironmentWithEntries(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& override : overrides) {
            replaced = replaced || NameOf(override) == NameOf(text);
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    // Overrides go in unchanged, so "A=" leaves A set to an empty value here, whereas
    // EnvironmentWith takes an empty value as removal.
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

std::string LeakSuppressionOptions() {
    // The pieces join at compile time, so VISTREL_SOURCE_DIR has to be a string literal.
    return "suppressions=" VISTREL_SOURCE_DIR "/tests/support/lsan.supp:print_suppressions=0";
}

ChildProcess::~ChildProcess() {
    Stop();
}

pid_t SpawnChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd out;
    if (!options.outputPath.empty()) {
        // O_APPEND puts each write at the current end of the file, so a restarted child adds to
        // the earlier output instead of overwriting it.
        out.Reset(
            ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (!out.Valid()) {
            return -1;
        }
    }
    return Spawn(argv, options, ChildDescriptors{in.Get(), out.Get(), out.Get(), options.passFd});
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const EnvironmentChanges& environment, const std::string& outputPath,
                         int passFd) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.environment = EnvironmentWith(environment);
    options.outputPath = outputPath;
    options.passFd = passFd;
    return StartWith(argv, options);
}

bool ChildProcess::StartWith(const std::vector<std::string>& argv, const ChildOptions& options) {
    // A child from an earlier start is ended and reaped before m_pid is overwritten. This has to
    // come before the exit code is reset, because Stop may store the old child's code.
    Stop();
    m_pid = SpawnChild(argv, options);
    m_nExitCode = -1;
    return m_pid > 0;
}

// Takes a status from waitpid: exit(3) gives 3, death by a signal gives -1. The pid is dropped
// because the system may reuse it once the child is reaped, and a later kill could then hit
// another process.
void ChildProcess::Reaped(int status) {
    m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return true;
    }
    return WaitUntil(
        [this] {
            int status = 0;
            const pid_t done = WaitPidRetry(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                Reaped(status);
                return true;
            }
            // ECHILD means there is no such child left to wait for, for instance because it was
            // reaped elsewhere. Its status is lost, so the exit code stays at the -1 set by
            // StartWith.
            if (done < 0 && errno == ECHILD) {
                m_pid = -1;
                return true;
            }
            return false;
        },
        timeout, std::chrono::milliseconds(5));
}

bool ChildProcess::Alive() {
    int status = 0;
    if (m_pid > 0 && WaitPidRetry(m_pid, &status, WNOHANG) == m_pid) {
        Reaped(status);
    }
    return m_pid > 0;
}

bool ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) {
        return true;
    }
    ::kill(m_pid, SIGTERM);
    if (Wait(grace)) {
        return true;
    }
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait is there to reap the child. The result is false even
    // so, which tells the caller that SIGTERM was not enough.
    Wait(std::chrono::milliseconds(5000));
    return false;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options,
                         std::chrono::milliseconds timeout, bool mergeErrors) {
    ProgramResult result;
    UniqueFd outRead, outWrite, errRead, errWrite;
    // When a pipe cannot be made, finished and timedOut both stay false, as they do when the
    // program cannot be started.
    if (!MakePipe(&outRead, &outWrite) || (!mergeErrors && !MakePipe(&errRead, &errWrite))) {
        return result;
    }
    UniqueFd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // When merging, stdout and stderr share one pipe, so output keeps the order in which the child
    // wrote to them.
    ChildDescriptors fds{in.Get(), outWrite.Get(), mergeErrors ? outWrite.Get() : errWrite.Get(),
                         -1};
    const pid_t pid = Spawn(argv, options, fds);
    // The test's own write ends must be closed, or the pipes would never report end of file after
    // the child has closed its copies.
    outWrite.Reset();
    errWrite.Reset();
    if (pid < 0) {
        result.output = "cannot start " + (argv.empty() ? std::string() : argv[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline && (outRead.Valid() || errRead.Valid())) {
        // The child's end is checked before poll: whatever it wrote is in the pipes by then, so
        // once ended is set, a poll that finds nothing ready means the output is complete.
        if (!ended && WaitPidRetry(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
        pollfd p[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
        // The 20 ms limit brings the loop back to waitpid even when nothing is written, for
        // example while another process holds the pipes open. After the child's end poll does not
        // wait at all and only drains what is left.
        const int ready = PollRetry(p, 2, ended ? 0 : 20);
        if (ready <= 0) {
            if (ended) {
                break;
            }
            continue;
        }
        char buffer[65536];
        UniqueFd* readers[2] = {&outRead, &errRead};
        std::string* sinks[2] = {&result.output, &result.errors};
        for (int i = 0; i < 2; ++i) {
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            // POLLHUP can be set while data is still buffered, so the reader is closed only when a
            // read gives 0 or fails, not on the event itself.
            const ssize_t count = ReadRetry(readers[i]->Get(), buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                readers[i]->Reset();
            }
        }
    }
    // Reached at the deadline, or earlier when the child has closed its output but still runs. In
    // the second case it gets the rest of the time to end.
    if (!ended) {
        const auto left = deadline - std::chrono::steady_clock::now();
        ended = WaitUntil([&] { return WaitPidRetry(pid, &status, WNOHANG) == pid; },
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              left > left.zero() ? left : left.zero()),
                          std::chrono::milliseconds(5));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        // Blocks until the killed child is reaped, so no zombie stays behind. Output read up to
        // now remains in the result, and exitCode stays -1.
        WaitPidRetry(pid, &status, 0);
        result.timedOut = true;
        return result;
    }
    result.finished = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
