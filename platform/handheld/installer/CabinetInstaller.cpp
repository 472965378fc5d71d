#include "platform/handheld/installer/CabinetInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"
#include "platform/handheld/cabinet/CabinetReader.h"
#include "platform/handheld/cabinet/SetupDescriptor.h"
#include "platform/handheld/installer/DesktopEntry.h"

namespace {

std::string DeviceErrorText(std::uint32_t error) {
    switch (error) {
        case 2:
            return "no such file";
        case 3:
            return "no such folder";
        case 5:
            return "access refused";
        case 80:
            return "the file exists";
        case 112:
            return "the device is full";
        case 123:
            return "invalid name";
        case 206:
            return "name too long";
        default:
            return "device error " + std::to_string(error);
    }
}

// An entry name is usable when it is relative and no component is "..".
bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A file's identity on this computer, to tell whether two names are one file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool Same(const FileIdentity& other) const {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, true};
}

bool ReadCabinet(const DeviceRoot& root, std::string_view path, std::vector<std::uint8_t>* bytes,
                 FileIdentity* identity, std::string* message) {
    std::uint32_t error = 0;
    UniqueFd fd = root.OpenFile(path, O_RDONLY, 0, &error);
    if (!fd.Valid()) {
        *message = "cannot open " + std::string(path) + ": " + DeviceErrorText(error);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxCabinetBytes) {
        *message = std::string(path) + " is too large for a cabinet";
        return false;
    }
    *identity = IdentityOf(st);
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    ReadFull(fd.Get(), bytes->data(), bytes->size(), &done);  // a failed read keeps what came
    bytes->resize(done);
    return true;
}

// One file of the installation, written under a temporary name beside its
// destination (staged), then put in place by a rename. A destination that
// existed is exchanged with the staged file (RENAME_EXCHANGE), so the old file
// sits under the temporary name until the installation is done and can be put
// back if a later step fails.
struct StagedFile {
    std::string devicePath;
    UniqueFd folder;
    std::string leaf;
    std::string temporary;
    bool staged = false;
    bool placed = false;
    bool holdsOld = false;  // placed by exchange: temporary now names the old file
};

// The folders a destination needs that do not exist yet, outermost first, as
// device paths; filled in by CheckDestination and removed again (when still
// empty) if the installation fails.
using MadeFolders = std::vector<std::string>;

// Checks, before anything is written, that devicePath can be installed: no
// link or file stands where a folder of its way should be (missing folders are
// noted in *missing and made later), and the destination itself is a regular
// file or absent. *existing gets the destination's identity when it exists.
bool CheckDestination(const DeviceRoot& root, const std::string& devicePath, FileIdentity* existing,
                      MadeFolders* missing, std::string* message) {
    std::vector<std::string> components;
    std::uint32_t error = SplitDevicePath(devicePath, &components);
    if (error == 0 && components.empty()) {
        error = 5;
    }
    std::string prefix;
    bool absent = false;
    for (std::size_t i = 0; error == 0 && i < components.size(); ++i) {
        prefix += "\\" + components[i];
        const bool last = i + 1 == components.size();
        if (absent) {
            if (!last) {
                missing->push_back(prefix);
            }
            continue;
        }
        std::string leaf;
        UniqueFd folder = root.OpenParent(prefix, false, &leaf, &error);
        if (!folder.Valid()) {
            break;
        }
        struct stat st {};
        if (::fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            absent = true;  // absent from here on
            if (!last) {
                missing->push_back(prefix);
            }
            continue;
        }
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
            error = 5;
        } else if (last) {
            *existing = IdentityOf(st);
        }
    }
    if (error != 0) {
        *message = "the destination " + devicePath + " is refused: " + DeviceErrorText(error);
        return false;
    }
    return true;
}

