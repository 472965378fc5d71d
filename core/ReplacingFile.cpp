/*
 * Open creates a hidden temporary beside the target, the caller writes through Stream, and Commit
 * renames it over the target or deletes it on error. The three members are set together only once
 * Open has succeeded, and both Commit and Abandon clear them, so an instance can be opened again.
 */
#include "core/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The process's umask, read without changing it (umask(2) would, for a
// moment, for every thread): /proc/self/status names it; 022 otherwise.
mode_t CurrentUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (status == nullptr) {
        return mask;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            // The value is octal: "0022" gives 022, so a new file gets 0666 & ~022 = 0644.
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

CReplacingFile::~CReplacingFile() {
    Abandon();
}

int CReplacingFile::Open(const std::string& path) {
    Abandon();
    if (path.empty()) {
        return ENOENT;
    }
    // The file replaced must be one this user could have written in place.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        return errno;
    }
    const std::size_t slash = path.find_last_of('/');
    // The slash stays: "/a/b.txt" gives "/a/" and the pattern "/a/.b.txt.XXXXXX". Sharing the
    // folder matters because rename cannot cross filesystems.
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    // mkostemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ::fchmod(fd, 0666 & ~CurrentUmask());
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // Saved first, since close and unlink may change errno.
        const int error = errno;
        ::close(fd);
        ::unlink(buffer.data());
        return error;
    }
    m_pFile = file;
    m_strPath = path;
    m_strTemporary = buffer.data();
    return 0;
}

int CReplacingFile::Commit() {
    if (m_pFile == nullptr) {
        return EBADF;
    }
    int error = 0;
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    // Closes even after a failed flush, to release the stream; the earlier error is kept.
    if (std::fclose(m_pFile) != 0 && error == 0) {
        error = errno;
    }
    m_pFile = nullptr;
    if (error == 0 && ::rename(m_strTemporary.c_str(), m_strPath.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(m_strTemporary.c_str());
    }
    // With the name cleared, a later Abandon or the destructor cannot unlink a file that has since
    // taken it.
    m_strTemporary.clear();
    m_strPath.clear();
    return error;
}

void CReplacingFile::Abandon() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (!m_strTemporary.empty()) {
        ::unlink(m_strTemporary.c_str());
        m_strTemporary.clear();
    }
    m_strPath.clear();
}
