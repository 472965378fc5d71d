// Whether a Wayland display is a compositor the Wayland back end can use.
#pragma once

#include <string>

// True when display (as WAYLAND_DISPLAY; empty means $WAYLAND_DISPLAY)
// answers and offers zwlr_screencopy_manager_v1 and an output.
bool HasWaylandScreencopy(const std::string& display);
