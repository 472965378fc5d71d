#include "tests/remoteapi/SshDeviceServer.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

constexpr int kDevicePort = 22022;

std::string Keygen(const std::string& path) {
    ProgramResult run = RunProgram(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path, "-C", "vistrel-test"},
        EnvironmentWith({}));
    return run.exitCode == 0 ? std::string() : run.output;
}

// The processes whose network namespace is the one of pid (sshd's sessions
// and what they started).
std::vector<pid_t> InNamespaceOf(pid_t pid) {
    std::vector<pid_t> found;
    char own[256] = {};
    const std::string ownPath = "/proc/" + std::to_string(pid) + "/ns/net";
    const ssize_t length = ::readlink(ownPath.c_str(), own, sizeof own - 1);
    if (length <= 0) {
        return found;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == pid) {
            continue;
        }
        char other[256] = {};
        const ssize_t n =
            ::readlink((entry.path().string() + "/ns/net").c_str(), other, sizeof other - 1);
        if (n == length && std::memcmp(own, other, static_cast<std::size_t>(n)) == 0) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

}  // namespace

SshDeviceServer::SshDeviceServer() {
    identityFile = UserKey();
}

SshDeviceServer::~SshDeviceServer() {
    Stop();
}

bool SshDeviceServer::Start(std::string* why) {
    const std::string& dir = m_folder.Path();
    if (::access("/usr/sbin/sshd", X_OK) != 0 || ::access("/usr/bin/ssh", X_OK) != 0) {
        *why = "OpenSSH (openssh-server, openssh-client) is not installed";
        return false;
    }
    for (const std::string& key : {dir + "/hostkey", UserKey(), OtherKey()}) {
        if (std::string error = Keygen(key); !error.empty()) {
            *why = "ssh-keygen failed: " + error;
            return false;
        }
    }
    std::string publicKey;
    if (!ReadFile(UserKey() + ".pub", &publicKey) ||
        !WriteFile(dir + "/authorized_keys", publicKey, 0600) ||
        ::mkdir(DeviceRoot().c_str(), 0755) != 0) {
        *why = "cannot write the test's keys";
        return false;
    }
    // A stand-in uname first on the sessions' PATH.
    std::string forced;
    if (!architecture.empty()) {
        ::mkdir((dir + "/fakebin").c_str(), 0755);
        WriteFile(dir + "/fakebin/uname", "#!/bin/sh\necho " + architecture + "\n", 0755);
        forced = "ForceCommand PATH=" + dir +
                 "/fakebin:$PATH; export PATH; exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n";
    }
    const std::string sshdConfig = dir + "/sshd_config";
    WriteFile(sshdConfig,
              "ListenAddress 127.0.0.1\n"
              "Port " +
                  std::to_string(kDevicePort) +
                  "\n"
                  "HostKey " +
                  dir +
                  "/hostkey\n"
                  "AuthorizedKeysFile " +
                  dir +
                  "/authorized_keys\n"
                  "PubkeyAuthentication yes\n"
                  "PasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\n"
                  "PermitRootLogin prohibit-password\n"
                  "UsePAM no\n"
                  "StrictModes no\n"
                  "PidFile none\n"
                  "AllowTcpForwarding remote\n"
                  "X11Forwarding no\n"
                  "PrintMotd no\n"
                  "LogLevel VERBOSE\n" +
                  forced);
    m_config = dir + "/ssh_config";
    WriteFile(m_config, "Host " + m_host +
                            "\n"
                            "  HostName 127.0.0.1\n"
                            "  Port " +
                            std::to_string(kDevicePort) +
                            "\n"
                            "  ProxyUseFdpass yes\n"
                            "  ProxyCommand " +
                            BinPath("vistrel-test-netns") + " connect %PID% " +
                            std::to_string(kDevicePort) + "\n");
    // sshd in a network namespace of its own, with a private /run for its
    // privilege separation folder; unshare and sh exec, so the pid is sshd's.
    std::string own;
    std::string userHome;
    if (!home.empty()) {
        const passwd* user = ::getpwnam(m_user.c_str());
        if (user == nullptr || user->pw_dir == nullptr) {
            *why = "the device user " + m_user + " has no home folder";
            return false;
        }
        userHome = user->pw_dir;
        own =
            "mount --bind \"$1\" \"$2\" && mkdir -p /tmp/.X11-unix && "
            "mount -t tmpfs -o mode=1777 vistrel-x11 /tmp/.X11-unix && ";
    }
    m_pid = SpawnProgram(
        {"/usr/bin/unshare", "--net", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "ip link set lo up && mount -t tmpfs vistrel-run /run && mkdir -m 0755 /run/sshd && " +
             own + "exec /usr/sbin/sshd -D -e -f \"$0\"",
         sshdConfig, home, userHome},
        EnvironmentWith({}), dir + "/sshd.log");
    if (m_pid <= 0) {
        *why = "cannot start sshd";
        return false;
    }
    std::string text;
    ReadFile(m_config, &text);
    const std::size_t at = text.find("%PID%");
    text.replace(at, 5, std::to_string(m_pid));
    WriteFile(m_config, text);
    if (!WaitUntil(
            [&] {
                std::string log;
                return ReadFile(dir + "/sshd.log", &log) &&
                       log.find("Server listening") != std::string::npos;
            },
            10000)) {
        *why = "sshd did not start (needs unshare and mount rights): " + Log();
        Stop();
        return false;
    }
    return true;
}

void SshDeviceServer::Stop() {
    if (m_pid <= 0) {
        return;
    }
    const std::vector<pid_t> sessions = InNamespaceOf(m_pid);
    int status = 0;
    ::kill(m_pid, SIGTERM);
    if (!WaitForChild(m_pid, 5000, &status)) {
        ::kill(m_pid, SIGKILL);
        WaitForChild(m_pid, 5000, &status);
    }
    for (pid_t pid : sessions) {
        ::kill(pid, SIGKILL);
    }
    m_pid = -1;
}

int SshDeviceServer::Port() {
    return kDevicePort;
}

std::vector<pid_t> SshDeviceServer::Processes() const {
    return m_pid > 0 ? InNamespaceOf(m_pid) : std::vector<pid_t>{};
}

std::vector<std::string> SshDeviceServer::Inside() const {
    return {"/usr/bin/nsenter", "-t", std::to_string(m_pid), "-n", "-m", "--"};
}

VistrelDeviceLink SshDeviceServer::Link() {
    VistrelDeviceLink link{};
    link.cbSize = sizeof link;
    link.nKind = VISTREL_LINK_SSH;
    link.pszHost = m_host.c_str();
    link.pszUser = m_user.c_str();
    link.nPort = 0;
    link.pszIdentityFile = identityFile.c_str();
    m_knownHosts = KnownHosts();
    m_root = DeviceRoot();
    link.pszKnownHostsFile = m_knownHosts.c_str();
    link.pszDeviceRoot = m_root.c_str();
    link.pszDisplay = display.c_str();
    link.pszSshConfig = m_config.c_str();
    return link;
}

std::string SshDeviceServer::HostKeyFingerprint() const {
    ProgramResult run = RunProgram({"/usr/bin/ssh-keygen", "-l", "-f", Folder() + "/hostkey.pub"},
                                   EnvironmentWith({}));
    const std::string& line = run.output;
    std::string hash = line.substr(line.find(' ') + 1);
    return "ED25519 " + hash.substr(0, hash.find(' '));
}

std::string SshDeviceServer::Log() const {
    std::string log;
    ReadFile(Folder() + "/sshd.log", &log);
    return log;
}
