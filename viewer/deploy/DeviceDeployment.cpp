#include "viewer/deploy/DeviceDeployment.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/handheld/cabinet/CabinetReader.h"
#include "platform/handheld/cabinet/SetupDescriptor.h"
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
bool WaitForInstalledAgent(CRapiLink& link, std::uint32_t expected,
                           const std::atomic<bool>* cancel) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kInstallWaitMs);
    for (;;) {
        if (cancel != nullptr && cancel->load()) {
            return false;
        }
        if (link.GetRemoteFileSize(kAgentDevicePath) == expected) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || !link.IsConnected()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kInstallPollMs));
    }
}

// A device over SSH gets the agent only when it can run it; false when the
// command has to end (the user was told what the device lacks).
bool DeviceCanRunAgent(CRapiLink& link, const DeployMessageSink& sink) {
    const std::string arch = ProbeValue(link.ProbeDevice(), "arch");
    if (!arch.empty() && arch != AgentArchitecture()) {
        ShowText(sink, WrongArchitectureText(link.DeviceLink(), arch, AgentArchitecture()));
        return false;
    }
    std::string missing;
    if (CheckAgentLibraries(link, &missing) == VISTREL_LIBRARIES_MISSING) {
        ShowText(sink, MissingLibrariesText(link.DeviceLink(), missing));
        return false;
    }
    return true;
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

std::span<const std::uint8_t> CarriedAgentProgram() {
    CSetupCab cabinet;
    std::uint32_t size = 0;
    const std::uint8_t* data = cabinet.Load(IDR_SETUP_CAB, &size);
    CabinetReader reader;
    if (data == nullptr || reader.Read({data, size}) != CabinetStatus::kOk) {
        return {};
    }
    const CabinetEntry* descriptorEntry = reader.Find(kSetupDescriptorName);
    SetupDescriptor descriptor;
    std::string error;
    if (descriptorEntry == nullptr ||
        !ParseSetupDescriptor({reinterpret_cast<const char*>(descriptorEntry->data.data()),
                               descriptorEntry->data.size()},
                              &descriptor, &error)) {
        return {};
    }
    for (const SetupFile& file : descriptor.files) {
        const CabinetEntry* entry = reader.Find(file.source);
        if (file.destination == kAgentDevicePath && entry != nullptr &&
            entry->kind == CabinetEntryKind::kFile) {
            return entry->data;
        }
    }
    return {};
}

std::int32_t CheckAgentLibraries(CRapiLink& link, std::string* missing) {
    missing->clear();
    const std::span<const std::uint8_t> agent = CarriedAgentProgram();
    if (agent.empty() || agent.size() > UINT32_MAX) {
        return 0;
    }
    return link.CheckLibraries(agent.data(), static_cast<std::uint32_t>(agent.size()), missing);
}

namespace {

// "/LAUNCHBYPC", then the link's launch words if any.
std::string AgentCommandLine(const CRapiLink& link) {
    std::string line = kAgentLaunchCommandLine;
    if (!link.AgentLaunchWords().empty()) {
        line.append(" ").append(link.AgentLaunchWords());
    }
    return line;
}

}  // namespace

ConnectStep BeginConnectToDevice(bool bRemoteApiAvailable, CRapiLink& link,
                                 const DeployMessageSink& sink) {
    if (!bRemoteApiAvailable) {
        Show(sink, kMsgNoRemoteApi);
        return ConnectStep::kDone;
    }
    if (!OpenLink(link, sink)) {
        return ConnectStep::kDone;
    }
    const std::uint32_t size = link.GetRemoteFileSize(kAgentDevicePath);
    const std::optional<std::uint32_t> expected = ExpectedAgentSize();
    if (expected && size == *expected &&
        link.StartRemoteProcess(kAgentDevicePath, AgentCommandLine(link).c_str()) !=
            CE_ERROR_FILE_NOT_FOUND) {
        return ConnectStep::kDone;
    }
    if (link.DeviceLink().kind == VISTREL_LINK_SSH && !DeviceCanRunAgent(link, sink)) {
        return ConnectStep::kDone;
    }
    if (!DeployAgent(link)) {
        Show(sink, kMsgAgentInstallFailed);
        return ConnectStep::kDone;
    }
    return ConnectStep::kWaitForAgent;
}

bool StartInstalledAgent(CRapiLink& link, const std::atomic<bool>* cancel) {
    const std::optional<std::uint32_t> expected = ExpectedAgentSize();
    if (!expected || !WaitForInstalledAgent(link, *expected, cancel) ||
        (cancel != nullptr && cancel->load())) {
        return false;
    }
    return link.StartRemoteProcess(kAgentDevicePath, AgentCommandLine(link).c_str()) == 0;
}

void OnConnectToDevice(bool bRemoteApiAvailable, CRapiLink& link, const DeployMessageSink& sink) {
    if (BeginConnectToDevice(bRemoteApiAvailable, link, sink) == ConnectStep::kWaitForAgent) {
        StartInstalledAgent(link, nullptr);
        Show(sink, kMsgAgentInstalled);
    }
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
