#include "viewer/ShutterSound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

CShutterSound::CShutterSound() = default;
CShutterSound::~CShutterSound() = default;

bool CShutterSound::Play() {
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return false;
    }
    if (!m_effect) {
        // Made on first use: the audio system is only woken by a snapshot.
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl(QStringLiteral("qrc") + QLatin1String(kShutterSoundResource)));
    }
    m_effect->stop();
    m_effect->play();
    return true;
}
