// Programs a test starts and always ends, and programs it runs to their end
// (tools, commands) with their output collected.
//
// Every child reads /dev/null, starts with default signal dispositions and an
// empty signal mask (core/ChildStart.h) and inherits no descriptor but
// stdout, stderr and the one it is given. A program without a slash in its
// name is looked up on PATH.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Changes to the test's own environment: NAME -> value; an empty value
// removes NAME.
using EnvironmentChanges = std::map<std::string, std::string>;

// The test process's environment ("NAME=value" entries) with changes made.
std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes);
// The same with "NAME=value" overrides (each replaces its NAME).
std::vector<std::string> EnvironmentWithEntries(const std::vector<std::string>& overrides);

struct ChildOptions {
    // The child's whole environment ("NAME=value"); unset: the test's own.
    std::optional<std::vector<std::string>> environment;
    // Where stdout and stderr are appended (made 0600 when missing); empty:
    // the test's own stdout and stderr.
    std::string outputPath;
    // When >= 0: given to the child as descriptor 3.
    int passFd = -1;
    // Empty: the test's own working folder.
    std::string workingDir;
    // The child leads a process group of its own (so kill(-pid) reaches what
    // it starts).
    bool ownProcessGroup = false;
    // When >= 0 (the test runs as root): the child drops its supplementary
    // groups and runs as this user and group; it ends with 126 when it cannot.
    int runAsUid = -1;
    int runAsGid = -1;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // Stop
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args as argv[1..] in the test's environment with
    // changes, its stdout and stderr appended to outputPath (empty: the
    // test's own) and passFd (when >= 0) as its descriptor 3. False when it
    // could not be started, also when its exec failed (nothing runs then).
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const EnvironmentChanges& environment = {}, const std::string& outputPath = {},
               int passFd = -1);
    // The same with every option (ChildOptions).
    bool StartWith(const std::vector<std::string>& argv, const ChildOptions& options);

    // Waits up to timeout for the child to end and reaps it; true once it has
    // ended (or none runs).
    bool Wait(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL after grace; reaps. True when the child ended
    // within the grace time (or none ran).
    bool Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

    // True while the child runs (reaps it when it has ended).
    bool Alive();
    // True from Start until the child has been reaped.
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The exit code of the last child that ended normally; -1 otherwise.
    int ExitCode() const { return m_nExitCode; }

private:
    void Reaped(int status);

    pid_t m_pid = -1;
    int m_nExitCode = -1;
};

// Starts argv[0] with argv (as ChildProcess does) for a caller that keeps and
// reaps the process itself: its pid once its exec succeeded, else -1.
pid_t SpawnChild(const std::vector<std::string>& argv, const ChildOptions& options);

// "suppressions=<tests/support/lsan.supp>:print_suppressions=0": the value of
// LSAN_OPTIONS for the programs a test starts (sanitizer builds).
std::string LeakSuppressionOptions();

struct ProgramResult {
    bool finished = false;  // ended by itself within the time limit
    bool timedOut = false;  // still running at the limit, then killed
    int exitCode = -1;      // the exit status when it ended normally in time
    std::string output;     // what it wrote to stdout (and stderr, when merged)
    std::string errors;     // what it wrote to stderr (when not merged)
};

// Runs argv[0] with argv to its end, at most timeout; a program still running
// then is killed. mergeErrors: stderr goes into output too. A program the
// child left running may hold the pipes open; once the child has ended the
// reading stops when nothing more is ready. options.outputPath and passFd are
// not used here.
ProgramResult RunProgram(const std::vector<std::string>& argv, const ChildOptions& options,
                         std::chrono::milliseconds timeout, bool mergeErrors = false);

}  // namespace test_support
