// The device's error codes: what CeGetLastError gives (RemoteApi.h) after a
// device call failed, and what the device link's own parts return.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t CE_ERROR_SUCCESS = 0;
inline constexpr std::uint32_t CE_ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t CE_ERROR_PATH_NOT_FOUND = 3;  // a folder on the way is missing
inline constexpr std::uint32_t CE_ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t CE_ERROR_ACCESS_DENIED = 5;  // also: a path leaving the root
inline constexpr std::uint32_t CE_ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t CE_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t CE_ERROR_WRITE_PROTECT = 19;
inline constexpr std::uint32_t CE_ERROR_NOT_READY = 21;  // no link to a running device
inline constexpr std::uint32_t CE_ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t CE_ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t CE_ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t CE_ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t CE_ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t CE_ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t CE_ERROR_BAD_EXE_FORMAT = 193;
inline constexpr std::uint32_t CE_ERROR_FILENAME_EXCED_RANGE = 206;
