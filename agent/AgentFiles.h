// Where the agent keeps its files.
#pragma once

#include <string>

// Name of the address history file.
inline constexpr const char* kAddressHistoryFile = "VISTREL.DAT";

// The device root folder: $VISTREL_DEVICE_ROOT when set and not empty, else
// the user's home folder ($HOME, else the password database), else ".".
std::string DeviceRootFolder();

// The address history file:
//   - on a device whose root folder is named ($VISTREL_DEVICE_ROOT: the
//     emulated handheld, a device reached over the link), in that folder,
//     the device's own file system: <root>/VISTREL.DAT;
//   - otherwise (an agent on a desktop) among the user's state files:
//     $XDG_STATE_HOME/vistrel/VISTREL.DAT, where an unset or relative
//     XDG_STATE_HOME means ~/.local/state.
std::string AddressHistoryPath();

// Where earlier versions kept the history of an agent on a desktop:
// ~/VISTREL.DAT. Empty on a device with a named root folder (the place has
// not changed there).
std::string FormerAddressHistoryPath();

enum class HistoryMove {
    kNothing,    // no file at the former place
    kMoved,      // the former file is now at the new place, byte for byte
    kKeptNewer,  // both exist: the new one stays, the former one is left alone
    kFailed      // the former file could not be moved; it is left as it was
};

// Moves the history file at from to to, once: the folder of to is made
// (mode 0700) when missing; a file at to is never replaced. Within one file
// system the file is renamed; across file systems it is copied (through a
// temporary file beside to, renamed into place when complete) and the
// former one removed only then, so that a failure loses nothing.
HistoryMove MoveAddressHistory(const std::string& from, const std::string& to);

// The history file to use, made ready: the former file moved to
// AddressHistoryPath() when there is one (MoveAddressHistory), and the
// folder of the history made. UI thread, before the first Load.
std::string PrepareAddressHistory();
