// The device's file system and launcher set-up, made before the device's
// programs start.
//
// The root folder gets:
//   windows/wceload.exe          the device's installer, copied in at every start
//   Programs/                    the shortcuts (.desktop entries) the launcher shows
//   .matchbox/vfolders/          the launcher's one category, "Programs", which
//                                takes every entry (the root is the device's HOME)
// The launcher's data folder (XDG_DATA_DIRS of the device's shell), kept in
// the runtime folder and removed at stop, holds:
//   applications -> <root>/Programs
//   icons, pixmaps, mime, themes, glib-2.0 -> the system's folders of the same name
// so that the launcher shows the device's programs only, with the system's
// icons and file types.
#pragma once

#include <string>

// Creates the root folder (and its parents) and its device folders, and copies
// the installer program at installerPath in as windows/wceload.exe (mode 0755,
// replaced atomically). False with *error on failure.
bool PrepareDeviceRoot(const std::string& root, const std::string& installerPath,
                       std::string* error);

// The launcher's data folder of the device registered in runtimeDir.
std::string LauncherDataPath(const std::string& runtimeDir);

// Makes the launcher's data folder at dataDir for the device root. False with
// *error on failure.
bool PrepareLauncherData(const std::string& dataDir, const std::string& root, std::string* error);

// Removes what PrepareLauncherData made (links and the folder only).
void RemoveLauncherData(const std::string& dataDir);
