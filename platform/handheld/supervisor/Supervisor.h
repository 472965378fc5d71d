// The running emulated handheld: the supervisor process and what it started.
//
// Start brings the device up in order: the X server (Xvfb, one screen of the
// configured size at depth 16, on a display number it picks itself and
// reports through -displayfd), then on that display the window manager
// (matchbox-window-manager), the panel with its system tray
// (matchbox-panel) and the launcher (matchbox-desktop); then it writes the
// registration (DeviceRegistration.h). Every child gets the device's
// environment (DeviceEnvironment.h) and the device root as working folder.
//
// Run waits for a stop request (SIGINT, SIGTERM, SIGHUP, SIGQUIT) or the end
// of the X server; the end of another child is reported and the device goes
// on without it. Stop ends the children by process id, the launcher first and
// the X server last: SIGTERM, then SIGKILL to what is left after 3 s; reaps
// them; removes the registration and the launcher data. Should the supervisor
// itself be killed, every child gets SIGTERM from the kernel
// (PR_SET_PDEATHSIG) and the registration stays behind as stale.
//
// The supervisor is single-threaded. Its signals are blocked and read from a
// signalfd; the caller blocks them (BlockSupervisorSignals) before starting.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/UniqueFd.h"
#include "platform/remoteapi/DeviceRegistration.h"

struct HandheldConfig {
    int width = 240;
    int height = 320;
    std::string root;           // absolute
    std::string runtimeDir;     // prepared, lock held
    std::string installerPath;  // wceload.exe to copy into the root
};

// Blocks the signals the supervisor reads from its signalfd; children unblock
// them again.
void BlockSupervisorSignals();

class Supervisor {
public:
    ~Supervisor();

    // Brings the device up; false with *error, with everything already started
    // stopped again. A stop request during start also fails it ("stopped").
    bool Start(const HandheldConfig& config, std::string* error);

    // Waits for a stop request or the X server's end, then stops. Returns the
    // exit status: 0 after a stop request, 1 when the X server ended by itself.
    int Run();

    // Stops everything started, removes the registration. Safe to repeat.
    void Stop();

    const DeviceRegistration& Registration() const { return m_registration; }
    const std::string& RegistrationFile() const { return m_registrationPath; }

private:
    struct Child {
        std::string name;
        pid_t pid = 0;
        bool running = false;
    };

    bool StartXServer(std::string* error);
    bool StartShell(const std::string& name, std::vector<std::string> argv, std::string* error);
    // Reaps ended children; returns true when the X server has ended.
    bool ReapChildren(bool report);
    bool AnyRunning() const;
    // Handles pending signals; returns true on a stop request.
    bool DrainSignals();

    HandheldConfig m_config;
    UniqueFd m_signals;
    std::vector<Child> m_children;
    std::vector<std::string> m_env;
    DeviceRegistration m_registration;
    std::string m_registrationPath;
    std::string m_launcherData;
    bool m_bXServerEnded = false;
    bool m_bRegistered = false;
};
