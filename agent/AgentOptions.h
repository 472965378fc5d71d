// The agent's own command-line options (beside "/LAUNCHBYPC", which the
// viewer passes and LaunchSwitch.h reads, and the options Qt takes itself):
//
//   --backend x11|wayland|fb   the device back end (otherwise chosen from the
//                              environment)
//   --interval MS              the pacing: the least time between the starts
//                              of two captures that sent a message, 1..60000
//                              (default kFrameIntervalMs, 200)
//   --headless                 no window: status lines on standard output
//   --reconnect                connect again whenever the connection ends or
//                              cannot be made, until the user stops the agent
//                              (the default)
//   --no-reconnect             one connection: the run ends with it (and an
//                              agent started with "/LAUNCHBYPC" ends then)
//
// The last of --reconnect and --no-reconnect counts.
// An option is "--name" or "-name", its value after "=" or as the next
// argument. Qt's own options are accepted beside them (the window agent hands
// them to Qt; the device build has no Qt and ignores them), so that one start
// command suits both builds. The words that are no options are the launch
// switch's: taken when the command line holds "/LAUNCHBYPC" anywhere (the
// switch, the link token word, whatever else the device's command line
// carries), otherwise refused.
//
// The window agent reads its command line with QCommandLineParser
// (ui/AgentCommandLine.h), the device build with getopt_long_only
// (ParseAgentOptions below); both over the table below, and they name the
// same problems in the same words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/SessionParams.h"
#include "core/LongOptions.h"

inline constexpr std::uint32_t kMinFrameIntervalMs = 1;
inline constexpr std::uint32_t kMaxFrameIntervalMs = 60000;

struct AgentOptions {
    std::string backend;  // empty: chosen from the environment; not checked here
    std::uint32_t nFrameIntervalMs = kFrameIntervalMs;
    bool bHeadless = false;
    bool bReconnect = true;
};

// The agent's own options; an index into this table is what ApplyAgentOption
// takes.
inline constexpr LongOption kAgentOptionTable[] = {
    {"backend", true},    {"interval", true},      {"headless", false},
    {"reconnect", false}, {"no-reconnect", false},
};

// Applies the option kAgentOptionTable[index] with its value to *options;
// false with the problem in *problem when the value is not one it takes.
bool ApplyAgentOption(std::size_t index, std::string_view value, AgentOptions* options,
                      std::string* problem);

// Whether the operand word is taken on commandLine (JoinCommandLine): only
// when the command line holds the launch switch; false with the problem in
// *problem otherwise.
bool AcceptAgentOperand(std::string_view commandLine, std::string_view word, std::string* problem);

// The retry of the runs these options ask for.
SessionRetry RetryOf(const AgentOptions& options);

// The device build's reader: reads the options from argv[1..argc-1] with
// getopt_long_only. False, with the problem in one line in *error (and *out
// untouched), when an option is unknown, lacks its value or has one it does
// not take, the interval is not a whole number in range, or a word that is no
// option comes without the launch switch.
bool ParseAgentOptions(int argc, const char* const* argv, AgentOptions* out, std::string* error);
