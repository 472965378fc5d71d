// The shutter sound's plugin: the one part of the viewer that needs Qt
// Multimedia, a shared library (libshuttersound.so, package vistrel-sound)
// that CShutterSound opens at the first snapshot from beside the program or
// from the private folder. Without it, or without Qt Multimedia, snapshots
// are silent and the viewer runs as ever.
//
// A C interface, so the viewer and the plugin share no C++ type:
//   open   makes a player of the wave at the URL given ("qrc:/..." of the
//          viewer's resources, which the plugin reads in the same process);
//          null when it cannot
//   play   starts it from its beginning and returns at once: 1 when started,
//          0 when the platform reports no audio output (then nothing plays)
//   close  ends the player
// All three on the UI thread.
#pragma once

extern "C" {
using VistrelShutterSoundOpenFn = void* (*)(const char* url);
using VistrelShutterSoundPlayFn = int (*)(void* player);
using VistrelShutterSoundCloseFn = void (*)(void* player);
}

// The plugin's file name and the names of its three functions.
inline constexpr char kShutterSoundPluginName[] = "libshuttersound.so";
inline constexpr char kShutterSoundOpenName[] = "VistrelShutterSoundOpen";
inline constexpr char kShutterSoundPlayName[] = "VistrelShutterSoundPlay";
inline constexpr char kShutterSoundCloseName[] = "VistrelShutterSoundClose";
