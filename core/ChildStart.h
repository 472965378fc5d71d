// The shared steps of starting a child process from a program that may run
// several threads: everything the child needs is built before fork(), and
// between fork() and exec the child makes only async-signal-safe calls.
//
// Each starter (the remote-API provider's detached launch, the handheld's
// supervisor, the tests' child processes) keeps its own choice of process
// group, session, descriptors and how the exec's outcome is reported; what
// every one of them does is here.
#pragma once

#include <string>
#include <vector>

// A null-terminated array of pointers to copies of strings, as execve()
// takes for argv and envp. Built before fork(); Get() is safe in the child.
class CExecStrings {
public:
    explicit CExecStrings(const std::vector<std::string>& strings);
    CExecStrings(const CExecStrings&) = delete;
    CExecStrings& operator=(const CExecStrings&) = delete;

    char* const* Get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// In the child after fork(): every signal back to its default disposition
// (SIGKILL and SIGSTOP cannot change) and none blocked, so the program starts
// as from a fresh process whatever its starter had set. Async-signal-safe.
void ResetSignalsForExec();

// In the child after fork(): closes every descriptor from first upwards.
// Async-signal-safe.
void CloseDescriptorsFrom(int first);
