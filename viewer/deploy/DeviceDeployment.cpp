#include "viewer/deploy/DeviceDeployment.h"

#include <chrono>
#include <string>
#include <thread>

#include "viewer/deploy/DeviceLinkMessages.h"
#include "viewer/deploy/RapiLink.h"
#include "viewer/deploy/SetupCab.h"

#if VISTREL_HAS_SETUP_CAB
#include "SetupCabInfo.h"  // generated with the cabinet: kExpectedAgentSize
#endif

namespace {

void Show(const DeployMessageSink& sink, int nMessageId) {
    if (sink.pfnShow != nullptr) {
        sink.pfnShow(sink.pUser, nMessageId);
    }
}

void ShowText(const DeployMessageSink& sink, const std::string& text) {
    if (sink.pfnShowText != nullptr) {
        sink.pfnShowText(sink.pUser, text.c_str());
    }
}

bool Ask(const DeployMessageSink& sink, const std::string& question) {
    return sink.pfnAsk != nullptr && sink.pfnAsk(sink.pUser, question.c_str());
}

// Opens the link, with the user's word on a device key seen for the first
// time. False when the command has to end (the user was told why).
bool OpenLink(CRapiLink& link, const DeployMessageSink& sink) {
    if (link.Connect() == 0) {
        return true;
    }
    const DeviceLinkSettings& device = link.DeviceLink();
    if (device.kind == VISTREL_LINK_HANDHELD) {
        Show(sink, kMsgDeviceLinkFailed);
        return false;
    }
    if (link.LastLinkResult() == CE_RAPI_E_HOST_UNKNOWN) {
        const std::string fingerprint = link.ScanHostKey();
        if (fingerprint.empty()) {
            ShowText(sink, DeviceLinkFailureText(device, CE_RAPI_E_UNREACHABLE, link.LinkReport()));
            return false;
        }
        if (!Ask(sink, UnknownHostKeyQuestion(device, fingerprint))) {
            ShowText(sink, HostKeyDeclinedText(device));
            return false;
        }
        if (!link.TrustHostKey()) {
            ShowText(sink, DeviceLinkFailureText(device, CE_RAPI_E_RESOURCES, link.LinkReport()));
            return false;
        }
        if (link.Connect() == 0) {
            return true;
        }
    }
    ShowText(sink, DeviceLinkFailureText(device, link.LastLinkResult(), link.LinkReport()));
    return false;
}

// Waits until the device holds the installed agent of the expected size.
bool WaitForInstalledAgent(CRapiLink& link, std::uint32_t expected) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kInstallWaitMs);
    for (;;) {
        if (link.GetRemoteFileSize(kAgentDevicePath) == expected) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || !link.IsConnected()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kInstallPollMs));
    }
}

}  // namespace

std::optional<std::uint32_t> ExpectedAgentSize() {
#if VISTREL_HAS_SETUP_CAB
    return kExpectedAgentSize;
#else
    return std::nullopt;
#endif
}

const char* AgentArchitecture() {
    return VISTREL_AGENT_ARCH;
}

bool LoadRemoteApi(CRapiLink& link, const DeployMessageSink& sink) {
    if (!link.Load()) {
        Show(sink, kMsgNoRemoteApiLink);
        return false;
    }
    return true;
}

void OnConnectToDevice(bool bRemoteApiAvailable, CRapiLink& link, const DeployMessageSink& sink) {
    if (!bRemoteApiAvailable) {
        Show(sink, kMsgNoRemoteApi);
        return;
    }
    if (!OpenLink(link, sink)) {
        return;
    }
    const std::uint32_t size = link.GetRemoteFileSize(kAgentDevicePath);
    const std::optional<std::uint32_t> expected = ExpectedAgentSize();
    if (expected && size == *expected &&
        link.StartRemoteProcess(kAgentDevicePath, kAgentLaunchCommandLine) !=
            CE_ERROR_FILE_NOT_FOUND) {
        return;
    }
    if (link.DeviceLink().kind == VISTREL_LINK_SSH) {
        const std::string probe = link.ProbeDevice();
        const std::size_t at = probe.find("arch=");
        const std::string arch = at == std::string::npos
                                     ? std::string()
                                     : probe.substr(at + 5, probe.find('\n', at) - at - 5);
        if (!arch.empty() && arch != AgentArchitecture()) {
            ShowText(sink, WrongArchitectureText(link.DeviceLink(), arch, AgentArchitecture()));
            return;
        }
    }
    if (!DeployAgent(link)) {
        Show(sink, kMsgAgentInstallFailed);
        return;
    }
    if (expected && WaitForInstalledAgent(link, *expected)) {
        link.StartRemoteProcess(kAgentDevicePath, kAgentLaunchCommandLine);
    }
    Show(sink, kMsgAgentInstalled);
}

bool DeployAgent(CRapiLink& link) {
    CSetupCab cabinet;
    std::uint32_t size = 0;
    const std::uint8_t* data = cabinet.Load(IDR_SETUP_CAB, &size);
    if (data == nullptr) {
        return false;
    }
    if (link.WriteRemoteFile(kCabinetDevicePath, data, size) != 0) {
        return false;
    }
    return link.StartRemoteProcess(kInstallerProgram, kCabinetDevicePath) == 0;
}
