// A device reached over SSH for the tests: a real sshd of the test's own
// (key-only, its own configuration and host key in a temporary folder) in a
// network namespace of its own, so the device's 127.0.0.1 is not the
// desktop's. The desktop's ssh reaches it through the ssh_config this class
// writes (host "vistrel-device": a ProxyCommand that connects inside the
// device's namespace and passes the socket over). The destructor stops sshd
// by its pid and ends what still runs in its namespace. A device with a
// session (sessionDisplay) also has a process table of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "tests/handheld/TestSupport.h"

class SshDeviceServer {
public:
    SshDeviceServer();
    ~SshDeviceServer();
    SshDeviceServer(const SshDeviceServer&) = delete;
    SshDeviceServer& operator=(const SshDeviceServer&) = delete;

    // Makes the keys and starts sshd; false with *why when it cannot run here.
    bool Start(std::string* why);
    // Stops sshd (SIGTERM, then SIGKILL) and what its sessions left running.
    void Stop();

    // The link settings for this device (strings point into this object).
    VistrelDeviceLink Link();

    // A process in the device's namespaces: sshd, or (with a process table of
    // its own) unshare, sshd's parent.
    pid_t Pid() const { return m_pid; }
    // The port sshd listens on, on the device's 127.0.0.1.
    static int Port();
    // What runs inside the device now (in its network namespace), sshd's
    // listener left out: its sessions and what they started.
    std::vector<pid_t> Processes() const;
    // The start of a command line that runs a program inside the device: in
    // its network and its view of the files (nsenter, which then execs the
    // program, so the pid started is the program's).
    std::vector<std::string> Inside() const;
    // Starts a program that listens on the device's 127.0.0.1:port until it
    // is killed; its pid once it listens, or -1.
    pid_t HoldPort(int port) const;
    const std::string& Folder() const { return m_folder.Path(); }
    std::string DeviceRoot() const { return m_folder.Path() + "/device-root"; }
    std::string KnownHosts() const { return m_folder.Path() + "/known_hosts"; }
    std::string UserKey() const { return m_folder.Path() + "/userkey"; }
    std::string OtherKey() const { return m_folder.Path() + "/otherkey"; }
    std::string HostKeyFingerprint() const;
    std::string Log() const;

    // Settings that a test may change before Link().
    std::string identityFile;
    std::string display = ":77";
    // Set before Start: the device's uname -m answers this (a stand-in uname
    // first on the sessions' PATH); empty: the real one.
    std::string architecture;
    // Set before Start: stand-in programs first on the sessions' PATH (name,
    // the text of a script), e.g. a systemctl that logs what it is asked.
    std::vector<std::pair<std::string, std::string>> fakePrograms;
    // Set before Start: a folder that stands for the device user's home
    // inside the device (bound over that user's home folder there), and the
    // device then has X displays of its own (a private /tmp/.X11-unix);
    // empty: the real home and displays.
    std::string home;
    // Set before Start: shared libraries (sonames, e.g. "liblzo2.so.2") the
    // device does not have: their files are hidden from the device's dynamic
    // loader (its library folder is a folder of links without them). A name
    // that ends in '*' hides every file of the folder whose name starts so
    // ("libQt6*"); the first name must be a library's.
    std::vector<std::string> missingLibraries;
    // Set before Start: files (absolute paths) the device does not have as
    // regular files: each one this computer has is covered, inside the
    // device, by /dev/null (a dynamic loader of another architecture, which
    // multiarch may have put here).
    std::vector<std::string> missingFiles;
    // Set before Start: a program of the device user runs with this DISPLAY
    // (and XAUTHORITY=<folder>/Xauthority), as in a desktop session, and the
    // device gets a process table (and /proc) of its own, so that program is
    // the only session there; empty: none.
    std::string sessionDisplay;
    // Set before Start: more variables of that session program ("NAME=value",
    // e.g. a Wayland session's WAYLAND_DISPLAY); alone (without
    // sessionDisplay) they make a session without an X display.
    std::vector<std::string> sessionVariables;
    // Set before Start: a process table (and /proc) of its own also without a
    // session, so that no program of the same user elsewhere on this computer
    // looks like the device's session.
    bool ownProcessTable = false;

private:
    TempFolder m_folder;
    pid_t m_pid = -1;
    bool m_bOwnProcesses = false;  // in a process namespace of its own
    std::string m_config;
    std::string m_knownHosts;
    std::string m_root;
    std::string m_host = "vistrel-device";
    std::string m_user = "root";
};
