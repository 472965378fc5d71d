#include "tests/remoteapi/SshDeviceServer.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The folder the dynamic loader finds soname in here (ldconfig's cache),
// with links resolved; empty when it is not known.
std::string LibraryFolder(const std::string& soname) {
    ProgramResult run = RunProgram({"/sbin/ldconfig", "-p"}, EnvironmentWith({}));
    const std::string key = "\t" + soname + " (";
    const std::size_t at = run.output.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t arrow = run.output.find("=> ", at);
    const std::size_t end = run.output.find('\n', at);
    if (arrow == std::string::npos || arrow > end) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path path =
        std::filesystem::canonical(run.output.substr(arrow + 3, end - arrow - 3), ec);
    return ec ? std::string() : path.parent_path().string();
}

pid_t ParentOf(pid_t pid) {
    std::string stat;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
        return -1;
    }
    // "<pid> (<name>) <state> <ppid> ...": the name may hold spaces.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos ? -1 : std::atoi(stat.c_str() + close + 4);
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
    if (!architecture.empty() || !fakePrograms.empty()) {
        ::mkdir((dir + "/fakebin").c_str(), 0755);
        if (!architecture.empty()) {
            WriteFile(dir + "/fakebin/uname", "#!/bin/sh\necho " + architecture + "\n", 0755);
        }
        for (const auto& [name, script] : fakePrograms) {
            WriteFile(dir + "/fakebin/" + name, script, 0755);
        }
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
    // privilege separation folder; unshare and sh exec, so the pid is sshd's
    // (unless the device has a process table of its own, below).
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
    // The libraries the device lacks hidden (a folder of links to the real
    // folder, seen through a second mount, without them).
    if (!missingLibraries.empty()) {
        // The libraries the tests hide share one folder (the system's).
        const std::string folder = LibraryFolder(missingLibraries.front());
        if (folder.empty()) {
            *why = "the library " + missingLibraries.front() + " is not on this computer";
            return false;
        }
        const std::string all = dir + "/libs-all";
        const std::string seen = dir + "/libs-seen";
        own += "mkdir '" + all + "' '" + seen + "' && mount --bind '" + folder + "' '" + all +
               "' && ln -s '" + all + "'/* '" + seen + "'/ && ";
        for (const std::string& library : missingLibraries) {
            if (library.ends_with('*')) {
                own += "rm -f '" + seen + "/" + library.substr(0, library.size() - 1) + "'* && ";
            } else {
                own += "rm -f '" + seen + "/" + library + "' && ";
            }
        }
        own += "mount --bind '" + seen + "' '" + folder + "' && ";
    }
    for (const std::string& file : missingFiles) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::canonical(file, ec);
        if (!ec) {
            own += "mount --bind /dev/null '" + path.string() + "' && ";
        }
    }
    // A device with a session of its own has a process table of its own (and
    // a /proc that shows it): its session program is the only one the link
    // can find there. sshd is then the namespace's first process, so what the
    // sessions start ends with it, and it ends with unshare (--kill-child).
    std::vector<std::string> argv = {"/usr/bin/unshare", "--net", "--mount", "--propagation",
                                     "private"};
    const bool session = !sessionDisplay.empty() || !sessionVariables.empty();
    if (session) {
        std::string variables;
        if (!sessionDisplay.empty()) {
            WriteFile(dir + "/Xauthority", "");
            variables = "DISPLAY='" + sessionDisplay + "' XAUTHORITY='" + dir + "/Xauthority' ";
        }
        for (const std::string& variable : sessionVariables) {
            const std::size_t equals = variable.find('=');
            variables += variable.substr(0, equals + 1) + "'" + variable.substr(equals + 1) + "' ";
        }
        own += "(" + variables + "exec sleep 3600 < /dev/null > /dev/null 2>&1 &) && ";
    }
    if (session || ownProcessTable) {
        argv.insert(argv.end(), {"--pid", "--fork", "--kill-child", "--mount-proc"});
        m_bOwnProcesses = true;
    }
    argv.insert(argv.end(), {"/bin/sh", "-c",
                             "unset DISPLAY WAYLAND_DISPLAY XAUTHORITY; ip link set lo up && "
                             "mount -t tmpfs vistrel-run /run && mkdir -m 0755 /run/sshd && " +
                                 own + "exec /usr/sbin/sshd -D -e -f \"$0\"",
                             sshdConfig, home, userHome});
    m_pid = SpawnProgram(argv, EnvironmentWith({}), dir + "/sshd.log");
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
    // What runs in the device's network (sshd's sessions, what they started,
    // what entered from outside) is ended while it still runs: a pid that has
    // ended may soon name another program.
    for (pid_t pid : InNamespaceOf(m_pid)) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // With a process table of its own, the device ends as a whole with
    // unshare; otherwise sshd itself (m_pid) is asked to end.
    ::kill(m_pid, m_bOwnProcesses ? SIGKILL : SIGTERM);
    if (!WaitForChild(m_pid, 5000, &status)) {
        ::kill(m_pid, SIGKILL);
        WaitForChild(m_pid, 5000, &status);
    }
    m_pid = -1;
}

int SshDeviceServer::Port() {
    return kDevicePort;
}

std::vector<pid_t> SshDeviceServer::Processes() const {
    if (m_pid <= 0) {
        return {};
    }
    std::vector<pid_t> found = InNamespaceOf(m_pid);
    if (m_bOwnProcesses) {
        // m_pid is unshare: its child, sshd's listener, is left out too.
        std::erase_if(found, [&](pid_t pid) { return ParentOf(pid) == m_pid; });
    }
    return found;
}

pid_t SshDeviceServer::HoldPort(int port) const {
    const std::string output = Folder() + "/listener-" + std::to_string(port) + ".out";
    const pid_t listener = SpawnProgram(
        {BinPath("vistrel-test-netns"), "listen", std::to_string(m_pid), std::to_string(port)},
        EnvironmentWith({}), output);
    if (listener <= 0) {
        return -1;
    }
    const bool listening = WaitUntil(
        [&] {
            std::string text;
            return ReadFile(output, &text) && text.find("listening") != std::string::npos;
        },
        5000);
    if (!listening) {
        int status = 0;
        ::kill(listener, SIGKILL);
        WaitForChild(listener, 5000, &status);
        return -1;
    }
    return listener;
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
