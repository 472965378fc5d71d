/*
 * Gives a test a uniquely named folder for the life of an object, and reads or writes whole files
 * through descriptors. The constructor stores the path only if the folder was made, so an empty
 * path marks failure and the destructor then removes nothing. Errors while removing it or making
 * subfolders are dropped.
 */
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/PosixIo.h"
#include "core/UniqueFd.h"

namespace test_support {

TempFolder::TempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when absolute. mkdtemp replaces the X's in this buffer, which then holds
    // the real path.
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::string TempFolder::Folder(const std::string& name) const {
    const std::string path = File(name);
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    ::chmod(path.c_str(), 0700);
    return path;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    bytes->clear();
    return fd.Valid() && ReadToEnd(fd.Get(), bytes);
}

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, &bytes) ? bytes : std::string();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    // open masks mode with the umask and ignores it for an existing file; fchmod sets it exactly.
    if (!fd.Valid() || !WriteAll(fd.Get(), bytes) || ::fchmod(fd.Get(), mode) != 0) {
        return false;
    }
    // Closed by hand because some write errors surface only here.
    return ::close(fd.Release()) == 0;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string BuildBinPath(const std::string& name) {
    return std::string(VISTREL_BINARY_DIR) + "/bin/" + name;
}

}  // namespace test_support
