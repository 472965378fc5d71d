// The name a file sent to the device gets in the device's folder.
//
// A name must stay in that folder: it is refused when empty, "." or "..",
// when it holds a '/' (so "../x" and absolute paths) or a NUL byte, or when it
// is longer than a file name may be (255 bytes). A name that already exists
// on the device is numbered before its last extension: "report.pdf" becomes
// "report (1).pdf", then "report (2).pdf"; "archive.tar.gz" becomes
// "archive.tar (1).gz"; a name without an extension, or whose only dot is its
// first character (".profile"), gets the number at its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxDeviceFileName = 255;

bool IsAcceptableDeviceName(std::string_view name);

struct DeviceNameParts {
    std::string stem;       // up to the last extension
    std::string extension;  // from its dot on, or ""
};

DeviceNameParts SplitDeviceName(std::string_view name);

// The name with number n (0: the name itself).
std::string NumberedDeviceName(const DeviceNameParts& parts, unsigned n);
