// The exported functions: the eleven of RemoteApi.h and the link choice of
// DeviceLinkApi.h. Each hands its call to the chosen back end (LinkChoice)
// and keeps every exception inside the library: a C caller cannot receive one.
#include "platform/remoteapi/RemoteApi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/remoteapi/CallResult.h"
#include "platform/remoteapi/DeviceLinkApi.h"
#include "platform/remoteapi/LinkChoice.h"

#define VISTREL_EXPORT __attribute__((visibility("default")))

namespace {

// Runs call and returns its answer, or returns failure once an exception has been recorded as a
// device error. Result is deduced from the failure value alone, which is why callers write typed
// values such as CeBool{0}; call's answer is converted to it. Unwinding has already released
// LinkChoice's lock when a handler runs, so the error is recorded outside it.
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        SetCallResult(CE_ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetCallResult(CE_ERROR_GEN_FAILURE);
    }
    return failure;
}

// Copies text into buffer (length bytes), cut to fit with its terminating
// zero; nothing when there is no buffer.
void CopyCut(std::string_view text, char* buffer, std::uint32_t length) {
    if (buffer != nullptr && length > 0) {
        // The check above keeps length - 1 from wrapping. With length 4, "abcdef" is stored as
        // "abc" and a zero.
        const std::size_t count = std::min<std::size_t>(text.size(), length - 1);
        std::memcpy(buffer, text.data(), count);
        buffer[count] = '\0';
    }
}

}  // namespace

