/*
 * Runs one phase of the connect steps on its own thread and steers it with two atomic flags:
 * m_bCancel goes from owner to worker, m_bFinished comes back. The cancel flag stops a run between
 * steps, while EndLinkHelpers walks /proc and ends child helpers so that a run blocked in a device
 * call gets free. After a cancel, Join repeats that walk until the worker reports that its steps
 * are over.
 */
#include "viewer/deploy/DeviceConnectWork.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace {

// The helper programs of the SSH link, by their process names.
bool IsLinkHelper(const std::string& name) {
    // The kernel cuts the name in stat to 15 characters; the longest name here has 11, so whole
    // names can be compared.
    return name == "ssh" || name == "ssh-keyscan" || name == "ssh-keygen";
}

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces
// and parentheses, so it ends at the last ')'.
bool ReadStat(pid_t pid, std::string* name, pid_t* parent) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return false;
    }
    char buffer[512] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string stat(buffer, length);
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // In "812 (ssh) S 640 ..." the last ')' is at 8, the state at 10 and the parent's id begins at
    // 12, which is close + 4.
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 4 >= stat.size()) {
        return false;
    }
    *name = stat.substr(open + 1, close - open - 1);
    // ") S 1234 ..."
    *parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    return true;
}

}  // namespace

CDeviceConnectWork::~CDeviceConnectWork() {
    Cancel();
    Join();
}

bool CDeviceConnectWork::Start(ConnectPhase phase, bool bRemoteApiAvailable, CRapiLink& link,
                               DoneProc done) {
    if (IsRunning()) {
        return false;
    }
    // Both flags are reset before the thread exists; done later, a reset could wipe out what the
    // new worker has already stored.
    m_bCancel.store(false);
    m_bFinished.store(false);
    try {
        m_thread = std::thread([this, phase, bRemoteApiAvailable, &link, done = std::move(done)] {
            const ConnectOutcome outcome =
                RunConnectSteps(phase, bRemoteApiAvailable, link, &m_bCancel);
            // Set before the done call: the link is no longer used from here, so a late Cancel
            // ends no helpers.
            m_bFinished.store(true);
            if (done) {
                done(outcome);
            }
        });
    } catch (const std::system_error&) {
        m_bFinished.store(true);
        return false;
    }
    return true;
}

void CDeviceConnectWork::Cancel() {
    m_bCancel.store(true);
    if (IsRunning() && !m_bFinished.load()) {
        EndLinkHelpers();
    }
}

void CDeviceConnectWork::Join() {
    if (!m_thread.joinable()) {
        return;
    }
    // A cancelled run may start one more helper before it sees the flag
    // (closing a half-made link): that one is ended too.
    while (m_bCancel.load() && !m_bFinished.load()) {
        EndLinkHelpers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_thread.join();
}

void CDeviceConnectWork::EndLinkHelpers() {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are numbers to their last character are processes; "self" or "meminfo"
        // is passed over.
        if (pid <= 0 || end == nullptr || *end != '\0') {
            continue;
        }
        std::string name;
        pid_t parent = 0;
        if (ReadStat(static_cast<pid_t>(pid), &name, &parent) && parent == self &&
            IsLinkHelper(name)) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }
    ::closedir(proc);
}
