// Runs a helper program (ssh, ssh-keyscan, ssh-keygen) to its end: the bytes
// given go to its stdin, its stdout and stderr are collected, and it is ended
// (SIGKILL) when it outlives its time. core's StartChildProcess starts it,
// so this is safe in a program with several threads; the child inherits no
// other descriptor and has default signal handling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandResult {
    bool started = false;   // false: the program could not be started
    bool timedOut = false;  // ended by the time limit
    int exitCode = -1;      // its exit status; -1 when it ended by a signal
    std::string out;        // stdout, at most kMaxCommandOutput bytes kept
    std::string err;        // stderr, likewise
};

inline constexpr std::size_t kMaxCommandOutput = 1u << 20;

// argv[0] is looked up on PATH. env: "NAME=value" strings.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::string_view input, int timeoutMs);
