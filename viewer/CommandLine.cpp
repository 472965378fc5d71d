/*
 * Sorts the command line into Qt's arguments and the display request, and returns early on a
 * problem, with the other fields left empty.
 */
#include "viewer/CommandLine.h"

#include <cstdlib>

#include "qtprogram/QtCommandLine.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as an empty one, because a std::string must not be built from null.
    return value ? value : "";
}

}  // namespace

ViewerCommandLine ReadViewerCommandLine(int argc, const char* const* argv) {
    ViewerCommandLine result;
    QtCommandLine line;
    result.problem = ReadQtCommandLine(argc, argv, {}, &line);
    if (result.problem.empty() && !line.operands.empty()) {
        result.problem = UnexpectedOperandText(line.operands.front());
    }
    if (!result.problem.empty()) {
        return result;
    }
    // The environment counts only when the option is not found on the command line.
    if (!line.FindQtOption("platform", &result.display.platform)) {
        result.display.platform = Environment("QT_QPA_PLATFORM");
    }
    if (!line.FindQtOption("display", &result.display.display)) {
        result.display.display = Environment("DISPLAY");
    }
    result.display.wayland = Environment("WAYLAND_DISPLAY");
    result.qtArguments = std::move(line.qtArguments);
    return result;
}
