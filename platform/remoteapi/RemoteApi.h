// The remote-API provider: the desktop's way to reach a linked device. The
// provider is the shared library librapi.so, which the viewer does not link
// against: it loads it at run time (dlopen) and looks up the eleven functions
// below by name (dlsym), using the pointer types at the end of this header.
//
// The library exports these eleven names and the seven of its own device-link
// choice (DeviceLinkApi.h), eighteen in all, and nothing else (rapi.map).
//
// The device. The provider links to the emulated handheld that runs on this
// computer (vistrel-handheld), found through its registration in the per-user
// runtime folder: $VISTREL_RUNTIME_DIR if set, else $XDG_RUNTIME_DIR/vistrel,
// else /tmp/vistrel-<uid> (see DeviceRegistration.h). The caller's environment
// at the time of CeRapiInitEx decides which folder is read.
//
// Device paths. Paths are UTF-16 strings ending with a 0 unit. "\" is the
// device's root folder and "\" (or "/") separates folders, so
// "\windows\cevistrel.exe" is windows/cevistrel.exe in the handheld's root
// folder. A path without a leading separator is also taken from the root.
// Components "." and empty ones are skipped; a ".." component, a symbolic link
// anywhere on the way, or any other way out of the root is refused with
// CE_ERROR_ACCESS_DENIED. Only regular files are opened.
//
// Errors. Device calls report failure by their return value; CeGetLastError
// then gives the device's error code (the CE_ERROR_ values below, e.g. 2 for a
// file that does not exist, 80 for a file that already exists). CeRapiGetError
// gives the link's own result (CE_RAPI_ values): 0 when the last call reached
// the device, negative when there was no link. Both are kept per thread, as the
// device keeps its last error per thread.
//
// Threads. Every function may be called from any thread; calls are serialised
// inside the provider. The viewer makes them all from its user-interface thread.
#pragma once

#include <cstdint>

#include "platform/devicelink/DeviceErrorCodes.h"

// ---------------------------------------------------------------------------
// Types

// One UTF-16 code unit; strings end with a 0 unit.
typedef char16_t CeWChar;

// Boolean result of device calls: nonzero = success.
typedef std::int32_t CeBool;

// An open device file. CE_INVALID_HANDLE_VALUE marks a failed open; 0 is never
// a valid handle either.
typedef std::intptr_t CeHandle;
inline constexpr CeHandle CE_INVALID_HANDLE_VALUE = -1;

// The link initialisation record handed to CeRapiInitEx. The caller clears it
// and sets cbSize to 12; the provider fills the other two fields.
struct CeRapiInit {
    std::uint32_t cbSize;  // in: sizeof(CeRapiInit) = 12
    // out: an eventfd descriptor that becomes readable (POLLIN) when the link
    // attempt has completed. The provider owns it: it stays valid until
    // CeRapiUninit, which closes it; the caller never closes it. Reading its
    // 8-byte counter is allowed but not needed. -1 when no event could be made.
    std::int32_t nEventFd;
    // out: the attempt's result, valid once the event is signalled: CE_RAPI_OK,
    // or a negative CE_RAPI_E_ code.
    std::int32_t nResult;
};
static_assert(sizeof(CeRapiInit) == 12);

// What CeCreateProcess reports about the started program. The provider hands
// out no process or thread handles: both are 0 and nothing needs closing. The
// ids are the started program's process id.
struct CeProcessInformation {
    CeHandle hProcess;
    CeHandle hThread;
    std::uint32_t dwProcessId;
    std::uint32_t dwThreadId;
};

// ---------------------------------------------------------------------------
// Constants

// CeCreateFile access (combinable); 0 opens for size queries only.
inline constexpr std::uint32_t CE_GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t CE_GENERIC_WRITE = 0x40000000u;

// CeCreateFile sharing. Accepted and not enforced: the device's file system
// has no sharing locks.
inline constexpr std::uint32_t CE_FILE_SHARE_READ = 0x00000001u;
inline constexpr std::uint32_t CE_FILE_SHARE_WRITE = 0x00000002u;

