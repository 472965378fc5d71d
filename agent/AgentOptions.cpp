#include "agent/AgentOptions.h"

#include <charconv>
#include <vector>

#include "agent/LaunchSwitch.h"
#include "core/QtOptionNames.h"

namespace {

enum AgentOptionIndex : std::size_t { kBackend, kInterval, kHeadless, kReconnect, kNoReconnect };

}  // namespace

bool ApplyAgentOption(std::size_t index, std::string_view value, AgentOptions* options,
                      std::string* problem) {
    switch (index) {
        case kBackend:
            // The name itself is judged with the back ends (AgentStart.h);
            // an empty one would read as "not given".
            if (value.empty()) {
                *problem = "--backend takes x11, wayland or fb, not \"\".";
                return false;
            }
            options->backend = std::string(value);
            return true;
        case kInterval: {
            std::uint32_t ms = 0;
            const auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (code != std::errc() || end != value.data() + value.size() ||
                ms < kMinFrameIntervalMs || ms > kMaxFrameIntervalMs) {
                *problem = "--interval takes milliseconds from " +
                           std::to_string(kMinFrameIntervalMs) + " to " +
                           std::to_string(kMaxFrameIntervalMs) + ", not \"" + std::string(value) +
                           "\".";
                return false;
            }
            options->nFrameIntervalMs = ms;
            return true;
        }
        case kHeadless:
            options->bHeadless = true;
            return true;
        case kReconnect:
        case kNoReconnect:
            options->bReconnect = index == kReconnect;
            return true;
        default:
            *problem = "unknown option";  // not reached: the readers give table indexes
            return false;
    }
}

bool AcceptAgentOperand(std::string_view commandLine, std::string_view word, std::string* problem) {
    if (HasLaunchSwitch(commandLine)) {
        return true;
    }
    *problem = UnexpectedOperandText(word);
    return false;
}

bool ParseAgentOptions(int argc, const char* const* argv, AgentOptions* out, std::string* error) {
    std::vector<LongOption> table(std::begin(kAgentOptionTable), std::end(kAgentOptionTable));
    for (const QtOptionName& option : kQtOptionNames) {
        table.push_back({option.name, option.takesValue});
    }
    const std::string commandLine = JoinCommandLine(argc, argv);
    AgentOptions options;
    const std::string problem = ReadLongOptions(
        argc, argv, table,
        [&options](std::size_t index, std::string_view value, std::string* why) {
            // Qt's options mean nothing without Qt.
            return index >= std::size(kAgentOptionTable) ||
                   ApplyAgentOption(index, value, &options, why);
        },
        [&commandLine](std::string_view word, std::string* why) {
            return AcceptAgentOperand(commandLine, word, why);
        });
    if (!problem.empty()) {
        if (error != nullptr) {
            *error = problem;
        }
        return false;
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
