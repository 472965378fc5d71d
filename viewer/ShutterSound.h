// The shutter sound a snapshot plays: wave resource 141 (":/vistrel/sound/
// shutter.wav", mono 8-bit PCM at 22 050 samples per second, 9 275 samples,
// made by sound/make_shutter_wav.py), started without waiting. UI thread.
#pragma once

#include <memory>

#include <QString>

class QSoundEffect;

// Where the shutter sound lives among the program's resources.
inline constexpr char kShutterSoundResource[] = ":/vistrel/sound/shutter.wav";

class CShutterSound {
public:
    CShutterSound();
    ~CShutterSound();
    CShutterSound(const CShutterSound&) = delete;
    CShutterSound& operator=(const CShutterSound&) = delete;

    // Starts the sound from its beginning and returns at once, when the
    // platform reports at least one audio output; with none it does nothing
    // (no other sound stands in). True when it was started.
    bool Play();

private:
    std::unique_ptr<QSoundEffect> m_effect;
};
