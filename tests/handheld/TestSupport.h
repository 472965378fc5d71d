// Test support for the handheld and the remote API: temporary folders, running
// programs with bounded waits, and a real emulated handheld started through
// vistrel-handheld in temporary folders.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/devicelink/DeviceRegistration.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

// The shared support (tests/support) under the names these tests use.
using test_support::TempFolder;
using ProgramResult = test_support::ProgramResult;  // output: stdout and stderr

// The test process's environment with the given "NAME=value" entries set.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    return test_support::EnvironmentWithEntries(overrides);
}

// Runs a program to its end (killed after timeoutMs), collecting its output.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& workingDir = "", int timeoutMs = 30000);

// Starts a program with stdout and stderr into outputFile; returns its pid or -1.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outputFile);

// Waits up to timeoutMs for child pid to end; true with *status (as waitpid).
bool WaitForChild(pid_t pid, int timeoutMs, int* status);

// Polls condition every 20 ms for up to timeoutMs.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return test_support::WaitUntil(condition, std::chrono::milliseconds(timeoutMs),
                                   std::chrono::milliseconds(20));
}

inline bool ReadFile(const std::string& path, std::string* text) {
    return test_support::ReadWholeFile(path, text);
}
inline bool WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644) {
    return test_support::WriteWholeFile(path, text, mode);
}
inline bool FileExists(const std::string& path) {
    return test_support::PathExists(path);
}

// The built program or library in <build>/bin.
inline std::string BinPath(const std::string& name) {
    return test_support::BuildBinPath(name);
}

// A real emulated handheld in temporary folders: its runtime folder (given to
// it as VISTREL_RUNTIME_DIR), its root folder and a HOME of its own. The
// destructor stops it (SIGTERM, then SIGKILL) and makes sure every process it
// recorded has ended.
class HandheldRunner {
public:
    HandheldRunner();
    ~HandheldRunner();

    // Starts vistrel-handheld with --root and extraArgs and waits (20 s) for a
    // live registration. False when it ended or did not register in time.
    bool Start(const std::vector<std::string>& extraArgs = {});

    // Runs vistrel-handheld with these arguments in this device's environment.
    ProgramResult Command(const std::vector<std::string>& args) const;

    // Sends sig to the supervisor and waits (15 s) for it to end; true with its
    // wait status.
    bool SignalAndWait(int sig, int* status);

    // Stops the device if its supervisor still runs (SIGTERM) and waits until
    // every process it recorded has ended. True when all have.
    bool Stop();

    // Waits for the started supervisor to end (it is this process's child).
    bool WaitForSupervisor(int timeoutMs, int* status);

    // True when none of the recorded processes runs any more.
    bool AllRecordedGone() const;
    bool WaitAllRecordedGone(int timeoutMs) const;

    // Re-reads the registration; false when there is none.
    bool ReadRegistration();

    const DeviceRegistration& Registration() const { return m_registration; }
    const std::string& RuntimeDir() const { return m_runtime.Path(); }
    std::string Root() const { return m_home.Path() + "/root"; }
    std::string RegistrationFile() const;
    std::vector<std::string> Environment() const;
    std::string Log() const;
    pid_t SupervisorPid() const { return m_pid; }

private:
    TempFolder m_runtime;
    TempFolder m_home;
    pid_t m_pid = -1;
    DeviceRegistration m_registration;       // the last one read
    std::vector<DeviceRegistration> m_seen;  // every one read, for the final check
};
