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

static_assert(kWindowAgentCabinetId == IDR_SETUP_CAB);

namespace {

// A device build the viewer carries: its cabinet, Debian's name for its
// architecture, and the uname -m names of the devices that run it.
struct DeviceCabinet {
    int nCabinetId;
    const char* architecture;
    const char* machines;  // separated by spaces
};

// The build lists the cabinets it made (viewer/deploy/CMakeLists.txt); the
// last entry only ends the list.
constexpr DeviceCabinet kDeviceCabinets[] = {
#ifdef VISTREL_DEVICE_AGENTS
    VISTREL_DEVICE_AGENTS
#endif
    {0, "", ""}};

bool NamesMachine(std::string_view machines, std::string_view machine) {
    while (!machines.empty()) {
        const std::size_t space = machines.find(' ');
        if (machines.substr(0, space) == machine) {
            return true;
        }
        machines =
            space == std::string_view::npos ? std::string_view() : machines.substr(space + 1);
    }
    return false;
}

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

// The agent for the linked device: the window agent for the emulated
// handheld, the device build of the device's architecture over SSH. False
// when the viewer carries none for it; *machine gets the device's uname -m
// (empty when it did not say).
bool ChooseAgentFor(CRapiLink& link, AgentChoice* agent, std::string* machine) {
    machine->clear();
    if (link.DeviceLink().kind != VISTREL_LINK_SSH) {
        *agent = WindowAgent();
        return true;
    }
    *machine = ProbeValue(link.ProbeDevice(), "arch");
    return ChooseDeviceAgent(*machine, agent);
}

// A device over SSH gets the agent only when it can run it; false when the
// command has to end (the user was told what the device lacks).
bool DeviceCanRunAgent(CRapiLink& link, const DeployMessageSink& sink, const AgentChoice& agent) {
    std::string missing;
    if (CheckAgentLibraries(link, &missing, agent.nCabinetId) == VISTREL_LIBRARIES_MISSING) {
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

std::string AgentArchitecture() {
    std::string text;
    std::size_t count = 0;
    for (const DeviceCabinet& cabinet : kDeviceCabinets) {
        if (cabinet.nCabinetId == 0) {
            continue;
        }
        std::string machines = cabinet.machines;
        if (const std::size_t space = machines.find(' '); space != std::string::npos) {
            machines.replace(space, 1, " or ");
        }
        text += (count++ == 0 ? "" : ", ") + machines + " (" + cabinet.architecture + ")";
    }
    return count == 0 ? std::string("none") : text;
}

bool ChooseDeviceAgent(std::string_view machine, AgentChoice* out) {
    for (const DeviceCabinet& cabinet : kDeviceCabinets) {
        if (cabinet.nCabinetId != 0 && !machine.empty() &&
            NamesMachine(cabinet.machines, machine)) {
            out->nCabinetId = cabinet.nCabinetId;
            out->architecture = cabinet.architecture;
            out->name = std::string("cevistrel for ") + cabinet.architecture + " (device build)";
            return true;
        }
    }
    return false;
}

AgentChoice WindowAgent() {
    AgentChoice agent;
    agent.nCabinetId = IDR_SETUP_CAB;
    agent.name = std::string("cevistrel for ") + VISTREL_AGENT_ARCH + " (with its window, Qt)";
    return agent;
}

std::optional<std::uint32_t> AgentSize(int nCabinetId) {
    if (nCabinetId == IDR_SETUP_CAB) {
        return ExpectedAgentSize();
    }
    const std::span<const std::uint8_t> program = CarriedAgentProgram(nCabinetId);
    if (program.empty() || program.size() > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(program.size());
}

bool LoadRemoteApi(CRapiLink& link, const DeployMessageSink& sink) {
    if (!link.Load()) {
        Show(sink, kMsgNoRemoteApiLink);
        return false;
    }
    return true;
}

std::span<const std::uint8_t> CarriedAgentProgram(int nCabinetId) {
    CSetupCab cabinet;
    std::uint32_t size = 0;
    const std::uint8_t* data = cabinet.Load(nCabinetId, &size);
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

std::int32_t CheckAgentLibraries(CRapiLink& link, std::string* missing, int nCabinetId) {
    missing->clear();
    const std::span<const std::uint8_t> agent = CarriedAgentProgram(nCabinetId);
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
    AgentChoice agent;
    std::string machine;
    if (!ChooseAgentFor(link, &agent, &machine)) {
        ShowText(sink, WrongArchitectureText(link.DeviceLink(),
                                             machine.empty() ? std::string("(unknown)") : machine,
                                             AgentArchitecture()));
        return ConnectStep::kDone;
    }
    const std::uint32_t size = link.GetRemoteFileSize(kAgentDevicePath);
    const std::optional<std::uint32_t> expected = AgentSize(agent.nCabinetId);
    if (expected && size == *expected &&
        link.StartRemoteProcess(kAgentDevicePath, AgentCommandLine(link).c_str()) !=
            CE_ERROR_FILE_NOT_FOUND) {
        return ConnectStep::kDone;
    }
    if (link.DeviceLink().kind == VISTREL_LINK_SSH && !DeviceCanRunAgent(link, sink, agent)) {
        return ConnectStep::kDone;
    }
    if (!DeployAgent(link, agent.nCabinetId)) {
        Show(sink, kMsgAgentInstallFailed);
        return ConnectStep::kDone;
    }
    return ConnectStep::kWaitForAgent;
}

bool StartInstalledAgent(CRapiLink& link, const std::atomic<bool>* cancel) {
    AgentChoice agent;
    std::string machine;
    if (!ChooseAgentFor(link, &agent, &machine)) {
        return false;
    }
    const std::optional<std::uint32_t> expected = AgentSize(agent.nCabinetId);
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

bool DeployAgent(CRapiLink& link, int nCabinetId) {
    CSetupCab cabinet;
    std::uint32_t size = 0;
    const std::uint8_t* data = cabinet.Load(nCabinetId, &size);
    if (data == nullptr) {
        return false;
    }
    if (link.WriteRemoteFile(kCabinetDevicePath, data, size) != 0) {
        return false;
    }
    return link.StartRemoteProcess(kInstallerProgram, kCabinetDevicePath) == 0;
}
