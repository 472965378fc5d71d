/*
 * Turns device paths into descriptors of files and folders below one root folder, whose descriptor
 * and host path Open stores for the later lookups. SplitDevicePath checks the text of a path
 * first; OpenFile then tries a single openat2 call and, if that fails, walks the folders with
 * WalkFolders, which also serves OpenParent. The type and link count are checked on the descriptor
 * already open, not by name, so the checked file is the one returned. MapToHost only joins text
 * and opens nothing.
 */
#include "platform/devicelink/DeviceRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devicelink/DeviceError.h"

namespace {

constexpr std::size_t kMaxDevicePath = 4096;
constexpr std::size_t kMaxComponent = 255;

// Takes an unsigned byte so that bytes from 0x80 up, as in UTF-8 names, compare as large values
// and pass; as negative chars they would fall below 0x20 and be refused.
bool IsAllowedInName(unsigned char c) {
    if (c < 0x20 || c == 0x7F) {
        return false;
    }
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return false;
        default:
            return true;
    }
}

// The device error for a component on the way that could not be opened as a
// folder.
std::uint32_t FolderWalkError(int dirFd, const std::string& name, int err) {
    if (err == ENOENT) {
        return CE_ERROR_PATH_NOT_FOUND;
    }
    // With O_DIRECTORY and O_NOFOLLOW the errno alone does not tell a link from a plain file, so
    // the entry itself is looked at. A link is refused, and so is an entry that can no longer be
    // read.
    if (err == ENOTDIR || err == ELOOP) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) {
            return CE_ERROR_PATH_NOT_FOUND;  // a file where a folder should be
        }
        return CE_ERROR_ACCESS_DENIED;
    }
    return DeviceErrorFromErrno(err);
}

