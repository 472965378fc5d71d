/*
 * Picks the runtime folder from the environment, creates it and checks who owns it.
 * DeviceRuntimeDir only builds the path; PrepareRuntimeDir makes and tightens the folder, while
 * IsTrustedRuntimeDir checks an existing one and changes nothing.
 */
#include "platform/devicelink/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/EnvironmentNames.h"

std::string DeviceRuntimeDir() {
    const char* own = std::getenv(kRuntimeDirVariable);
    if (own != nullptr && own[0] != '\0') {
        return own;
    }
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is passed over and the /tmp path is used.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/vistrel";
    }
    return "/tmp/vistrel-" + std::to_string(::getuid());
}

namespace {

// Makes each prefix in turn: "/a/b" gives "/a", then "/a/b" once no further slash is found. EEXIST
// is accepted whatever the entry is, so the caller must still check the last one.
bool MakeFolderChain(const std::string& dir, std::string* error) {
    std::size_t slash = 0;
    while (slash != std::string::npos) {
        slash = dir.find('/', slash + 1);
        std::string part = dir.substr(0, slash);
        if (part.empty()) {
            continue;
        }
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

bool PrepareRuntimeDir(const std::string& dir, std::string* error) {
    if (dir.empty() || dir[0] != '/') {
        *error = "the runtime folder '" + dir + "' is not an absolute path";
        return false;
    }
    if (!MakeFolderChain(dir, error)) {
        return false;
    }
    struct stat st {};
    // lstat does not follow a link, so a link placed under this name fails the folder test below.
    if (::lstat(dir.c_str(), &st) != 0) {
        *error = "cannot read " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *error = "the runtime folder " + dir + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        *error = "cannot close the runtime folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool IsTrustedRuntimeDir(const std::string& dir) {
    struct stat st {};
    // Only write access for others counts here: 0755 passes, 0775 does not.
    return !dir.empty() && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}
