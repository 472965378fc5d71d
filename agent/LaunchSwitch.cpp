#include "agent/LaunchSwitch.h"

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

bool HasLaunchSwitch(std::string_view commandLine) {
    return commandLine.find(kLaunchSwitch) != std::string_view::npos;
}
