// The processes of one program file on this computer: what ends the agents of
// the emulated handheld when the viewer's user disconnects.
#pragma once

#include <string>

// Ends every process of this user whose program is the file programPath (a
// host path; also after the file was replaced: the kernel then names it
// "<path> (deleted)"): SIGTERM, then SIGKILL to what still runs after
// graceMs. Returns how many there were.
int EndProgramProcesses(const std::string& programPath, int graceMs);
