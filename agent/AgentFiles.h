// Where the agent keeps its files on the device.
#pragma once

#include <string>

// Name of the address history file in the device root folder.
inline constexpr const char* kAddressHistoryFile = "VISTREL.DAT";

// The device root folder: $VISTREL_DEVICE_ROOT when set and not empty, else
// the user's home folder ($HOME, else the password database), else ".".
std::string DeviceRootFolder();

// DeviceRootFolder() + "/VISTREL.DAT".
std::string AddressHistoryPath();
