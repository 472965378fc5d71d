// A scripted remote-API provider for the binding's tests: a MODULE library
// exporting the eleven functions of RemoteApi.h (or all but one, to stand for
// an incomplete provider) plus the control functions below, which the test
// finds with dlsym. It logs every remote call, one line each, e.g.
//
//   CeRapiInitEx 12 -1 0            cbSize, nEventFd and nResult as passed
//   CeCreateFile \windows\cevistrel.exe 80000000 1 3 80
//                                   path, access, sharing, creation, attributes (hex)
//   CeWriteFile 4 512               handle, byte count
//   CeCreateProcess wceload.exe \Vistrel.cab
//
// The variant built with FAKE_DEVICE_LINK also exports the device-link
// functions of DeviceLinkApi.h and logs "VistrelSetDeviceLink <kind>" and the
// like.
//
// A line ends in " !args" when an argument the binding must pass as null/0 was
// not. Non-ASCII units of a path are logged as \uXXXX.
#pragma once

#include <cstdint>

// The scripted device.
struct FakeDevice {
    std::int32_t nInitResult = 0;            // the link attempt's result
    std::int32_t bSignalEvent = 1;           // 0: the attempt never completes
    std::int32_t bAgentPresent = 0;          // "\windows\cevistrel.exe" exists ...
    std::uint32_t nAgentSize = 0;            // ... with this size
    std::int32_t bCabinetPresent = 0;        // "\Vistrel.cab" exists
    std::uint32_t nWriteError = 0;           // 0: writes succeed; else they fail so
    std::uint32_t nAgentStartError = 0;      // CeCreateProcess "\windows\cevistrel.exe"
    std::uint32_t nInstallerStartError = 0;  // CeCreateProcess "wceload.exe"
    // A started installer puts an agent of this size in place (and the agent
    // then starts); 0: it installs nothing.
    std::uint32_t nInstalledAgentSize = 0;
    // 0: at once; otherwise the installed agent is there from the
    // nInstallPolls-th look at it (its opening) after the installer's start on.
    std::uint32_t nInstallPolls = 0;
    // The variant with the device-link functions (FAKE_DEVICE_LINK): the
    // texts its SSH device hands back, as a device may make them.
    char szLinkReport[256] = {};   // VistrelGetLinkReport
    char szFingerprint[256] = {};  // VistrelScanHostKey ("": the scan fails)
    char szProbe[256] = {};        // VistrelProbeDevice
    char szMissing[256] = {};      // VistrelCheckLibraries' list
    std::int32_t nLibraries = 0;   // VistrelCheckLibraries' result
};

// Control functions, by name for dlsym.
using PFN_FakeReset = void (*)(const FakeDevice*);               // new device, empty log
using PFN_FakeLog = const char* (*)();                           // the log so far
using PFN_FakeWritten = std::uint32_t (*)(const void** ppData);  // bytes of the last write
inline constexpr const char kFakeResetName[] = "FakeProviderReset";
inline constexpr const char kFakeLogName[] = "FakeProviderLog";
inline constexpr const char kFakeWrittenName[] = "FakeProviderWritten";
