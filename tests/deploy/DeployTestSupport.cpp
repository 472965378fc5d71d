#include "tests/deploy/DeployTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/remoteapi/ProcessIdentity.h"

extern char** environ;

namespace {

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& o : overrides) {
            replaced = replaced || o.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

bool IsInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

void EndProcesses(const std::vector<pid_t>& pids, int sig) {
    for (pid_t pid : pids) {
        ::kill(pid, sig);
    }
}

}  // namespace

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vistrel-deploy-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes->clear();
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes->append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return count == 0;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    const bool ok = ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && ok;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string BuildBinPath(const std::string& name) {
    return std::string(VISTREL_BINARY_DIR) + "/bin/" + name;
}

std::vector<pid_t> ProcessesInside(const std::string& folder) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr || folder.empty()) {
        if (proc != nullptr) {
            ::closedir(proc);
        }
        return found;
    }
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid()) {
            continue;
        }
        const std::string base = std::string("/proc/") + entry->d_name;
        char exe[4096];
        const ssize_t length = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        bool inside =
            length > 0 && IsInside(std::string(exe, static_cast<std::size_t>(length)), folder);
        std::string cmdline;
        if (!inside && ReadWholeFile(base + "/cmdline", &cmdline)) {
            std::size_t start = 0;
            while (!inside && start < cmdline.size()) {
                std::size_t stop = cmdline.find('\0', start);
                if (stop == std::string::npos) {
                    stop = cmdline.size();
                }
                inside = IsInside(cmdline.substr(start, stop - start), folder);
                start = stop + 1;
            }
        }
        if (inside) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return found;
}

// ---------------------------------------------------------------------------

TestHandheld::TestHandheld() = default;

TestHandheld::~TestHandheld() {
    Stop();
}

std::string TestHandheld::Log() const {
    std::string text;
    ReadWholeFile(m_home.Path() + "/handheld.log", &text);
    return text;
}

bool TestHandheld::Start() {
    if (m_runtime.Path().empty() || m_home.Path().empty()) {
        return false;
    }
    const std::vector<std::string> argv = {BuildBinPath("vistrel-handheld"), "--root", Root()};
    const std::vector<std::string> env =
        EnvironmentWith({"VISTREL_RUNTIME_DIR=" + m_runtime.Path(), "HOME=" + m_home.Path(),
                         "XDG_DATA_HOME=" + m_home.Path() + "/data"});
    const std::string log = m_home.Path() + "/handheld.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    m_pid = pid;
    const std::string registration = RegistrationPath(m_runtime.Path());
    const bool up = WaitUntil(
        [&] {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            DeviceRegistration found;
            if (ReadRegistration(registration, &found) && found.supervisorPid == m_pid &&
                IsRegistrationLive(found)) {
                m_registration = found;
                return true;
            }
            return false;
        },
        20000);
    return up && m_pid > 0;
}

bool TestHandheld::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const bool ended = WaitUntil(
            [&] {
                int status = 0;
                const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
                return done == m_pid || (done < 0 && errno == ECHILD);
            },
            15000);
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    for (const DeviceProcess& child : m_registration.children) {
        if (IsSameProcessRunning(child.pid, child.startTime)) {
            ::kill(child.pid, SIGKILL);
        }
    }
    // Device programs run detached from the device and from this process.
    const std::string root = Root();
    if (!ProcessesInside(root).empty()) {
        EndProcesses(ProcessesInside(root), SIGTERM);
        if (!WaitUntil([&] { return ProcessesInside(root).empty(); }, 3000)) {
            EndProcesses(ProcessesInside(root), SIGKILL);
        }
    }
    return WaitUntil(
        [&] {
            for (const DeviceProcess& child : m_registration.children) {
                if (IsSameProcessRunning(child.pid, child.startTime)) {
                    return false;
                }
            }
            return ProcessesInside(root).empty();
        },
        5000);
}

// ---------------------------------------------------------------------------

TestListener::~TestListener() {
    Close();
}

void TestListener::Close() {
    if (m_connectionFd >= 0) {
        ::close(m_connectionFd);
        m_connectionFd = -1;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

bool TestListener::Open(int port) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        return false;
    }
    int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 4) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    return true;
}

bool TestListener::AcceptAndRead(int timeoutMs, std::size_t nBytes, std::string* bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    if (m_listenFd < 0) {
        return false;
    }
    pollfd p{m_listenFd, POLLIN, 0};
    if (::poll(&p, 1, left()) <= 0) {
        return false;
    }
    m_connectionFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_connectionFd < 0) {
        return false;
    }
    bytes->clear();
    while (bytes->size() < nBytes) {
        pollfd c{m_connectionFd, POLLIN, 0};
        if (::poll(&c, 1, left()) <= 0) {
            return false;
        }
        char buffer[4096];
        const std::size_t want = std::min(sizeof buffer, nBytes - bytes->size());
        const ssize_t count = ::recv(m_connectionFd, buffer, want, 0);
        if (count <= 0) {
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}
