// The device's cabinet installer, as wceload.exe runs it: reads a cabinet from
// the device's file system and installs what its setup descriptor says.
//
// Everything is checked before anything is written: the archive
// (CabinetReader), every entry (a file or folder whose name is relative and has
// no ".." component; link entries are refused), the descriptor, and every
// destination, shortcut and target as a device path (DeviceRoot: nothing may
// leave the root). Any failure installs nothing and keeps the cabinet.
//
// Each file is written beside its destination under a temporary name and then
// renamed over it, so an older program is replaced in one step (also while it
// runs) and a failed write leaves the old one in place. Programs (entries with
// an execute bit) get mode 0755, other files 0644. Each shortcut becomes a
// desktop entry (DesktopEntry.h) starting its target in the device root. At
// the end the cabinet is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/remoteapi/DeviceRoot.h"

// Largest cabinet the installer reads.
inline constexpr std::uint64_t kMaxCabinetBytes = 256ull << 20;

// Installs the cabinet at cabinetDevicePath on the device root. True on
// success with *message saying what was installed; false with *message saying
// why not.
bool InstallCabinet(const DeviceRoot& root, std::string_view cabinetDevicePath,
                    std::string* message);
