#include "viewer/CommandLine.h"

#include <cstdlib>

#include "qtprogram/QtCommandLine.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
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
    result.display.platform = Environment("QT_QPA_PLATFORM");
    result.display.display = Environment("DISPLAY");
    result.display.wayland = Environment("WAYLAND_DISPLAY");
    for (std::size_t i = 1; i + 1 < line.qtArguments.size(); ++i) {
        if (line.qtArguments[i] == "-platform") {
            result.display.platform = line.qtArguments[i + 1];
        } else if (line.qtArguments[i] == "-display") {
            result.display.display = line.qtArguments[i + 1];
        }
    }
    result.qtArguments = std::move(line.qtArguments);
    return result;
}
