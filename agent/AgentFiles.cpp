#include "agent/AgentFiles.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/EnvironmentNames.h"
#include "core/MakeFolders.h"
#include "core/ReplacingFile.h"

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

bool HasNamedDeviceRoot() {
    const char* root = std::getenv(kDeviceRootVariable);
    return root != nullptr && *root != '\0';
}

std::string InFolder(std::string folder, const char* name) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + name;
}

std::string StateFolder() {
    // The base directory specification: only an absolute path counts.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return InFolder(state, "vistrel");
    }
    return InFolder(HomeFolder(), ".local/state/vistrel");
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Copies from to to through a temporary file beside to; true once to holds
// every byte of from.
bool CopyInto(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    CReplacingFile out;
    bool ok = out.Open(to) == 0;
    char buffer[8192];
    while (ok) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, in);
        if (count > 0 && std::fwrite(buffer, 1, count, out.Stream()) != count) {
            ok = false;
        }
        if (count < sizeof buffer) {
            ok = ok && std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    // A file that appeared at to meanwhile is not replaced.
    return ok && !Exists(to) && out.Commit() == 0;
}

}  // namespace

std::string DeviceRootFolder() {
    const char* named = std::getenv(kDeviceRootVariable);
    if (HasNamedDeviceRoot() && named != nullptr) {
        return named;
    }
    return HomeFolder();
}

std::string AddressHistoryPath() {
    if (HasNamedDeviceRoot()) {
        return InFolder(DeviceRootFolder(), kAddressHistoryFile);
    }
    return InFolder(StateFolder(), kAddressHistoryFile);
}

std::string FormerAddressHistoryPath() {
    if (HasNamedDeviceRoot()) {
        return {};
    }
    return InFolder(HomeFolder(), kAddressHistoryFile);
}

HistoryMove MoveAddressHistory(const std::string& from, const std::string& to) {
    if (from.empty() || from == to || !Exists(from)) {
        return HistoryMove::kNothing;
    }
    if (Exists(to)) {
        return HistoryMove::kKeptNewer;
    }
    if (!MakeFolders(FolderOf(to))) {
        return HistoryMove::kFailed;
    }
    // link + unlink instead of rename: rename would replace a file that
    // appeared at to in between.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return HistoryMove::kMoved;
    }
    if (errno == EEXIST) {
        return HistoryMove::kKeptNewer;
    }
    // Another file system (or one without hard links): copy, then remove.
    if (!CopyInto(from, to)) {
        return Exists(to) ? HistoryMove::kKeptNewer : HistoryMove::kFailed;
    }
    ::unlink(from.c_str());
    return HistoryMove::kMoved;
}

std::string PrepareAddressHistory() {
    std::string path = AddressHistoryPath();
    MoveAddressHistory(FormerAddressHistoryPath(), path);
    MakeFolders(FolderOf(path));
    return path;
}
