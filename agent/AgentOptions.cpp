#include "agent/AgentOptions.h"

#include <charconv>
#include <string_view>

namespace {

// Whether arg is option (alone, then the value is the next argument) or
// "option=value"; *value is set in the second case.
bool Matches(std::string_view arg, std::string_view option, std::string_view* value,
             bool* inline_value) {
    if (arg == option) {
        *inline_value = false;
        return true;
    }
    if (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
        arg[option.size()] == '=') {
        *value = arg.substr(option.size() + 1);
        *inline_value = true;
        return true;
    }
    return false;
}

// Qt's own options, which the window agent's application object takes
// (either with one dash or two).
bool IsQtOption(std::string_view name) {
    static constexpr std::string_view kQtOptions[] = {
        "platform",      "platformpluginpath",
        "platformtheme", "plugin",
        "qmljsdebugger", "qwindowgeometry",
        "qwindowicon",   "qwindowtitle",
        "reverse",       "session",
        "display",       "geometry",
        "style",         "stylesheet",
        "widgetcount",   "fontengine",
        "nograb",        "dograb",
        "sync",          "title",
        "visual",        "ncols",
        "cmap",          "name",
    };
    const std::size_t equals = name.find('=');
    const std::string_view bare = equals == std::string_view::npos ? name : name.substr(0, equals);
    for (std::string_view option : kQtOptions) {
        if (bare == option) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseAgentOptions(int argc, const char* const* argv, AgentOptions* out, std::string* error) {
    AgentOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "--headless") {
            options.bHeadless = true;
            continue;
        }
        if (arg == "--reconnect" || arg == "--no-reconnect") {
            options.bReconnect = arg == "--reconnect";
            continue;
        }
        bool known = false;
        for (std::string_view option :
             {std::string_view("--backend"), std::string_view("--interval")}) {
            std::string_view value;
            bool inlineValue = false;
            if (!Matches(arg, option, &value, &inlineValue)) {
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= argc || argv[i + 1] == nullptr) {
                    if (error != nullptr) {
                        *error = std::string(option) + " needs a value.";
                    }
                    return false;
                }
                value = argv[++i];
            }
            if (option == "--backend") {
                options.backend = std::string(value);
            } else {
                std::uint32_t ms = 0;
                const auto [end, code] =
                    std::from_chars(value.data(), value.data() + value.size(), ms);
                if (code != std::errc() || end != value.data() + value.size() ||
                    ms < kMinFrameIntervalMs || ms > kMaxFrameIntervalMs) {
                    if (error != nullptr) {
                        *error = "--interval takes milliseconds from " +
                                 std::to_string(kMinFrameIntervalMs) + " to " +
                                 std::to_string(kMaxFrameIntervalMs) + ", not \"" +
                                 std::string(value) + "\".";
                    }
                    return false;
                }
                options.nFrameIntervalMs = ms;
            }
            known = true;
            break;
        }
        if (!known && arg.size() > 2 && arg.substr(0, 2) == "--" && !IsQtOption(arg.substr(2))) {
            if (error != nullptr) {
                *error = "unrecognized option '" + std::string(arg) + "'";
            }
            return false;
        }
    }
    if (out != nullptr) {
        *out = options;
    }
    return true;
}

SessionRetry RetryOf(const AgentOptions& options) {
    SessionRetry retry;
    retry.bEnabled = options.bReconnect;
    return retry;
}
