// The scripted provider of FakeProvider.h. Built once with all eleven
// functions and once per function without it (FAKE_OMIT_<name>).
#include "tests/deploy/FakeProvider.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/RemoteApi.h"

// Plays the remote side of a connection from a script. FakeProviderReset installs a FakeDevice;
// after that the exported calls answer from its fields, and nearly all of them add a line to a log
// which the test reads back together with the bytes written. Failing file and process calls leave
// their code in a shared lastError for CeGetLastError. Starting the installer changes the device:
// the agent appears at once or after a set number of attempts to open it.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Two distinct values, so the log shows which file a later call was meant for. A build that omits
// CeCreateFile has no use for them, hence maybe_unused.
[[maybe_unused]] constexpr CeHandle kAgentHandle = 3;
[[maybe_unused]] constexpr CeHandle kCabinetHandle = 4;

struct State {
    FakeDevice device;
    std::string log;
    // Holds the bytes of the latest successful write only.
    std::vector<unsigned char> written;
    std::uint32_t lastError = 0;
    // Owned by the state, with -1 for none. It has to be closed before it is overwritten, or the
    // descriptor leaks.
    int eventFd = -1;
    std::uint32_t installPollsLeft = 0;  // size queries until the installer is done
};

// Built on first use and shared by all exported functions, so the state lasts from call to call
// until a reset.
State& S() {
    static State state;
    return state;
}

[[maybe_unused]] std::string Narrow(const CeWChar* text) {
    if (text == nullptr) {
        return "(null)";
    }
    std::string out;
    for (; *text != 0; ++text) {
        if (*text >= 0x20 && *text < 0x7F) {
            out += static_cast<char>(*text);
        } else {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(*text));
            out += unit;
        }
    }
    return out;
}

// Not std::to_string: its digit table is a unique symbol, which would keep
// the library from ever being unloaded, and the tests check that it is.
template <typename Number>
[[maybe_unused]] std::string Dec(Number value) {
    // The longest 64-bit value takes 20 characters with its sign, so 24 bytes hold it and the
    // terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

// Writes no prefix and no leading zeros; the expected logs in the tests rely on this form.
[[maybe_unused]] std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Arguments that are not logged one by one are judged by argsOk. If one is not as expected, the
// line ends in !args and the exact comparison in the test fails.
void Log(const std::string& line, bool argsOk = true) {
    S().log += line + (argsOk ? "" : " !args") + "\n";
}

// Stores the error and returns the invalid handle, so that a caller can fail in a single return
// statement.
[[maybe_unused]] CeHandle Fail(std::uint32_t error) {
    S().lastError = error;
    return CE_INVALID_HANDLE_VALUE;
}

// The started installer has put the agent in place.
[[maybe_unused]] void InstallAgent() {
    S().device.bAgentPresent = 1;
    S().device.nAgentSize = S().device.nInstalledAgentSize;
    // A start error scripted for the old agent must not hit the new one, otherwise the start after
    // an installation would fail as well.
    S().device.nAgentStartError = 0;
}

}  // namespace

FAKE_EXPORT void FakeProviderReset(const FakeDevice* device) {
    // Closed first, because the assignment below would lose the only copy of the descriptor.
    if (S().eventFd >= 0) {
        ::close(S().eventFd);
    }
    S() = State{};
    S().device = *device;
}

// The pointer goes into the live log, so it holds only until the next logged call or reset; a
// caller that needs the text longer must copy it.
FAKE_EXPORT const char* FakeProviderLog() {
    return S().log.c_str();
}

// The data stays valid until the next successful write or a reset. With nothing written the size
// is 0 and the pointer must not be read.
FAKE_EXPORT std::uint32_t FakeProviderWritten(const void** ppData) {
    *ppData = S().written.data();
    return static_cast<std::uint32_t>(S().written.size());
}

#ifndef FAKE_OMIT_CeRapiInitEx
FAKE_EXPORT std::int32_t CeRapiInitEx(CeRapiInit* pInit) {
    // Logged before the fields are filled in, so the log shows what the caller passed.
    Log("CeRapiInitEx " + Dec(pInit->cbSize) + " " + Dec(pInit->nEventFd) + " " +
        Dec(pInit->nResult));
    // A second initialisation without CeRapiUninit in between replaces the event, so the earlier
    // descriptor is closed here.
    if (S().eventFd >= 0) {
        ::close(S().eventFd);
    }
    S().eventFd = ::eventfd(0, EFD_CLOEXEC);
    pInit->nEventFd = S().eventFd;
    pInit->nResult = S().device.nInitResult;
    // Writing 1 makes the descriptor readable at once. Without the flag it stays silent, although
    // nResult already holds the answer.
    if (S().device.bSignalEvent) {
        const std::uint64_t one = 1;
        (void)!::write(S().eventFd, &one, sizeof one);
    }
    return S().device.nInitResult;
}
#endif

