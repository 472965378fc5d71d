/*
 * Runs an Xvfb process for a test and finds out which display it serves. Start forks and executes
 * the server, then reads the display number it chose from a pipe until a line feed or the
 * deadline. Stop ends and reaps the process; Start calls it first and after a failed startup, and
 * the destructor calls it too.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll takes a negative timeout as waiting forever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

XvfbServer::~XvfbServer() {
    Stop();
}

bool XvfbServer::Start(int width, int height, int depth, const std::vector<std::string>& extraArgs,
                       int timeoutMs) {
    Stop();
    int fds[2];
    // Close-on-exec keeps the pipe out of other programs; the child lifts it for the write end
    // alone.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {VISTREL_XVFB, "-displayfd", fd,    "-screen",   "0",
                                     screen,       "-nolisten",  "tcp", "-nocursor", "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        fcntl(fds[1], F_SETFD, 0);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the pipe, and read returns 0
    // before the deadline.
    close(fds[1]);
    m_pid = pid;

    // Xvfb writes the display number and a line feed once it accepts clients.
    std::string number;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool complete = false;
    while (!complete) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                complete = true;
                break;
            }
            number.push_back(buffer[i]);
        }
    }
    close(fds[0]);
    if (!complete || number.empty()) {
        Stop();
        return false;
    }
    m_display = ":" + number;
    return true;
}

void XvfbServer::Stop() {
    // Also keeps kill from getting 0 or -1, which would signal whole groups of processes.
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means still running; once waitpid returns the pid, the child is reaped.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    m_display.clear();
}
