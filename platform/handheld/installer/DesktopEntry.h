// The device's shortcut format: a freedesktop desktop entry (.desktop file),
// which the handheld's launcher shows and starts.
#pragma once

#include <string>
#include <string_view>

// A desktop entry of type Application named name, with comment, that starts
// the program at programPath (a host path; the whole path is one quoted
// argument of Exec) in workingFolder (Path). Every value is escaped as the
// format requires, so any path survives.
std::string MakeDesktopEntry(std::string_view name, std::string_view comment,
                             std::string_view programPath, std::string_view workingFolder);