// CeCreateFile creation.
inline constexpr std::uint32_t CE_CREATE_NEW = 1;         // fails with 80 when the file exists
inline constexpr std::uint32_t CE_CREATE_ALWAYS = 2;      // creates or empties
inline constexpr std::uint32_t CE_OPEN_EXISTING = 3;      // fails with 2 when it does not exist
inline constexpr std::uint32_t CE_OPEN_ALWAYS = 4;        // opens or creates
inline constexpr std::uint32_t CE_TRUNCATE_EXISTING = 5;  // empties an existing file; needs write

// CeCreateFile attributes: accepted and ignored.
inline constexpr std::uint32_t CE_FILE_ATTRIBUTE_NORMAL = 0x00000080u;

// CeGetFileSize's failure value (check CeGetLastError: a size can have it too).
inline constexpr std::uint32_t CE_INVALID_FILE_SIZE = 0xFFFFFFFFu;

// CeGetSpecialFolderPath folders.
inline constexpr std::int32_t CE_CSIDL_PROGRAMS = 0x0002;  // "\Programs": shortcuts
inline constexpr std::int32_t CE_CSIDL_WINDOWS = 0x0024;   // "\windows": system programs

// Device error codes (CeGetLastError): the CE_ERROR_ values of
// DeviceErrorCodes.h.

// Link results (CeRapiInit::nResult, CeRapiInitEx, CeRapiGetError).
inline constexpr std::int32_t CE_RAPI_OK = 0;
inline constexpr std::int32_t CE_RAPI_E_NO_DEVICE = -1;    // no emulated handheld is running
inline constexpr std::int32_t CE_RAPI_E_INVALID_ARG = -2;  // no record, or cbSize is not 12
inline constexpr std::int32_t CE_RAPI_E_RESOURCES = -3;    // the event could not be made
inline constexpr std::int32_t CE_RAPI_E_NOT_LINKED = -4;   // a device call without a link

// ---------------------------------------------------------------------------
// The eleven functions

extern "C" {

// Opens the link to the running device. Always completes the attempt before it
// returns: the record's event is then signalled and its result set (0 when the
// device answered, negative otherwise); the same result is returned. A call
// while a link is open replaces that link (its handles are closed). With a null
// record or a wrong cbSize nothing is touched and CE_RAPI_E_INVALID_ARG is
// returned.
std::int32_t CeRapiInitEx(CeRapiInit* pInit);

// Closes the link, or abandons a failed attempt: closes every open device
// handle and the record's event. Safe without a link. Returns CE_RAPI_OK.
std::int32_t CeRapiUninit(void);

// Opens or creates a device file (see Device paths). pSecurityAttributes and
// hTemplateFile are ignored (pass null and 0). Files created get the device's
// normal attributes: readable and writable, and executable when the name ends
// in ".exe" (the device runs any .exe). Returns a handle, or
// CE_INVALID_HANDLE_VALUE with the device's error: 2 missing file, 3 missing
// folder, 80 exists (CE_CREATE_NEW), 5 refused path, a folder or a non-regular
// file, 87 bad access or creation value, 21 no link.
CeHandle CeCreateFile(const CeWChar* pFileName, std::uint32_t dwDesiredAccess,
                      std::uint32_t dwShareMode, void* pSecurityAttributes,
                      std::uint32_t dwCreationDisposition, std::uint32_t dwFlagsAndAttributes,
                      CeHandle hTemplateFile);

// Writes all nBytes from pBuffer at the file's position. *pWritten (may be
// null) gets the count written. pOverlapped must be null. Nonzero on success;
// 0 with the device's error otherwise (5 when the handle was not opened for
// writing, 112 when the device is full, 6 for an unknown handle).
CeBool CeWriteFile(CeHandle hFile, const void* pBuffer, std::uint32_t nBytes,
                   std::uint32_t* pWritten, void* pOverlapped);

// Reads up to nBytes into pBuffer from the file's position; fewer only at the
// end of the file. *pRead (may be null) gets the count. pOverlapped must be
// null. Nonzero on success (also at the end of the file, with a count of 0).
CeBool CeReadFile(CeHandle hFile, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
                  void* pOverlapped);

// Releases a device handle. Nonzero on success; 0 with 6 for an unknown handle.
CeBool CeCloseHandle(CeHandle hObject);

// The device's error code of this thread's last failed device call.
std::uint32_t CeGetLastError(void);

// The file's size: low 32 bits returned, high 32 bits in *pSizeHigh (may be
// null). CE_INVALID_FILE_SIZE with the device's error on failure.
std::uint32_t CeGetFileSize(CeHandle hFile, std::uint32_t* pSizeHigh);

// Starts a device program in the handheld: on its display, in its root folder
// as the working folder, with VISTREL_DEVICE_ROOT set to that folder (see
// DeviceEnvironment.h for the whole environment). pImageName is a device path;
// a bare name ("wceload.exe") is looked for in "\windows", then in "\". The
// command line, when not null or empty, reaches the program as one argument
// (argv[1]), the whole line as the device passes it to its programs. All other
// arguments are ignored (pass null, 0 and false). The program runs detached: it
// is not a child of the caller, and the caller neither waits for it nor reaps
// it. Nonzero when the program was started (*pProcessInformation, if not null,
// filled); 0 with the device's error otherwise: 2 when the program file is
// missing, 5 when it is refused or not executable, 193 when it is no program.
CeBool CeCreateProcess(const CeWChar* pImageName, const CeWChar* pCommandLine,
                       void* pProcessAttributes, void* pThreadAttributes, CeBool bInheritHandles,
                       std::uint32_t dwCreationFlags, void* pEnvironment,
                       const CeWChar* pCurrentDirectory, void* pStartupInfo,
                       CeProcessInformation* pProcessInformation);

// Writes the device path of a special folder (CE_CSIDL_) with its terminator
// into pBuffer (nBufferLength units). Returns the path's length without the
// terminator; 0 with the device's error on failure (87 unknown folder, 122
// buffer too small, 21 no link).
std::int32_t CeGetSpecialFolderPath(std::int32_t nFolder, std::uint32_t nBufferLength,
                                    CeWChar* pBuffer);

// The link result of this thread's last call (CE_RAPI_OK or a CE_RAPI_E_ code).
std::int32_t CeRapiGetError(void);

}  // extern "C"

