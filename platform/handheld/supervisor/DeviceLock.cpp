/*
 * Takes the lock with a non-blocking flock on a descriptor that moves into m_fd only on success;
 * with the other results it is closed on return and m_fd stays as it was.
 */
#include "platform/handheld/supervisor/DeviceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/devicelink/DeviceRegistration.h"

DeviceLock::Result DeviceLock::TryTake(const std::string& runtimeDir, std::string* error) {
    const std::string path = RegistrationLockPath(runtimeDir);
    // Close-on-exec matters: a started program that inherited the descriptor would keep the lock
    // after this process ended.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return Result::kFailed;
    }
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            return Result::kBusy;
        }
        *error = "cannot lock " + path + ": " + std::strerror(errno);
        return Result::kFailed;
    }
    m_fd = std::move(fd);
    return Result::kTaken;
}
