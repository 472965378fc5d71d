/*
 * Lays out the device's folders on the host and the folder of links that the launcher reads its
 * data from. The steps run in order and stop at the first failure, whose message goes to *error;
 * what was already made stays. Files are replaced by renaming a finished temporary over them,
 * links by removing and making them again, so an earlier run's remains are no obstacle.
 */
#include "platform/handheld/supervisor/DeviceImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"
#include "platform/devicelink/HandheldStartEntry.h"

namespace {

// Making and removing the launcher's data both walk this list, so a link made is also one that
// gets removed; a leftover link would make the final rmdir fail.
constexpr std::array<std::string_view, 5> kSharedData = {"icons", "pixmaps", "mime", "themes",
                                                         "glib-2.0"};

bool MakeFolders(const std::string& path, std::string* error) {
    std::size_t slash = 0;
    while (slash != std::string::npos) {
        // Each turn creates one more leading part: for "/a/b" the search starts after the first
        // slash, giving "/a" and then, when no slash is left, "/a/b".
        slash = path.find('/', slash + 1);
        std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // mkdir reports EEXIST for a plain file too, so the result is checked; an empty path creates
    // nothing and fails here.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, mode_t mode,
                         std::string* error) {
    // The temporary sits beside the target because rename works only within one file system.
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    bool ok = fd.Valid() && WriteAll(fd.Get(), text.data(), text.size());
    // The umask cuts the mode given to open, so fchmod sets it exactly; close is checked before
    // the rename because it can still report a failed write.
    ok = ok && ::fchmod(fd.Get(), mode) == 0 && ::close(fd.Release()) == 0 &&
         ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

bool CopyProgram(const std::string& from, const std::string& to, std::string* error) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) {
        *error = "cannot read the installer " + from + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    if (!ReadToEnd(in.Get(), &bytes)) {
        *error = "cannot read the installer " + from + ": " + std::strerror(errno);
        return false;
    }
    return WriteFileAtomically(to, bytes, 0755, error);
}

std::string FirstSystemDataFolder(std::string_view name) {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list =
        dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        std::size_t colon = list.find(':');
        std::string candidate = std::string(list.substr(0, colon)) + "/" + std::string(name);
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
        struct stat st {};
        // Relative entries of the list are skipped, and the first folder that exists wins.
        if (candidate[0] == '/' && ::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return candidate;
        }
    }
    return {};
}

// Removes an old link first, since symlink fails on an existing name. A folder standing at that
// name is not removed by unlink and ends in an error.
bool Link(const std::string& target, const std::string& link, std::string* error) {
    ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        *error = "cannot link " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool PrepareDeviceRoot(const std::string& root, const std::string& installerPath,
                       std::string* error) {
    const std::string vfolders = root + "/.matchbox/vfolders";
    // The folders come first because the files below are written into them.
    return MakeFolders(root, error) && MakeFolders(root + "/windows", error) &&
           MakeFolders(root + "/Programs", error) &&
           MakeFolders(root + "/" + kHandheldAutostartFolder, error) &&
           MakeFolders(vfolders, error) &&
           CopyProgram(installerPath, root + "/windows/wceload.exe", error) &&
           WriteFileAtomically(vfolders + "/Root.order", "Programs\n", 0644, error) &&
           WriteFileAtomically(vfolders + "/Programs.directory",
                               "[Desktop Entry]\nName=Programs\nIcon=mbfolder.png\n"
                               "Match=meta-fallback\n",
                               0644, error);
}

std::string LauncherDataPath(const std::string& runtimeDir) {
    return runtimeDir + "/handheld-data";
}

bool PrepareLauncherData(const std::string& dataDir, const std::string& root, std::string* error) {
    RemoveLauncherData(dataDir);
    // An existing folder is accepted: the rmdir just before fails when something besides the links
    // is inside.
    if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + dataDir + ": " + std::strerror(errno);
        return false;
    }
    if (!Link(root + "/Programs", dataDir + "/applications", error)) {
        return false;
    }
    for (std::string_view name : kSharedData) {
        // A folder the system lacks gives an empty path and is left out without an error.
        std::string system = FirstSystemDataFolder(name);
        if (!system.empty() && !Link(system, dataDir + "/" + std::string(name), error)) {
            return false;
        }
    }
    return true;
}

void RemoveLauncherData(const std::string& dataDir) {
    ::unlink((dataDir + "/applications").c_str());
    for (std::string_view name : kSharedData) {
        ::unlink((dataDir + "/" + std::string(name)).c_str());
    }
    ::rmdir(dataDir.c_str());
}