// ---------------------------------------------------------------------------
// Pointer types for dlsym, one per function, in the order above.

typedef std::int32_t (*PFN_CeRapiInitEx)(CeRapiInit*);
typedef std::int32_t (*PFN_CeRapiUninit)(void);
typedef CeHandle (*PFN_CeCreateFile)(const CeWChar*, std::uint32_t, std::uint32_t, void*,
                                     std::uint32_t, std::uint32_t, CeHandle);
typedef CeBool (*PFN_CeWriteFile)(CeHandle, const void*, std::uint32_t, std::uint32_t*, void*);
typedef CeBool (*PFN_CeReadFile)(CeHandle, void*, std::uint32_t, std::uint32_t*, void*);
typedef CeBool (*PFN_CeCloseHandle)(CeHandle);
typedef std::uint32_t (*PFN_CeGetLastError)(void);
typedef std::uint32_t (*PFN_CeGetFileSize)(CeHandle, std::uint32_t*);
typedef CeBool (*PFN_CeCreateProcess)(const CeWChar*, const CeWChar*, void*, void*, CeBool,
                                      std::uint32_t, void*, const CeWChar*, void*,
                                      CeProcessInformation*);
typedef std::int32_t (*PFN_CeGetSpecialFolderPath)(std::int32_t, std::uint32_t, CeWChar*);
typedef std::int32_t (*PFN_CeRapiGetError)(void);

// The provider's file name, for dlopen.
inline constexpr const char* kRemoteApiLibraryName = "librapi.so";

// The eleven exported names, in the order above.
inline constexpr int kRemoteApiFunctionCount = 11;
inline constexpr const char* kRemoteApiFunctionNames[kRemoteApiFunctionCount] = {
    "CeRapiInitEx",    "CeRapiUninit",           "CeCreateFile",   "CeWriteFile",
    "CeReadFile",      "CeCloseHandle",          "CeGetLastError", "CeGetFileSize",
    "CeCreateProcess", "CeGetSpecialFolderPath", "CeRapiGetError"};
