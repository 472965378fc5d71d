// The environment of every program that runs on the emulated handheld: the
// programs the provider starts (CeCreateProcess), the handheld's own shell
// (X server, window manager, panel, launcher) and what the launcher starts.
//
// The device is another computer: its programs never see the desktop's
// session. The environment is therefore built from an allow-list, not by
// removing what is known to leak. Of the given environment only these pass:
//   PATH, LANG, LANGUAGE, LC_*, TZ, USER, LOGNAME, SHELL, TMPDIR
//       where programs are found, language and time (the device's owner set
//       them up as the desktop's: one user, one machine)
//   ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS, TSAN_OPTIONS
//       so a sanitizer build of a device program behaves as its tests expect
// and these are set:
//   DISPLAY=<the device's display>
//   VISTREL_DEVICE_ROOT=<the device's root folder>   (the agent keeps VISTREL.DAT there)
//   HOME=<the device's root folder>                  (settings and caches stay on the device)
//   QT_QPA_PLATFORM=xcb, GDK_BACKEND=x11             (device programs draw on the device)
// Everything else stays on the desktop, in particular its scaling and theme
// (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, QT_AUTO_SCREEN_SCALE_FACTOR,
// QT_ENABLE_HIGHDPI_SCALING, QT_FONT_DPI, QT_QPA_PLATFORMTHEME, QT_STYLE_OVERRIDE,
// GDK_SCALE, GDK_DPI_SCALE, GTK_THEME, XCURSOR_SIZE, XCURSOR_THEME ...), its
// session links (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR:
// a tray icon must land in the device's tray, not in the desktop's), its
// XDG_* folders (they follow HOME on the device) and its library paths
// (LD_LIBRARY_PATH, LD_PRELOAD, QT_PLUGIN_PATH).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when a variable of this name passes from the desktop to the device.
bool IsDeviceEnvironmentName(std::string_view name);

// base: a null-terminated array of "NAME=value" strings (e.g. environ).
std::vector<std::string> DeviceEnvironment(char* const* base, const std::string& display,
                                           const std::string& root);

// Sets NAME=value in env, replacing an existing NAME.
void SetEnvironmentValue(std::vector<std::string>* env, const std::string& name,
                         const std::string& value);
