// A private Xvfb for one test: started on a free display number (-displayfd,
// so parallel tests never clash), stopped by the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();  // Stop
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one screen of width x height x depth (no TCP, no
    // cursor, no reset, then extraArgs) and waits up to timeoutMs until it
    // accepts clients. False when it does not come up; nothing is left
    // running then.
    bool Start(int width, int height, int depth, const std::vector<std::string>& extraArgs = {},
               int timeoutMs = 15000);

    // Ends the server (SIGTERM, then SIGKILL after a bounded wait) and reaps it.
    void Stop();

    // ":N" once started.
    const std::string& Display() const { return m_display; }
    bool IsRunning() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
