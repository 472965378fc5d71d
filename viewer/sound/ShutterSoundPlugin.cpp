/*
 * Puts a heap-allocated QSoundEffect behind three C functions; the opaque pointer handed out by
 * open is that effect, and the caller owns it until close deletes it.
 */
#include "viewer/sound/ShutterSoundPlugin.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#define VISTREL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

VISTREL_PLUGIN_EXPORT void* VistrelShutterSoundOpen(const char* url) {
    if (url == nullptr) {
        return nullptr;
    }
    auto* effect = new QSoundEffect();
    effect->setSource(QUrl(QString::fromUtf8(url)));
    return effect;
}

VISTREL_PLUGIN_EXPORT int VistrelShutterSoundPlay(void* player) {
    if (player == nullptr || QMediaDevices::audioOutputs().isEmpty()) {
        return 0;
    }
    auto* effect = static_cast<QSoundEffect*>(player);
    // Stopping first lets a second snapshot restart a sound that is still playing.
    effect->stop();
    effect->play();
    return 1;
}

VISTREL_PLUGIN_EXPORT void VistrelShutterSoundClose(void* player) {
    delete static_cast<QSoundEffect*>(player);
}
