// Test support for the deployment: temporary folders, files, bounded waits, a
// real emulated handheld in temporary folders, the device programs it ran,
// and a plain listener standing in for the viewer's on port 15532.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/devicelink/DeviceRegistration.h"
#include "tests/handheld/TestSupport.h"
#include "tests/support/TempFolder.h"

// TempFolder and WaitUntil come with tests/handheld/TestSupport.h.
using test_support::BuildBinPath;
using test_support::PathExists;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// The processes whose program file or command-line arguments lie inside
// folder: the device programs started in a device rooted there.
std::vector<pid_t> ProcessesInside(const std::string& folder);

// A real emulated handheld (vistrel-handheld) with its runtime folder, root
// folder and home in temporary folders. The destructor stops it and ends
// whatever the device still runs (by process id) before the folders go.
class TestHandheld {
public:
    TestHandheld() = default;
    ~TestHandheld();
    TestHandheld(const TestHandheld&) = delete;
    TestHandheld& operator=(const TestHandheld&) = delete;

    // Starts the device and waits (20 s) for its live registration.
    bool Start();
    // Stops the device, ends the programs left on it. True when nothing of
    // it runs any more.
    bool Stop();

    const std::string& RuntimeDir() const { return m_device.RuntimeDir(); }
    std::string Root() const { return m_device.Root(); }
    // A host path inside the device root for a device path below "\".
    std::string HostPath(const std::string& relative) const { return Root() + "/" + relative; }
    std::string Log() const { return m_device.Log(); }

private:
    HandheldRunner m_device;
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
