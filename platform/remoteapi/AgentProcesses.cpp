/*
 * Finds the processes running a given program by scanning /proc once, then signals them in two
 * rounds with a bounded wait between. Each process is held as its id plus start time, and that
 * pair is checked again before every signal. Processes started after the scan are not touched.
 */
#include "platform/remoteapi/AgentProcesses.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/devicelink/ProcessIdentity.h"

namespace {

struct Found {
    pid_t pid;
    std::uint64_t start;
};

std::vector<Found> ProcessesOf(const std::string& programPath) {
    std::vector<Found> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const std::string deleted = programPath + " (deleted)";
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names that are not wholly a number, such as "self", are no processes; the caller's own
        // id is left out so that it cannot end itself.
        if (pid <= 0 || end == nullptr || *end != '\0' || pid == ::getpid()) {
            continue;
        }
        const std::string base = std::string("/proc/") + entry->d_name;
        struct stat st {};
        // A process may end at any point during the scan; a failed stat, readlink or start time
        // just drops it from the list.
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != ::getuid()) {
            continue;
        }
        char exe[4096];
        const ssize_t length = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        if (length <= 0) {
            continue;
        }
        // readlink writes no terminating zero, so the length it returns bounds the string.
        const std::string program(exe, static_cast<std::size_t>(length));
        if (program != programPath && program != deleted) {
            continue;
        }
        // The start time names the process, so a reused id is never signalled.
        if (const auto start = ProcessStartTime(static_cast<pid_t>(pid))) {
            found.push_back({static_cast<pid_t>(pid), *start});
        }
    }
    ::closedir(proc);
    return found;
}

bool AnyRunning(const std::vector<Found>& processes) {
    for (const Found& process : processes) {
        if (IsSameProcessRunning(process.pid, process.start)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int EndProgramProcesses(const std::string& programPath, int graceMs) {
    const std::vector<Found> processes = ProcessesOf(programPath);
    for (const Found& process : processes) {
        if (IsSameProcessRunning(process.pid, process.start)) {
            ::kill(process.pid, SIGTERM);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    // Polls every 10 ms and stops early once all have gone; with graceMs 0 the loop body never
    // runs and SIGKILL follows at once.
    while (AnyRunning(processes) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const Found& process : processes) {
        if (IsSameProcessRunning(process.pid, process.start)) {
            ::kill(process.pid, SIGKILL);
        }
    }
    // Counts what the scan found, including processes that ended by themselves before a signal; 0
    // also when /proc could not be opened.
    return static_cast<int>(processes.size());
}
