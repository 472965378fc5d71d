#include "viewer/deploy/DeviceDeployment.h"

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

}  // namespace

std::optional<std::uint32_t> ExpectedAgentSize() {
#if VISTREL_HAS_SETUP_CAB
    return kExpectedAgentSize;
#else
    return std::nullopt;
#endif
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
    if (link.Connect() != 0) {
        Show(sink, kMsgDeviceLinkFailed);
        return;
    }
    const std::uint32_t size = link.GetRemoteFileSize(kAgentDevicePath);
    const std::optional<std::uint32_t> expected = ExpectedAgentSize();
    if (expected && size == *expected &&
        link.StartRemoteProcess(kAgentDevicePath, kAgentLaunchCommandLine) !=
            CE_ERROR_FILE_NOT_FOUND) {
        return;
    }
    Show(sink, DeployAgent(link) ? kMsgAgentInstalled : kMsgAgentInstallFailed);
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
