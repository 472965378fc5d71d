/*
 * Reports on, stops and clears up after the emulated handheld. The device lock tells whether a
 * supervisor lives; the registration file names its process and children. Stopping sends SIGTERM
 * first and SIGKILL only when that is not enough, and keeps the lock while it clears up, so no new
 * supervisor can take it meanwhile. Showing the status only reads the registration and changes
 * nothing.
 */
#include "platform/handheld/supervisor/HandheldControl.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/devicelink/ProcessIdentity.h"
#include "platform/handheld/supervisor/DeviceImage.h"
#include "platform/handheld/supervisor/DeviceLock.h"

namespace {

// The waits in StopDevice add up to about 25 s at worst: 5 s for a registration to appear, 10 s
// for the supervisor to end, 5 s more after SIGKILL and 5 s for leftovers.
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr auto kKillWait = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(50);

// Sends sig to each recorded process that is still the one recorded.
void SignalRecorded(const DeviceRegistration& registration, int sig, bool includeSupervisor) {
    // A pid alone may by now belong to an unrelated process; the recorded start time tells them
    // apart.
    if (includeSupervisor &&
        IsSameProcessRunning(registration.supervisorPid, registration.supervisorStart)) {
        ::kill(registration.supervisorPid, sig);
    }
    for (const DeviceProcess& child : registration.children) {
        if (IsSameProcessRunning(child.pid, child.startTime)) {
            ::kill(child.pid, sig);
        }
    }
}

bool AnyRecordedRunning(const DeviceRegistration& registration) {
    if (IsSameProcessRunning(registration.supervisorPid, registration.supervisorStart)) {
        return true;
    }
    for (const DeviceProcess& child : registration.children) {
        if (IsSameProcessRunning(child.pid, child.startTime)) {
            return true;
        }
    }
    return false;
}

// Waits until the device lock can be taken (the supervisor has ended).
bool WaitForLock(const std::string& runtimeDir, DeviceLock* lock,
                 std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string error;
    for (;;) {
        // The lock is tried before the clock is read, so even a limit of zero gets one try. On
        // true the caller holds the lock; kFailed ends the wait at once.
        DeviceLock::Result result = lock->TryTake(runtimeDir, &error);
        if (result == DeviceLock::Result::kTaken) {
            return true;
        }
        if (result == DeviceLock::Result::kFailed || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

// Ends what the registration names that still runs: SIGTERM, then SIGKILL.
void EndLeftovers(const DeviceRegistration& registration) {
    SignalRecorded(registration, SIGTERM, true);
    const auto deadline = std::chrono::steady_clock::now() + kKillWait;
    while (AnyRecordedRunning(registration) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollStep);
        // The division is in whole seconds, 5 / 2 = 2, so this holds from 3 s after the start:
        // SIGTERM gets 3 s, then SIGKILL is repeated at each poll for the last 2 s.
        if (std::chrono::steady_clock::now() + kKillWait / 2 >= deadline) {
            SignalRecorded(registration, SIGKILL, true);
        }
    }
}

}  // namespace

void PrintDevice(std::FILE* out, const DeviceRegistration& registration,
                 const std::string& registrationPath) {
    std::fprintf(out, "display=%s\nroot=%s\nregistration=%s\n", registration.display.c_str(),
                 registration.root.c_str(), registrationPath.c_str());
    // Flushed so that a reader on a pipe gets the lines now, not when the buffer fills or the
    // program ends.
    std::fflush(out);
}

// Call it only with the device lock held: it ends the processes the file names, supervisor
// included, and would take down a running device. True when the registration was readable or its
// file was deleted, so an unreadable file counts too once it is gone.
bool RemoveStaleRegistration(const std::string& runtimeDir) {
    const std::string path = RegistrationPath(runtimeDir);
    DeviceRegistration stale;
    const bool readable = ReadRegistration(path, &stale);
    if (readable) {
        EndLeftovers(stale);
    }
    RemoveLauncherData(LauncherDataPath(runtimeDir));
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    return readable;
}

int ShowStatus(const std::string& runtimeDir) {
    const std::string path = RegistrationPath(runtimeDir);
    DeviceRegistration registration;
    if (ReadRegistration(path, &registration) && IsRegistrationLive(registration)) {
        std::printf("vistrel-handheld: the emulated handheld is running (%dx%d, depth %d)\n",
                    registration.width, registration.height, registration.depth);
        PrintDevice(stdout, registration, path);
        return kExitOk;
    }
    std::printf("vistrel-handheld: no emulated handheld is running\n");
    return kExitNothingToDo;
}

int StopDevice(const std::string& runtimeDir) {
    const std::string path = RegistrationPath(runtimeDir);
    DeviceLock lock;
    std::string error;
    DeviceLock::Result result = lock.TryTake(runtimeDir, &error);
    if (result == DeviceLock::Result::kFailed) {
        std::fprintf(stderr, "vistrel-handheld: %s\n", error.c_str());
        return kExitFailed;
    }
    // Having the lock means no supervisor runs, so a registration found now is stale. The lock
    // stays held until the return.
    if (result == DeviceLock::Result::kTaken) {
        if (RemoveStaleRegistration(runtimeDir)) {
            std::printf(
                "vistrel-handheld: no emulated handheld is running "
                "(a stale registration was removed)\n");
        } else {
            std::printf("vistrel-handheld: no emulated handheld is running\n");
        }
        return kExitNothingToDo;
    }

    // A supervisor holds the lock. Its registration may still be on its way
    // when it has only just started.
    DeviceRegistration registration;
    const auto appear = std::chrono::steady_clock::now() + kKillWait;
    while (!(ReadRegistration(path, &registration) && IsRegistrationLive(registration))) {
        if (std::chrono::steady_clock::now() >= appear) {
            std::fprintf(stderr,
                         "vistrel-handheld: the device is locked but not registered; "
                         "cannot tell which process to stop\n");
            return kExitFailed;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    ::kill(registration.supervisorPid, SIGTERM);
    // The lock coming free is the sign that the supervisor has ended.
    if (!WaitForLock(runtimeDir, &lock, kStopWait)) {
        std::fprintf(stderr, "vistrel-handheld: the supervisor (pid %d) did not stop; killing it\n",
                     static_cast<int>(registration.supervisorPid));
        // The children are killed along with the supervisor, which can't stop them once it is
        // killed.
        SignalRecorded(registration, SIGKILL, true);
        if (!WaitForLock(runtimeDir, &lock, kKillWait)) {
            std::fprintf(stderr, "vistrel-handheld: the device could not be stopped\n");
            return kExitFailed;
        }
    }
    // The supervisor has ended; anything it named that still runs goes too.
    EndLeftovers(registration);
    DeviceRegistration current;
    // The file is read again and deleted only if it still names the supervisor just stopped, so a
    // registration with another pid stays.
    if (ReadRegistration(path, &current) && current.supervisorPid == registration.supervisorPid) {
        ::unlink(path.c_str());
    }
    std::printf("vistrel-handheld: the emulated handheld on display %s stopped\n",
                registration.display.c_str());
    return kExitOk;
}
