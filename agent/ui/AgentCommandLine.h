// The window agent's command line, read with QCommandLineParser: the agent's
// options (AgentOptions.h) beside Qt's own, and the launch switch's words.
// The same command lines are taken and refused, in the same words, as by the
// device build's reader (ParseAgentOptions).
#pragma once

#include <string>
#include <vector>

#include "agent/AgentOptions.h"

// Reads argv[1..argc-1]. True with the options in *out and the arguments for
// the application object in *qtArguments (the program and Qt's options);
// false with the problem in one line in *error, and *out untouched.
bool ReadWindowAgentCommandLine(int argc, const char* const* argv, AgentOptions* out,
                                std::vector<std::string>* qtArguments, std::string* error);
