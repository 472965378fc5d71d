// The running emulated handheld: the supervisor process and what it started.
//
// Start brings the device up in order: the X server (one screen of the
// configured size at depth 16, on a display number it picks itself and
// reports through -displayfd), then on that display the window manager
// (matchbox-window-manager), the panel with its system tray
// (matchbox-panel) and the launcher (matchbox-desktop); then the device's
// start entries (HandheldStartEntry.h: each regular file of the root's
// Autostart folder, in name order, run with /bin/sh as child "autostart"; one
// that cannot start is reported and skipped); then it writes the
// registration (DeviceRegistration.h). Every child gets the device's
// environment (DeviceEnvironment.h) and the device root as working folder.
//
// The X server is Xvfb (child "xvfb"), which nobody sees. With the window
// option and a desktop ($DISPLAY of the supervisor's environment) it is a
// nested server instead, Xephyr (child "xephyr"), whose screen is a window
// titled kHandheldWindowTitle on that desktop; should Xephyr not come up
// there, the device falls back to Xvfb and says so on stderr.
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
#include "platform/devicelink/DeviceRegistration.h"

struct HandheldConfig {
    int width = 240;
    int height = 320;
    std::string root;           // absolute
    std::string runtimeDir;     // prepared, lock held
    std::string installerPath;  // wceload.exe to copy into the root
    bool window = false;        // show the screen on the desktop when there is one
};

// The title of the device's window on the desktop.
inline constexpr char kHandheldWindowTitle[] = "Vistrel handheld";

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
    // exit status: 0 after a stop request or when the user closed the
    // device's window, 1 when the X server ended by itself.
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

    // Starts the X server argv names (its display number is written to
    // descriptor 3) and waits until it reports its display.
    bool StartXServer(const std::string& name, std::vector<std::string> argv, std::string* error);
    // Ends the X server started last, after a failed start.
    void AbandonXServer();
    bool StartShell(const std::string& name, std::vector<std::string> argv, std::string* error);
    // Starts the root's start entries (see above).
    void RunStartEntries();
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
    std::string m_xServerName;
    bool m_bXServerEnded = false;
    bool m_bRegistered = false;
};
