// The ssh command line of a device reached over SSH: the settings of the link
// and the arguments every ssh run of it starts with. Only the link's own known
// hosts are trusted (StrictHostKeyChecking=yes, no global file, no updates),
// never a password, and every run goes through the link's control connection
// (its socket path is the same for the whole process, so any part of the
// program can use the connection the link holds open; a run without one
// connects by itself with the same checks).
#pragma once

#include <string>
#include <vector>

struct SshLinkSettings {
    std::string host;
    std::string user;
    int port = 0;
    std::string identityFile;
    std::string knownHostsFile;
    std::string deviceRoot = ".local/share/vistrel/device-root";
    std::string display;
    std::string sshConfig;
};

// The control connection's socket: <runtime folder>/ssh-<pid>.ctl.
std::string SshControlPath();

// "ssh", the link's options, extra, then the destination (the host last).
std::vector<std::string> SshLinkArguments(const SshLinkSettings& settings,
                                          const std::string& controlPath,
                                          const std::vector<std::string>& extra);
