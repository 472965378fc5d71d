// The uname -m names of the devices one architecture's programs run on, as
// the build lists them (cmake/DeviceAgents.cmake): one string, the names
// separated by single spaces ("armv7l armv8l").
#pragma once

#include <string_view>

// Whether machine is one of the names in machines; an empty machine is none.
inline bool NamesMachine(std::string_view machines, std::string_view machine) {
    if (machine.empty()) {
        return false;
    }
    while (!machines.empty()) {
        const std::size_t space = machines.find(' ');
        if (machines.substr(0, space) == machine) {
            return true;
        }
        machines =
            space == std::string_view::npos ? std::string_view() : machines.substr(space + 1);
    }
    return false;
}
