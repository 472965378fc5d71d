// The per-user runtime folder where a running emulated handheld registers
// itself and where the provider looks for it:
//   $VISTREL_RUNTIME_DIR when set and not empty (tests point it at a temporary
//   folder), else $XDG_RUNTIME_DIR/vistrel, else /tmp/vistrel-<uid>.
// The folder must be a directory owned by the user and closed to everyone else
// (mode 0700): a registration found anywhere else is not trusted.
#pragma once

#include <string>

// The folder's path by the rule above; it may not exist yet.
std::string DeviceRuntimeDir();

// Creates the folder (mode 0700; missing parents of $VISTREL_RUNTIME_DIR too)
// or takes it as it is when it is owned by this user, tightening its mode to
// 0700. False with a message when it cannot be made or belongs to someone else.
bool PrepareRuntimeDir(const std::string& dir, std::string* error);

// True when dir is an existing directory owned by this user that no one else
// can write to.
bool IsTrustedRuntimeDir(const std::string& dir);
