// The emulated handheld's start entries: scripts in the "Autostart" folder of
// its device root, which the handheld runs (with /bin/sh, in the order of
// their names) once its desktop is up, as a real device's session runs its
// XDG autostart entries. The link makes one of its own,
// "Autostart/vistrel-agent", for "Start the agent with the device".
#pragma once

#include <string>

// The folder, below the device root.
inline constexpr char kHandheldAutostartFolder[] = "Autostart";
// The link's own entry in it.
inline constexpr char kHandheldAgentEntry[] = "vistrel-agent";

// Writes (in place only once complete) the entry that starts the program at
// programPath (a host path) with the plain words arguments (space-separated,
// may be empty), every word quoted for the shell; makes the folder when it is
// missing. False with *error (a sentence) when it cannot be written.
bool WriteHandheldStartEntry(const std::string& root, const std::string& programPath,
                             const std::string& arguments, std::string* error);

// Removes the link's own entry; true when none is left (also when there was
// none).
bool RemoveHandheldStartEntry(const std::string& root, std::string* error);
