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
// stdout and stderr, no other inherited descriptors (but a script's own), all signals at their
// default disposition and none blocked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Starts the program file open at programFd (any descriptor of it; O_PATH is
// enough) with argv (argv[0] included, shown as the program's name) and env
// ("NAME=value" strings) in workingDir. The descriptor itself is run
// (execveat with AT_EMPTY_PATH), never a name: what was opened is what runs,
// whatever happens to the name meanwhile. An interpreter script ("#!") reads
// itself through that descriptor, which it keeps as descriptor 4; any other
// program keeps no descriptor of it. The caller keeps programFd. 0 with *pid
// set once the program's exec succeeded; otherwise the device error code of
// the failure (from errno: 5 not executable, 193 no program format or a
// script whose interpreter is missing ...).
std::uint32_t LaunchDetached(int programFd, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& workingDir,
                             pid_t* pid);
