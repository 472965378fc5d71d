/*
 * Keeps the chosen back end and swaps it on request. Choose checks and copies the settings first,
 * then closes the active link and points m_active at the handheld or at a newly made SSH link. The
 * host key, probe, library and alive calls go to m_ssh and fail when there is none, while the
 * start entry and agent calls go to whichever back end is active. These methods hold m_lock, which
 * is not recursive, so none of them may call another or be called from inside With.
 */
#include "platform/remoteapi/LinkChoice.h"

#include <string_view>

#include "platform/remoteapi/CallResult.h"

namespace {

// A value of the settings: absent, or one line.
bool TakeValue(const char* value, std::string* out) {
    *out = value != nullptr ? value : "";
    return out->find_first_of("\r\n") == std::string::npos;
}

}  // namespace

LinkChoice& LinkChoice::Instance() {
    static LinkChoice instance;
    return instance;
}

std::int32_t LinkChoice::Choose(const VistrelDeviceLink* link) {
    // cbSize is checked before the other fields are read, so a caller built with a structure of
    // another size is refused first.
    if (link == nullptr || link->cbSize != sizeof(VistrelDeviceLink) ||
        (link->nKind != VISTREL_LINK_HANDHELD && link->nKind != VISTREL_LINK_SSH)) {
        SetCallResult(CE_ERROR_INVALID_PARAMETER, CE_RAPI_E_INVALID_ARG);
        return CE_RAPI_E_INVALID_ARG;
    }
    SshLinkSettings settings;
    std::string root;
    // The handheld takes no settings, so the remaining fields are not looked at for it.
    if (link->nKind == VISTREL_LINK_SSH) {
        const bool ok = TakeValue(link->pszHost, &settings.host) &&
                        TakeValue(link->pszUser, &settings.user) &&
                        TakeValue(link->pszIdentityFile, &settings.identityFile) &&
                        TakeValue(link->pszKnownHostsFile, &settings.knownHostsFile) &&
                        TakeValue(link->pszDeviceRoot, &root) &&
                        TakeValue(link->pszDisplay, &settings.display) &&
                        TakeValue(link->pszSshConfig, &settings.sshConfig);
        // A host that looks like an option would be taken as one by ssh.
        if (!ok || settings.host.empty() || settings.host[0] == '-' ||
            settings.knownHostsFile.empty() || link->nPort < 0 || link->nPort > 65535) {
            SetCallResult(CE_ERROR_INVALID_PARAMETER, CE_RAPI_E_INVALID_ARG);
            return CE_RAPI_E_INVALID_ARG;
        }
        settings.port = link->nPort;
        // An empty root keeps the default that SshLinkSettings starts with.
        if (!root.empty()) {
            settings.deviceRoot = root;
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // m_active may point at m_ssh's object, so it is closed before the reset and pointed at the
    // handheld before a new link is made; if making that one throws, the handheld stays chosen.
    m_active->Uninit();
    m_ssh.reset();
    m_active = &m_handheld;
    if (link->nKind == VISTREL_LINK_SSH) {
        m_ssh = std::make_unique<SshDeviceLink>(std::move(settings));
        m_active = m_ssh.get();
    }
    SetCallResult(CE_ERROR_SUCCESS);
    return CE_RAPI_OK;
}

bool LinkChoice::ScanHostKey(std::string* fingerprint) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ssh != nullptr && m_ssh->ScanHostKey(fingerprint);
}

bool LinkChoice::TrustHostKey() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ssh != nullptr && m_ssh->TrustHostKey();
}

bool LinkChoice::LinkAlive() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ssh != nullptr && m_ssh->LinkAlive();
}

bool LinkChoice::ProbeDevice(std::string* text) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ssh != nullptr && m_ssh->ProbeDevice(text);
}

std::int32_t LinkChoice::CheckLibraries(std::string_view program, std::string* missing) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ssh != nullptr ? m_ssh->CheckLibraries(program, missing) : 0;
}

std::int32_t LinkChoice::SetStartEntry(bool wanted, const std::string& arguments) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active->SetStartEntry(wanted, arguments);
}

std::int32_t LinkChoice::EndAgent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_active->EndAgent();
}
