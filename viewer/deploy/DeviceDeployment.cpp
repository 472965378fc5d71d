#include "viewer/deploy/DeviceDeployment.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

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

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

ConnectOutcome Message(int nMessageId) {
    ConnectOutcome outcome;
    outcome.nMessageId = nMessageId;
    return outcome;
}

ConnectOutcome Text(std::string text) {
    ConnectOutcome outcome;
    outcome.text = std::move(text);
    return outcome;
}

ConnectOutcome Nothing() {
    return {};
}

// A failed link attempt of the SSH link, told as what failed.
ConnectOutcome LinkFailed(CRapiLink& link) {
    return Text(DeviceLinkFailureText(link.DeviceLink(), link.LastLinkResult(), link.LinkReport()));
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

// A device over SSH gets the agent only when it can run it; otherwise the
// text that says what the device lacks.
std::string WhatTheDeviceLacks(CRapiLink& link) {
    const std::string arch = ProbeValue(link.ProbeDevice(), "arch");
    if (!arch.empty() && arch != AgentArchitecture()) {
        return WrongArchitectureText(link.DeviceLink(), arch, AgentArchitecture());
    }
    std::string missing;
    if (CheckAgentLibraries(link, &missing) == VISTREL_LIBRARIES_MISSING) {
        return MissingLibrariesText(link.DeviceLink(), missing);
    }
    return {};
}

// Steps 3-5 with the link open.
ConnectOutcome StartOrInstall(CRapiLink& link, const std::atomic<bool>* cancel) {
    const std::uint32_t size = link.GetRemoteFileSize(kAgentDevicePath);
    const std::optional<std::uint32_t> expected = ExpectedAgentSize();
    if (Cancelled(cancel)) {
        return Nothing();
    }
    if (expected && size == *expected &&
        link.StartRemoteProcess(kAgentDevicePath, kAgentLaunchCommandLine) !=
            CE_ERROR_FILE_NOT_FOUND) {
        return Nothing();
    }
    if (Cancelled(cancel)) {
        return Nothing();
    }
    if (link.DeviceLink().kind == VISTREL_LINK_SSH) {
        std::string lacks = WhatTheDeviceLacks(link);
        if (Cancelled(cancel)) {
            return Nothing();
        }
        if (!lacks.empty()) {
            return Text(std::move(lacks));
        }
    }
    if (!DeployAgent(link)) {
        return Cancelled(cancel) ? Nothing() : Message(kMsgAgentInstallFailed);
    }
    StartInstalledAgent(link, cancel);
    // 64000 follows the installation, also when the wait was cut short.
    return Message(kMsgAgentInstalled);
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

ConnectOutcome RunConnectSteps(ConnectPhase phase, bool bRemoteApiAvailable, CRapiLink& link,
                               const std::atomic<bool>* cancel) {
    if (!bRemoteApiAvailable) {
        return Message(kMsgNoRemoteApi);
    }
    const DeviceLinkSettings& device = link.DeviceLink();
    if (phase == ConnectPhase::kKeyAccepted) {
        if (!link.TrustHostKey()) {
            return Text(DeviceLinkFailureText(device, CE_RAPI_E_RESOURCES, link.LinkReport()));
        }
        if (Cancelled(cancel)) {
            return Nothing();
        }
        if (link.Connect() != 0) {
            return Cancelled(cancel) ? Nothing() : LinkFailed(link);
        }
        return Cancelled(cancel) ? Nothing() : StartOrInstall(link, cancel);
    }
    if (link.Connect() != 0) {
        if (Cancelled(cancel)) {
            return Nothing();
        }
        if (device.kind == VISTREL_LINK_HANDHELD) {
            return Message(kMsgDeviceLinkFailed);
        }
        if (link.LastLinkResult() != CE_RAPI_E_HOST_UNKNOWN) {
            return LinkFailed(link);
        }
        const std::string fingerprint = link.ScanHostKey();
        if (Cancelled(cancel)) {
            return Nothing();
        }
        if (fingerprint.empty()) {
            return Text(DeviceLinkFailureText(device, CE_RAPI_E_UNREACHABLE, link.LinkReport()));
        }
        ConnectOutcome ask;
        ask.question = UnknownHostKeyQuestion(device, fingerprint);
        ask.declined = HostKeyDeclinedText(device);
        return ask;
    }
    return Cancelled(cancel) ? Nothing() : StartOrInstall(link, cancel);
}

bool StartInstalledAgent(CRapiLink& link, const std::atomic<bool>* cancel) {
    const std::optional<std::uint32_t> expected = ExpectedAgentSize();
    if (!expected || !WaitForInstalledAgent(link, *expected, cancel) ||
        (cancel != nullptr && cancel->load())) {
        return false;
    }
    return link.StartRemoteProcess(kAgentDevicePath, kAgentLaunchCommandLine) == 0;
}

void ShowConnectOutcome(const ConnectOutcome& outcome, const DeployMessageSink& sink) {
    if (outcome.nMessageId != 0) {
        Show(sink, outcome.nMessageId);
    }
    if (!outcome.text.empty()) {
        ShowText(sink, outcome.text);
    }
}

void OnConnectToDevice(bool bRemoteApiAvailable, CRapiLink& link, const DeployMessageSink& sink) {
    ConnectOutcome outcome =
        RunConnectSteps(ConnectPhase::kBegin, bRemoteApiAvailable, link, nullptr);
    if (!outcome.question.empty()) {
        if (!Ask(sink, outcome.question)) {
            ShowText(sink, outcome.declined);
            return;
        }
        outcome = RunConnectSteps(ConnectPhase::kKeyAccepted, bRemoteApiAvailable, link, nullptr);
    }
    ShowConnectOutcome(outcome, sink);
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
