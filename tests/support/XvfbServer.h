// A private X server (Xvfb) for one test: it picks a free display number and
// reports it through -displayfd, so parallel tests never clash. Stopped by the
// destructor.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace test_support {

// The Xvfb program the build found; empty when there is none.
const std::string& XvfbProgram();

class XvfbServer {
public:
    XvfbServer() = default;
    // Starts at once (Start(screen, extraArgs)); Display() is empty when it failed.
    explicit XvfbServer(const std::string& screen, const std::vector<std::string>& extraArgs = {});
    ~XvfbServer();  // Stop
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one screen "WxHxD" and without TCP, then extraArgs,
    // in the test's environment with changes, its output appended to logPath
    // (empty: discarded), and waits up to timeout until it accepts clients.
    // False when it does not come up; nothing is left running then.
    bool Start(const std::string& screen, const std::vector<std::string>& extraArgs = {},
               const EnvironmentChanges& environment = {}, const std::string& logPath = {},
               std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
    // A device screen: width x height x depth without a cursor and without a
    // reset when the last client leaves, then extraArgs.
    bool Start(int width, int height, int depth, const std::vector<std::string>& extraArgs = {},
               std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

    // Ends the server (SIGTERM, then SIGKILL after a bounded wait) and reaps it.
    void Stop();

    // ":N" once started.
    const std::string& Display() const { return m_display; }
    bool IsRunning() const { return m_server.Running(); }
    pid_t Pid() const { return m_server.Pid(); }

private:
    ChildProcess m_server;
    std::string m_display;
};

}  // namespace test_support
