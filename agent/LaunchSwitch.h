// The command-line switch with which the viewer starts the agent.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kLaunchSwitch = "/LAUNCHBYPC";

// The program's command line without the program name: argv[1..argc-1]
// joined by single spaces.
std::string JoinCommandLine(int argc, const char* const* argv);

// Whether "/LAUNCHBYPC" occurs anywhere in commandLine (exact case).
bool HasLaunchSwitch(std::string_view commandLine);

// Overwrites the digits of every "/LINKTOKEN:" word in argv[1..argc-1] in
// place (the text the system shows as the process's command line).
void ScrubLinkToken(int argc, char** argv);
