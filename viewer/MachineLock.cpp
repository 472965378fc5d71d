#include "viewer/MachineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string MachineLock::FileName(const std::string& name) {
    std::string file = name;
    for (char& c : file) {
        if (c == '\\' || c == '/') {
            c = '_';
        }
    }
    return file;
}

std::uint32_t MachineLock::Create(const std::string& folder, const std::string& name) {
    Close();
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += FileName(name);
    // A holder that ends removes the file; a file locked just as it went is
    // no longer the lock, and the name is opened again.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A read-only descriptor is enough for flock. No link is followed,
        // and only this user's own regular file is taken.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return static_cast<std::uint32_t>(errno);
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(fd);
            return EPERM;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? kErrorAlreadyExists : static_cast<std::uint32_t>(error);
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino) {
            m_fd = fd;
            m_path = path;
            return 0;
        }
        ::close(fd);
    }
    return EAGAIN;
}

void MachineLock::Close() {
    if (m_fd >= 0) {
        // Removed while still held: a later taker of the old file finds its
        // name gone and opens the name again.
        ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }
}
