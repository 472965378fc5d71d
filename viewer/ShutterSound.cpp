#include "viewer/ShutterSound.h"

#include <utility>

#include "core/ProgramLocation.h"
#include "viewer/sound/ShutterSoundPlugin.h"

CShutterSound::CShutterSound() = default;

CShutterSound::CShutterSound(std::string pluginPath) : m_pluginPath(std::move(pluginPath)) {}

CShutterSound::~CShutterSound() {
    if (m_player != nullptr) {
        m_pfnClose(m_player);
    }
    // The library stays loaded to the end of the process: Qt Multimedia's
    // own threads and plugins may outlive the player.
}

bool CShutterSound::Load() {
    if (m_bTried) {
        return m_player != nullptr;
    }
    // Made on first use: the audio system is only woken by a snapshot.
    m_bTried = true;
    const std::string path =
        m_pluginPath.empty() ? FindShippedFile(kShutterSoundPluginName) : m_pluginPath;
    if (path.empty()) {
        return false;
    }
    m_library.setFileName(QString::fromStdString(path));
    m_library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!m_library.load()) {
        return false;
    }
    m_pfnOpen =
        reinterpret_cast<VistrelShutterSoundOpenFn>(m_library.resolve(kShutterSoundOpenName));
    m_pfnPlay =
        reinterpret_cast<VistrelShutterSoundPlayFn>(m_library.resolve(kShutterSoundPlayName));
    m_pfnClose =
        reinterpret_cast<VistrelShutterSoundCloseFn>(m_library.resolve(kShutterSoundCloseName));
    if (m_pfnOpen == nullptr || m_pfnPlay == nullptr || m_pfnClose == nullptr) {
        return false;
    }
    const std::string url = std::string("qrc") + kShutterSoundResource;
    m_player = m_pfnOpen(url.c_str());
    return m_player != nullptr;
}

bool CShutterSound::Play() {
    return Load() && m_pfnPlay(m_player) != 0;
}
