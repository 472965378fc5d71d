/*
 * Brings the viewer's agent onto a linked device and starts it. RunConnectSteps opens the link and
 * hands over to StartOrInstall, which picks an agent, compares its size with the file on the
 * device, and either starts that file or goes on to the library check, DeployAgent and
 * StartInstalledAgent. Results travel back as a ConnectOutcome, so the same steps serve a worker
 * thread and OnConnectToDevice, which asks and shows through the sink. The cancel flag is read
 * again after device calls, because a call cut short can look like a failure and would be reported
 * as one.
 */
#include "viewer/deploy/DeviceDeployment.h"

#include "core/MachineNames.h"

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

// AgentChoice starts out with kWindowAgentCabinetId while AgentSize recognises the window agent by
// IDR_SETUP_CAB. If the two numbers drifted apart, a default choice would be measured as a device
// build.
static_assert(kWindowAgentCabinetId == IDR_SETUP_CAB);

namespace {

// A device build the viewer carries: its cabinet, Debian's name for its
// architecture, and the uname -m names of the devices that run it.
struct DeviceCabinet {
    // 0 marks the closing entry, which both loops over the table skip. That entry also keeps the
    // array from being empty when the build lists no cabinets.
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

// Null stands for a caller that cannot cancel, such as OnConnectToDevice; its steps run to their
// own end.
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
    // The size is asked before the deadline is looked at, so the device gets one more check after
    // the last sleep. With 10000 ms and a 100 ms pause there are about 100 checks at most, fewer
    // when the size query itself is slow.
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

// "/LAUNCHBYPC", then the link's launch words if any.
std::string AgentCommandLine(const CRapiLink& link) {
    std::string line = kAgentLaunchCommandLine;
    if (!link.AgentLaunchWords().empty()) {
        line.append(" ").append(link.AgentLaunchWords());
    }
    return line;
}

// Step 6 after outcome (the agent runs): its problem, if any, is said too.
ConnectOutcome WithStartEntry(CRapiLink& link, const std::atomic<bool>* cancel,
                              ConnectOutcome outcome) {
    // The agent already runs at this point, so a cancel only leaves the start entry as it is; the
    // outcome reached so far is kept.
    if (Cancelled(cancel)) {
        return outcome;
    }
    std::string problem;
    ApplyStartEntry(link, &problem);
    // The problem is put beside the message id, not in its place: after an installation the
    // outcome can hold both 64000 and this text, and ShowConnectOutcome shows them in that order.
    if (!problem.empty() && !Cancelled(cancel)) {
        outcome.text = problem;
    }
    return outcome;
}

// Steps 2-5 with the link open.
ConnectOutcome StartOrInstall(CRapiLink& link, const std::atomic<bool>* cancel) {
    AgentChoice agent;
    std::string machine;
    if (!ChooseAgentFor(link, &agent, &machine)) {
        // Cancel is tested first because a probe cut short may leave machine empty, which would
        // otherwise be told to the user as an unknown architecture.
        return Cancelled(cancel)
                   ? Nothing()
                   : Text(WrongArchitectureText(
                         link.DeviceLink(), machine.empty() ? std::string("(unknown)") : machine,
                         AgentArchitecture()));
    }
    const std::uint32_t size = link.GetRemoteFileSize(kAgentDevicePath);
    // Size is the only test of whether the installed agent is current. An empty value matches no
    // size, so the start below is then skipped.
    const std::optional<std::uint32_t> expected = AgentSize(agent.nCabinetId);
    if (Cancelled(cancel)) {
        return Nothing();
    }
    // The order of the tests matters: the start is tried only when the size fits. Any result
    // except file-not-found ends the command here, other error codes included; a file that
    // vanished between the size query and the start leads on to the installation.
    if (expected && size == *expected &&
        link.StartRemoteProcess(kAgentDevicePath, AgentCommandLine(link).c_str()) !=
            CE_ERROR_FILE_NOT_FOUND) {
        return WithStartEntry(link, cancel, Nothing());
    }
    if (Cancelled(cancel)) {
        return Nothing();
    }
    // A device over SSH gets the agent only when it can run it.
    if (link.DeviceLink().kind == VISTREL_LINK_SSH) {
        std::string missing;
        const std::int32_t checked = CheckAgentLibraries(link, &missing, agent.nCabinetId);
        if (Cancelled(cancel)) {
            return Nothing();
        }
        // Only a definite finding of missing libraries stops the installation. The 0 that
        // CheckAgentLibraries gives when it has no program to check lets it go on.
        if (checked == VISTREL_LIBRARIES_MISSING) {
            return Text(MissingLibrariesText(link.DeviceLink(), missing));
        }
    }
    if (!DeployAgent(link, agent.nCabinetId)) {
        return Cancelled(cancel) ? Nothing() : Message(kMsgAgentInstallFailed);
    }
    // When the wait runs out, the installer may still be at work on the device. The start entry is
    // therefore touched only after a real start.
    const bool started = StartInstalledAgent(link, agent.nCabinetId, cancel);
    // 64000 follows the installation, also when the wait was cut short.
    return started ? WithStartEntry(link, cancel, Message(kMsgAgentInstalled))
                   : Message(kMsgAgentInstalled);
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
        // Only the first space is replaced, which suits entries with one or two names: "armv7l
        // armv8l" with "armhf" becomes "armv7l or armv8l (armhf)".
        if (const std::size_t space = machines.find(' '); space != std::string::npos) {
            machines.replace(space, 1, " or ");
        }
        text += (count++ == 0 ? "" : ", ") + machines + " (" + cabinet.architecture + ")";
    }
    return count == 0 ? std::string("none") : text;
}

bool ChooseDeviceAgent(std::string_view machine, AgentChoice* out) {
    // The first entry that names the machine wins. An empty machine, from a probe that gave no
    // answer, matches nothing, and *out is left as it was whenever false is returned.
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
    // The window agent's size is a constant from the build, so its cabinet need not be opened. For
    // a device build the cabinet is read anew at each call, and the size is that of the program
    // inside, not of the cabinet. The upper limit keeps the cast to 32 bits from cutting the
    // number.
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

// The program is found through the setup descriptor, since the name a file has in the cabinet need
// not be its name on the device: the descriptor pairs each source with a destination, and the
// source whose destination is kAgentDevicePath is looked up. A cabinet that cannot be loaded or
// read, a bad descriptor and a program that is not listed all give the same empty span.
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

ConnectOutcome RunConnectSteps(ConnectPhase phase, bool bRemoteApiAvailable, CRapiLink& link,
                               const std::atomic<bool>* cancel) {
    if (!bRemoteApiAvailable) {
        return Message(kMsgNoRemoteApi);
    }
    const DeviceLinkSettings& device = link.DeviceLink();
    if (phase == ConnectPhase::kEndAgent || phase == ConnectPhase::kReachAndEndAgent) {
        // An agent that keeps trying must not outlive the user's Disconnect:
        // a lost link is opened once more to end it (a device that cannot be
        // reached keeps it until the device ends it).
        if (phase == ConnectPhase::kReachAndEndAgent && !Cancelled(cancel) &&
            (!link.IsConnected() || link.LinkLost())) {
            (void)link.Connect();
        }
        // The result of the attempt above is dropped, so the link's state decides here. With
        // kEndAgent and a closed link nothing is done at all.
        if (link.IsConnected() && !Cancelled(cancel)) {
            (void)link.EndAgent();
        }
        return Nothing();
    }
    if (phase == ConnectPhase::kKeyAccepted) {
        // Trust must come before Connect, which would otherwise meet the same unknown key again.
        // This phase never returns a question, so the user is asked at most once per command.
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
        // Tested before the fingerprint, because a scan ended by a cancel may come back empty and
        // would then be reported as an unreachable device.
        if (Cancelled(cancel)) {
            return Nothing();
        }
        if (fingerprint.empty()) {
            return Text(DeviceLinkFailureText(device, CE_RAPI_E_UNREACHABLE, link.LinkReport()));
        }
        // Nothing is trusted yet and the link is not open. The outcome carries no message of its
        // own, so a caller must look at question before it passes the outcome to
        // ShowConnectOutcome.
        ConnectOutcome ask;
        ask.question = UnknownHostKeyQuestion(device, fingerprint);
        ask.declined = HostKeyDeclinedText(device);
        return ask;
    }
    return Cancelled(cancel) ? Nothing() : StartOrInstall(link, cancel);
}

bool StartInstalledAgent(CRapiLink& link, int nCabinetId, const std::atomic<bool>* cancel) {
    const std::optional<std::uint32_t> expected = AgentSize(nCabinetId);
    // Cancel is read once more after the wait, since it may have been set during the very size
    // query that found the agent; without this the agent would still be started.
    if (!expected || !WaitForInstalledAgent(link, *expected, cancel) ||
        (cancel != nullptr && cancel->load())) {
        return false;
    }
    // Stricter than the start in StartOrInstall: here only a result of 0 counts as started.
    return link.StartRemoteProcess(kAgentDevicePath, AgentCommandLine(link).c_str()) == 0;
}

std::int32_t ApplyStartEntry(CRapiLink& link, std::string* problem) {
    problem->clear();
    const bool wanted = link.DeviceLink().bStartAgentWithDevice;
    // Called in both cases: with wanted false the call takes an entry off, so unticking the
    // setting takes effect at the next connect.
    const std::int32_t kind = link.SetStartEntry(wanted, kAgentStartEntryWords);
    if (wanted && kind == VISTREL_START_ENTRY_FAILED) {
        // A report of "disk full" gives "... start with the device: disk full. Untick ..."; an
        // empty one gives "... start with the device. Untick ...".
        const std::string report = link.LinkReport();
        *problem = "The agent runs, but it cannot be made to start with the device" +
                   (report.empty() ? std::string(".") : ": " + report + ".") +
                   " Untick \"Start the agent with the device\" in Tools > Device Link, or "
                   "start the agent on the device yourself.";
    }
    return kind;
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
    // A sink without pfnAsk answers no, so an unknown host key then ends the command with the
    // declined text, and the key stays untrusted.
    if (!outcome.question.empty()) {
        if (!Ask(sink, outcome.question)) {
            ShowText(sink, outcome.declined);
            return;
        }
        outcome = RunConnectSteps(ConnectPhase::kKeyAccepted, bRemoteApiAvailable, link, nullptr);
    }
    ShowConnectOutcome(outcome, sink);
}

bool DeployAgent(CRapiLink& link, int nCabinetId) {
    CSetupCab cabinet;
    std::uint32_t size = 0;
    const std::uint8_t* data = cabinet.Load(nCabinetId, &size);
    if (data == nullptr) {
        return false;
    }
    // The file must be on the device before the installer starts, because the installer is given
    // nothing but its path.
    if (link.WriteRemoteFile(kCabinetDevicePath, data, size) != 0) {
        return false;
    }
    // True means only that the installer was launched. Whether the agent arrived is found out
    // later, by the size polling in StartInstalledAgent.
    return link.StartRemoteProcess(kInstallerProgram, kCabinetDevicePath) == 0;
}
