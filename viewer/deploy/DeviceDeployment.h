// Device deployment: the main frame's loading of the remote API and its
// "&Connect To Device" command (command 32773), which starts the installed
// agent on a linked device or installs it there from the cabinet the viewer
// carries (CSetupCab).
//
// The main frame owns a CRapiLink and the remote-API-available flag. It calls
//   LoadRemoteApi      while it is created, before it opens the listener;
//   OnConnectToDevice  for command 32773;
//   CRapiLink::Disconnect  in DisconnectDevice, when the flag is set;
//   CRapiLink::Unload  when it is destroyed, when the flag is set.
// Messages reach the user through the frame's DeployMessageSink, by string id;
// the frame owns the texts and shows each in its message box.
//
// Threads: the calling thread. The main frame calls LoadRemoteApi on its own
// thread and runs the command's steps (RunConnectSteps) on a worker, so that
// a device that is slow to answer never holds the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CRapiLink;

// String ids of the messages shown here.
inline constexpr int kMsgNoRemoteApiLink = 63003;     // "Can't contact with ActiveSync.Wait ..."
inline constexpr int kMsgAgentInstalled = 64000;      // "Congratulations! Vistrel is installed ..."
inline constexpr int kMsgNoRemoteApi = 64001;         // "Can't find installed ActiveSync. ..."
inline constexpr int kMsgDeviceLinkFailed = 64002;    // "Failed to connect mobile device ..."
inline constexpr int kMsgAgentInstallFailed = 64004;  // "Failed to install Vistrel to device. ..."

// The window agent's cabinet (IDR_SETUP_CAB of SetupCab.h, which the
// viewer's own resource ids repeat).
inline constexpr int kWindowAgentCabinetId = 142;

// Device names of the deployment.
inline constexpr char kAgentDevicePath[] = "\\windows\\cevistrel.exe";
inline constexpr char kAgentLaunchCommandLine[] = "/LAUNCHBYPC";
inline constexpr char kCabinetDevicePath[] = "\\Vistrel.cab";
inline constexpr char kInstallerProgram[] = "wceload.exe";
// What a start entry (Device Link's "Start the agent with the device") gives
// the installed agent: connect to the desktop of the device's link
// (localhost:15532, which the SSH link forwards while the viewer is linked)
// and keep trying until the viewer is there.
inline constexpr char kAgentStartEntryWords[] = "/LAUNCHBYPC --reconnect";

// Shows string nMessageId to the user in a message box owned by the main
// frame, with one OK button, and returns once the box is closed.
using DeployMessageProc = void (*)(void* pUser, int nMessageId);
// Shows a text of the device link (UTF-8) the same way.
using DeployTextProc = void (*)(void* pUser, const char* pszText);
// Asks the user a yes/no question (UTF-8); true for yes.
using DeployAskProc = bool (*)(void* pUser, const char* pszQuestion);

struct DeployMessageSink {
    DeployMessageProc pfnShow = nullptr;  // null: messages are dropped
    void* pUser = nullptr;
    DeployTextProc pfnShowText = nullptr;  // null: link texts are dropped
    DeployAskProc pfnAsk = nullptr;        // null: every question is answered no
};

// After the installer was started, how long the command waits for the
// installed agent before it starts it (polling every kInstallPollMs).
inline constexpr int kInstallWaitMs = 10000;
inline constexpr int kInstallPollMs = 100;

// The size of the agent program inside the carried cabinet, written by the
// build step that makes the cabinet, so the two always agree: an installed
// agent of exactly this size is current. Empty when the program carries no
// cabinet (then no installed agent counts as current).
std::optional<std::uint32_t> ExpectedAgentSize();

// The architectures the carried device agents are built for, as a device's
// uname -m names them, with Debian's names: "x86_64 (amd64), aarch64
// (arm64), armv7l or armv8l (armhf)"; "none" when the viewer carries none.
std::string AgentArchitecture();

// The agent Connect To Device installs and starts on a device: the window
// agent (kWindowAgentCabinetId, the viewer's own architecture) on the emulated
// handheld; over SSH always the device build of the device's architecture
// (no Qt, nothing needed beyond the C library and what the display has).
struct AgentChoice {
    int nCabinetId = kWindowAgentCabinetId;
    std::string architecture;  // Debian's name ("arm64"); empty for the window agent
    // For the user: "cevistrel for arm64 (device build)".
    std::string name;
};

// The device build for a device whose uname -m is machine (x86_64 -> amd64,
// aarch64 -> arm64, armv7l and armv8l -> armhf); false when the viewer
// carries none for it (armv6l, riscv64, ... or an architecture this build
// did not make).
bool ChooseDeviceAgent(std::string_view machine, AgentChoice* out);

// The window agent, as the emulated handheld gets it.
AgentChoice WindowAgent();

// The size of the agent program inside cabinet nCabinetId; empty when the
// program carries no such cabinet.
std::optional<std::uint32_t> AgentSize(int nCabinetId);

// Loads the remote API (CRapiLink::Load). On failure shows message 63003 and
// returns false; true when it is available. The result is the frame's
// remote-API-available flag.
bool LoadRemoteApi(CRapiLink& link, const DeployMessageSink& sink);

