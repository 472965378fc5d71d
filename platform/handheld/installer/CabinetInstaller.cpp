#include "platform/handheld/installer/CabinetInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool ReadCabinet(const DeviceRoot& root, std::string_view path, std::vector<std::uint8_t>* bytes,
                 std::string* message) {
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
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    ReadFull(fd.Get(), bytes->data(), bytes->size(), &done);  // a failed read keeps what came
    bytes->resize(done);
    return true;
}

// Writes data as devicePath: a temporary file beside it, renamed over it.
bool ReplaceFile(const DeviceRoot& root, const std::string& devicePath, const std::uint8_t* data,
                 std::size_t size, mode_t mode, std::string* message) {
    std::string leaf;
    std::uint32_t error = 0;
    UniqueFd folder = root.OpenParent(devicePath, true, &leaf, &error);
    if (!folder.Valid()) {
        *message = "cannot reach the folder of " + devicePath + ": " + DeviceErrorText(error);
        return false;
    }
    std::string temporary(".");
    temporary.append(leaf, 0, 200).append(".wceload-").append(std::to_string(::getpid()));
    ::unlinkat(folder.Get(), temporary.c_str(), 0);  // left by an interrupted run of this pid
    UniqueFd file(::openat(folder.Get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        *message = "cannot write beside " + devicePath + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(file.Get(), data, size) && ::fchmod(file.Get(), mode) == 0 &&
              ::fsync(file.Get()) == 0;
    int err = errno;
    ok = ::close(file.Release()) == 0 && ok;
    if (ok && ::renameat(folder.Get(), temporary.c_str(), folder.Get(), leaf.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        *message = "cannot install " + devicePath + ": " + std::strerror(err);
    }
    return ok;
}

// Checks, before anything is written, that devicePath can be installed: no
// link or file stands where a folder of its way should be (missing folders are
// made later), and the destination itself is a regular file or absent.
bool CheckDestination(const DeviceRoot& root, const std::string& devicePath, std::string* message) {
    std::vector<std::string> components;
    std::uint32_t error = SplitDevicePath(devicePath, &components);
    if (error == 0 && components.empty()) {
        error = 5;
    }
    std::string prefix;
    for (std::size_t i = 0; error == 0 && i < components.size(); ++i) {
        prefix += "\\" + components[i];
        std::string leaf;
        UniqueFd folder = root.OpenParent(prefix, false, &leaf, &error);
        if (!folder.Valid()) {
            if (error == 3) {
                return true;  // the rest of the way does not exist yet
            }
            break;
        }
        struct stat st {};
        if (::fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return true;  // absent from here on
        }
        const bool last = i + 1 == components.size();
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
            error = 5;
        }
    }
    if (error != 0) {
        *message = "the destination " + devicePath + " is refused: " + DeviceErrorText(error);
        return false;
    }
    return true;
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool InstallCabinet(const DeviceRoot& root, std::string_view cabinetDevicePath,
                    std::string* message) {
    std::vector<std::uint8_t> bytes;
    if (!ReadCabinet(root, cabinetDevicePath, &bytes, message)) {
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

    struct PlannedFile {
        const CabinetEntry* entry;
        std::string destination;
    };
    std::vector<PlannedFile> files;
    for (const SetupFile& file : descriptor.files) {
        const CabinetEntry* entry = reader.Find(file.source);
        if (entry == nullptr || entry->kind != CabinetEntryKind::kFile) {
            *message = "the descriptor names a file the cabinet does not hold: " + file.source;
            return false;
        }
        if (!CheckDestination(root, file.destination, message)) {
            return false;
        }
        files.push_back({entry, file.destination});
    }
    struct PlannedShortcut {
        std::string location;
        std::string text;
    };
    std::vector<PlannedShortcut> shortcuts;
    for (const SetupShortcut& shortcut : descriptor.shortcuts) {
        if (!EndsWith(shortcut.location, ".desktop")) {
            *message = "the shortcut location " + shortcut.location + " is not a .desktop file";
            return false;
        }
        if (!CheckDestination(root, shortcut.location, message)) {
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
        shortcuts.push_back(
            {shortcut.location,
             MakeDesktopEntry(shortcut.name, descriptor.application + " by " + descriptor.provider,
                              targetPath, root.HostPath())});
    }

    for (const PlannedFile& file : files) {
        const mode_t mode = (file.entry->mode & 0111) != 0 ? 0755 : 0644;
        if (!ReplaceFile(root, file.destination, file.entry->data.data(), file.entry->data.size(),
                         mode, message)) {
            return false;
        }
    }
    for (const PlannedShortcut& shortcut : shortcuts) {
        if (!ReplaceFile(root, shortcut.location,
                         reinterpret_cast<const std::uint8_t*>(shortcut.text.data()),
                         shortcut.text.size(), 0644, message)) {
            return false;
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
