// A program the test starts and always ends: Xvfb, the agent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace agent_test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // Kill
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args (argv[1..]) and the current environment
    // changed by environment (an empty value removes the variable). keepFd:
    // a descriptor the child inherits (-1 none). False when it cannot start.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment, int keepFd = -1);

    // Waits until the child has ended; false after timeout (it runs on).
    bool Wait(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL after a bounded wait; reaps the child.
    void Kill();

    bool Running() const { return m_pid > 0; }
    // The child's process id while it runs (-1 otherwise).
    pid_t Pid() const { return m_pid; }
    // Exit code once ended normally; -1 otherwise.
    int ExitCode() const { return m_nExitCode; }

private:
    pid_t m_pid = -1;
    int m_nExitCode = -1;
};

// A private Xvfb (-displayfd, so parallel tests never clash on numbers).
class XvfbDisplay {
public:
    // Starts Xvfb with one screen "WxHxD"; Name() is empty when it failed.
    explicit XvfbDisplay(const std::string& screen);
    const std::string& Name() const { return m_name; }

private:
    ChildProcess m_server;
    std::string m_name;
};

}  // namespace agent_test