// The "&Connect To Device" command:
//  1. bRemoteApiAvailable clear: message 64001, end.
//  2. Connect (to the device CRapiLink::SetDeviceLink chose). A device over
//     SSH whose host key is not yet trusted: its fingerprint is shown and the
//     user asked; accepted, the key is trusted and Connect tried once more;
//     declined, the command ends with a message that nothing was done. Any
//     other failure of an SSH link: a message saying what failed
//     (DeviceLinkMessages.h); of the emulated handheld: message 64002.
//     The agent is chosen (AgentChoice): for a device over SSH by its
//     uname -m; one of an architecture the viewer carries no agent for gets
//     nothing and a message naming both (WrongArchitectureText).
//  3. The installed agent "\windows\cevistrel.exe" has the chosen agent's
//     size: start it with "/LAUNCHBYPC" (and the link's AgentLaunchWords, a
//     space between, whenever this says so); unless that reports the file
//     missing (2), end without a message.
//  4. Otherwise (other size, none, or missing at start): a device over SSH
//     that cannot run the chosen agent gets nothing and a message saying
//     what it lacks: the shared libraries or the dynamic loader the agent
//     needs (CheckAgentLibraries). Else DeployAgent; when the installation
//     did not begin, message 64004 (success is not claimed) and end.
//  5. The installer was started: StartInstalledAgent (a bounded wait for the
//     installed agent, then its start with "/LAUNCHBYPC", so one command is
//     enough), then message 64000.
//  6. After 3 or 5, ApplyStartEntry: the device's start entry as Device
//     Link's "Start the agent with the device" says; a failure to put one
//     there is said after the step's own message.
// The link stays open afterwards; DisconnectDevice closes it.
//
// OnConnectToDevice runs all of it on the calling thread, asking the sink.
// The main frame runs the steps on a worker (CDeviceConnectWork), so its
// thread never waits for the device: RunConnectSteps is the command without
// its user, in two phases around the host-key question, which the frame asks
// on its own thread between them.
void OnConnectToDevice(bool bRemoteApiAvailable, CRapiLink& link, const DeployMessageSink& sink);

enum class ConnectPhase {
    kBegin,             // steps 1-5
    kKeyAccepted,       // the user accepted the host key: trust it, then steps 2-5
    kEndAgent,          // the user's Disconnect: end the device's agents (CRapiLink::EndAgent)
                        // on the open link; no message
    kReachAndEndAgent,  // the same while the link is lost (the device was waited
                        // for): the link opened once first; no message
};

// What the steps came to: at most one message for the user (an id or a
// text), or a question to ask before the next phase.
struct ConnectOutcome {
    int nMessageId = 0;    // a string id to show; 0: none
    std::string text;      // a text to show; empty: none
    std::string question;  // not empty: ask it; yes runs kKeyAccepted
    std::string declined;  // ... and no shows this text
};

// The steps of the command from phase on, on the calling thread, touching
// nothing but link (so a worker may run them while it has the link to
// itself). *cancel (may be null) becoming true ends them at the next step
// with no message; a device call in flight ends first.
ConnectOutcome RunConnectSteps(ConnectPhase phase, bool bRemoteApiAvailable, CRapiLink& link,
                               const std::atomic<bool>* cancel);

// With the link open: puts the start entry on the device
// (VistrelSetStartEntry with kAgentStartEntryWords) when the link's settings
// ask for it (DeviceLinkSettings::bStartAgentWithDevice), else takes off one
// an earlier Connect To Device put there. The kind now on the device
// (VISTREL_START_ENTRY_*); on a failure to put one there, *problem gets a
// sentence for the user (a failed removal, or a provider without the call,
// says nothing).
std::int32_t ApplyStartEntry(CRapiLink& link, std::string* problem);

// Shows outcome's message (id or text) through sink; a question is not asked.
void ShowConnectOutcome(const ConnectOutcome& outcome, const DeployMessageSink& sink);

// Step 5 without its message: waits (kInstallWaitMs at most, polling every
// kInstallPollMs) until the device holds the installed agent of cabinet
// nCabinetId's size (the agent step 2 chose), then starts it with
// "/LAUNCHBYPC". Ends early, starting nothing, when
// the link closes or *cancel (may be null) becomes true. True when the agent
// was started. It uses nothing but link, so it may run on another thread
// while that thread has the link to itself.
bool StartInstalledAgent(CRapiLink& link, int nCabinetId, const std::atomic<bool>* cancel);

// The agent program inside carried cabinet nCabinetId (the file its setup
// descriptor installs as "\windows\cevistrel.exe"); empty when the program
// carries no such cabinet. The bytes belong to the program image.
std::span<const std::uint8_t> CarriedAgentProgram(int nCabinetId = kWindowAgentCabinetId);

// With an SSH link open: CRapiLink::CheckLibraries for the agent of cabinet
// nCabinetId (VISTREL_LIBRARIES_ codes; *missing one library a line); 0 when
// it cannot be checked.
std::int32_t CheckAgentLibraries(CRapiLink& link, std::string* missing,
                                 int nCabinetId = kWindowAgentCabinetId);

// Writes carried cabinet nCabinetId to "\Vistrel.cab" on the device (a new file, one
// write) and starts the device's installer "wceload.exe" with "\Vistrel.cab"
// as its command line, without waiting for it. Stops at the first step that
// fails (no cabinet carried, the write fails, e.g. because "\Vistrel.cab" is
// already there, the installer cannot be started). The link must be open.
// True when the installer was started.
bool DeployAgent(CRapiLink& link, int nCabinetId = kWindowAgentCabinetId);
