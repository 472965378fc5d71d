#include "viewer/LockFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/EnvironmentNames.h"

namespace {

bool Set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

std::string NotPrivate(const std::string& folder) {
    return "the lock folder " + folder +
           " is not a folder of this user's alone (owned by this user, mode 0700)";
}

// Makes folder and the missing ones above it (0700 each); true when it is
// there afterwards.
bool MakeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string level = folder.substr(0, at);
            if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

LockFolderChoice ChooseLockFolder(const char* lockDir, const char* runtimeDir,
                                  const char* cacheHome, const char* home) {
    if (Set(lockDir)) {
        if (!IsPrivateFolder(lockDir)) {
            return {{}, NotPrivate(lockDir)};
        }
        return {lockDir, {}};
    }
    if (Set(runtimeDir) && runtimeDir[0] == '/' && IsPrivateFolder(runtimeDir)) {
        return {runtimeDir, {}};
    }
    std::string folder;
    if (Set(cacheHome) && cacheHome[0] == '/') {
        folder = std::string(cacheHome) + "/vistrel";
    } else if (Set(home) && home[0] == '/') {
        folder = std::string(home) + "/.cache/vistrel";
    } else {
        return {{}, "no lock folder: neither XDG_RUNTIME_DIR nor HOME names one"};
    }
    if (!MakeFolders(folder)) {
        return {{}, "the lock folder " + folder + " cannot be made: " + std::strerror(errno)};
    }
    if (!IsPrivateFolder(folder)) {
        return {{}, NotPrivate(folder)};
    }
    return {folder, {}};
}

LockFolderChoice ChooseLockFolder() {
    return ChooseLockFolder(std::getenv(kLockFolderVariable), std::getenv("XDG_RUNTIME_DIR"),
                            std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}
