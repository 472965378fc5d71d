// The processes the handheld's supervisor starts (the X server and the
// device's shell), started by core's StartChildProcess (core/ChildStart.h).
//
// Each child runs in its own process group (a terminal's Ctrl-C reaches only
// the supervisor, which stops the children in order), gets SIGTERM when the
// supervisor dies in any way (PR_SET_PDEATHSIG), starts with default signal
// dispositions and an empty signal mask, reads /dev/null and inherits no
// descriptors but stdout, stderr and the one it is given.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildCommand {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH
    std::vector<std::string> env;   // "NAME=value"
    std::string workingDir;
    int passFd = -1;  // when >= 0: given to the child as descriptor 3
};

// Starts the child; returns its pid once its exec succeeded, or -1 with
// *error (for instance when the program is not installed).
pid_t StartChild(const ChildCommand& command, std::string* error);
