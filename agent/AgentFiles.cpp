#include "agent/AgentFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/EnvironmentNames.h"

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    return ".";
}

}  // namespace

std::string DeviceRootFolder() {
    if (const char* root = std::getenv(kDeviceRootVariable); root != nullptr && *root != '\0') {
        return root;
    }
    return HomeFolder();
}

std::string AddressHistoryPath() {
    std::string path = DeviceRootFolder();
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + kAddressHistoryFile;
}
