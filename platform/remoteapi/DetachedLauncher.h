// Starts a program that outlives its starter and is never its child.
//
// The starter forks a short-lived intermediate process, which forks the
// program and ends at once; the starter reaps the intermediate, so no zombie
// is left, and the program is adopted by the system (or the nearest
// subreaper), which reaps it when it ends. Between the forks and the exec only
// async-signal-safe calls are made, so this is safe in a multi-threaded
// program. A close-on-exec pipe reports the program's process id and whether
// the exec succeeded.
//
// The program runs in a new session, with stdin from /dev/null, the caller's
// stdout and stderr, no other inherited descriptors, all signals at their
// default disposition and none blocked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Starts program (a host path) with argv (argv[0] included) and env
// ("NAME=value" strings) in workingDir. 0 with *pid set once the program's
// exec succeeded; otherwise the device error code of the failure (from errno:
// 2 missing, 5 not executable, 193 no program format ...).
std::uint32_t LaunchDetached(const std::string& program, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& workingDir,
                             pid_t* pid);
