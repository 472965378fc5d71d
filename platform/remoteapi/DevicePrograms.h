// What every device link agrees on about device programs and folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/remoteapi/RemoteApi.h"

// True when a device file name ends in ".exe" (any case): the device runs it,
// so a file created under such a name is executable.
bool IsDeviceProgramName(std::string_view name);

// Where CeCreateProcess looks for pImageName: a bare name ("wceload.exe") in
// "\windows", then in "\"; a path as it is.
std::vector<std::string> ProgramCandidates(const std::string& image);

// CeGetSpecialFolderPath's answer, the same on every device: writes the
// folder's device path with its terminator and returns its length; 0 with
// the device error recorded (87 unknown folder, 122 buffer too small).
std::int32_t WriteSpecialFolderPath(std::int32_t folder, std::uint32_t length, CeWChar* buffer);
