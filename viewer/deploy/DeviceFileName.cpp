/*
 * Checks the name a sent file asks for and splits it so that a number can go before its last
 * extension. The dot stays with the extension, so stem plus extension gives the name back
 * unchanged.
 */
#include "viewer/deploy/DeviceFileName.h"

bool IsAcceptableDeviceName(std::string_view name) {
    // The limit counts bytes, not characters: a UTF-8 name of 130 two-byte letters is 260 bytes
    // and refused.
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxDeviceFileName &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

DeviceNameParts SplitDeviceName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {std::string(name), std::string()};
    }
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string NumberedDeviceName(const DeviceNameParts& parts, unsigned n) {
    if (n == 0) {
        return parts.stem + parts.extension;
    }
    std::string name = parts.stem;
    name.append(" (").append(std::to_string(n)).append(")").append(parts.extension);
    return name;
}
