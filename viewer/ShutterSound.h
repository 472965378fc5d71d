// The shutter sound a snapshot plays: wave resource 141 (":/vistrel/sound/
// shutter.wav", mono 8-bit PCM at 22 050 samples per second, 9 275 samples,
// made by sound/make_shutter_wav.py), started without waiting. UI thread.
//
// It plays through the shutter-sound plugin (sound/ShutterSoundPlugin.h), so
// the viewer itself needs no Qt Multimedia: without the plugin, or without
// the libraries the plugin needs, snapshots are silent.
#pragma once

#include <string>

#include <QLibrary>

// Where the shutter sound lives among the program's resources.
inline constexpr char kShutterSoundResource[] = ":/vistrel/sound/shutter.wav";

class CShutterSound {
public:
    // The plugin shipped with the program (beside it, else in the private
    // folder), or the one at pluginPath.
    CShutterSound();
    explicit CShutterSound(std::string pluginPath);
    ~CShutterSound();
    CShutterSound(const CShutterSound&) = delete;
    CShutterSound& operator=(const CShutterSound&) = delete;

    // Starts the sound from its beginning and returns at once, when the
    // plugin is there and the platform reports at least one audio output;
    // otherwise it does nothing (no other sound stands in). True when it was
    // started.
    bool Play();

    // Whether the plugin was found and opened (after the first Play).
    bool PluginLoaded() const { return m_player != nullptr; }

private:
    // Opens the plugin and makes the player, once; false when either fails
    // (and every later call is false at once).
    bool Load();

    std::string m_pluginPath;
    bool m_bTried = false;
    QLibrary m_library;
    void* m_player = nullptr;
    void* (*m_pfnOpen)(const char*) = nullptr;
    int (*m_pfnPlay)(void*) = nullptr;
    void (*m_pfnClose)(void*) = nullptr;
};
