/*
 * Checks how the agent's command line is parsed, using a table of argument lists. Each row is put
 * behind a program name and handed to ParseAgentOptions, and the parsed fields are compared with
 * the row, then passed through RetryOf to see the reconnect choice arrive there. Rows that must be
 * refused leave the loop early: they need an error text and an untouched interval.
 */
#include "agent/AgentOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OptionsCase {
    std::vector<const char*> args;  // without the program name
    bool ok;
    std::string backend;
    std::uint32_t interval;
    bool headless;
    // Rows that leave out this last value expect reconnecting to be on.
    bool reconnect = true;
};

TEST(AgentOptions, ReadsTheAgentsOwnOptionsAndLeavesTheRest) {
    // The interval is tested on both sides of its bounds: 1 and 60000 pass, 0 and 60001 are
    // refused. Of --reconnect and --no-reconnect, the later one wins. In a refused row the values
    // after ok are not compared.
    const OptionsCase cases[] = {
        {{}, true, "", 200, false},
        {{"/LAUNCHBYPC"}, true, "", 200, false},
        {{"--interval", "16"}, true, "", 16, false},
        {{"--interval=16", "/LAUNCHBYPC"}, true, "", 16, false},
        {{"--backend", "fb", "--headless"}, true, "fb", 200, true},
        {{"-platform", "offscreen", "--backend=wayland"}, true, "wayland", 200, false},
        {{"--interval", "1"}, true, "", 1, false},
        {{"--interval", "60000"}, true, "", 60000, false},
        {{"--interval", "0"}, false, "", 0, false},
        {{"--interval", "60001"}, false, "", 0, false},
        {{"--interval", "16ms"}, false, "", 0, false},
        {{"--interval", "-5"}, false, "", 0, false},
        {{"--interval"}, false, "", 0, false},
        {{"--backend"}, false, "", 0, false},
        {{"--no-reconnect", "/LAUNCHBYPC"}, true, "", 200, false, false},
        {{"--headless", "--no-reconnect"}, true, "", 200, true, false},
        {{"--no-reconnect", "--reconnect"}, true, "", 200, false, true},
        {{"--reconnect", "--no-reconnect"}, true, "", 200, false, false},
        {{"--bogus"}, false, "", 0, false},
        {{"/LAUNCHBYPC", "--bogus=1"}, false, "", 0, false},
        {{"--platform", "offscreen"}, true, "", 200, false},
        {{"--platform=offscreen", "-display", ":1"}, true, "", 200, false},
        {{"/LAUNCHBYPC /LINKTOKEN:0123456789abcdef0123456789abcdef"}, true, "", 200, false},
    };
    for (const OptionsCase& c : cases) {
        std::vector<const char*> argv{"cevistrel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const char* a : c.args) {
            line += std::string(a) + " ";
        }
        SCOPED_TRACE(line);
        AgentOptions options;
        // No row expects 7, so it serves both outcomes: a refused line must leave it, and an
        // accepted line without --interval must replace it with 200.
        options.nFrameIntervalMs = 7;
        std::string error;
        ASSERT_EQ(ParseAgentOptions(static_cast<int>(argv.size()), argv.data(), &options, &error),
                  c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(options.nFrameIntervalMs, 7u);  // untouched
            continue;
        }
        EXPECT_EQ(options.backend, c.backend);
        EXPECT_EQ(options.nFrameIntervalMs, c.interval);
        EXPECT_EQ(options.bHeadless, c.headless);
        EXPECT_EQ(options.bReconnect, c.reconnect);
        const SessionRetry retry = RetryOf(options);
        EXPECT_EQ(retry.bEnabled, c.reconnect);
        // The delays are the same whether reconnecting is on or off.
        EXPECT_EQ(retry.nFirstDelayMs, 500u);
        EXPECT_EQ(retry.nMaxDelayMs, 5000u);
    }
}

}  // namespace
