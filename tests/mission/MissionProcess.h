// Processes of the mission test: the programs it starts and ends by process
// id, the tools it runs to completion under a time limit, and what it reads
// about processes and sockets from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace mission {

// Changes to the test's own environment: NAME -> value; an empty value
// removes NAME.
using Environment = std::map<std::string, std::string>;

// Polls condition every stepMs until it holds or timeoutMs have passed.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs, int stepMs = 50) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

// A program the test starts and always ends. Its stdin is /dev/null, its
// stdout and stderr are appended to a log file.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // Stop
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args as argv[1..]. passFd: a descriptor the child
    // receives as descriptor 3 (-1: none). False when it could not start.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const Environment& environment, const std::string& logPath, int passFd = -1);

    // Waits up to timeoutMs for the child to end and reaps it.
    bool Wait(int timeoutMs);

    // SIGTERM, then SIGKILL after graceMs; reaps. True when the child ended
    // within the grace time (or had already ended).
    bool Stop(int graceMs = 3000);

    pid_t Pid() const { return m_pid; }
    // True while the child runs (it has not ended, or has not been reaped).
    bool Alive();

private:
    pid_t m_pid = -1;
};

struct ToolResult {
    bool finished = false;  // ended by itself within the time limit
    int exitCode = -1;      // its exit status when it ended normally
    std::string output;     // everything it wrote to stdout
    std::string errors;     // and to stderr
};

// Runs argv[0] (looked up on PATH) to its end, at most timeoutMs; a tool
// still running then is killed (finished false).
ToolResult RunTool(const std::vector<std::string>& argv, const Environment& environment,
                   int timeoutMs);

// Running processes (zombies excluded, the test itself excluded) whose
// initial environment holds entry ("NAME=value").
std::vector<pid_t> ProcessesWithEnvironmentEntry(const std::string& entry);

// Running processes whose program file is programPath.
std::vector<pid_t> ProcessesRunningProgram(const std::string& programPath);

// The files pid runs and maps (its program, /proc/PID/exe, and every file
// of /proc/PID/maps), each once; empty once it has ended.
std::vector<std::string> FilesMappedBy(pid_t pid);

// The command line of pid, one string per argument; empty once it has ended.
std::vector<std::string> CommandLineOf(pid_t pid);

// True when pid holds a listening TCP socket on port.
bool ListensOnPort(pid_t pid, int port);

// True when nothing on this machine listens on the TCP port.
bool PortIsFree(int port);

// Makes the test process the reaper of the orphans its descendants leave
// (programs started detached end up as its children).
bool BecomeSubreaper();

// Reaps every ended child. Call only once every ChildProcess has stopped.
void ReapEndedChildren();

// Sends sig to each pid.
void SignalAll(const std::vector<pid_t>& pids, int sig);

}  // namespace mission
