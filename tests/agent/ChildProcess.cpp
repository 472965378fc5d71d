/*
 * Starts a program by fork and execve, and waits for it or ends it by polling waitpid. The process
 * id is the state that the methods share: it is positive from a successful start until the child
 * is reaped, and Wait and Kill return at once otherwise. The Xvfb wrapper builds on this and
 * learns its display number through a pipe the server inherits.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace agent_test {

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment, int keepFd) {
    // The environment and both pointer arrays are complete before the fork, so the child only has
    // to close descriptors and call execve or _exit.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Cuts at the first '=', so "A=b=c" has the name "A".
        const std::string name = entry.substr(0, entry.find('='));
        if (environment.find(name) == environment.end()) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) {
            env.push_back(name + "=" + value);
        }
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Pointers are taken only once env has stopped growing, because a reallocation would move the
    // strings.
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // Descriptors 0 to 2 stay shared with the test.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) {
                ::close(fd);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    m_nExitCode = -1;
    return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return true;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, and as this comes before the deadline check,
        // even a zero timeout polls once.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Forgetting the reaped id keeps a later Kill from signalling an unrelated process
            // that got the same number.
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::Kill() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    if (!Wait(std::chrono::milliseconds(5000))) {
        ::kill(m_pid, SIGKILL);
        Wait(std::chrono::milliseconds(5000));
    }
}

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    const bool started = m_server.Start(VISTREL_XVFB,
                                        {"-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                         screen, "-nolisten", "tcp", "-noreset"},
                                        {}, pipeFds[1]);
    ::close(pipeFds[1]);
    // With the parent's write end closed, a server that dies early shows up as end of file instead
    // of a full wait.
    std::string number;
    char c = 0;
    if (started) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end && ::poll(&ready, 1, 100) >= 0) {
            if ((ready.revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
    }
    ::close(pipeFds[0]);
    // The newline proves the number is complete: "12\n" gives ":12", while "1" followed by end of
    // file counts as failure.
    if (!number.empty() && c == '\n') {
        m_name = ":" + number;
    } else {
        m_server.Kill();
    }
}

}  // namespace agent_test
