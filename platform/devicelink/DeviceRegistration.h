// The registration of a running emulated handheld: a small text file that the
// handheld's supervisor (vistrel-handheld) writes into the runtime folder
// (RuntimeDir.h) once the device is up, and removes when it stops. The
// provider reads it to find the device.
//
// File <runtime folder>/handheld.reg, mode 0600, replaced atomically, one
// key=value pair per line, lines starting with '#' ignored, unknown keys
// ignored (later versions may add some):
//
//   version=1
//   display=:3                       the device's X display
//   root=/home/u/.local/share/vistrel/handheld-root   its root folder (absolute)
//   screen=240x320x16                width x height x depth
//   pid=4242                         the supervisor's process id ...
//   pid_start=123456                 ... and its start time (ProcessIdentity.h)
//   child.xvfb=4243 123460           each process the supervisor started:
//   child.windowmanager=4250 123470    <pid> <start time>
//   child.panel=4251 123471
//   child.launcher=4252 123472
//
// A registration is live while its supervisor runs (same pid and start time);
// a registration whose supervisor is gone is stale and the next start of the
// handheld removes it. <runtime folder>/handheld.lock is held (flock, exclusive)
// by the supervisor for its whole life; a second supervisor cannot take it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DeviceProcess {
    std::string name;  // [a-z]+, e.g. "xvfb"
    pid_t pid = 0;
    std::uint64_t startTime = 0;
};

struct DeviceRegistration {
    std::string display;  // ":<number>"
    std::string root;     // absolute path, no line break
    int width = 0;
    int height = 0;
    int depth = 0;
    pid_t supervisorPid = 0;
    std::uint64_t supervisorStart = 0;
    std::vector<DeviceProcess> children;
};

std::string RegistrationPath(const std::string& runtimeDir);
std::string RegistrationLockPath(const std::string& runtimeDir);

// The file's text; empty when a field cannot be written (root with a line
// break, display not ":<number>", a child name not [a-z]+).
std::string FormatRegistration(const DeviceRegistration& registration);

// Parses the file's text. False when a required key (version=1, display, root,
// pid, pid_start) is missing or any known key has a malformed value.
bool ParseRegistration(std::string_view text, DeviceRegistration* registration);

// Reads and parses the file. False when it is missing, larger than 64 KiB or
// malformed.
bool ReadRegistration(const std::string& path, DeviceRegistration* registration);

// Writes the file atomically (temporary file + rename), mode 0600.
bool WriteRegistration(const std::string& path, const DeviceRegistration& registration);

// True while the registration's supervisor runs.
bool IsRegistrationLive(const DeviceRegistration& registration);
