// The handheld command's actions on a device that runs (or ran) elsewhere:
// status, stop and the clean-up of a stale registration.
#pragma once

#include <cstdio>
#include <string>

#include "platform/devicelink/DeviceRegistration.h"

// Exit statuses of vistrel-handheld.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNothingToDo = 3;  // start: already running; stop/status: none running

// Prints the device's display, root folder and registration file as
// "display=...", "root=...", "registration=..." lines.
void PrintDevice(std::FILE* out, const DeviceRegistration& registration,
                 const std::string& registrationPath);

// Removes the registration left by a supervisor that is gone, first ending any
// process it names that still runs (same pid and start time), and its launcher
// data. The caller holds the device lock. Returns true when there was one.
bool RemoveStaleRegistration(const std::string& runtimeDir);

// --status: kExitOk and the device's lines when one runs, else kExitNothingToDo.
int ShowStatus(const std::string& runtimeDir);

// --stop: asks the supervisor to stop (SIGTERM, by its pid), waits up to 10 s
// for it to release the device lock, then ends whatever is left by pid
// (SIGKILL) and removes the registration. kExitOk when a device was stopped,
// kExitNothingToDo when none ran (a stale registration is removed then too),
// kExitFailed when the device could not be stopped.
int StopDevice(const std::string& runtimeDir);
