#include "tests/mission/MissionProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace mission {
namespace {

std::vector<std::string> EnvironmentWith(const Environment& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos && changes.count(text.substr(0, equals)) != 0) {
            continue;
        }
        result.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return true;
}

// Numeric entries of /proc, the test's own process left out.
std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && pid != ::getpid()) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return pids;
}

bool IsZombie(pid_t pid) {
    std::string stat;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
        return true;
    }
    // "pid (comm) S ...": the state follows the last ')'.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

std::vector<std::string> SplitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find('\0', start);
        if (stop == std::string::npos) {
            stop = bytes.size();
        }
        parts.push_back(bytes.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

// Inodes of the listening TCP sockets on port, from /proc/net/tcp and tcp6.
std::set<std::string> ListeningInodes(int port) {
    std::set<std::string> inodes;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const std::size_t colon = local.rfind(':');
            if (colon != std::string::npos && local.substr(colon + 1) == portHex && state == "0A") {
                inodes.insert(inode);
            }
        }
    }
    return inodes;
}

}  // namespace

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const Environment& environment, const std::string& logPath, int passFd) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = EnvironmentWith(environment);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (passFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    }
    // The children get default signal handling, whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    m_pid = pid;
    return true;
}

bool ChildProcess::Wait(int timeoutMs) {
    if (m_pid <= 0) {
        return true;
    }
    const bool ended = WaitUntil(
        [this] {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            return done == m_pid || (done < 0 && errno == ECHILD);
        },
        timeoutMs, 10);
    if (ended) {
        m_pid = -1;
    }
    return ended;
}

bool ChildProcess::Alive() {
    int status = 0;
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
    }
    return m_pid > 0;
}

bool ChildProcess::Stop(int graceMs) {
    if (m_pid <= 0) {
        return true;
    }
    ::kill(m_pid, SIGTERM);
    if (Wait(graceMs)) {
        return true;
    }
    ::kill(m_pid, SIGKILL);
    Wait(5000);
    return false;
}

ToolResult RunTool(const std::vector<std::string>& argv, const Environment& environment,
                   int timeoutMs) {
    ToolResult result;
    int out[2];
    int err[2];
    if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = EnvironmentWith(environment);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc =
        ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true;
    bool errOpen = true;
    bool ended = false;
    int status = 0;
    // Reads until the tool has ended and both pipes are drained, or the time
    // is up. A program the tool left running may hold the pipes open; once the
    // tool has ended the reading stops when nothing more is ready.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, ended ? 0 : 20);
        if (ready <= 0) {
            if (ended) {
                break;
            }
            continue;
        }
        char buffer[65536];
        const int fdsOf[2] = {out[0], err[0]};
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t count = ::read(fdsOf[i], buffer, sizeof buffer);
            if (count > 0) {
                (i == 0 ? result.output : result.errors)
                    .append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    if (!ended) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        } else {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
    }
    result.finished = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<pid_t> ProcessesWithEnvironmentEntry(const std::string& entry) {
    std::vector<pid_t> found;
    for (pid_t pid : AllProcesses()) {
        std::string environment;
        if (IsZombie(pid) || !ReadFile("/proc/" + std::to_string(pid) + "/environ", &environment)) {
            continue;
        }
        for (const std::string& item : SplitNul(environment)) {
            if (item == entry) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

std::vector<pid_t> ProcessesRunningProgram(const std::string& programPath) {
    std::vector<pid_t> found;
    for (pid_t pid : AllProcesses()) {
        char exe[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t length = ::readlink(link.c_str(), exe, sizeof exe - 1);
        if (length > 0 && std::string(exe, static_cast<std::size_t>(length)) == programPath &&
            !IsZombie(pid)) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<std::string> FilesMappedBy(pid_t pid) {
    std::set<std::string> files;
    char exe[4096];
    const std::string proc = "/proc/" + std::to_string(pid);
    const ssize_t length = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (length > 0) {
        files.insert(std::string(exe, static_cast<std::size_t>(length)));
    }
    // "address perms offset dev inode path": the path is the rest of the line
    // from its first '/'.
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos) {
            files.insert(line.substr(slash));
        }
    }
    return {files.begin(), files.end()};
}

std::vector<std::string> CommandLineOf(pid_t pid) {
    std::string bytes;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/cmdline", &bytes)) {
        return {};
    }
    return SplitNul(bytes);
}

bool ListensOnPort(pid_t pid, int port) {
    const std::set<std::string> inodes = ListeningInodes(port);
    if (inodes.empty()) {
        return false;
    }
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(fds)) {
        char target[256];
        const ssize_t length =
            ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        const std::string text(target, static_cast<std::size_t>(length));
        // "socket:[12345]"
        if (text.rfind("socket:[", 0) == 0 && text.back() == ']' &&
            inodes.count(text.substr(8, text.size() - 9)) != 0) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

bool PortIsFree(int port) {
    return ListeningInodes(port).empty();
}

bool BecomeSubreaper() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

void ReapEndedChildren() {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

void SignalAll(const std::vector<pid_t>& pids, int sig) {
    for (pid_t pid : pids) {
        ::kill(pid, sig);
    }
}

}  // namespace mission