#ifndef FAKE_OMIT_CeRapiUninit
FAKE_EXPORT std::int32_t CeRapiUninit(void) {
    Log("CeRapiUninit");
    if (S().eventFd >= 0) {
        ::close(S().eventFd);
        // Marks the descriptor as closed, so that a further CeRapiUninit or a reset does not close
        // the same number twice.
        S().eventFd = -1;
    }
    return CE_RAPI_OK;
}
#endif

#ifndef FAKE_OMIT_CeCreateFile
FAKE_EXPORT CeHandle CeCreateFile(const CeWChar* pFileName, std::uint32_t dwDesiredAccess,
                                  std::uint32_t dwShareMode, void* pSecurityAttributes,
                                  std::uint32_t dwCreationDisposition,
                                  std::uint32_t dwFlagsAndAttributes, CeHandle hTemplateFile) {
    const std::string path = Narrow(pFileName);
    Log("CeCreateFile " + path + " " + Hex(dwDesiredAccess) + " " + Hex(dwShareMode) + " " +
            Hex(dwCreationDisposition) + " " + Hex(dwFlagsAndAttributes),
        pSecurityAttributes == nullptr && hTemplateFile == 0);
    FakeDevice& device = S().device;
    if (path == "\\windows\\cevistrel.exe" && dwCreationDisposition == CE_OPEN_EXISTING) {
        // Each attempt to open the agent counts as one poll. With nInstallPolls at 2 and no agent
        // yet, the first attempt leaves 1 and fails; the second reaches 0, installs the agent and
        // returns its handle.
        if (S().installPollsLeft > 0 && --S().installPollsLeft == 0) {
            InstallAgent();
        }
        return device.bAgentPresent ? kAgentHandle : Fail(CE_ERROR_FILE_NOT_FOUND);
    }
    if (path == "\\Vistrel.cab" && dwCreationDisposition == CE_CREATE_NEW) {
        if (device.bCabinetPresent) {
            return Fail(CE_ERROR_FILE_EXISTS);
        }
        // Only a reset clears this again, so a second creation fails with CE_ERROR_FILE_EXISTS.
        device.bCabinetPresent = 1;
        return kCabinetHandle;
    }
    // Also reached by the two known paths when the disposition is another one.
    return Fail(CE_ERROR_FILE_NOT_FOUND);
}
#endif

