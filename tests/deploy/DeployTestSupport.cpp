/*
 * Gives the deployment tests an emulated device and a loopback listener. Programs started on the
 * device are not children of the test, so they are found by searching /proc for paths inside the
 * device's root, and are ended by signal once the device itself has been stopped. The listener
 * takes a connection and reads its first bytes under one shared time limit.
 */
#include "tests/deploy/DeployTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/devicelink/ProcessIdentity.h"

namespace {

// Compares whole folder names: "/tmp/a/x" is inside "/tmp/a", but "/tmp/ab" and "/tmp/a" itself
// are not. The folder must come without a slash at its end.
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

std::vector<pid_t> ProcessesInside(const std::string& folder) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    // An empty folder would match every absolute path in IsInside, and Stop() would then signal
    // processes that have nothing to do with the device.
    if (proc == nullptr || folder.empty()) {
        if (proc != nullptr) {
            ::closedir(proc);
        }
        return found;
    }
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not plain numbers, and this process, whose own arguments may name
        // the folder.
        if (pid <= 0 || *end != '\0' || pid == ::getpid()) {
            continue;
        }
        const std::string base = std::string("/proc/") + entry->d_name;
        char exe[4096];
        // readlink adds no ending zero, so the returned length bounds the text. It fails for a
        // process that has gone or may not be inspected.
        const ssize_t length = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        bool inside =
            length > 0 && IsInside(std::string(exe, static_cast<std::size_t>(length)), folder);
        std::string cmdline;
        // A script runs under its interpreter's program file, so its own path shows up in the
        // arguments alone. They are separated by zero bytes: "/bin/sh\0/root/a.sh\0" is tested as
        // two paths.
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

TestHandheld::~TestHandheld() {
    // Runs before m_device is destroyed, so Root() still names the folder to search.
    Stop();
}

bool TestHandheld::Start() {
    return !RuntimeDir().empty() && m_device.Start();
}

bool TestHandheld::Stop() {
    // Kept for the result and not acted on here: the programs must be ended even if the device did
    // not stop properly.
    const bool deviceGone = m_device.Stop();
    // Device programs run detached from the device and from this process.
    const std::string root = Root();
    if (!ProcessesInside(root).empty()) {
        EndProcesses(ProcessesInside(root), SIGTERM);
        // The list is read anew at each step, so programs that have ended by themselves drop out
        // and SIGKILL goes to those still there after 3 s.
        if (!WaitUntil([&] { return ProcessesInside(root).empty(); }, 3000)) {
            EndProcesses(ProcessesInside(root), SIGKILL);
        }
    }
    // A killed process takes a moment to vanish from /proc. The wait stands first, so it happens
    // even when deviceGone is false.
    return WaitUntil([&] { return ProcessesInside(root).empty(); }, 5000) && deviceGone;
}

// ---------------------------------------------------------------------------

TestListener::~TestListener() {
    Close();
}

void TestListener::Close() {
    if (m_connectionFd >= 0) {
        ::close(m_connectionFd);
        // Marks it closed, so a second Close(), such as the destructor's, does not close a number
        // that has since been given to something else.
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
    // Lets the port be bound again while earlier connections on it are still in TIME_WAIT, as when
    // one listener closes and another opens at once.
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
    // One deadline for connection and bytes together: of 20000 ms, a connection after 15000 leaves
    // 5000 for reading.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        // Not below 0, because poll takes a negative time as no limit at all.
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
        // Asks for no more than is still missing, so whatever follows the first nBytes stays in
        // the socket.
        const std::size_t want = std::min(sizeof buffer, nBytes - bytes->size());
        const ssize_t count = ::recv(m_connectionFd, buffer, want, 0);
        // 0 means the other side closed before nBytes had come; bytes then holds the part that
        // arrived.
        if (count <= 0) {
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}
