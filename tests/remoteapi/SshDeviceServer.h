// A device reached over SSH for the tests: a real sshd of the test's own
// (key-only, its own configuration and host key in a temporary folder) in
// network, mount and process namespaces of its own, so the device's
// 127.0.0.1 is not the desktop's and its /proc shows the device's programs
// only (sshd is its first process; what the sessions start ends with it). The
// desktop's ssh reaches it through the ssh_config this class writes (host
// "vistrel-device": a ProxyCommand that connects inside the device's network
// and passes the socket over). The destructor stops the device by its pid
// and ends what still runs in its network namespace.
#pragma once

#include <sys/types.h>

#include <string>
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

    // A process in the device's namespaces (unshare, sshd's parent).
    pid_t Pid() const { return m_pid; }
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
    // Set before Start: shared libraries (sonames, e.g. "liblzo2.so.2") the
    // device does not have: their files are hidden from the device's dynamic
    // loader (its library folder is a copy of links without them).
    std::vector<std::string> missingLibraries;
    // Set before Start: a program of the device user runs with this DISPLAY
    // (and XAUTHORITY=<folder>/Xauthority), as in a desktop session; empty:
    // none does.
    std::string sessionDisplay;

private:
    TempFolder m_folder;
    pid_t m_pid = -1;
    std::string m_config;
    std::string m_knownHosts;
    std::string m_root;
    std::string m_host = "vistrel-device";
    std::string m_user = "root";
};
