/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The Start that takes
 * numbers only builds the screen text and extra arguments for the other one, which stops any
 * earlier server, launches the new one and reads until a line feed. The display name is set only
 * after that, so it stays empty on failure.
 */
#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"

namespace test_support {

const std::string& XvfbProgram() {
    static const std::string program = VISTREL_TEST_XVFB;
    return program;
}

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArgs) {
    Start(screen, extraArgs);
}

XvfbServer::~XvfbServer() {
    Stop();
}

bool XvfbServer::Start(int width, int height, int depth, const std::vector<std::string>& extraArgs,
                       std::chrono::milliseconds timeout) {
    std::vector<std::string> args = {"-nocursor", "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return Start(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                 args, {}, {}, timeout);
}

bool XvfbServer::Start(const std::string& screen, const std::vector<std::string>& extraArgs,
                       const EnvironmentChanges& environment, const std::string& logPath,
                       std::chrono::milliseconds timeout) {
    Stop();
    if (XvfbProgram().empty()) {
        return false;
    }
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (!MakePipe(&readEnd, &writeEnd)) {
        return false;
    }
    // The 3 must be the descriptor under which the child receives writeEnd.
    std::vector<std::string> args = {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const bool started = m_server.Start(XvfbProgram(), args, environment,
                                        logPath.empty() ? "/dev/null" : logPath, writeEnd.Get());
    // With the parent's copy closed, a server that dies early causes an end of file at once
    // instead of a wait until the deadline.
    writeEnd.Reset();
    if (!started) {
        return false;
    }

    // Xvfb writes the display number and a line feed once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool complete = false;
    while (!complete) {
        // Recomputed on each pass, so timeout bounds the whole wait and not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{readEnd.Get(), POLLIN, 0};
        if (left.count() <= 0 || PollRetry(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[32];
        const ssize_t count = ReadRetry(readEnd.Get(), buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        // The number may come in pieces: "9" and then "9\n" give "99".
        for (ssize_t i = 0; i < count && !complete; ++i) {
            complete = buffer[i] == '\n';
            if (!complete) {
                number.push_back(buffer[i]);
            }
        }
    }
    // A time-out, an early end of file, a read error and a bare line feed all end here, possibly
    // with the child still running, so it is stopped.
    if (!complete || number.empty()) {
        Stop();
        return false;
    }
    m_display = ":" + number;
    return true;
}

void XvfbServer::Stop() {
    m_server.Stop();
    m_display.clear();
}

}  // namespace test_support