// Writes data under a temporary name in the destination's folder (made as
// needed). The temporary file is not visible under the destination's name.
bool StageFile(const DeviceRoot& root, StagedFile* file, const std::uint8_t* data, std::size_t size,
               mode_t mode, std::string* message) {
    std::uint32_t error = 0;
    file->folder = root.OpenParent(file->devicePath, true, &file->leaf, &error);
    if (!file->folder.Valid()) {
        *message = "cannot reach the folder of " + file->devicePath + ": " + DeviceErrorText(error);
        return false;
    }
    std::string temporary(".");
    temporary.append(file->leaf, 0, 200).append(".wceload-").append(std::to_string(::getpid()));
    file->temporary = std::move(temporary);
    const int folder = file->folder.Get();
    ::unlinkat(folder, file->temporary.c_str(), 0);  // left by an interrupted run of this pid
    UniqueFd out(::openat(folder, file->temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid()) {
        *message = "cannot write beside " + file->devicePath + ": " + std::strerror(errno);
        return false;
    }
    file->staged = true;
    bool ok = WriteAll(out.Get(), data, size) && ::fchmod(out.Get(), mode) == 0 &&
              ::fsync(out.Get()) == 0;
    const int err = errno;
    ok = ::close(out.Release()) == 0 && ok;
    if (!ok) {
        *message = "cannot install " + file->devicePath + ": " + std::strerror(err);
    }
    return ok;
}

// Puts a staged file in place. False with *message when the rename fails.
bool PlaceFile(StagedFile* file, std::string* message) {
    const int folder = file->folder.Get();
    const char* temporary = file->temporary.c_str();
    const char* leaf = file->leaf.c_str();
    if (::renameat2(folder, temporary, folder, leaf, RENAME_NOREPLACE) == 0) {
        file->placed = true;
        file->staged = false;
        return true;
    }
    if (errno == EEXIST && ::renameat2(folder, temporary, folder, leaf, RENAME_EXCHANGE) == 0) {
        file->placed = true;
        file->holdsOld = true;
        return true;
    }
    // A file system without these renames: an ordinary rename replaces the old
    // file, which can then not be put back.
    if (errno == EINVAL && ::renameat(folder, temporary, folder, leaf) == 0) {
        file->placed = true;
        file->staged = false;
        return true;
    }
    *message = "cannot install " + file->devicePath + ": " + std::strerror(errno);
    return false;
}

// Takes back whatever of the installation is on the device: placed files are
// removed or exchanged back with the old ones, staged files deleted, the
// folders made for the installation removed when empty.
void UndoInstallation(std::vector<StagedFile>& files, const DeviceRoot& root,
                      const MadeFolders& folders) {
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        StagedFile& file = *it;
        const int folder = file.folder.Get();
        if (file.placed && file.holdsOld) {
            if (::renameat2(folder, file.temporary.c_str(), folder, file.leaf.c_str(),
                            RENAME_EXCHANGE) == 0) {
                file.holdsOld = false;
            }
        } else if (file.placed) {
            ::unlinkat(folder, file.leaf.c_str(), 0);
        }
        if ((file.staged || file.placed) && !file.holdsOld) {
            ::unlinkat(folder, file.temporary.c_str(), 0);
        }
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string leaf;
        std::uint32_t error = 0;
        UniqueFd parent = root.OpenParent(*it, false, &leaf, &error);
        if (parent.Valid()) {
            ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR);
        }
    }
}

// A device path in one spelling: its components joined by "\".
std::string NormalDevicePath(std::string_view devicePath) {
    std::vector<std::string> components;
    SplitDevicePath(devicePath, &components);
    std::string path;
    for (const std::string& part : components) {
        path += "\\" + part;
    }
    return path;
}

