// The device's cabinet installer, as wceload.exe runs it: reads a cabinet from
// the device's file system and installs what its setup descriptor says.
//
// Everything is checked before anything is written: the archive
// (CabinetReader), every entry (a file or folder whose name is relative and has
// no ".." component; link entries are refused), the descriptor, and every
// destination, shortcut and target as a device path (DeviceRoot: nothing may
// leave the root). Refused as well: a destination named twice (files and
// shortcuts together), a cabinet entry installed twice, a destination that is
// the cabinet itself or the installer itself ("\windows\wceload.exe", or the
// running program's file under any name), and an installation larger than the
// free space of the device root (statvfs, counted in whole blocks).
//
// Then every file is staged: written and synced under a temporary name beside
// its destination (folders made as needed). Only when all are staged are they
// put in place, each by one rename: an older file is exchanged with the new
// one (RENAME_EXCHANGE), so it is replaced in one step (also a running
// program) and kept until the end. Any failure - a full device while staging,
// a failed rename - takes everything back: placed files are removed or
// exchanged back, staged files deleted, folders made for the installation
// removed; the device holds what it held before and the cabinet is kept.
//
// Programs (entries with an execute bit) get mode 0755, other files 0644. Each
// shortcut becomes a desktop entry (DesktopEntry.h) starting its target in the
// device root. At the end the replaced files and the cabinet are deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/devicelink/DeviceRoot.h"

// Where the device keeps its installer.
inline constexpr std::string_view kInstallerDevicePath = "\\windows\\wceload.exe";

// Largest cabinet the installer reads.
inline constexpr std::uint64_t kMaxCabinetBytes = 256ull << 20;

// Installs the cabinet at cabinetDevicePath on the device root. True on
// success with *message saying what was installed; false with *message saying
// why not.
bool InstallCabinet(const DeviceRoot& root, std::string_view cabinetDevicePath,
                    std::string* message);
