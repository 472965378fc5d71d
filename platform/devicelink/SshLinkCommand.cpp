/*
 * Builds the argument list for an ssh run from the link's settings, leaving out the options whose
 * setting is empty or zero. The list holds separate arguments, so no shell quoting is applied.
 */
#include "platform/devicelink/SshLinkCommand.h"

#include <unistd.h>

#include "platform/devicelink/RuntimeDir.h"

// The process id keeps two programs sharing a runtime folder from using the same socket.
std::string SshControlPath() {
    return DeviceRuntimeDir() + "/ssh-" + std::to_string(::getpid()) + ".ctl";
}

std::vector<std::string> SshLinkArguments(const SshLinkSettings& settings,
                                          const std::string& controlPath,
                                          const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"ssh"};
    if (!settings.sshConfig.empty()) {
        argv.insert(argv.end(), {"-F", settings.sshConfig});
    }
    // Only the link's own known hosts are trusted, and never a password.
    argv.insert(argv.end(), {"-o", "BatchMode=yes",
                             "-o", "StrictHostKeyChecking=yes",
                             "-o", "UserKnownHostsFile=" + settings.knownHostsFile,
                             "-o", "GlobalKnownHostsFile=/dev/null",
                             "-o", "UpdateHostKeys=no",
                             "-o", "PasswordAuthentication=no",
                             "-o", "KbdInteractiveAuthentication=no",
                             "-o", "ConnectTimeout=10",
                             "-o", "ServerAliveInterval=5",
                             "-o", "ServerAliveCountMax=3",
                             "-o", "ControlPath=" + controlPath});
    if (!settings.identityFile.empty()) {
        // IdentitiesOnly keeps ssh from also offering other keys held by an agent.
        argv.insert(argv.end(), {"-i", settings.identityFile, "-o", "IdentitiesOnly=yes"});
    }
    if (settings.port > 0) {
        argv.insert(argv.end(), {"-p", std::to_string(settings.port)});
    }
    if (!settings.user.empty()) {
        argv.insert(argv.end(), {"-l", settings.user});
    }
    // ssh keeps the first value it gets for an option, so extra can add options but not override
    // those above. The host follows because ssh takes plain words after the destination as the
    // remote command.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(settings.host);
    return argv;
}
