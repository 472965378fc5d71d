// The eleven exported functions. Each hands its call to the provider's state
// (RemoteLink) and keeps every exception inside the library: a C caller cannot
// receive one.
#include "platform/remoteapi/RemoteApi.h"

#include <new>

#include "platform/remoteapi/RemoteLink.h"

#define VISTREL_EXPORT __attribute__((visibility("default")))

namespace {

template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        RemoteLink::SetFailure(CE_ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        RemoteLink::SetFailure(CE_ERROR_GEN_FAILURE);
    }
    return failure;
}

}  // namespace

extern "C" {

VISTREL_EXPORT std::int32_t CeRapiInitEx(CeRapiInit* pInit) {
    return Guarded(CE_RAPI_E_RESOURCES, [&] { return RemoteLink::Instance().Init(pInit); });
}

VISTREL_EXPORT std::int32_t CeRapiUninit(void) {
    return Guarded(CE_RAPI_OK, [&] { return RemoteLink::Instance().Uninit(); });
}

VISTREL_EXPORT CeHandle CeCreateFile(const CeWChar* pFileName, std::uint32_t dwDesiredAccess,
                                     std::uint32_t /*dwShareMode*/, void* /*pSecurityAttributes*/,
                                     std::uint32_t dwCreationDisposition,
                                     std::uint32_t /*dwFlagsAndAttributes*/,
                                     CeHandle /*hTemplateFile*/) {
    return Guarded(CE_INVALID_HANDLE_VALUE, [&] {
        return RemoteLink::Instance().CreateFile(pFileName, dwDesiredAccess, dwCreationDisposition);
    });
}

VISTREL_EXPORT CeBool CeWriteFile(CeHandle hFile, const void* pBuffer, std::uint32_t nBytes,
                                  std::uint32_t* pWritten, void* pOverlapped) {
    return Guarded(CeBool{0}, [&]() -> CeBool {
        if (pOverlapped != nullptr) {
            RemoteLink::SetFailure(CE_ERROR_INVALID_PARAMETER);
            return 0;
        }
        return RemoteLink::Instance().WriteFile(hFile, pBuffer, nBytes, pWritten);
    });
}

VISTREL_EXPORT CeBool CeReadFile(CeHandle hFile, void* pBuffer, std::uint32_t nBytes,
                                 std::uint32_t* pRead, void* pOverlapped) {
    return Guarded(CeBool{0}, [&]() -> CeBool {
        if (pOverlapped != nullptr) {
            RemoteLink::SetFailure(CE_ERROR_INVALID_PARAMETER);
            return 0;
        }
        return RemoteLink::Instance().ReadFile(hFile, pBuffer, nBytes, pRead);
    });
}

VISTREL_EXPORT CeBool CeCloseHandle(CeHandle hObject) {
    return Guarded(CeBool{0}, [&] { return RemoteLink::Instance().CloseHandle(hObject); });
}

VISTREL_EXPORT std::uint32_t CeGetLastError(void) {
    return RemoteLink::LastError();
}

VISTREL_EXPORT std::uint32_t CeGetFileSize(CeHandle hFile, std::uint32_t* pSizeHigh) {
    return Guarded(CE_INVALID_FILE_SIZE,
                   [&] { return RemoteLink::Instance().GetFileSize(hFile, pSizeHigh); });
}

VISTREL_EXPORT CeBool CeCreateProcess(const CeWChar* pImageName, const CeWChar* pCommandLine,
                                      void* /*pProcessAttributes*/, void* /*pThreadAttributes*/,
                                      CeBool /*bInheritHandles*/, std::uint32_t /*dwCreationFlags*/,
                                      void* /*pEnvironment*/, const CeWChar* /*pCurrentDirectory*/,
                                      void* /*pStartupInfo*/,
                                      CeProcessInformation* pProcessInformation) {
    return Guarded(CeBool{0}, [&] {
        return RemoteLink::Instance().CreateProcess(pImageName, pCommandLine, pProcessInformation);
    });
}

VISTREL_EXPORT std::int32_t CeGetSpecialFolderPath(std::int32_t nFolder,
                                                   std::uint32_t nBufferLength, CeWChar* pBuffer) {
    return Guarded(std::int32_t{0}, [&] {
        return RemoteLink::Instance().GetSpecialFolderPath(nFolder, nBufferLength, pBuffer);
    });
}

VISTREL_EXPORT std::int32_t CeRapiGetError(void) {
    return RemoteLink::LastLinkResult();
}

}  // extern "C"
