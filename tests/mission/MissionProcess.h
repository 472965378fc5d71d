// Processes of the mission test: the programs it starts and ends by process
// id, the tools it runs to completion under a time limit, and what it reads
// about processes and sockets from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

namespace mission {

// The shared child processes and tools (tests/support) under this test's
// names: Environment maps NAME -> value (an empty value removes NAME).
using Environment = test_support::EnvironmentChanges;
using test_support::ChildProcess;
using ToolResult = test_support::ProgramResult;

// Polls condition every stepMs until it holds or timeoutMs have passed.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 50) {
    return test_support::WaitUntil(condition, std::chrono::milliseconds(timeoutMs),
                                   std::chrono::milliseconds(stepMs));
}

// Runs argv[0] (looked up on PATH) to its end, at most timeoutMs; a tool
// still running then is killed (finished false).
inline ToolResult RunTool(const std::vector<std::string>& argv, const Environment& environment,
                          int timeoutMs) {
    test_support::ChildOptions options;
    options.environment = test_support::EnvironmentWith(environment);
    return test_support::RunProgram(argv, options, std::chrono::milliseconds(timeoutMs));
}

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

// True when nothing on this machine listens on the TCP port; with
// inNetworkOf > 0, nothing in the network namespace of that process.
bool PortIsFree(int port, pid_t inNetworkOf = 0);

// Makes the test process the reaper of the orphans its descendants leave
// (programs started detached end up as its children).
bool BecomeSubreaper();

// Reaps every ended child. Call only once every ChildProcess has stopped.
void ReapEndedChildren();

// Sends sig to each pid.
void SignalAll(const std::vector<pid_t>& pids, int sig);

}  // namespace mission
