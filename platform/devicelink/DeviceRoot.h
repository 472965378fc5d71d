// The device's file system: a root folder on this computer, reached only
// through device paths that cannot leave it.
//
// A device path names folders from the root: "\windows\cevistrel.exe" is
// windows/cevistrel.exe in the root folder. "\" and "/" both separate; a
// leading separator is optional; empty and "." components are skipped. A path
// is refused when it has a ".." component (CE_ERROR_ACCESS_DENIED), a character
// the device does not allow in names (control characters and < > : " | ? *,
// CE_ERROR_INVALID_NAME), or is longer than 4096 bytes or has a component
// longer than 255 bytes (CE_ERROR_FILENAME_EXCED_RANGE).
//
// Every lookup stays below a descriptor of the root and never follows a
// symbolic link: a file is opened with one openat2 call resolving beneath the
// root with no links, or, where that call is missing or fails, by walking the
// path one folder at a time (openat, O_NOFOLLOW). A link anywhere on the way,
// also as the last component, is refused with CE_ERROR_ACCESS_DENIED. The
// device has no links of its own, so nothing the device makes is lost by this.
// Only regular files are opened as files, and a file with more than one name
// (a hard link, which may lie outside the root) is never opened for writing.
//
// Error codes are the device's (CE_ERROR_ values, RemoteApi.h). A DeviceRoot is
// used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/UniqueFd.h"

// Splits a device path by the rules above into its components. 0 on success,
// else the device error code.
std::uint32_t SplitDevicePath(std::string_view devicePath, std::vector<std::string>* components);

class DeviceRoot {
public:
    // Opens the root folder (an absolute host path; symbolic links in it are
    // followed, since the user chose it). False with the device error otherwise.
    bool Open(const std::string& hostPath, std::uint32_t* error);

    bool IsOpen() const { return m_fd.Valid(); }
    const std::string& HostPath() const { return m_hostPath; }
    int Fd() const { return m_fd.Get(); }

    // Opens the regular file at devicePath. flags are open(2) flags: an access
    // mode, optionally O_CREAT, O_EXCL, O_TRUNC, O_APPEND, or O_PATH to look the
    // file up without opening it for reading or writing. mode applies to a
    // created file (the umask too). The descriptor is close-on-exec and
    // blocking. O_TRUNC empties the file only once it passed every check.
    // Invalid with *error set when the file cannot be opened: 2 missing, 3 a
    // folder on the way missing, 80 exists (O_CREAT|O_EXCL), 5 refused, not a
    // regular file, or opened for writing with a link count above 1. An O_PATH
    // descriptor is the file itself, fit to be run (fexecve) without another
    // lookup by name.
    UniqueFd OpenFile(std::string_view devicePath, int flags, mode_t mode,
                      std::uint32_t* error) const;

    // Opens the folder that holds devicePath's last component (O_PATH), making
    // the folders on the way (mode 0755) when createFolders; *leaf gets the last
    // component. For rename and unlink beside a file. The path must have at
    // least one component.
    UniqueFd OpenParent(std::string_view devicePath, bool createFolders, std::string* leaf,
                        std::uint32_t* error) const;

    // The host path for devicePath (which need not exist) after the same
    // checks as a lookup; the root itself for an empty path.
    bool MapToHost(std::string_view devicePath, std::string* hostPath, std::uint32_t* error) const;

private:
    UniqueFd WalkFolders(const std::vector<std::string>& components, std::size_t count,
                         bool createFolders, std::uint32_t* error) const;

    std::string m_hostPath;
    UniqueFd m_fd;
};
