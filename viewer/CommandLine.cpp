#include "viewer/CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct KnownOption {
    const char* name;  // without the leading dash
    bool withValue;
};

// Qt's common options (QGuiApplication, QApplication and the X11 ones).
constexpr KnownOption kQtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"style", true},
    {"stylesheet", true},    {"reverse", false},
    {"widgetcount", false},  {"nograb", false},
    {"dograb", false},       {"sync", false},
};

// The option's name without its one or two dashes and any "=value".
std::string_view OptionName(std::string_view argument, bool* inlineValue) {
    argument.remove_prefix(argument.rfind("--", 0) == 0 ? 2 : 1);
    const std::size_t equals = argument.find('=');
    *inlineValue = equals != std::string_view::npos;
    return argument.substr(0, equals);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

QtOption FindQtOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
        return QtOption::kUnknown;
    }
    bool inlineValue = false;
    const std::string_view name = OptionName(argument, &inlineValue);
    for (const KnownOption& option : kQtOptions) {
        if (name == option.name) {
            if (inlineValue && !option.withValue) {
                return QtOption::kUnknown;
            }
            return option.withValue && !inlineValue ? QtOption::kWithValue : QtOption::kFlag;
        }
    }
    return QtOption::kUnknown;
}

std::string CommandLineProblem(int argc, char* const* argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string argument = argv[i];
        switch (FindQtOption(argument)) {
            case QtOption::kFlag:
                break;
            case QtOption::kWithValue:
                if (i + 1 >= argc || argv[i + 1] == nullptr) {
                    return "option '" + argument + "' needs a value";
                }
                ++i;
                break;
            case QtOption::kUnknown:
                if (!argument.empty() && argument[0] == '-') {
                    return "unrecognized option '" + argument + "'";
                }
                return "unexpected argument '" + argument + "'";
        }
    }
    return {};
}

DisplayRequest FindDisplayRequest(int argc, char* const* argv) {
    DisplayRequest request;
    request.platform = Environment("QT_QPA_PLATFORM");
    request.display = Environment("DISPLAY");
    request.wayland = Environment("WAYLAND_DISPLAY");
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string argument = argv[i];
        const QtOption kind = FindQtOption(argument);
        if (kind == QtOption::kUnknown) {
            continue;
        }
        bool inlineValue = false;
        const std::string name(OptionName(argument, &inlineValue));
        std::string value;
        if (inlineValue) {
            value = argument.substr(argument.find('=') + 1);
        } else if (kind == QtOption::kWithValue && i + 1 < argc && argv[i + 1] != nullptr) {
            value = argv[++i];
        }
        if (name == "platform") {
            request.platform = value;
        } else if (name == "display") {
            request.display = value;
        }
    }
    return request;
}
