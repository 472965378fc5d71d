// A provider that lacks one of the eleven functions (CeRapiGetError, which the
// viewer never calls but requires): it loads, and one name does not resolve.
#include "platform/remoteapi/RemoteApi.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT std::int32_t CeRapiInitEx(CeRapiInit*) {
    return CE_RAPI_E_NO_DEVICE;
}
EXPORT std::int32_t CeRapiUninit(void) {
    return CE_RAPI_OK;
}
EXPORT CeHandle CeCreateFile(const CeWChar*, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                             std::uint32_t, CeHandle) {
    return CE_INVALID_HANDLE_VALUE;
}
EXPORT CeBool CeWriteFile(CeHandle, const void*, std::uint32_t, std::uint32_t*, void*) {
    return 0;
}
EXPORT CeBool CeReadFile(CeHandle, void*, std::uint32_t, std::uint32_t*, void*) {
    return 0;
}
EXPORT CeBool CeCloseHandle(CeHandle) {
    return 0;
}
EXPORT std::uint32_t CeGetLastError(void) {
    return CE_ERROR_NOT_READY;
}
EXPORT std::uint32_t CeGetFileSize(CeHandle, std::uint32_t*) {
    return CE_INVALID_FILE_SIZE;
}
EXPORT CeBool CeCreateProcess(const CeWChar*, const CeWChar*, void*, void*, CeBool, std::uint32_t,
                              void*, const CeWChar*, void*, CeProcessInformation*) {
    return 0;
}
EXPORT std::int32_t CeGetSpecialFolderPath(std::int32_t, std::uint32_t, CeWChar*) {
    return 0;
}
