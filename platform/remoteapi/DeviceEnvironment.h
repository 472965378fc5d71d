// The environment of every program that runs on the emulated handheld: the
// programs the provider starts (CeCreateProcess), the handheld's own shell
// (window manager, panel, launcher) and what the launcher starts.
//
// It is the given environment with:
//   DISPLAY=<the device's display>
//   VISTREL_DEVICE_ROOT=<the device's root folder>   (the agent keeps VISTREL.DAT there)
//   HOME=<the device's root folder>                  (settings and caches stay on the device)
//   QT_QPA_PLATFORM=xcb, GDK_BACKEND=x11             (device programs draw on the device)
// and without the desktop's own session links: WAYLAND_DISPLAY,
// DBUS_SESSION_BUS_ADDRESS (a tray icon must land in the device's tray, not in
// the desktop's), XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, XDG_STATE_HOME
// (they follow HOME on the device).
#pragma once

#include <string>
#include <vector>

// base: a null-terminated array of "NAME=value" strings (e.g. environ).
std::vector<std::string> DeviceEnvironment(char* const* base, const std::string& display,
                                           const std::string& root);

// Sets NAME=value in env, replacing an existing NAME.
void SetEnvironmentValue(std::vector<std::string>* env, const std::string& name,
                         const std::string& value);
