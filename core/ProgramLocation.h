// Where the running program is, and where the files it ships with are.
//
// In the build tree every program and the provider library lie in one folder
// (<build>/bin). Installed, the programs are in the binary folder and their
// private files (the remote-API provider, the device's installer program) in
// the package's private library folder, <libdir>/vistrel. The private folder
// is found relative to the program's own folder, so a prefix that is moved
// as a whole keeps working.
#pragma once

#include <string>

// The folder of the running program (from /proc/self/exe) with a trailing
// '/'; empty when it cannot be told.
std::string ProgramFolder();

// The installed private folder as seen from the running program, with a
// trailing '/' (e.g. "/usr/bin/../lib/vistrel/"); empty when the program's
// folder cannot be told. It may not exist (a program run from the build tree).
std::string PrivateFolder();

// The file name in the program's own folder, else in the private folder:
// the first of the two that exists. Empty when neither does.
std::string FindShippedFile(const std::string& name);
