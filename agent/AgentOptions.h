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
// Both "--option value" and "--option=value" are read. An unknown "--name"
// that is none of Qt's own options is refused; every other argument (Qt's
// options, "/LAUNCHBYPC" and its words) is left to Qt and the launch switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/SessionParams.h"

inline constexpr std::uint32_t kMinFrameIntervalMs = 1;
inline constexpr std::uint32_t kMaxFrameIntervalMs = 60000;

struct AgentOptions {
    std::string backend;  // empty: chosen from the environment; not checked here
    std::uint32_t nFrameIntervalMs = kFrameIntervalMs;
    bool bHeadless = false;
    bool bReconnect = true;
};

// The retry of the runs these options ask for.
SessionRetry RetryOf(const AgentOptions& options);

// Reads the options from argv[1..argc-1]. False, with a sentence for the user
// in *error, when an option lacks its value, the interval is not a whole
// number in range, or an option is unknown.
bool ParseAgentOptions(int argc, const char* const* argv, AgentOptions* out, std::string* error);