// Opens components (joined) below rootFd in one call that the kernel keeps
// inside rootFd and lets through no symbolic link on the way. -1 with errno
// when it fails, also where the call does not exist (ENOSYS) or is refused.
int OpenBeneath(int rootFd, const std::vector<std::string>& components, int flags, mode_t mode) {
#ifdef SYS_openat2
    std::string relative;
    for (const std::string& part : components) {
        // The joined path has no leading separator, since RESOLVE_BENEATH refuses an absolute
        // path: "windows" and "a.exe" give "windows/a.exe".
        relative += relative.empty() ? part : "/" + part;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 fails with EINVAL when a mode is given without a flag that creates a file, so the
    // caller's mode is dropped for plain opens.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
#else
    (void)rootFd;
    (void)components;
    (void)flags;
    (void)mode;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

std::uint32_t SplitDevicePath(std::string_view devicePath, std::vector<std::string>* components) {
    components->clear();
    if (devicePath.size() > kMaxDevicePath) {
        return CE_ERROR_FILENAME_EXCED_RANGE;
    }
    std::size_t start = 0;
    // Each pass takes the text up to the next separator. "\windows\\a.exe" gives "", "windows", ""
    // and "a.exe", of which the two empty parts are skipped. The last part sets start to size + 1,
    // which ends the loop; an empty path makes one pass and succeeds with no components.
    while (start <= devicePath.size()) {
        std::size_t end = devicePath.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = devicePath.size();
        }
        std::string_view part = devicePath.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        // Refused even where it would stay inside the root, as in "a\..\b". Like the other
        // failures in this loop it empties the list, so a caller never gets half a path.
        if (part == "..") {
            components->clear();
            return CE_ERROR_ACCESS_DENIED;
        }
        if (part.size() > kMaxComponent) {
            components->clear();
            return CE_ERROR_FILENAME_EXCED_RANGE;
        }
        for (char c : part) {
            if (!IsAllowedInName(static_cast<unsigned char>(c))) {
                components->clear();
                return CE_ERROR_INVALID_NAME;
            }
        }
        components->emplace_back(part);
    }
    return CE_ERROR_SUCCESS;
}

bool DeviceRoot::Open(const std::string& hostPath, std::uint32_t* error) {
    // The old root is dropped before the new one is tried: after a failed Open the object is
    // closed, and lookups answer CE_ERROR_NOT_READY.
    m_fd.Reset();
    m_hostPath.clear();
    if (hostPath.empty() || hostPath[0] != '/') {
        *error = CE_ERROR_PATH_NOT_FOUND;
        return false;
    }
    UniqueFd fd(::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        *error = errno == ENOENT ? CE_ERROR_PATH_NOT_FOUND : DeviceErrorFromErrno(errno);
        return false;
    }
    m_fd = std::move(fd);
    m_hostPath = hostPath;
    // MapToHost puts a "/" before each component, so "/srv/dev//" is kept as "/srv/dev". A lone
    // "/" stays.
    while (m_hostPath.size() > 1 && m_hostPath.back() == '/') {
        m_hostPath.pop_back();
    }
    return true;
}

// Opens the first count components one below the other and returns the last folder, or the root
// itself when count is 0. Folders made before a later step fails are left in place.
UniqueFd DeviceRoot::WalkFolders(const std::vector<std::string>& components, std::size_t count,
                                 bool createFolders, std::uint32_t* error) const {
    // The walk starts on a duplicate, so it can replace or return its descriptor while m_fd stays
    // open for the next lookup.
    UniqueFd current(::fcntl(m_fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (!current.Valid()) {
        *error = DeviceErrorFromErrno(errno);
        return {};
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = components[i];
        int next =
            ::openat(current.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && createFolders) {
            // EEXIST is no failure: another process may have made the folder since the first
            // openat. The second openat decides, and still refuses a link or a file put there.
            if (::mkdirat(current.Get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
                *error = DeviceErrorFromErrno(errno);
                return {};
            }
            next = ::openat(current.Get(), name.c_str(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            *error = FolderWalkError(current.Get(), name, errno);
            return {};
        }
        current.Reset(next);
    }
    return current;
}

UniqueFd DeviceRoot::OpenFile(std::string_view devicePath, int flags, mode_t mode,
                              std::uint32_t* error) const {
    if (!m_fd.Valid()) {
        *error = CE_ERROR_NOT_READY;
        return {};
    }
    std::vector<std::string> components;
    if (std::uint32_t split = SplitDevicePath(devicePath, &components); split != 0) {
        *error = split;
        return {};
    }
    if (components.empty()) {
        *error = CE_ERROR_ACCESS_DENIED;  // the root folder is no file
        return {};
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again below
    // for the regular files that are let through. O_TRUNC waits until the file
    // is known to be one the device may write.
    const bool lookOnly = (flags & O_PATH) != 0;
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_NONBLOCK is left out for O_PATH because openat2 refuses that combination with EINVAL.
    const int openFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | (lookOnly ? 0 : O_NONBLOCK);
    UniqueFd file(OpenBeneath(m_fd.Get(), components, openFlags, mode));
    if (!file.Valid()) {
        // Folder by folder: where the single call is missing, and to tell
        // exactly which device error a failure is.
        UniqueFd parent = WalkFolders(components, components.size() - 1, false, error);
        if (!parent.Valid()) {
            return {};
        }
        file.Reset(::openat(parent.Get(), components.back().c_str(), openFlags, mode));
        if (!file.Valid()) {
            // Kept aside because fstatat may change errno. O_CREAT with O_EXCL reports EEXIST for
            // a link too, so the entry is looked at to answer "refused" rather than "exists".
            const int err = errno;
            struct stat st {};
            const bool isLink =
                err == EEXIST &&
                ::fstatat(parent.Get(), components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode);
            *error = isLink ? CE_ERROR_ACCESS_DENIED : DeviceErrorFromErrno(err);
            return {};
        }
    }
    struct stat st {};
    // Besides folders, FIFOs and devices, this refuses a link as the last component of an O_PATH
    // lookup: O_PATH with O_NOFOLLOW opens the link itself instead of failing.
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = CE_ERROR_ACCESS_DENIED;
        return {};
    }
    // A second name of the file may lie outside the root: writing through
    // this one would change that file too.
    const bool writes = (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
    if (!lookOnly && writes && st.st_nlink > 1) {
        *error = CE_ERROR_ACCESS_DENIED;
        return {};
    }
    // Must stay behind the type and link count checks, or a refused file would already be empty.
    // O_TRUNC needs a writing access mode, since ftruncate fails on a read-only descriptor.
    if (!lookOnly && truncate && ::ftruncate(file.Get(), 0) != 0) {
        *error = DeviceErrorFromErrno(errno);
        return {};
    }
    // F_SETFL replaces the changeable status flags as a set, so passing just O_APPEND keeps
    // appending and clears O_NONBLOCK. An O_PATH descriptor does not accept this call.
    if (!lookOnly && ::fcntl(file.Get(), F_SETFL, flags & (O_APPEND)) != 0) {
        *error = DeviceErrorFromErrno(errno);
        return {};
    }
    return file;
}

// The last component is not looked up: it may be missing, a folder or a link, and the caller has
// to use it relative to the returned descriptor. For "\a\b\c.txt" the walk covers a and b and
// *leaf becomes "c.txt"; for "\c.txt" the parent is the root. *leaf is left alone on failure.
UniqueFd DeviceRoot::OpenParent(std::string_view devicePath, bool createFolders, std::string* leaf,
                                std::uint32_t* error) const {
    if (!m_fd.Valid()) {
        *error = CE_ERROR_NOT_READY;
        return {};
    }
    std::vector<std::string> components;
    if (std::uint32_t split = SplitDevicePath(devicePath, &components); split != 0) {
        *error = split;
        return {};
    }
    if (components.empty()) {
        *error = CE_ERROR_ACCESS_DENIED;
        return {};
    }
    UniqueFd parent = WalkFolders(components, components.size() - 1, createFolders, error);
    if (parent.Valid()) {
        *leaf = components.back();
    }
    return parent;
}

bool DeviceRoot::MapToHost(std::string_view devicePath, std::string* hostPath,
                           std::uint32_t* error) const {
    if (!m_fd.Valid()) {
        *error = CE_ERROR_NOT_READY;
        return false;
    }
    std::vector<std::string> components;
    if (std::uint32_t split = SplitDevicePath(devicePath, &components); split != 0) {
        *error = split;
        return false;
    }
    // A root of "/" is taken as empty text so that "windows" maps to "/windows" and not
    // "//windows"; with no components the "/" is put back at the end.
    std::string path = m_hostPath == "/" ? std::string() : m_hostPath;
    for (const std::string& part : components) {
        path += "/" + part;
    }
    *hostPath = path.empty() ? "/" : path;
    return true;
}
