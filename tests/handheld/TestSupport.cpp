/*
 * Runs child programs with bounded waits and takes one emulated handheld from its launch to the
 * end of its last recorded process. Start launches the supervisor and polls until its registration
 * is live; each registration read successfully through the runner is added to m_seen, which Stop
 * and the destructor use to check that those processes are gone. m_pid is positive only while the
 * supervisor is a child not yet reaped; it is reset after that, because the system may reuse the
 * number.
 */
#include "tests/handheld/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "core/EnvironmentNames.h"
#include "platform/devicelink/ProcessIdentity.h"

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outputFile) {
    test_support::ChildOptions options;
    options.environment = env;
    options.outputPath = outputFile;
    return test_support::SpawnChild(argv, options);
}

bool WaitForChild(pid_t pid, int timeoutMs, int* status) {
    return WaitUntil(
        [&] {
            pid_t done = ::waitpid(pid, status, WNOHANG);
            // ECHILD means the child was already reaped elsewhere. That counts as ended, but
            // *status then keeps the caller's value.
            return done == pid || (done < 0 && errno == ECHILD);
        },
        timeoutMs);
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& workingDir, int timeoutMs) {
    test_support::ChildOptions options;
    options.environment = env;
    options.workingDir = workingDir;
    return test_support::RunProgram(argv, options, std::chrono::milliseconds(timeoutMs), true);
}

// ---------------------------------------------------------------------------

HandheldRunner::HandheldRunner() = default;

// A supervisor ended by SIGKILL can't stop its own children, so they get 5 seconds to go and are
// then killed one by one. Pid and start time are compared first, so a stranger that now has the
// same pid is left alone.
HandheldRunner::~HandheldRunner() {
    if (m_pid > 0) {
        int status = 0;
        if (!SignalAndWait(SIGTERM, &status)) {
            ::kill(m_pid, SIGKILL);
            WaitForChild(m_pid, 10000, &status);
        }
        m_pid = -1;
    }
    // Whatever is still recorded and running is ended by pid.
    if (!WaitAllRecordedGone(5000)) {
        for (const DeviceRegistration& seen : m_seen) {
            for (const DeviceProcess& child : seen.children) {
                if (IsSameProcessRunning(child.pid, child.startTime)) {
                    ::kill(child.pid, SIGKILL);
                }
            }
        }
    }
}

std::string HandheldRunner::RegistrationFile() const {
    return RegistrationPath(RuntimeDir());
}

std::vector<std::string> HandheldRunner::Environment() const {
    return EnvironmentWith({std::string(kRuntimeDirVariable) + "=" + RuntimeDir(),
                            "HOME=" + m_home.Path(), "XDG_DATA_HOME=" + m_home.Path() + "/data"});
}

std::string HandheldRunner::Log() const {
    std::string text;
    ReadFile(m_home.Path() + "/handheld.log", &text);
    return text;
}

// Reads into a local first, so a failed read leaves the last good registration in place. The
// leading :: calls the free function, not this method again.
bool HandheldRunner::ReadRegistration() {
    DeviceRegistration registration;
    if (!::ReadRegistration(RegistrationFile(), &registration)) {
        return false;
    }
    m_registration = registration;
    m_seen.push_back(registration);
    return true;
}

bool HandheldRunner::Start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {BinPath("vistrel-handheld"), "--root", Root()};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    m_pid = SpawnProgram(argv, Environment(), m_home.Path() + "/handheld.log");
    if (m_pid < 0) {
        return false;
    }
    return WaitUntil(
               [&] {
                   int status = 0;
                   if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                       // The child is reaped now, so its pid must not be signalled later.
                       // Returning true only ends the polling early; the m_pid > 0 test after it
                       // turns this into a failure.
                       m_pid = -1;
                       return true;  // ended: Start fails below
                   }
                   DeviceRegistration registration;
                   // The pid must match, so a registration left by an earlier run in the same
                   // runtime folder is not accepted.
                   return ::ReadRegistration(RegistrationFile(), &registration) &&
                          registration.supervisorPid == m_pid && IsRegistrationLive(registration) &&
                          ReadRegistration();
               },
               20000) &&
           m_pid > 0;
}

ProgramResult HandheldRunner::Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {BinPath("vistrel-handheld")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, Environment());
}

bool HandheldRunner::SignalAndWait(int sig, int* status) {
    // The guard matters: kill() with 0 signals the caller's own process group, and with -1 every
    // process it may signal.
    if (m_pid <= 0 || ::kill(m_pid, sig) != 0) {
        return false;
    }
    return WaitForSupervisor(15000, status);
}

bool HandheldRunner::Stop() {
    int status = 0;
    if (m_pid > 0 && !SignalAndWait(SIGTERM, &status)) {
        // On a timeout m_pid is kept, so the destructor can still use SIGKILL.
        return false;
    }
    return WaitAllRecordedGone(10000);
}

bool HandheldRunner::WaitForSupervisor(int timeoutMs, int* status) {
    if (m_pid <= 0) {
        return false;
    }
    if (!WaitForChild(m_pid, timeoutMs, status)) {
        return false;
    }
    m_pid = -1;
    return true;
}

// Covers only what was read: with no registration recorded it is true at once.
bool HandheldRunner::AllRecordedGone() const {
    for (const DeviceRegistration& seen : m_seen) {
        if (IsSameProcessRunning(seen.supervisorPid, seen.supervisorStart)) {
            return false;
        }
        for (const DeviceProcess& child : seen.children) {
            if (IsSameProcessRunning(child.pid, child.startTime)) {
                return false;
            }
        }
    }
    return true;
}

bool HandheldRunner::WaitAllRecordedGone(int timeoutMs) const {
    return WaitUntil([&] { return AllRecordedGone(); }, timeoutMs);
}