extern "C" {

VISTREL_EXPORT std::int32_t CeRapiInitEx(CeRapiInit* pInit) {
    return Guarded(CE_RAPI_E_RESOURCES, [&] {
        return LinkChoice::Instance().With(
            [&](DeviceLinkBackend& link) { return link.Init(pInit); });
    });
}

// Answers CE_RAPI_OK even if closing throws; only the error recorded by Guarded then tells of it.
VISTREL_EXPORT std::int32_t CeRapiUninit(void) {
    return Guarded(CE_RAPI_OK, [&] {
        return LinkChoice::Instance().With([&](DeviceLinkBackend& link) { return link.Uninit(); });
    });
}

// Share mode, security attributes, flags and template handle are accepted but have no effect; the
// back end sees the name, access and creation disposition.
VISTREL_EXPORT CeHandle CeCreateFile(const CeWChar* pFileName, std::uint32_t dwDesiredAccess,
                                     std::uint32_t /*dwShareMode*/, void* /*pSecurityAttributes*/,
                                     std::uint32_t dwCreationDisposition,
                                     std::uint32_t /*dwFlagsAndAttributes*/,
                                     CeHandle /*hTemplateFile*/) {
    return Guarded(CE_INVALID_HANDLE_VALUE, [&] {
        return LinkChoice::Instance().With([&](DeviceLinkBackend& link) {
            return link.CreateFile(pFileName, dwDesiredAccess, dwCreationDisposition);
        });
    });
}

VISTREL_EXPORT CeBool CeWriteFile(CeHandle hFile, const void* pBuffer, std::uint32_t nBytes,
                                  std::uint32_t* pWritten, void* pOverlapped) {
    return Guarded(CeBool{0}, [&]() -> CeBool {
        // Cleared before the checks, so a refused call also leaves a count of 0.
        if (pWritten != nullptr) {
            *pWritten = 0;
        }
        // Overlapped calls are refused. A null buffer is allowed with a count of 0, but null with
        // a count of 5 stops here, before the lock is taken.
        if (pOverlapped != nullptr || (pBuffer == nullptr && nBytes != 0)) {
            SetCallResult(CE_ERROR_INVALID_PARAMETER);
            return 0;
        }
        return LinkChoice::Instance().With([&](DeviceLinkBackend& link) {
            return link.WriteFile(hFile, pBuffer, nBytes, pWritten);
        });
    });
}

VISTREL_EXPORT CeBool CeReadFile(CeHandle hFile, void* pBuffer, std::uint32_t nBytes,
                                 std::uint32_t* pRead, void* pOverlapped) {
    return Guarded(CeBool{0}, [&]() -> CeBool {
        if (pRead != nullptr) {
            *pRead = 0;
        }
        if (pOverlapped != nullptr || (pBuffer == nullptr && nBytes != 0)) {
            SetCallResult(CE_ERROR_INVALID_PARAMETER);
            return 0;
        }
        return LinkChoice::Instance().With(
            [&](DeviceLinkBackend& link) { return link.ReadFile(hFile, pBuffer, nBytes, pRead); });
    });
}

VISTREL_EXPORT CeBool CeCloseHandle(CeHandle hObject) {
    return Guarded(CeBool{0}, [&] {
        return LinkChoice::Instance().With(
            [&](DeviceLinkBackend& link) { return link.CloseHandle(hObject); });
    });
}

// Goes straight to the recorded result, past Guarded and LinkChoice, so it does not wait for the
// link lock while another thread's call holds it.
VISTREL_EXPORT std::uint32_t CeGetLastError(void) {
    return LastCallError();
}

// An exception gives CE_INVALID_FILE_SIZE rather than 0, which is the size of an empty file.
VISTREL_EXPORT std::uint32_t CeGetFileSize(CeHandle hFile, std::uint32_t* pSizeHigh) {
    return Guarded(CE_INVALID_FILE_SIZE, [&] {
        return LinkChoice::Instance().With(
            [&](DeviceLinkBackend& link) { return link.GetFileSize(hFile, pSizeHigh); });
    });
}

// Image name, command line and the place for the results are passed on; a caller's environment,
// current directory, startup data and creation flags have no effect.
VISTREL_EXPORT CeBool CeCreateProcess(const CeWChar* pImageName, const CeWChar* pCommandLine,
                                      void* /*pProcessAttributes*/, void* /*pThreadAttributes*/,
                                      CeBool /*bInheritHandles*/, std::uint32_t /*dwCreationFlags*/,
                                      void* /*pEnvironment*/, const CeWChar* /*pCurrentDirectory*/,
                                      void* /*pStartupInfo*/,
                                      CeProcessInformation* pProcessInformation) {
    return Guarded(CeBool{0}, [&] {
        return LinkChoice::Instance().With([&](DeviceLinkBackend& link) {
            return link.CreateProcess(pImageName, pCommandLine, pProcessInformation);
        });
    });
}

// The paths WriteSpecialFolderPath writes are not empty, so 0 is free to mean failure.
VISTREL_EXPORT std::int32_t CeGetSpecialFolderPath(std::int32_t nFolder,
                                                   std::uint32_t nBufferLength, CeWChar* pBuffer) {
    return Guarded(std::int32_t{0}, [&] {
        return LinkChoice::Instance().With([&](DeviceLinkBackend& link) {
            return link.GetSpecialFolderPath(nFolder, nBufferLength, pBuffer);
        });
    });
}

VISTREL_EXPORT std::int32_t CeRapiGetError(void) {
    return LastLinkResult();
}

// Choose takes the lock itself; going through With here would lock the same mutex twice.
VISTREL_EXPORT std::int32_t VistrelSetDeviceLink(const VistrelDeviceLink* pLink) {
    return Guarded(CE_RAPI_E_RESOURCES, [&] { return LinkChoice::Instance().Choose(pLink); });
}

// Returns the full length, not what was copied: a report of 40 characters with a 16-byte buffer
// leaves 15 and a zero, and returns 40. A null buffer asks for the length alone.
VISTREL_EXPORT std::uint32_t VistrelGetLinkReport(char* pBuffer, std::uint32_t nBufferLength) {
    const std::string& report = LastLinkReport();
    CopyCut(report, pBuffer, nBufferLength);
    return static_cast<std::uint32_t>(report.size());
}

VISTREL_EXPORT std::int32_t VistrelScanHostKey(char* pBuffer, std::uint32_t nBufferLength) {
    return Guarded(std::int32_t{0}, [&]() -> std::int32_t {
        std::string fingerprint;
        // The scan comes first and has run even if the buffer then proves null or too small. A
        // fingerprint is refused rather than cut, as part of one is no use for comparing; 50
        // characters need 51 bytes.
        if (!LinkChoice::Instance().ScanHostKey(&fingerprint) || pBuffer == nullptr ||
            nBufferLength <= fingerprint.size()) {
            return 0;
        }
        std::memcpy(pBuffer, fingerprint.c_str(), fingerprint.size() + 1);
        return 1;
    });
}

VISTREL_EXPORT std::uint32_t VistrelProbeDevice(char* pBuffer, std::uint32_t nBufferLength) {
    // The return type is stated because the plain 0 and the unsigned length would otherwise deduce
    // two types.
    return Guarded(std::uint32_t{0}, [&]() -> std::uint32_t {
        std::string text;
        if (!LinkChoice::Instance().ProbeDevice(&text)) {
            return 0;
        }
        CopyCut(text, pBuffer, nBufferLength);
        return static_cast<std::uint32_t>(text.size());
    });
}

VISTREL_EXPORT std::int32_t VistrelCheckLibraries(const void* pProgram, std::uint32_t nSize,
                                                  char* pBuffer, std::uint32_t nBufferLength) {
    return Guarded(std::int32_t{0}, [&]() -> std::int32_t {
        if (pProgram == nullptr || nSize == 0) {
            SetCallResult(CE_ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::string missing;
        // The view points at the caller's bytes without copying them, so they must stay in place
        // until the call returns.
        const std::int32_t found = LinkChoice::Instance().CheckLibraries(
            std::string_view(static_cast<const char*>(pProgram), nSize), &missing);
        // Copied whatever the result, so pBuffer ends up as an empty text when nothing was put in
        // missing.
        CopyCut(missing, pBuffer, nBufferLength);
        return found;
    });
}

VISTREL_EXPORT std::int32_t VistrelLinkAlive(void) {
    return Guarded(std::int32_t{0},
                   [&]() -> std::int32_t { return LinkChoice::Instance().LinkAlive() ? 1 : 0; });
}

VISTREL_EXPORT std::int32_t VistrelSetStartEntry(std::int32_t nWanted, const char* pszArguments) {
    return Guarded(VISTREL_START_ENTRY_FAILED, [&]() -> std::int32_t {
        const std::string arguments = pszArguments != nullptr ? pszArguments : "";
        // Written unquoted into a unit, a desktop entry and an inittab line.
        const bool plain =
            arguments.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                "0123456789._/+=:- ") == std::string::npos &&
            arguments.find("  ") == std::string::npos &&
            (arguments.empty() || (arguments.front() != ' ' && arguments.back() != ' '));
        // "--port=5 -v" passes, while a tab, a quote, a line break, a leading space or two spaces
        // in a row are refused. The check covers a removal too.
        if (!plain) {
            SetCallResult(CE_ERROR_INVALID_PARAMETER);
            SetLinkReport("the agent's start words must be plain words");
            return VISTREL_START_ENTRY_FAILED;
        }
        return LinkChoice::Instance().SetStartEntry(nWanted != 0, arguments);
    });
}

// -1 marks failure because 0 is a valid count of agents ended.
VISTREL_EXPORT std::int32_t VistrelEndAgent(void) {
    return Guarded(std::int32_t{-1}, [&] { return LinkChoice::Instance().EndAgent(); });
}

VISTREL_EXPORT std::int32_t VistrelTrustHostKey(void) {
    return Guarded(std::int32_t{0},
                   [&]() -> std::int32_t { return LinkChoice::Instance().TrustHostKey() ? 1 : 0; });
}

}  // extern "C"
