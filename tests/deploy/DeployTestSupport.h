// Test support for the deployment: temporary folders, files, bounded waits, a
// real emulated handheld in temporary folders, the device programs it ran,
// and a plain listener standing in for the viewer's on port 15532.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/remoteapi/DeviceRegistration.h"

// A fresh folder under $TMPDIR (or /tmp), mode 0700, removed with all it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Polls condition every 20 ms for up to timeoutMs.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ReadWholeFile(const std::string& path, std::string* bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool PathExists(const std::string& path);

// A program or library of the build, in <build>/bin.
std::string BuildBinPath(const std::string& name);

// The processes whose program file or command-line arguments lie inside
// folder: the device programs started in a device rooted there.
std::vector<pid_t> ProcessesInside(const std::string& folder);

// A real emulated handheld (vistrel-handheld) with its runtime folder, root
// folder and home in temporary folders. The destructor stops it and ends
// whatever the device still runs (by process id) before the folders go.
class TestHandheld {
public:
    TestHandheld();
    ~TestHandheld();
    TestHandheld(const TestHandheld&) = delete;
    TestHandheld& operator=(const TestHandheld&) = delete;

    // Starts the device and waits (20 s) for its live registration.
    bool Start();
    // Stops the device, ends the programs left on it. True when nothing of
    // it runs any more.
    bool Stop();

    const std::string& RuntimeDir() const { return m_runtime.Path(); }
    std::string Root() const { return m_home.Path() + "/root"; }
    // A host path inside the device root for a device path below "\".
    std::string HostPath(const std::string& relative) const { return Root() + "/" + relative; }
    std::string Log() const;

private:
    TempFolder m_runtime;
    TempFolder m_home;
    pid_t m_pid = -1;
    DeviceRegistration m_registration;
};

// Listens on 127.0.0.1:port when the port is free.
class TestListener {
public:
    ~TestListener();
    // False when the port is taken (then nothing listens).
    bool Open(int port);
    // Waits up to timeoutMs for a connection and for its first nBytes bytes.
    bool AcceptAndRead(int timeoutMs, std::size_t nBytes, std::string* bytes);
    // Closes the connection and stops listening.
    void Close();

private:
    int m_listenFd = -1;
    int m_connectionFd = -1;
};