#ifndef FAKE_OMIT_CeWriteFile
FAKE_EXPORT CeBool CeWriteFile(CeHandle hFile, const void* pBuffer, std::uint32_t nBytes,
                               std::uint32_t* pWritten, void* pOverlapped) {
    Log("CeWriteFile " + Dec(hFile) + " " + Dec(nBytes), pOverlapped == nullptr);
    // A scripted failure reports 0 bytes and leaves the recorded content as it was.
    if (S().device.nWriteError != 0) {
        if (pWritten != nullptr) {
            *pWritten = 0;
        }
        S().lastError = S().device.nWriteError;
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(pBuffer);
    // Replaces the earlier content instead of appending, so a cabinet sent in several pieces would
    // not compare equal.
    S().written.assign(bytes, bytes + nBytes);
    if (pWritten != nullptr) {
        *pWritten = nBytes;
    }
    return 1;
}
#endif

#ifndef FAKE_OMIT_CeReadFile
FAKE_EXPORT CeBool CeReadFile(CeHandle hFile, void*, std::uint32_t, std::uint32_t*, void*) {
    Log("CeReadFile " + Dec(hFile));
    // Reading is not scripted: the call fails whatever the handle.
    S().lastError = CE_ERROR_INVALID_HANDLE;
    return 0;
}
#endif

#ifndef FAKE_OMIT_CeCloseHandle
FAKE_EXPORT CeBool CeCloseHandle(CeHandle hObject) {
    Log("CeCloseHandle " + Dec(hObject));
    return 1;
}
#endif

#ifndef FAKE_OMIT_CeGetLastError
FAKE_EXPORT std::uint32_t CeGetLastError(void) {
    Log("CeGetLastError");
    // Reading the error does not clear it, and successful calls leave it alone too, so it stays
    // until the next failure or a reset.
    return S().lastError;
}
#endif

#ifndef FAKE_OMIT_CeGetFileSize
FAKE_EXPORT std::uint32_t CeGetFileSize(CeHandle hFile, std::uint32_t* pSizeHigh) {
    Log("CeGetFileSize " + Dec(hFile), pSizeHigh != nullptr);
    if (pSizeHigh != nullptr) {
        *pSizeHigh = 0;
    }
    // The handle is only logged; the agent's size is the answer for any of them.
    return S().device.nAgentSize;
}
#endif

#ifndef FAKE_OMIT_CeCreateProcess
FAKE_EXPORT CeBool CeCreateProcess(const CeWChar* pImageName, const CeWChar* pCommandLine,
                                   void* pProcessAttributes, void* pThreadAttributes,
                                   CeBool bInheritHandles, std::uint32_t dwCreationFlags,
                                   void* pEnvironment, const CeWChar* pCurrentDirectory,
                                   void* pStartupInfo, CeProcessInformation* pProcessInformation) {
    const std::string image = Narrow(pImageName);
    Log("CeCreateProcess " + image + " " + Narrow(pCommandLine),
        pProcessAttributes == nullptr && pThreadAttributes == nullptr && bInheritHandles == 0 &&
            dwCreationFlags == 0 && pEnvironment == nullptr && pCurrentDirectory == nullptr &&
            pStartupInfo == nullptr && pProcessInformation != nullptr);
    // Stays in force for any image other than the agent and the installer. For those two the
    // script decides, and 0 lets the start succeed.
    std::uint32_t error = CE_ERROR_FILE_NOT_FOUND;
    if (image == "\\windows\\cevistrel.exe") {
        error = S().device.nAgentStartError;
    } else if (image == "wceload.exe") {
        error = S().device.nInstallerStartError;
    }
    if (error != 0) {
        S().lastError = error;
        return 0;
    }
    // An nInstalledAgentSize of 0 scripts an installer that starts but never puts an agent in
    // place.
    if (image == "wceload.exe" && S().device.nInstalledAgentSize != 0) {
        S().installPollsLeft = S().device.nInstallPolls;
        // No polls asked for, so the agent is there before this call returns.
        if (S().installPollsLeft == 0) {
            InstallAgent();
        }
    }
    if (pProcessInformation != nullptr) {
        *pProcessInformation = CeProcessInformation{0, 0, 4242, 4242};
    }
    return 1;
}
#endif

#ifndef FAKE_OMIT_CeGetSpecialFolderPath
FAKE_EXPORT std::int32_t CeGetSpecialFolderPath(std::int32_t nFolder, std::uint32_t, CeWChar*) {
    Log("CeGetSpecialFolderPath " + Dec(nFolder));
    // Not scripted either; the function is exported because a provider that lacks it is refused on
    // loading.
    S().lastError = CE_ERROR_INVALID_PARAMETER;
    return 0;
}
#endif

#ifndef FAKE_OMIT_CeRapiGetError
FAKE_EXPORT std::int32_t CeRapiGetError(void) {
    Log("CeRapiGetError");
    return CE_RAPI_OK;
}
#endif

#ifdef FAKE_DEVICE_LINK
namespace {

// Cuts the text to fit and always terminates it when there is room for a byte, but returns the
// full length. A text of 10 characters in a buffer of 4 gives 3 characters and the terminator, and
// returns 10, which tells the caller that it was cut.
std::uint32_t CopyText(const char* text, char* pBuffer, std::uint32_t nBufferLength) {
    const std::size_t length = std::strlen(text);
    if (pBuffer != nullptr && nBufferLength > 0) {
        const std::size_t n = length < nBufferLength - 1 ? length : nBufferLength - 1;
        std::memcpy(pBuffer, text, n);
        pBuffer[n] = 0;
    }
    return static_cast<std::uint32_t>(length);
}

}  // namespace

FAKE_EXPORT std::int32_t VistrelSetDeviceLink(const VistrelDeviceLink* pLink) {
    // A null link is logged as -1 instead of being read.
    Log("VistrelSetDeviceLink " + Dec(pLink != nullptr ? pLink->nKind : -1));
    return CE_RAPI_OK;
}

FAKE_EXPORT std::uint32_t VistrelGetLinkReport(char* pBuffer, std::uint32_t nBufferLength) {
    return CopyText(S().device.szLinkReport, pBuffer, nBufferLength);
}

FAKE_EXPORT std::int32_t VistrelScanHostKey(char* pBuffer, std::uint32_t nBufferLength) {
    Log("VistrelScanHostKey");
    // An empty fingerprint stands for a scan without a result: the buffer is left untouched and 0
    // is returned.
    if (S().device.szFingerprint[0] == 0) {
        return 0;
    }
    CopyText(S().device.szFingerprint, pBuffer, nBufferLength);
    return 1;
}

FAKE_EXPORT std::int32_t VistrelTrustHostKey(void) {
    Log("VistrelTrustHostKey");
    return 1;
}

FAKE_EXPORT std::uint32_t VistrelProbeDevice(char* pBuffer, std::uint32_t nBufferLength) {
    Log("VistrelProbeDevice");
    return CopyText(S().device.szProbe, pBuffer, nBufferLength);
}

FAKE_EXPORT std::int32_t VistrelCheckLibraries(const void*, std::uint32_t nSize, char* pBuffer,
                                               std::uint32_t nBufferLength) {
    // Only the size of the program is noted; the answer comes from the script and does not depend
    // on its bytes.
    Log("VistrelCheckLibraries " + Dec(nSize));
    CopyText(S().device.szMissing, pBuffer, nBufferLength);
    return S().device.nLibraries;
}

// Not logged, so asking whether the link is alive never changes an expected log.
FAKE_EXPORT std::int32_t VistrelLinkAlive(void) {
    return 1;
}
#endif
