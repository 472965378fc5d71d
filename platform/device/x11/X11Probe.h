// Whether an X display is a screen the X11 back end can capture.
#pragma once

#include <string>

// True when the display answers and is a real X server: not Xwayland, whose
// root window (rootless, as Wayland compositors run it) holds no picture of
// the screen. display empty means $DISPLAY.
bool IsCapturableX11Display(const std::string& display);
