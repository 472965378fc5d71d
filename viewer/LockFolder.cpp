/*
 * Tries the candidate folders in turn and returns either a folder or the reason there is none,
 * with the other field empty. The four-argument form works on plain strings; the other one only
 * feeds it this process's environment.
 */
#include "viewer/LockFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/EnvironmentNames.h"
#include "core/MakeFolders.h"

namespace {

bool Set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

std::string NotPrivate(const std::string& folder) {
    return "the lock folder " + folder +
           " is not a folder of this user's alone (owned by this user, mode 0700)";
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    // The mask 077 covers the bits of group and others: mode 0700 leaves 0 and passes, 0750 leaves
    // 050 and fails.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

LockFolderChoice ChooseLockFolder(const char* lockDir, const char* runtimeDir,
                                  const char* cacheHome, const char* home) {
    if (Set(lockDir)) {
        // A folder named outright ends the search when it fails, so the lock never lands somewhere
        // else unnoticed.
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
    // Checked after MakeFolders too, as success there does not prove owner and mode.
    if (!IsPrivateFolder(folder)) {
        return {{}, NotPrivate(folder)};
    }
    return {folder, {}};
}

LockFolderChoice ChooseLockFolder() {
    return ChooseLockFolder(std::getenv(kLockFolderVariable), std::getenv("XDG_RUNTIME_DIR"),
                            std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}