// The identity of the running installer's own program file.
FileIdentity OwnProgram() {
    struct stat st {};
    return ::stat("/proc/self/exe", &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool InstallCabinet(const DeviceRoot& root, std::string_view cabinetDevicePath,
                    std::string* message) {
    std::vector<std::uint8_t> bytes;
    FileIdentity cabinetFile;
    if (!ReadCabinet(root, cabinetDevicePath, &bytes, &cabinetFile, message)) {
        return false;
    }
    CabinetReader reader;
    CabinetStatus status = reader.Read(bytes);
    if (status != CabinetStatus::kOk) {
        *message = CabinetStatusText(status);
        return false;
    }
    for (const CabinetEntry& entry : reader.Entries()) {
        if (entry.kind == CabinetEntryKind::kLink) {
            *message = "the cabinet holds a link entry (" + entry.name + "): refused";
            return false;
        }
        if (!IsSafeEntryName(entry.name)) {
            *message = "the cabinet entry " + entry.name + " would leave the device root: refused";
            return false;
        }
    }
    const CabinetEntry* descriptorEntry = reader.Find(kSetupDescriptorName);
    if (descriptorEntry == nullptr || descriptorEntry->kind != CabinetEntryKind::kFile) {
        *message = "the cabinet has no setup descriptor";
        return false;
    }
    SetupDescriptor descriptor;
    std::string parseError;
    if (!ParseSetupDescriptor({reinterpret_cast<const char*>(descriptorEntry->data.data()),
                               descriptorEntry->data.size()},
                              &descriptor, &parseError)) {
        *message = parseError;
        return false;
    }

    // Every destination once; none may be the cabinet or the installer itself.
    const std::string cabinetPath = NormalDevicePath(cabinetDevicePath);
    const FileIdentity installerFile = OwnProgram();
    std::set<std::string> destinations;
    MadeFolders madeFolders;
    auto checkDestination = [&](const std::string& devicePath) {
        FileIdentity existing;
        MadeFolders missing;
        if (!CheckDestination(root, devicePath, &existing, &missing, message)) {
            return false;
        }
        const std::string normal = NormalDevicePath(devicePath);
        if (!destinations.insert(normal).second) {
            *message = "the destination " + devicePath + " is named twice: refused";
            return false;
        }
        if (normal == cabinetPath || existing.Same(cabinetFile)) {
            *message = "the destination " + devicePath + " is the cabinet itself: refused";
            return false;
        }
        if (normal == NormalDevicePath(kInstallerDevicePath) || existing.Same(installerFile)) {
            *message = "the destination " + devicePath + " is the installer itself: refused";
            return false;
        }
        for (std::string& folder : missing) {
            if (std::find(madeFolders.begin(), madeFolders.end(), folder) == madeFolders.end()) {
                madeFolders.push_back(std::move(folder));
            }
        }
        return true;
    };

    struct PlannedFile {
        const std::uint8_t* data;
        std::size_t size;
        mode_t mode;
    };
    std::vector<PlannedFile> planned;
    std::vector<StagedFile> files;
    std::set<std::string> sources;
    for (const SetupFile& file : descriptor.files) {
        const CabinetEntry* entry = reader.Find(file.source);
        if (entry == nullptr || entry->kind != CabinetEntryKind::kFile) {
            *message = "the descriptor names a file the cabinet does not hold: " + file.source;
            return false;
        }
        if (!sources.insert(file.source).second) {
            *message = "the cabinet entry " + file.source + " is installed twice: refused";
            return false;
        }
        if (!checkDestination(file.destination)) {
            return false;
        }
        planned.push_back({entry->data.data(), entry->data.size(),
                           static_cast<mode_t>((entry->mode & 0111) != 0 ? 0755 : 0644)});
        files.emplace_back().devicePath = file.destination;
    }
    std::vector<std::string> shortcutTexts;
    for (const SetupShortcut& shortcut : descriptor.shortcuts) {
        if (!EndsWith(shortcut.location, ".desktop")) {
            *message = "the shortcut location " + shortcut.location + " is not a .desktop file";
            return false;
        }
        if (!checkDestination(shortcut.location)) {
            return false;
        }
        std::vector<std::string> components;
        std::string targetPath;
        std::uint32_t error = SplitDevicePath(shortcut.target, &components);
        if (error != 0 || components.empty() ||
            !root.MapToHost(shortcut.target, &targetPath, &error)) {
            *message = "the shortcut target " + shortcut.target + " is refused";
            return false;
        }
        shortcutTexts.push_back(
            MakeDesktopEntry(shortcut.name, descriptor.application + " by " + descriptor.provider,
                             targetPath, root.HostPath()));
        files.emplace_back().devicePath = shortcut.location;
    }
    for (const std::string& text : shortcutTexts) {
        planned.push_back({reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 0644});
    }

    // The whole installation must fit on the device before the first byte.
    struct statvfs space {};
    if (::fstatvfs(root.Fd(), &space) == 0 && space.f_frsize > 0) {
        const std::uint64_t block = space.f_frsize;
        std::uint64_t needed = 0;
        for (const PlannedFile& file : planned) {
            needed += (file.size + block - 1) / block * block;
        }
        const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * block;
        if (needed > available) {
            *message = "the installation needs " + std::to_string(needed) +
                       " bytes, the device has " + std::to_string(available) + " free: refused";
            return false;
        }
    }

    // Stage every file, then put all in place; any failure takes all back.
    bool ok = true;
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        ok = StageFile(root, &files[i], planned[i].data, planned[i].size, planned[i].mode, message);
    }
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        ok = PlaceFile(&files[i], message);
    }
    if (!ok) {
        UndoInstallation(files, root, madeFolders);
        return false;
    }
    for (StagedFile& file : files) {
        if (file.holdsOld) {
            ::unlinkat(file.folder.Get(), file.temporary.c_str(), 0);  // the replaced file
        }
    }

    std::string leaf;
    std::uint32_t error = 0;
    UniqueFd folder = root.OpenParent(cabinetDevicePath, false, &leaf, &error);
    if (!folder.Valid() || ::unlinkat(folder.Get(), leaf.c_str(), 0) != 0) {
        *message = descriptor.application + " installed, but the cabinet could not be deleted";
        return true;
    }
    *message = descriptor.application + " (" + descriptor.provider + ") installed";
    return true;
}
