/*
 * Answers questions about running processes and TCP listeners by reading Linux's /proc, and
 * signals and reaps processes for the tests. The process searches take a snapshot of the pids and
 * then read each one's entries, so a process may end in between; a failed read then counts as no
 * match. Port questions go through socket inodes: the network tables give the inodes listening on
 * a port, and a process's descriptors show whether it holds one of them. Nothing is cached, so
 * callers can poll these functions until a state is reached.
 */
#include "tests/mission/MissionProcess.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/TempFolder.h"

namespace mission {
namespace {

bool ReadFile(const std::string& path, std::string* text) {
    return test_support::ReadWholeFile(path, text);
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
        // The whole name must be digits: "self" parses as 0 and a name like "12a" stops before its
        // end, so both are left out.
        if (pid > 0 && *end == '\0' && pid != ::getpid()) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return pids;
}

// An unreadable or malformed stat also counts as ended, so callers skip a process that went away
// after it was listed.
bool IsZombie(pid_t pid) {
    std::string stat;
    if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) {
        return true;
    }
    // "pid (comm) S ...": the state follows the last ')'.
    const std::size_t close = stat.rfind(')');
    // The program name may itself hold spaces and parentheses: in "42 (a) b) S 1" the last ')' is
    // the one before the state, which stands two characters further on.
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

// The NUL ends a part rather than separating two: "a\0\0b\0" gives "a", "" and "b", with no empty
// part at the end. A last part without its NUL is kept.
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

// Inodes of the listening TCP sockets on port, from <proc>/net/tcp and tcp6
// (proc: "/proc" for the test's own network, "/proc/PID" for that process's).
std::set<std::string> ListeningInodes(int port, const std::string& proc = "/proc") {
    std::set<std::string> inodes;
    char portHex[8];
    // The kernel writes ports as four uppercase hex digits, so 8080 is looked for as "1F90".
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const std::size_t colon = local.rfind(':');
            // The local field reads like "0100007F:1F90", with the port after the last colon;
            // state 0A is LISTEN, so established connections on the port don't count.
            if (colon != std::string::npos && local.substr(colon + 1) == portHex && state == "0A") {
                inodes.insert(inode);
            }
        }
    }
    return inodes;
}

}  // namespace

std::vector<pid_t> ProcessesWithEnvironmentEntry(const std::string& entry) {
    std::vector<pid_t> found;
    for (pid_t pid : AllProcesses()) {
        std::string environment;
        if (IsZombie(pid) || !ReadFile("/proc/" + std::to_string(pid) + "/environ", &environment)) {
            continue;
        }
        // Entries are compared whole, so "RUN=/tmp/a" does not match a process that has
        // "RUN=/tmp/ab".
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
        // readlink adds no terminating NUL, hence the explicit length. The link holds the resolved
        // path, so programPath must be without symbolic links to match.
        if (length > 0 && std::string(exe, static_cast<std::size_t>(length)) == programPath &&
            !IsZombie(pid)) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<std::string> FilesMappedBy(pid_t pid) {
    // A library is usually mapped in several segments, one line each; the set keeps its path once.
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
        // Anonymous memory and entries such as [heap] have no '/' and are skipped.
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
    // These are the listeners of the test's own network namespace; a pid listening in another one
    // is not found.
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
        // For "socket:[12345]", 14 characters long, substr(8, 5) cuts out the inode 12345.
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

bool PortIsFree(int port, pid_t inNetworkOf) {
    return ListeningInodes(port, inNetworkOf > 0 ? "/proc/" + std::to_string(inNetworkOf) : "/proc")
        .empty();
}

bool BecomeSubreaper() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

void ReapEndedChildren() {
    int status = 0;
    // Stops at 0 (children left, none ended) as well as at -1 (no children). Waiting for -1 takes
    // the exit status of whichever child ended, which would then be lost to a ChildProcess still
    // waiting for it.
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

void SignalAll(const std::vector<pid_t>& pids, int sig) {
    // The result of kill is ignored, so a pid that has already ended does not keep the others from
    // getting the signal.
    for (pid_t pid : pids) {
        ::kill(pid, sig);
    }
}

}  // namespace mission
